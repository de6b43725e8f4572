#pragma once
// The time interface of the time-domain solvers (ODE and DAE); `ISolver::getITime` hands it
// out, null for the static solvers.
//
// Binary contract: an interface without data and without virtual destructor; slots in
// declaration order.

#include "sc/IntMethod.h"

namespace sc
{
class ITime
{
public:
    // slot 0: the integration method of the following steps.
    virtual void setTimeMethod(math::IntMethod method) = 0;
    // slot 1: writes t and dT into the model's time parameters.
    virtual void setTimes(double t, double dT) = 0;

protected:
    ITime() = default;
    ITime(const ITime&) = default;
    ITime& operator=(const ITime&) = default;
    ~ITime() = default;
};
}  // namespace sc
