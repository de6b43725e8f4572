#include "solver/solvers/Solver.h"

namespace sl
{
template <typename T>
Solver<T>::Solver(sc::ILog* pLog)
    : _pLog(pLog)
{
}

template <typename T>
Solver<T>::~Solver() = default;

template <typename T>
void Solver<T>::allocInitialValues(unsigned nVars, unsigned nParams)
{
    TQ_ASSERT(_nVars == 0);
    TQ_ASSERT(_nParams == 0);
    _nVars = nVars;
    _nParams = nParams;
    const std::size_t n = std::size_t(nVars) + nParams + nResultParams;
    if (_initialValues.size() < n)
        _initialValues.resize(n);
    bindInitialValues();
}

template <typename T>
bool Solver<T>::bindInitialValues()
{
    if (_initialValues.empty())
        return false;
    TQ_ASSERT(_initialValues.size() >= std::size_t(_nVars) + _nParams);
    _x = _initialValues.data();
    _pParams = _x + _nVars;
    return true;
}

template <typename T>
const char* Solver<T>::getSymbolName(int index) const
{
    // Slots beyond the pool's (a name pool not filled yet) have no name either.
    if (index < 0 || std::uint64_t(index) >= std::uint64_t(_nVars) + _nParams || std::uint32_t(index) >= _stringPool.size())
        return nullptr;
    const td::PooledString& name = _stringPool.getString(index);
    return name.isEmpty() ? nullptr : name.c_str();
}

template <typename T>
void Solver<T>::linkSolverData(SolverData<T>& data)
{
    data.pSolver = this;
    data.pMemMgrEvaluators = &_memMgrEvaluators;
    data.pMemMgrConsts = &_memMgrConsts;
    data.pMemMgrIndices = &_memMgrIndices;
    data.pMemMgrInstructions = &_memMgrInstructions;
    data.pFnLimits = &_fnLimits;
    data.pLog = _pLog;
    data.pErrorStr = &_errorStr;
    data.pStringPool = &_stringPool;
    data.pInitialValues = &_initialValues;
    data.pRndGenManager = &_rndGenManager;
    data.pStatsManager = &_statsManager;
    data.modelNo = _modelNo;
}

template class Solver<double>;
template class Solver<std::complex<double>>;
}  // namespace sl
