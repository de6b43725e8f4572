/*
 * Drives one static solve for a solver kind (NRSolver or WLSSolver), calling the kind's steps by
 * name through the _kind reference. solve() loops over repetitions; runRepetition prepares each
 * one and calls runPasses, which repeats the kind's iterate() until no limit group signals;
 * closeRepetition then finishes a converged repetition. The flag finished tells solve() to stop at
 * once with the returned status, and repeat carries the Repeat group's answer back to the loop.
 */
#include "solver/solvers/RepetitionLoop.h"

#include "sc/ISolutionBuffer.h"
#include "solver/solvers/NRSolver.h"
#include "solver/solvers/WLSSolver.h"

#include <algorithm>

namespace sl
{
template <typename T, typename Kind>
sc::Solution RepetitionLoop<T, Kind>::solve()
{
    Kind& s = _kind;
    if (!s.openSolve())
        return s._results.status;
    // The start values are saved once, before the first repetition, so each repetition with reInit
    // can restore them.
    if (s._reps.reInit)
        s.backupInitialValues();

    Solution status = Solution::OK;
    bool repeat = false;
    for (std::uint32_t r = 0;;)
    {
        bool finished = false;
        status = runRepetition(r, repeat, finished);
        // A failure, or a model without variables, ends the solve without the RunEnded message to
        // the consumer.
        if (finished)
            return status;
        if constexpr (Kind::clearsSubModelFlag)
            s._reps.solveSubModels = 1;
        if (!repeat || !s.admitRepetition(r))
            break;
    }
    if (s._results.consumer)
        s._results.consumer->finish(sc::ISolutionBuffer::RunEnded);
    return status;
}

template <typename T, typename Kind>
sc::Solution RepetitionLoop<T, Kind>::runRepetition(std::uint32_t r, bool& repeat, bool& finished)
{
    Kind& s = _kind;
    // finished starts true, so every early return below ends the solve; only a repetition whose
    // passes converged clears it.
    finished = true;
    s._iter.iterations = 0;
    s._iter.passIterations = 0;
    if (typename Solver<T>::_ri* rec = s._results.record)
    {
        rec->repetition = r;
        rec->iterations = 0;
        rec->pass = 0;
        rec->passIterations = 0;
        rec->status = Solution::IterBase;
    }
    if (!s.openRepetition(r))
        return Solution::OK;

    s.evaluatePreProcEquations();
    // Sub-models are solved when the flag asks for it or when each repetition re-initialises.
    if ((s._reps.solveSubModels || s._reps.reInit) && !s.solveSubModels(r))
        return Solution::SubmodelFailed;
    if constexpr (Kind::clearsSubModelFlag)
        s._reps.solveSubModels = 0;
    // Again: the sub-models may have changed values that the group reads.
    s.evaluatePreProcEquations();

    Solution status = s.openPasses();
    if (status != Solution::OK)
        return status;
    std::uint32_t p = 1;
    status = runPasses(p);
    if (status != Solution::OK)
        return status;
    finished = false;
    closeRepetition(p, repeat);
    return s._results.status;
}

template <typename T, typename Kind>
sc::Solution RepetitionLoop<T, Kind>::runPasses(std::uint32_t& p)
{
    Kind& s = _kind;
    typename Solver<T>::_ri* rec = s._results.record;
    for (p = 1;;)
    {
        if (rec)
        {
            // The record's pass field is 16 bits: pass 70000 is stored as 65535.
            rec->pass = static_cast<std::uint16_t>(std::min<std::uint32_t>(p, 0xFFFF));
            rec->passIterations = 0;
        }
        s._iter.passIterations = 0;
        s.clearSignalCounters();

        const Solution passStatus = s.iterate(p);
        if (passStatus != Solution::OK && passStatus != Solution::BaseOK)
            return passStatus;
        if constexpr (Kind::basePostProcEveryPass)
            runBasePostProc(p);

        const typename SolutionLimits<T>::Group* pSignalled = nullptr;
        // No limit groups, or a nonzero result from evalLimits, ends the passes as converged;
        // otherwise a limit group signalled and another pass starts.
        if (s._solutionLimits.isEmpty() || s.evalLimits(&pSignalled) != 0)
            return Solution::OK;
        // A group that signals in every pass would start passes without end.
        if (p >= s._iter.maxIter)
            return s.fail(Solution::MaxIters, s.key("@SC.MaxIterLimit", "@SC.MaxIterLimitSubModel"),
                          s._results.reportRate != sc::ReportRate::None);
        ++p;
        // The group name is passed only when the signalled group has one that is not empty.
        openLimitPass(p, pSignalled && !pSignalled->name.isEmpty() ? &pSignalled->name : nullptr);
    }
}

template <typename T, typename Kind>
void RepetitionLoop<T, Kind>::openLimitPass(std::uint32_t p, const td::String* groupName)
{
    Kind& s = _kind;
    if (typename Solver<T>::_ri* rec = s._results.record)
    {
        rec->pass = static_cast<std::uint16_t>(std::min<std::uint32_t>(p, 0xFFFF));
        rec->passIterations = 0;
        rec->status = Solution::LimitFix;
        rec->groupName = groupName;
    }
    s.publish();
    if (s._results.consumer)
        s._results.consumer->put();
    // The new pass starts from a precision of twice eps, for example 2e-6 with eps 1e-6.
    s._iter.precision = 2.0 * s._iter.eps;
    // The held factorisation is dropped, so the first iteration of the new pass factorises afresh.
    s.releaseFactorisation();
}

template <typename T, typename Kind>
void RepetitionLoop<T, Kind>::runBasePostProc(std::uint32_t p)
{
    // When the group is not always on, it runs only in a repetition that needed a single pass.
    if (p == 1 || _kind._reps.basePostProcAlwaysOn)
        _kind.evalBaseCaseProcGroup();
}

template <typename T, typename Kind>
void RepetitionLoop<T, Kind>::closeRepetition(std::uint32_t p, bool& repeat)
{
    Kind& s = _kind;
    if constexpr (!Kind::basePostProcEveryPass)
        runBasePostProc(p);
    // BaseOK from iterate counts as OK from here on, so the published status and the checks below
    // see OK.
    if (s._results.status == Solution::BaseOK)
        s._results.status = Solution::OK;
    s.publish();
    if (s._results.status != Solution::OK)
        return;
    s.evaluatePostProcEquations();
    if (s._results.record)
        s._results.record->status = s._results.status;
    if (s._results.consumer)
        s._results.consumer->finish(sc::ISolutionBuffer::RepetitionConverged);
    repeat = s.evalueateRepeats();
}

// One instantiation for each kind and value type that the loop serves.
template class RepetitionLoop<double, NRSolver<double>>;
template class RepetitionLoop<std::complex<double>, NRSolver<std::complex<double>>>;
template class RepetitionLoop<double, WLSSolver<double>>;
template class RepetitionLoop<std::complex<double>, WLSSolver<std::complex<double>>>;
}  // namespace sl
