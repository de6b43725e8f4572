#pragma once
// What the evaluation machine and the expression trees read from a solver: its symbol values
// (variables first, the parameters after them), its number of variables, the parent solver of
// a sub-model, the statistics, the random generators, the limit functions, and for the DAE
// expansions the solver kind's variable map.
//
// Every solver is a view: Solver derives from it, so a solver pointer converts to a view
// pointer and the layers below the solvers never need the solver class. The view owns nothing.
// The values pointer, the variable count and the parent link are the solver's own members,
// kept here; the solver links its statistics, generators and limit functions when it is made.
// The view has no virtual function, so the solver's vtable keeps its slots: the variable map is
// reached through a function the solver links, which asks the solver kind (getDAEVarMap).

#include "foundation/Assert.h"
#include "foundation/containers/SafeFullVector.h"
#include "solver/program/DAEVM.h"

#include <complex>
#include <cstdint>

namespace sl
{
template <typename T>
class FnLimits;
template <typename T>
class RndGenManager;
template <typename T>
class StatsManager;

template <typename T>
class SolverView
{
public:
    using DAEVarMap = cnt::SafeFullVector<_DAEVM>;
    using DAEVarMapFn = DAEVarMap* (*)(SolverView&);

    SolverView(const SolverView&) = delete;
    SolverView& operator=(const SolverView&) = delete;

    // The symbol values: variables first, then the parameters.
    T* values() const noexcept { return _x; }
    unsigned variableCount() const noexcept { return _nVars; }
    // The solver of the main model when this one solves a sub-model; null otherwise.
    SolverView* parent() const noexcept { return _parentSolver; }
    StatsManager<T>& statistics() const noexcept
    {
        TQ_ASSERT(_pStatistics);
        return *_pStatistics;
    }
    RndGenManager<T>& generators() const noexcept
    {
        TQ_ASSERT(_pGenerators);
        return *_pGenerators;
    }
    FnLimits<T>& limitFunctions() const noexcept
    {
        TQ_ASSERT(_pLimitFunctions);
        return *_pLimitFunctions;
    }
    // The DAE solver's variable map; null for every other solver kind.
    DAEVarMap* daeVarMap()
    {
        TQ_ASSERT(_daeVarMapOf);
        return _daeVarMapOf(*this);
    }

protected:
    SolverView() = default;
    ~SolverView() = default;

    void linkView(StatsManager<T>* pStatistics, RndGenManager<T>* pGenerators, FnLimits<T>* pLimitFunctions,
                  DAEVarMapFn daeVarMapOf) noexcept
    {
        _pStatistics = pStatistics;
        _pGenerators = pGenerators;
        _pLimitFunctions = pLimitFunctions;
        _daeVarMapOf = daeVarMapOf;
    }

    T* _x = nullptr;
    SolverView* _parentSolver = nullptr;
    std::uint32_t _nVars = 0;

private:
    StatsManager<T>* _pStatistics = nullptr;
    RndGenManager<T>* _pGenerators = nullptr;
    FnLimits<T>* _pLimitFunctions = nullptr;
    DAEVarMapFn _daeVarMapOf = nullptr;
};
}  // namespace sl

namespace slDbl
{
using SolverView = sl::SolverView<double>;
}

namespace slCmplx
{
using SolverView = sl::SolverView<std::complex<double>>;
}
