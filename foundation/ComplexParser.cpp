#include "foundation/ComplexParser.h"

#include "foundation/NumberParser.h"

#include <string>

namespace
{
bool isSpace(char c) noexcept { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
bool isDigit(char c) noexcept { return c >= '0' && c <= '9'; }

const char* skipSpace(const char* s) noexcept
{
    while (isSpace(*s))
        ++s;
    return s;
}

// The end of the number that starts at `s` ([sign] digits [. digits] [e [sign] digits], or a
// sign directly followed by a point and digits); null when `s` starts no number. An "e" that
// is not followed by digits is not part of the number.
const char* scanNumber(const char* s) noexcept
{
    const char* p = s;
    const bool sign = *p == '+' || *p == '-';
    if (sign)
        ++p;
    if (!isDigit(*p) && !(sign && *p == '.'))
        return nullptr;
    bool digits = false;
    while (isDigit(*p))
    {
        ++p;
        digits = true;
    }
    if (*p == '.')
    {
        ++p;
        while (isDigit(*p))
        {
            ++p;
            digits = true;
        }
    }
    if (!digits)
        return nullptr;
    if (*p == 'e' || *p == 'E')
    {
        const char* e = p + 1;
        if (*e == '+' || *e == '-')
            ++e;
        if (isDigit(*e))
        {
            while (isDigit(*e))
                ++e;
            p = e;
        }
    }
    return p;
}

// The value of the number in [b, e). The span is converted on its own so that the
// conversion reads exactly what was scanned (strtod would also take hexadecimal digits,
// "inf" or "nan" after it).
double numberValue(const char* b, const char* e)
{
    const std::string span(b, e);
    return tq::toDouble(span.c_str());
}

// Reads the number at s and the "i" that may follow it; s is moved past both. False (s
// unchanged) when s starts no number.
bool readTerm(const char*& s, double& value, bool& imaginary)
{
    const char* end = scanNumber(s);
    if (!end)
        return false;
    value = numberValue(s, end);
    imaginary = *end == 'i';
    s = imaginary ? end + 1 : end;
    return true;
}
}

namespace td
{
bool _extract(std::complex<double>& out, const char* text, bool strictEnd)
{
    if (!text)
        return false;
    const char* s = skipSpace(text);
    double first = 0.0;
    bool firstImag = false;
    if (!readTerm(s, first, firstImag))
        return false;
    s = skipSpace(s);
    if (!*s)
    {
        out = firstImag ? std::complex<double>(0.0, first) : std::complex<double>(first, 0.0);
        return true;
    }

    double second = 0.0;
    bool secondImag = false;
    if (!readTerm(s, second, secondImag))
        return false;
    if (firstImag == secondImag)
        return false;
    if (strictEnd && *skipSpace(s))
        return false;
    out = secondImag ? std::complex<double>(first, second) : std::complex<double>(second, first);
    return true;
}
}
