/*
 * Implements the two members that TimeRun.h declares, for both scalar types and both time-domain
 * kinds. run checks the step, then loops over repetitions: it clears the iteration counters, lets
 * the kind open the repetition, hands the stepping to runSteps, and asks the kind whether another
 * repetition follows. runSteps owns the time variable tau and the report counter, so the kind sees
 * only each step's start and end times. The consumer may be null; every call on it is guarded.
 */
#include "solver/solvers/TimeRun.h"

#include "solver/solvers/DAESolver.h"
#include "solver/solvers/ODESolver.h"

namespace sl
{
namespace
{
// Tells the consumer (when there is one) that the run failed and returns false, so a failing path
// can end with a single return.
bool failed(sc::ISolutionBuffer* consumer)
{
    if (consumer)
        consumer->finish(sc::ISolutionBuffer::Failure);
    return false;
}
}  // namespace

template <typename T, typename Kind>
bool TimeRun<T, Kind>::run(double t0, double dT, double t1, sc::ISolutionBuffer* consumer, int reportEvery)
{
    Kind& s = _kind;
    s.setResultParam(Solver<T>::StartT, t0);
    s.setResultParam(Solver<T>::EndT, t1);
    s.openRun();
    // NaN is refused with the non-positive steps.
    if (!(dT > 0))
    {
        s._iter.iterations = 0;
        s._iter.passIterations = 0;
        s.translateAndAddLog(Kind::wrongStepKey);
        return false;
    }
    if (!s.admitRun())
        return false;

    // The last step starts below end rather than below t1, so rounding in tau cannot add an extra
    // step. With t0 = 0, dT = 0.1 and t1 = 1, end is 0.90001: tau = 0.9 still steps to 1.0, and
    // 1.0 stops the loop.
    const double end = t1 - 0.9999 * dT;
    // With t0 >= t1, end lies below t0, so the steps continue only while the kind's run flag is
    // set.
    const bool open = t0 >= t1;
    for (std::uint32_t k = 0;;)
    {
        s._iter.iterations = 0;
        s._iter.passIterations = 0;
        const TimeRunStart start = s.openRunRepetition(k, t0, dT, consumer, open);
        if (start == TimeRunStart::Refused)
            return false;
        // A repetition that could not start and one whose steps failed both end the run through
        // failed(), so the consumer hears of the failure.
        if (start == TimeRunStart::Failed || !runSteps(t0, dT, end, consumer, reportEvery))
            return failed(consumer);
        // The loop ends when no further repetition is asked for or admitRepetition refuses one;
        // either way the run still counts as completed.
        if (!s.closeRunRepetition(t0, t1, open) || !s.admitRepetition(k))
            break;
    }
    if (consumer)
        consumer->finish(sc::ISolutionBuffer::RunEnded);
    return true;
}

template <typename T, typename Kind>
bool TimeRun<T, Kind>::runSteps(double t0, double dT, double end, sc::ISolutionBuffer* consumer, int reportEvery)
{
    Kind& s = _kind;
    int count = 0;
    double tau = t0;
    // first is true only for the first step of each repetition, because runSteps is entered once
    // per repetition.
    for (bool first = true; s._time.run || end > tau; first = false)
    {
        const double next = tau + dT;
        // A step too small to move the time would repeat the same step without end.
        if (!(next > tau) && (Kind::checksFirstStep || !first))
        {
            s.translateAndAddLog(Kind::wrongStepKey);
            return false;
        }
        if (s.advanceRun(tau, next, first) != sc::Solution::OK)
            return false;
        tau = next;
        // With reportEvery at 0 or below, the count is always at least reportEvery, so every step
        // is reported.
        if (++count >= reportEvery)
        {
            if (consumer)
                consumer->put();
            count = 0;
        }
    }
    return true;
}

// The member definitions live only in this file, so each kind and scalar pair that other files use
// needs its explicit instantiation here.
template class TimeRun<double, DAESolver<double>>;
template class TimeRun<std::complex<double>, DAESolver<std::complex<double>>>;
template class TimeRun<double, ODESolver<double>>;
template class TimeRun<std::complex<double>, ODESolver<std::complex<double>>>;
}  // namespace sl
