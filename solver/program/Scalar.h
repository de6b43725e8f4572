#pragma once
// The solver library is written once for a scalar type T and built for double (namespace slDbl)
// and for complex double (namespace slCmplx). This trait tells the two builds apart where they
// differ.
#include <algorithm>
#include <cmath>
#include <complex>
#include <cstddef>

namespace sl
{
template <class T>
inline constexpr bool isComplex = false;

template <>
inline constexpr bool isComplex<std::complex<double>> = true;

// A condition holds when it is not 0; NaN holds. The complex build tests both parts.
template <typename T>
inline bool holds(const T& v) noexcept
{
    if constexpr (isComplex<T>)
        return v.real() != 0 || v.imag() != 0;
    else
        return v != 0;
}

// The part that "or", "and", the comparisons and the statistics look at: the real part in the
// complex build.
template <typename T>
inline double realOf(const T& v) noexcept
{
    if constexpr (isComplex<T>)
        return v.real();
    else
        return v;
}

// The size of a value in a precision or a step test: |v|, in the complex build the larger of the
// absolute real and imaginary parts.
template <typename T>
inline double magnitude(const T& v) noexcept
{
    if constexpr (isComplex<T>)
        return std::max(std::fabs(v.real()), std::fabs(v.imag()));
    else
        return std::fabs(v);
}

// Neither part is NaN or infinite.
template <typename T>
inline bool isFiniteValue(const T& v) noexcept
{
    if constexpr (isComplex<T>)
        return std::isfinite(v.real()) && std::isfinite(v.imag());
    else
        return std::isfinite(v);
}

// The index of the first of values[0 .. n) that is not finite; n when all are (or values is null).
template <typename T>
inline std::size_t firstNonFinite(const T* values, std::size_t n) noexcept
{
    for (std::size_t i = 0; values && i < n; ++i)
        if (!isFiniteValue(values[i]))
            return i;
    return n;
}

template <typename T>
inline bool allFinite(const T* values, std::size_t n) noexcept
{
    return firstNonFinite(values, n) == n;
}

// 1 for true, 0 for false.
template <typename T>
inline T truth(bool b) noexcept
{
    return b ? T(1.0) : T(0.0);
}
}  // namespace sl
