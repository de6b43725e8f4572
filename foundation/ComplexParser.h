#pragma once
// Complex literals as model documents write them.

#include <complex>

namespace td
{
// Reads a complex literal of one of the forms a, bi, a+bi, a-bi and bi+a, where a and b are
// decimal numbers: an optional sign, digits with an optional point and digits (a sign may be
// followed directly by the point: "-.5"), and an optional exponent "e"/"E" with an optional
// sign and at least one digit. "i" right after a number marks it imaginary. Blanks, tabs, CRs
// and LFs may precede the literal and stand between the two numbers (but not between a sign
// and its digits); a second number without a sign is read as positive.
// Exactly one of two numbers must be imaginary. With `strictEnd` only blanks, tabs, CRs and
// LFs may follow the literal; without it, the text after the second number is ignored (a
// single number must still end the text, apart from white space).
// Numbers are read in the "C" locale. Returns false, with `out` unchanged, for a null text or
// a text that is no such literal.
bool _extract(std::complex<double>& out, const char* text, bool strictEnd);
}
