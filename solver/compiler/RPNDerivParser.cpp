#include "solver/compiler/RPNDerivParser.h"

#include "solver/expr/ExpressionTree.h"
#include "solver/program/SolverData.h"

namespace sl
{
template <typename T>
RPNDerivParser<T>::RPNDerivParser(sc::StringPool* pStringPool, std::vector<T>* pValues)
    : Base(pStringPool, pValues)
{
}

template <typename T>
bool RPNDerivParser<T>::isClearLastUsed()
{
    return _clearLastUsed != 0;
}

template <typename T>
bool RPNDerivParser<T>::addLastUsedVar(int index)
{
    if (index < 0 || index >= this->_nVars)
        return false;
    if (index >= _lastUsedVars.getSize())
    {
        // The set was sized before the variable count grew: make room, keeping the members.
        std::vector<int> members;
        for (int m : _lastUsedVars)
            members.push_back(m);
        _lastUsedVars.reserve(this->_nVars);
        for (int m : members)
            _lastUsedVars.insert(m);
    }
    _lastUsedVars.insert(index);
    if constexpr (isComplex<T>)
    {
        // Conjugate mode: a residual written in z depends on the pair (z, #z) — conj(z) inside
        // the expression reads the same slot — so both columns of the pair are candidates of
        // the Jacobian row. The derivative step drops the one that comes out identically zero.
        if (this->_conjugateMode)
        {
            const int partner = index ^ 1;
            if (partner < this->_nVars && partner < _lastUsedVars.getSize())
                _lastUsedVars.insert(partner);
        }
    }
    return true;
}

template <typename T>
void RPNDerivParser<T>::clearLastUsed(bool collect)
{
    _clearLastUsed = collect ? 1 : 0;
    if (collect)
        _lastUsedVars.clear();
}

template <typename T>
void RPNDerivParser<T>::reserveLastUsedVars(int nVars)
{
    _lastUsedVars.reserve(nVars);
    _lastUsedVarsForLimits.reserve(nVars);
}

template <typename T>
void RPNDerivParser<T>::rewindPools()
{
    this->clearTokenList();
    this->_tokenPool.rewind();
    this->_tokenListNodePool.rewind();
    this->_treeNodePool.rewind();
    this->_nodeStackEntryPool.rewind();
    this->_fnStackEntryPool.rewind();
}

template <typename T>
void RPNDerivParser<T>::setPosition(unsigned line)
{
    if (this->_pSolverData)
    {
        this->_pSolverData->lineNo = line;
        this->_pSolverData->colNo = 1;
    }
}

template <typename T>
void RPNDerivParser<T>::clearPosition()
{
    if (this->_pSolverData)
    {
        this->_pSolverData->lineNo = 0;
        this->_pSolverData->colNo = 0;
    }
}

template class RPNDerivParser<double>;
template class RPNDerivParser<std::complex<double>>;
} // namespace sl
