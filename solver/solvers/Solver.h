#pragma once
// The data every solver shares: the symbol values, the compiled model (evaluators in the
// solver's arenas, limit functions, random generators, statistics), the name pool and the
// error text. The method-specific solvers derive from it.
//
// The symbol index space: variables first (0 .. nVars-1), then the parameters (nVars + k),
// then the ten result parameters. The value array follows it; the parameters start at
// nVars.

#include "foundation/containers/MemoryManager.h"
#include "foundation/containers/SafeFullVector.h"
#include "sc/ILog.h"
#include "solver/expr/ErrorStr.h"
#include "solver/expr/FnLimits.h"
#include "solver/expr/StringPool.h"
#include "solver/solvers/Evaluator.h"
#include "solver/solvers/RndGenManager.h"
#include "solver/solvers/SolverData.h"
#include "solver/solvers/StatsManager.h"

#include <complex>
#include <cstdint>
#include <vector>

namespace sl
{
// One entry of the DAE solver's variable map, all -1 at first: the variable's history
// parameter (a parameter index, not a symbol index; the DAE solver copies the variable's value
// into it when a step starts), its first stage variable, and for the output or input variable
// of a transfer function the first state variable made from it.
struct _DAEVM
{
    std::int32_t historyParam = -1;
    std::int32_t firstStageVar = -1;
    std::int32_t firstTFState = -1;
};

template <typename T>
class Solver
{
public:
    // The number of result parameters that follow the parameters in the value array.
    static constexpr unsigned nResultParams = 10;

    explicit Solver(sc::ILog* pLog);
    Solver(const Solver&) = delete;
    Solver& operator=(const Solver&) = delete;
    virtual ~Solver();

    // ---- symbols -------------------------------------------------------------------------
    // Gives the solver its symbol counts (once; they must still be 0) and a value for every
    // symbol: the initial values grow to nVars + nParams + the result parameters (new values
    // are 0, values already there are kept, nothing shrinks), and the value array points at
    // them. The compiler writes the initial values into them in place.
    void allocInitialValues(unsigned nVars, unsigned nParams);
    // Points the value array at the initial values again (after they were grown): false when
    // there are none; they must hold a value for every variable and parameter.
    bool bindInitialValues();
    unsigned getNumberVariables() const noexcept { return _nVars; }
    unsigned getNumberParameters() const noexcept { return _nParams; }
    T* getSymbolValuesPtr() const noexcept { return _x; }
    T* getVariablesPtr() const noexcept { return _x; }
    T* getParamsPtr() const noexcept { return _pParams; }
    std::vector<T>& getInitialValues() noexcept { return _initialValues; }
    // The name of symbol index (a variable or a parameter); null for an empty name and for an
    // index outside 0 .. nVars + nParams - 1.
    const char* getSymbolName(int index) const;

    // ---- compiled model --------------------------------------------------------------------
    Solver* getParentSolver() const noexcept { return _parentSolver; }
    // The lim(expr, min, max) functions of the model; their owner is this solver.
    FnLimits<T>& getFnLimits() noexcept { return _fnLimits; }
    const FnLimits<T>& getFnLimits() const noexcept { return _fnLimits; }
    RndGenManager<T>& getRndGenManager() noexcept { return _rndGenManager; }
    math::StatsManager<double>& getStatsManager() noexcept { return _statsManager; }
    const math::StatsManager<double>& getStatsManager() const noexcept { return _statsManager; }
    sc::StringPool& getStringPool() noexcept { return _stringPool; }
    const sc::StringPool& getStringPool() const noexcept { return _stringPool; }
    ErrorStr<T>& getErrorStr() noexcept { return _errorStr; }
    const ErrorStr<T>& getErrorStr() const noexcept { return _errorStr; }
    // The DAE solver's variable map; null for every other solver.
    virtual cnt::SafeFullVector<_DAEVM>* getDAEVarMap() { return nullptr; }

    // Points the record at this solver's parts: the solver itself, its four arenas, its limit
    // functions, error text, logger, name pool, initial values, random generators and
    // statistics, and its model number.
    void linkSolverData(SolverData<T>& data);

    // ---- logger and model --------------------------------------------------------------------
    sc::ILog* getLogger() const noexcept { return _pLog; }
    void setLogger(sc::ILog* pLog) noexcept { _pLog = pLog; }
    std::uint16_t getModelNumber() const noexcept { return _modelNo; }

protected:
    sc::ILog* _pLog = nullptr;
    T* _x = nullptr;
    T* _pParams = nullptr;
    std::vector<T> _initialValues;
    FnLimits<T> _fnLimits{this};
    Solver* _parentSolver = nullptr;
    typename SolverData<T>::EvaluatorArena _memMgrEvaluators;
    typename SolverData<T>::ConstArena _memMgrConsts;
    typename SolverData<T>::IndexArena _memMgrIndices;
    typename SolverData<T>::InstructionArena _memMgrInstructions;
    sc::StringPool _stringPool;
    ErrorStr<T> _errorStr;
    RndGenManager<T> _rndGenManager;
    math::StatsManager<double> _statsManager;
    std::uint32_t _nVars = 0;
    std::uint32_t _nParams = 0;
    std::uint16_t _modelNo = 0;
};
}  // namespace sl

namespace slDbl
{
using _DAEVM = sl::_DAEVM;
using Solver = sl::Solver<double>;
}  // namespace slDbl

namespace slCmplx
{
using _DAEVM = sl::_DAEVM;
using Solver = sl::Solver<std::complex<double>>;
}  // namespace slCmplx
