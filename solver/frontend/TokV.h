#pragma once
// The token record of a loaded model, as every reader sees it: its value, its vocabulary index
// or symbol index, its column, its kind and its attribute byte.
//
// The attribute store keeps these records as they are; the statement store keeps a compact form
// of them and gives each back as this record (TokenBlockVector.h).
//
// Binary contract: the field order and widths below are read by number and by offset across the
// front end, the expression parser and the compiler (checked by the static_asserts at the end).

#include "foundation/String.h"
#include "solver/frontend/Token.h"

#include <bit>
#include <cstddef>
#include <cstdint>

namespace sc
{
// One token of a loaded model (16 bytes).
//
// The 8-byte value depends on the kind:
// - integer (11): the signed 32-bit number in the low 4 bytes, the high 4 bytes 0;
// - special constant, real, imaginary (12, 13, 14): the double;
// - resolved name (1, 2, 66, 67): the pointer to the name held as key in the Naming's map (null
//   for a name reached through the main-model reference word);
// - label value, string (7, 10): the pointer to a copy of the text in the Naming's string memory
//   (null for an empty text);
// - colour, line pattern (16, 17): the id in the low byte;
// - any other kind: 0.
// The value is kept as raw bits and read through the accessors, so no reader depends on which
// member of a union was written last.
struct _TokV
{
    std::uint64_t value = 0;
    // The vocabulary index the lexer reported (function number, reserved word, group, attribute,
    // special constant, embedded parameter) or the symbol index of a resolved name; ~0u for none.
    std::uint32_t id = ~0u;
    // 1-based column of the token's first character; 0 when it would not fit.
    std::uint16_t column = 0;
    Token kind = Token::Error;
    // Attribute store: the AttribID whose value the token is (NoAttrib for none). Statement
    // store: the symbol origin, 0 this model, 1 a main-model symbol reached from the submodel.
    std::uint8_t attrib = 0;

    std::int32_t getInt() const noexcept
    {
        return static_cast<std::int32_t>(static_cast<std::uint32_t>(value & 0xFFFFFFFFu));
    }
    void setInt(std::int32_t v) noexcept { value = static_cast<std::uint32_t>(v); }

    double getDouble() const noexcept { return std::bit_cast<double>(value); }
    void setDouble(double v) noexcept { value = std::bit_cast<std::uint64_t>(v); }

    const td::PooledString* getStr() const noexcept
    {
        return reinterpret_cast<const td::PooledString*>(static_cast<std::uintptr_t>(value));
    }
    void setStr(const td::PooledString* p) noexcept
    {
        value = static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(p));
    }

    std::uint8_t getByte() const noexcept { return static_cast<std::uint8_t>(value & 0xFFu); }
    void setByte(std::uint8_t v) noexcept { value = v; }

    // The numeric value of a number or truth token: integer, special constant, real, imaginary
    // (its imaginary part), true (1.0), false (0.0). Any other kind gives false and leaves the
    // output alone.
    bool getValue(double& out) const noexcept;
};

static_assert(sizeof(_TokV) == 16);
static_assert(offsetof(_TokV, value) == 0 && offsetof(_TokV, id) == 8 && offsetof(_TokV, column) == 12 &&
              offsetof(_TokV, kind) == 14 && offsetof(_TokV, attrib) == 15);

} // namespace sc
