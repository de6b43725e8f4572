// The evaluation machine's functions of one and two values: the elementary functions, the
// two-argument functions, rounding and snapping, and the six functions of the complex build.
// The real build calls the system's maths functions, the complex build the standard library's
// complex functions; domain errors give NaN or infinity by the IEEE rules and the run goes on.

#include "solver/program/CU.h"

#include "foundation/Assert.h"

#include <cmath>
#include <complex>

namespace sl
{
namespace
{
// Nearest integer with halves away from zero, in double: adding the largest double below 0.5
// keeps a value just below a half from being carried up by the rounding of the addition.
inline double roundHalfAway(double x) noexcept
{
    return std::trunc(x + std::copysign(0.49999999999999994, x));
}

// v rounded to `digits` decimal places (negative digits: tens, hundreds, ...). The integer part
// of the digits is taken in double, so no conversion can overflow. When the scale or the scaled
// value is not finite (huge digits, infinite or NaN v or digits) v comes back unchanged; a
// result that rounds to zero is zero, also when the scale has underflowed to 0.
inline double roundToDigits(double v, double digits) noexcept
{
    const double scale = std::pow(10.0, std::trunc(digits));
    const double scaled = v * scale;
    if (!std::isfinite(scale) || !std::isfinite(scaled))
        return v;
    const double r = roundHalfAway(scaled);
    if (r == 0)
        return std::copysign(0.0, v);
    return r / scale;
}
} // namespace

// One operand: x is the top, the result replaces it.
#define CU_UNARY(NAME, EXPR)                                                                      \
    template <typename T>                                                                         \
    void CU<T>::NAME()                                                                            \
    {                                                                                             \
        T& x = top();                                                                             \
        x = (EXPR);                                                                               \
    }

// The modulus in the complex build (imaginary part 0), the cleared sign bit in the real one.
CU_UNARY(Abs, T(std::abs(x)))
CU_UNARY(ACos, std::acos(x))
CU_UNARY(ASin, std::asin(x))
CU_UNARY(ATg, std::atan(x))
CU_UNARY(Cosinus, std::cos(x))
CU_UNARY(Exp, std::exp(x))
CU_UNARY(Sqrt, std::sqrt(x))
CU_UNARY(Ln, std::log(x))
CU_UNARY(Log, std::log10(x))
CU_UNARY(Sinus, std::sin(x))
CU_UNARY(Tg, std::tan(x))
CU_UNARY(Sqr, x * x)
CU_UNARY(Sinh, std::sinh(x))
CU_UNARY(Cosh, std::cosh(x))
CU_UNARY(Tgh, std::tanh(x))
CU_UNARY(ASinh, std::asinh(x))
CU_UNARY(ACosh, std::acosh(x))
CU_UNARY(ATgh, std::atanh(x))

#undef CU_UNARY

// -1, 0 or 1 by the sign (of the real part); 0 for 0, -0 and NaN.
template <typename T>
void CU<T>::Sign()
{
    T& x = top();
    double v;
    if constexpr (isComplex<T>)
        v = x.real();
    else
        v = x;
    x = T(v < 0 ? -1.0 : (v > 0 ? 1.0 : 0.0));
}

// atg2(y, x): the angle of the point (x, y). The complex build takes the real parts.
template <typename T>
void CU<T>::ATg2()
{
    TQ_ASSERT(_stackPos >= 1);
    const T& b = _evalStack[_stackPos];
    T& a = _evalStack[_stackPos - 1];
    if constexpr (isComplex<T>)
        a = T(std::atan2(a.real(), b.real()));
    else
        a = std::atan2(a, b);
    --_stackPos;
}

// min and max keep the left value unless the right one is strictly smaller (larger); the
// complex build compares real parts and takes the chosen value whole.
template <typename T>
void CU<T>::Min()
{
    TQ_ASSERT(_stackPos >= 1);
    const T& b = _evalStack[_stackPos];
    T& a = _evalStack[_stackPos - 1];
    if constexpr (isComplex<T>)
    {
        if (a.real() > b.real())
            a = b;
    }
    else if (a > b)
        a = b;
    --_stackPos;
}

template <typename T>
void CU<T>::Max()
{
    TQ_ASSERT(_stackPos >= 1);
    const T& b = _evalStack[_stackPos];
    T& a = _evalStack[_stackPos - 1];
    if constexpr (isComplex<T>)
    {
        if (b.real() > a.real())
            a = b;
    }
    else if (b > a)
        a = b;
    --_stackPos;
}

// round(a, digits): a rounded to the integer part of digits decimal places, halves away from
// zero. The complex build rounds both parts of a to the real part of digits.
template <typename T>
void CU<T>::Round()
{
    TQ_ASSERT(_stackPos >= 1);
    const T& b = _evalStack[_stackPos];
    T& a = _evalStack[_stackPos - 1];
    if constexpr (isComplex<T>)
        a = T(roundToDigits(a.real(), b.real()), roundToDigits(a.imag(), b.real()));
    else
        a = roundToDigits(a, b);
    --_stackPos;
}

// disc(x, x0, step): x snapped to the grid x0 + n * step; a point half-way between two grid
// points goes to the one farther from x0. The number of steps is an integer part taken in
// double, so it cannot overflow; a zero or non-finite step gives NaN. The complex build has no
// evaluation: the post-fix compiler refuses "disc" there.
template <typename T>
void CU<T>::Discretize()
{
    if constexpr (isComplex<T>)
    {
        TQ_ASSERT(!"disc() has no evaluation in the complex build");
    }
    else
    {
        TQ_ASSERT(_stackPos >= 2);
        const double step = _evalStack[_stackPos];
        const double x0 = _evalStack[_stackPos - 1];
        double& x = _evalStack[_stackPos - 2];
        if (step == 0 || !std::isfinite(step))
            x = std::nan("");
        else
        {
            double n;
            if (x >= x0)
                n = std::trunc((x - x0) / step + 0.5);
            else
                n = -std::trunc((x0 - x) / step + 0.5);
            x = n * step + x0;
        }
        _stackPos -= 2;
    }
}

// ---- complex build only ----------------------------------------------------------------------

// The imaginary part negated; a zero imaginary part stays as it is (no -0).
template <typename T>
void CU<T>::Conj()
    requires isComplex<T>
{
    T& x = top();
    if (x.imag() != 0)
        x.imag(-x.imag());
}

// |Re z| + i |Im z|.
template <typename T>
void CU<T>::CmplxAbs()
    requires isComplex<T>
{
    T& x = top();
    x = T(std::fabs(x.real()), std::fabs(x.imag()));
}

// Rectangular to polar: the modulus as the real part, the argument as the imaginary part.
template <typename T>
void CU<T>::RToP()
    requires isComplex<T>
{
    T& x = top();
    x = T(std::abs(x), std::atan2(x.imag(), x.real()));
}

// Polar to rectangular: r = Re z, phi = Im z; 0 unless r > 0.
template <typename T>
void CU<T>::PToR()
    requires isComplex<T>
{
    T& x = top();
    const double r = x.real();
    const double phi = x.imag();
    x = r > 0 ? T(r * std::cos(phi), r * std::sin(phi)) : T(0.0);
}

template <typename T>
void CU<T>::Real()
    requires isComplex<T>
{
    T& x = top();
    x.imag(0.0);
}

template <typename T>
void CU<T>::Imag()
    requires isComplex<T>
{
    T& x = top();
    x = T(x.imag(), 0.0);
}

// The class itself is instantiated in CU.cpp; the members defined here are instantiated here.
#define CU_INSTANTIATE_COMMON(T)                                                                  \
    template void CU<T>::Abs();                                                                   \
    template void CU<T>::ACos();                                                                  \
    template void CU<T>::ASin();                                                                  \
    template void CU<T>::ATg();                                                                   \
    template void CU<T>::Cosinus();                                                               \
    template void CU<T>::Exp();                                                                   \
    template void CU<T>::Sqrt();                                                                  \
    template void CU<T>::Ln();                                                                    \
    template void CU<T>::Log();                                                                   \
    template void CU<T>::Sinus();                                                                 \
    template void CU<T>::Tg();                                                                    \
    template void CU<T>::Sqr();                                                                   \
    template void CU<T>::Sinh();                                                                  \
    template void CU<T>::Cosh();                                                                  \
    template void CU<T>::Tgh();                                                                   \
    template void CU<T>::ASinh();                                                                 \
    template void CU<T>::ACosh();                                                                 \
    template void CU<T>::ATgh();                                                                  \
    template void CU<T>::Sign();                                                                  \
    template void CU<T>::ATg2();                                                                  \
    template void CU<T>::Min();                                                                   \
    template void CU<T>::Max();                                                                   \
    template void CU<T>::Round();                                                                 \
    template void CU<T>::Discretize();

CU_INSTANTIATE_COMMON(double)
CU_INSTANTIATE_COMMON(std::complex<double>)
template void CU<std::complex<double>>::Conj();
template void CU<std::complex<double>>::CmplxAbs();
template void CU<std::complex<double>>::RToP();
template void CU<std::complex<double>>::PToR();
template void CU<std::complex<double>>::Real();
template void CU<std::complex<double>>::Imag();

#undef CU_INSTANTIATE_COMMON
} // namespace sl
