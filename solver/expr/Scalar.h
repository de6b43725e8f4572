#pragma once
// The solver library is written once for a scalar type T and built for double (namespace slDbl)
// and for complex double (namespace slCmplx). This trait tells the two builds apart where they
// differ.
#include <complex>

namespace sl
{
template <class T>
inline constexpr bool isComplex = false;

template <>
inline constexpr bool isComplex<std::complex<double>> = true;
}  // namespace sl
