// What a solver runs around its iterations: the statement groups of the model and the limit
// groups that may force a new pass.

#include "solver/program/CU.h"
#include "solver/solvers/Solver.h"

#include <algorithm>

namespace sl
{
// ---- statement groups ------------------------------------------------------------------------------

template <typename T>
bool Solver<T>::runGroup(EvaluatorVect<T>& group)
{
    if (group.isEmpty())
        return false;
    return !group.evaluateAssignments(this);
}

template <typename T>
bool Solver<T>::evaluateReInitAssignments()
{
    return runGroup(_reInitGroup);
}

template <typename T>
void Solver<T>::evaluatePreProcEquations()
{
    runGroup(_preProcGroup);
}

template <typename T>
void Solver<T>::evaluatePostProcEquations()
{
    runGroup(_postProcGroup);
}

template <typename T>
void Solver<T>::evalIterationProcGroup()
{
    runGroup(_iterPostProcGroup);
}

template <typename T>
void Solver<T>::evalBaseCaseProcGroup()
{
    runGroup(_basePostProcGroup);
}

template <typename T>
bool Solver<T>::evalueateRepeats()
{
    // The run stops early at a repeat line (a null entry) or at a statement that reports false
    // (a repeat marker in a taken branch): that is the request for another repetition.
    return runGroup(_repeatGroup);
}

// ---- limit groups ----------------------------------------------------------------------------------

template <typename T>
int Solver<T>::evalLimits(const typename SolutionLimits<T>::Group** pSignalled)
{
    if (pSignalled)
        *pSignalled = nullptr;
    if (_solutionLimits.isEmpty())
        return -1;
    CU<T> cu(this);
    cu.setParentSolver(_parentSolver);
    cu.setSignalHandler(this);
    for (std::size_t g = 0; g < _solutionLimits.size(); ++g)
    {
        const typename SolutionLimits<T>::Group& group = _solutionLimits[g];
        if (!group.enabled || group.count == 0)
            continue;
        TQ_ASSERT(group.evaluators);
        for (std::uint32_t i = 0; i < group.count; ++i)
            group.evaluators[i].evaluateAssignment(cu);
        if (hasSignals())
        {
            // This group caused the signal: the solver starts a new pass.
            if (pSignalled)
                *pSignalled = &group;
            return 0;
        }
    }
    return -1;
}

#define SL_GROUP_MEMBERS(T)                                                                                        \
    template bool Solver<T>::runGroup(EvaluatorVect<T>&);                                                          \
    template bool Solver<T>::evaluateReInitAssignments();                                                          \
    template void Solver<T>::evaluatePreProcEquations();                                                           \
    template void Solver<T>::evaluatePostProcEquations();                                                          \
    template void Solver<T>::evalIterationProcGroup();                                                             \
    template void Solver<T>::evalBaseCaseProcGroup();                                                              \
    template bool Solver<T>::evalueateRepeats();                                                                   \
    template int Solver<T>::evalLimits(const typename SolutionLimits<T>::Group**);

SL_GROUP_MEMBERS(double)
SL_GROUP_MEMBERS(std::complex<double>)
#undef SL_GROUP_MEMBERS
}  // namespace sl
