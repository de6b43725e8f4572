#pragma once
// The solver interface of a dynamic model: start at a time, step, read and set the step size.
//
// Binary contract: callers in other libraries reach it through its vtable, so the operations keep
// this declaration order (slot numbers in the comments). No data, no base and no virtual
// destructor: the interface lives inside its model object and ends with it; nobody deletes it.

#include "sc/Solution.h"

#include <cstdint>

namespace sc
{
class IDynamic
{
public:
    // The problem kind a dynamic model factory is asked for.
    enum class Problem : std::uint8_t
    {
        ODE = 0,
        DAE = 1
    };

    // slot 0: resets the time to t0 and solves the initial values; false when that fails.
    virtual bool reset(double t0) = 0;
    // slot 1: makes nSteps integration steps; a negative count answers SolutionError without
    // stepping.
    virtual Solution step(int nSteps) = 0;
    // slot 2
    virtual double getStepSize() const = 0;
    // slot 3
    virtual void setStepSize(double dT) = 0;

protected:
    IDynamic() = default;
    IDynamic(const IDynamic&) = default;
    IDynamic& operator=(const IDynamic&) = default;
    ~IDynamic() = default;
};
} // namespace sc
