#pragma once
// The numeric domain of a model: the statement pass lexes imaginary literals only for a complex
// model. The values are passed across the front end as plain bytes.

#include <cstdint>

namespace sc
{
enum class Domain : std::uint8_t
{
    Real = 0,
    Complex = 1
};
}
