#pragma once
// A compiled dependent initial value of an XML model document: the symbol it initialises and
// the expression that gives its value. The XML variable and parameter reader fills a list of
// them during a load; nothing reads them afterwards.

#include "solver/program/Evaluator.h"

#include <complex>
#include <cstdint>

namespace sl
{
template <typename T>
struct InitVarEvaluator
{
    std::uint32_t symbolIndex = 0;
    Evaluator<T> evaluator;
};
}  // namespace sl

namespace slDbl
{
using InitVarEvaluator = sl::InitVarEvaluator<double>;
}

namespace slCmplx
{
using InitVarEvaluator = sl::InitVarEvaluator<std::complex<double>>;
}
