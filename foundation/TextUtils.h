#pragma once
// Small text classifiers used by the model-language lexer and the expression engine.

#include <cstdint>
#include <utility>

namespace td
{
// Byte length (first) and number of UTF-8 characters (second) of a NUL-terminated text; a null
// or empty text gives 0 and 0. A lead byte below 0x80 is one byte, 110xxxxx starts two bytes,
// 1110xxxx three, 11110xxx four, and every following byte of a sequence must be 10xxxxxx.
// Model texts can hold any bytes, so malformed text is measured, never trusted: a byte that
// cannot start a sequence (10xxxxxx, 11111xxx) and a lead byte whose continuation bytes are
// missing or wrong count as one character of one byte each, and the walk never passes the NUL.
std::pair<std::uint32_t, std::uint32_t> getLenUTF8(const char* text) noexcept;

// The number class of a text (after leading blanks and tabs):
enum StrToken : int
{
    StrTokenEmpty = 0,           // nothing but blanks and tabs
    StrTokenNotNumber = 1,       // anything else
    StrTokenNegInteger = 2,      // "-" and digits
    StrTokenInteger = 3,         // digits
    StrTokenNegDecimal = 4,      // "-", digits, "." and optional digits
    StrTokenDecimal = 5          // digits, "." and optional digits
};
// Only the forms above count as numbers: a leading "+" or ".", an exponent or any character
// after the number (a trailing blank included) make the text StrTokenNotNumber.
int toStrToken(const char* text) noexcept;
}
