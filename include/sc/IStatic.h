#pragma once
// The solver interface of a static model: one solve of its equations.
//
// Binary contract: callers in other libraries reach it through its vtable, so the operations keep
// this declaration order (slot numbers in the comments). No data, no base and no virtual
// destructor: the interface lives inside its model object and ends with it; nobody deletes it.

#include "sc/Solution.h"

#include <cstdint>

namespace sc
{
class IStatic
{
public:
    // The problem kind a static model factory is asked for.
    enum class Problem : std::uint8_t
    {
        NLE = 0, // nonlinear equations (Newton-Raphson solver)
        WLS = 1  // weighted least squares
    };

    // slot 0: solves the loaded model; the solver's status.
    virtual Solution solve() = 0;

protected:
    IStatic() = default;
    IStatic(const IStatic&) = default;
    IStatic& operator=(const IStatic&) = default;
    ~IStatic() = default;
};
} // namespace sc
