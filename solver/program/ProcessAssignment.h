#pragma once
// Storing an assignment's value by its operator character: '=', '+', '-', '*', '/', '^'
// (target = value, +=, -=, *=, /=, target = pow(target, value)).
//
// A division by zero gives the IEEE result (infinity or NaN) and the statement goes on; the
// solvers treat a non-finite value as a failure. Any other operator character is a broken
// invariant: the compiler only stores these six, '=' by default.

#include "foundation/Assert.h"
#include "solver/program/Evaluator.h"

#include <cmath>
#include <complex>

namespace sl
{
template <typename T>
inline void processAssingment(T& dst, const T& val, char op)
{
    switch (op)
    {
        case '=':
            dst = val;
            break;
        case '+':
            dst = val + dst;
            break;
        case '-':
            dst = dst - val;
            break;
        case '*':
            dst = val * dst;
            break;
        case '/':
            dst = dst / val;
            break;
        case '^':
            dst = std::pow(dst, val);
            break;
        default:
            TQ_ASSERT(op == '=' || op == '+' || op == '-' || op == '*' || op == '/' || op == '^');
    }
}

// The same operators applied to one part of a complex target with the real part of the value:
// the real part for the "real part" targets (parent symbol, variable, parameter), the imaginary
// part for the "imaginary part" targets. Any other assignment type is a broken invariant.
inline void processAssingmentCmplxPart(std::complex<double>& dst, const std::complex<double>& val,
                                       typename Evaluator<std::complex<double>>::AssignmentType type, char op)
{
    using AT = typename Evaluator<std::complex<double>>::AssignmentType;
    const bool realPart = type == AT::VariableReal || type == AT::ParameterReal || type == AT::ParentReal;
    const bool imagPart = type == AT::VariableImag || type == AT::ParameterImag || type == AT::ParentImag;
    TQ_ASSERT(realPart || imagPart);
    double part = realPart ? dst.real() : dst.imag();
    processAssingment(part, val.real(), op);
    if (realPart)
        dst.real(part);
    else
        dst.imag(part);
}
} // namespace sl

namespace slDbl
{
inline void processAssingment(double& dst, const double& val, char op)
{
    sl::processAssingment(dst, val, op);
}
} // namespace slDbl

namespace slCmplx
{
inline void processAssingment(std::complex<double>& dst, const std::complex<double>& val, char op)
{
    sl::processAssingment(dst, val, op);
}
using sl::processAssingmentCmplxPart;
} // namespace slCmplx
