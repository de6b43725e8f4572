#pragma once
// The time run of the time-domain solvers (DAE and ODE), written once. A run from t0 with step
// dT writes "startT#" and "endT#", refuses a step that is not positive, and runs repetitions
// while the Repeat group asks for them (within the repetition limit): each repetition starts
// again at t0 with the current values and makes steps while the run flag is set (a run with
// t0 >= t1, until stop()) or the time is short of t1 - 0.9999·dT, reporting to the consumer
// after every reportEvery steps. A step that fails, or one too small to move the time, ends the
// run with the consumer's finish (Failure) and false; a run that completes ends with finish
// (RunEnded) and true.
//
// The solver kind supplies the steps in which the kinds differ, as members that the loop calls
// by name (no virtual call: the kinds' vtables keep their slots), and two constants:
//   void openRun()                        before the step is checked: the kind's counters
//   bool admitRun()                       after: the kind's checks of the model (false ends the
//                                         run, the kind has said why)
//   TimeRunStart openRunRepetition(k, t0, dT, consumer, open)
//                                         after the loop cleared the iteration counters: the
//                                         repetition's settings and start report, in the kind's
//                                         order
//   Solution advanceRun(tau, next, first) the step from tau to next (first: the repetition's
//                                         first); OK, or the failure that ends the run
//   bool closeRunRepetition(t0, t1, open) after the steps: whether another repetition is asked
//                                         for (the Repeat group runs here)
//   wrongStepKey                          the message of a step that is not positive or does not
//                                         move the time
//   checksFirstStep                       whether the first step of a repetition is checked to
//                                         move the time (else from the second on)
// It is instantiated for the two kinds, double and complex, in its .cpp.

#include "sc/ISolutionBuffer.h"
#include "sc/Solution.h"

#include <complex>
#include <cstdint>

namespace sl
{
// How a repetition of a time run starts: it runs, or the run ends with false (Refused: the kind
// has said why, the consumer is not told; Failed: the consumer's finish (Failure)).
enum class TimeRunStart : std::uint8_t
{
    Go,
    Refused,
    Failed
};

template <typename T, typename Kind>
class TimeRun
{
public:
    explicit TimeRun(Kind& kind) noexcept
        : _kind(kind)
    {
    }

    // The run from t0 with step dT toward t1 (see above): true when it completed.
    bool run(double t0, double dT, double t1, sc::ISolutionBuffer* consumer, int reportEvery);

private:
    // The steps of one repetition until the run flag is clear and the time reached end: false
    // at a step that failed or did not move the time.
    bool runSteps(double t0, double dT, double end, sc::ISolutionBuffer* consumer, int reportEvery);

    Kind& _kind;
};

}  // namespace sl
