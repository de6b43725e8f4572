#pragma once
// The integration methods of the DAE solver (one byte).

#include <cstdint>

namespace math
{
enum class IntMethod : std::uint8_t
{
    // Implicit Euler.
    Euler = 0,
    // Trapezoidal rule.
    Trapezoidal = 1,
    // Two-stage Gauss-Legendre implicit Runge-Kutta.
    RK2 = 2,
    // Three-stage Gauss-Legendre implicit Runge-Kutta.
    RK3 = 3
};
}  // namespace math
