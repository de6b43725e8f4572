#pragma once
// The symbol information of a compiled model: one 3-byte record per variable and parameter,
// in symbol-index order (variables first). The result parameters have none.

#include <cstdint>

namespace sc
{
// The kind of a symbol. Kinds from State on are state variables.
enum class SymbolType : std::uint8_t
{
    Parameter = 0,
    Variable = 1,
    // The "#div" variable of a transfer function whose numerator order exceeds its
    // denominator order.
    Auxiliary = 2,
    // The state variable of a differential equation.
    State = 3,
    // A transfer-function state.
    TFState = 4
};

struct _SI
{
    SymbolType symbolType = SymbolType::Parameter;
    // 0 bool, 1 int, 2 real, 3 cmplx.
    std::uint8_t numericType = 0;
    // outFlagOut marks an output symbol; anything else is not one.
    std::uint8_t outFlag = 0;

    static constexpr std::uint8_t outFlagOut = 2;
};
static_assert(sizeof(_SI) == 3);
}  // namespace sc
