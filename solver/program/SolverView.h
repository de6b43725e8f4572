#pragma once
// What the evaluation machine, the expression trees and the model compiler see of a solver: its
// symbol values (variables first, the parameters after them), its number of variables, the
// parent solver of a sub-model, the statistics, the random generators, the limit functions, for
// the DAE expansions the solver kind's variable map, and for the compiler the solver's public
// interface and its builder.
//
// Every solver is a view: Solver derives from it, so a solver pointer converts to a view
// pointer and the layers below the solvers never need the solver class. The view owns nothing.
// The values pointer, the variable and parameter counts and the parent link are the solver's
// own members, kept here, so the evaluation machine writes a symbol (a sub-model's "base."
// targets) without knowing the solver class; the solver links its statistics, generators and limit functions when it is made.
// The view has no virtual function, so the solver's vtable keeps its slots: the variable map is
// reached through a function the solver links, which asks the solver kind (getDAEVarMap).

#include "foundation/Assert.h"
#include "foundation/containers/SafeFullVector.h"
#include "solver/program/DAEVM.h"
#include "solver/program/Evaluator.h"
#include "solver/program/ProcessAssignment.h"

#include <complex>
#include <cstdint>

namespace sc
{
template <typename T>
class ISolver;
}

namespace sl
{
template <typename T>
class SolverBuilder;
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
    unsigned parameterCount() const noexcept { return _nParams; }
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
    // The solver's public interface (counts, names, parameters, loading).
    sc::ISolver<T>& solverInterface() const noexcept
    {
        TQ_ASSERT(_pInterface);
        return *_pInterface;
    }
    // What the model compiler does to the solver.
    SolverBuilder<T>& builder() const noexcept
    {
        TQ_ASSERT(_pBuilder);
        return *_pBuilder;
    }
    // Applies an assignment operator ('=', '+', '-', '*', '/', '^') to symbol index; this is how
    // a sub-model's statements write "base." targets into the main model. The index must lie in
    // 0 .. nVars + nParams - 1 and the solver must have values.
    void setSymbolValue(const T& value, int index, char op)
    {
        TQ_ASSERT(_x);
        TQ_ASSERT(index >= 0 && std::uint64_t(index) < std::uint64_t(_nVars) + _nParams);
        processAssingment(_x[index], value, op);
    }
    // The same for a typed target: ParentSymbol assigns the whole value; in the complex build
    // ParentReal changes the real part and any other type the imaginary part.
    void setSymbolValue(const T& value, int index, typename Evaluator<T>::AssignmentType type, char op)
    {
        using AT = typename Evaluator<T>::AssignmentType;
        if constexpr (isComplex<T>)
        {
            if (type != AT::ParentSymbol)
            {
                TQ_ASSERT(_x);
                TQ_ASSERT(index >= 0 && std::uint64_t(index) < std::uint64_t(_nVars) + _nParams);
                processAssingmentCmplxPart(_x[index], value, type == AT::ParentReal ? AT::ParentReal : AT::ParentImag,
                                           op);
                return;
            }
        }
        else
            (void)type;
        setSymbolValue(value, index, op);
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

    void linkView(sc::ISolver<T>* pInterface, SolverBuilder<T>* pBuilder, StatsManager<T>* pStatistics,
                  RndGenManager<T>* pGenerators, FnLimits<T>* pLimitFunctions, DAEVarMapFn daeVarMapOf) noexcept
    {
        _pInterface = pInterface;
        _pBuilder = pBuilder;
        _pStatistics = pStatistics;
        _pGenerators = pGenerators;
        _pLimitFunctions = pLimitFunctions;
        _daeVarMapOf = daeVarMapOf;
    }

    T* _x = nullptr;
    SolverView* _parentSolver = nullptr;
    std::uint32_t _nVars = 0;
    std::uint32_t _nParams = 0;

private:
    sc::ISolver<T>* _pInterface = nullptr;
    SolverBuilder<T>* _pBuilder = nullptr;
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
