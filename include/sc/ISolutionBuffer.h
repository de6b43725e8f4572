#pragma once
// The consumer of a solver's results, supplied by the caller (`ISolver::setConsumer` or the time
// run's argument). The solver calls `put` whenever its value array holds values worth keeping:
// the time-domain solvers after the start state and every reportEvery steps, the static solvers
// at the first iteration when the report rate is not None, after every iteration when it is
// EveryIteration, and at the start of every limit pass. `finish` ends a run with a code.
//
// Binary contract: an interface without data and without virtual destructor; slots in
// declaration order. The consumer belongs to the caller.

namespace sc
{
class ISolutionBuffer
{
public:
    // The codes of finish.
    enum Finish : int
    {
        Failure = 0,
        RepetitionConverged = 2,
        RunEnded = 3
    };

    // slot 0: the solver's value array is current.
    virtual void put() = 0;
    // slot 1: 0 failure, 2 a repetition of a static solve converged, 3 the whole solve or time
    // run ended normally.
    virtual void finish(int code) = 0;

protected:
    ISolutionBuffer() = default;
    ISolutionBuffer(const ISolutionBuffer&) = default;
    ISolutionBuffer& operator=(const ISolutionBuffer&) = default;
    ~ISolutionBuffer() = default;
};
}  // namespace sc
