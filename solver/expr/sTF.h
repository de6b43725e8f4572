#pragma once
// One transfer function y / u = G(s) of a DAE model's group "TFs", and the shape of a subtree of
// G with respect to the Laplace operator s.

#include "foundation/String.h"

#include <cstdint>

namespace sl
{
// The shape of a subtree: None is no usable polynomial; Mono a single term (an expression
// without s, s, s^k, or a product or quotient of such); Poly a sum or difference of terms; Mult
// a product whose factors contain sums (or several factors with s).
enum class TFType : std::uint8_t
{
    None = 0,
    Mono = 1,
    Poly = 2,
    Mult = 3
};

// The classification of a subtree: the highest power of s and the shape.
struct TFOrderAndType
{
    std::uint16_t order = 0;
    TFType type = TFType::None;
};

struct sTF
{
    // The names of the output and the input (for the state names and messages).
    td::String yName;
    td::String uName;
    // The statement's line in the model text.
    std::uint32_t line = 0;
    // The variable indices of the output and the input.
    std::int32_t yIndex = -1;
    std::int32_t uIndex = -1;
    // The first state variable of the transfer function; -1 until its variables are made.
    std::int32_t firstStateIndex = -1;
    // Orders m and n of the numerator and the denominator, and their shapes.
    std::uint16_t nomOrder = 0;
    std::uint16_t denomOrder = 0;
    TFType nomType = TFType::None;
    TFType denomType = TFType::None;

    // The number of states: m when n is 0, else max(m, n).
    std::uint16_t numberOfStates() const noexcept
    {
        return denomOrder == 0 ? nomOrder : (nomOrder > denomOrder ? nomOrder : denomOrder);
    }
    // The improper case m > n > 0: a second chain of states and the variable "<y>#div".
    bool isImproper() const noexcept { return denomOrder > 0 && nomOrder > denomOrder; }
    // The algebraic rows: the output equation, and the one of "#div" in the improper case.
    unsigned numberOfAlgebraicRows() const noexcept { return isImproper() ? 2u : 1u; }
};
}  // namespace sl

namespace slDbl
{
using sTF = sl::sTF;
using TFType = sl::TFType;
}  // namespace slDbl
