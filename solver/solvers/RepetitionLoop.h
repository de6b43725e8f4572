#pragma once
// The solve of the static solvers (Newton-Raphson and weighted least squares), written once.
// A solve runs repetitions while the Repeat group asks for them (within the repetition limit);
// a repetition clears its counters, restores its start values, runs the PreProc group, solves
// the sub-models and runs PreProc again, then runs passes: the kind's iterations, then the walk
// of the limit groups, whose signal starts another pass from precision 2·eps without a held
// factorisation. A repetition whose passes converged runs the BasePostP and PostProc groups,
// tells the consumer and asks the Repeat group; the solve ends by telling the consumer the run
// ended. A failure ends the solve at once with the kind's status.
//
// The solver kind supplies the steps in which the kinds differ, as members that the loop calls
// by name (no virtual call: the kinds' vtables keep their slots), and two switches:
//   bool openSolve()                 before the first repetition: the kind's checks and settings;
//                                    false ends the solve with the status the kind set
//   bool openRepetition(r)           after the loop cleared the counters and the results record:
//                                    the start status, the start result parameters and the
//                                    restored start values, in the kind's order; false ends the
//                                    solve with OK (a model without variables)
//   Solution openPasses()            the repetition's start residual; OK to go on, else the
//                                    failure that ends the solve
//   Solution iterate(p)              the iterations of pass p: OK or BaseOK on convergence, else
//                                    the failure that ends the solve
//   basePostProcEveryPass            the BasePostP group runs after every pass (else once, after
//                                    the last pass)
//   clearsSubModelFlag               the solve-sub-models flag is cleared once a repetition solved
//                                    the sub-models, and set again when a repetition completes
// Besides, the loop uses the Newton-Raphson base's sub-model solve, publish, fail, key and
// releaseFactorisation. It is instantiated for the two kinds, double and complex, in its .cpp.

#include "foundation/String.h"
#include "sc/Solution.h"

#include <complex>
#include <cstdint>

namespace sl
{
template <typename T, typename Kind>
class RepetitionLoop
{
public:
    explicit RepetitionLoop(Kind& kind) noexcept
        : _kind(kind)
    {
    }

    // One solve of the kind: the status it ends with.
    sc::Solution solve();

private:
    using Solution = sc::Solution;

    // Repetition r: sets finished when the solve ends with the returned status (a failure, or
    // a model without variables), and repeat from the Repeat group after a converged one.
    Solution runRepetition(std::uint32_t r, bool& repeat, bool& finished);
    // The passes of a repetition; p is the last pass. OK when they converged and no limit group
    // signalled, else the failure.
    Solution runPasses(std::uint32_t& p);
    // Pass p after a limit group (null when not known) signalled.
    void openLimitPass(std::uint32_t p, const td::String* groupName);
    // The BasePostP group: in a repetition of one pass, or always when the group is always on.
    void runBasePostProc(std::uint32_t p);
    // The end of a repetition whose passes converged: status OK published, PostProc, the
    // consumer told, the Repeat group asked.
    void closeRepetition(std::uint32_t p, bool& repeat);

    Kind& _kind;
};

}  // namespace sl
