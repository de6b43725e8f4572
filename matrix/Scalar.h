#pragma once
// The few scalar operations the sparse layer needs in both builds (double and complex double).

#include <cmath>
#include <complex>

namespace sparse::scalar
{
inline double conjugate(double v)
{
    return v;
}

inline std::complex<double> conjugate(const std::complex<double>& v)
{
    return std::conj(v);
}

inline bool isFinite(double v)
{
    return std::isfinite(v);
}

inline bool isFinite(const std::complex<double>& v)
{
    return std::isfinite(v.real()) && std::isfinite(v.imag());
}
}
