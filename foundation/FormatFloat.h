#pragma once
// The notation of a formatted real number.

namespace td
{
enum class FormatFloat : unsigned char
{
    Fixed = 0,       // "%f": the integer digits, a point and the decimals
    Exponential = 1, // "%e": one digit, a point, the decimals and the exponent
};
} // namespace td
