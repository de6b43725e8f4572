/*
 * Turns a variant payload into text, with one ToStringVisitor overload for each C++ type that
 * applyConstVisitor can hand a payload over as. Numbers, dates, times and colours go through
 * printNumber, a printf-style helper that formats into a stack buffer. Strings are returned as
 * they are, and the enumerations use td::toString. Narrow integers are widened to int or unsigned
 * first, so each argument matches the conversion its format names.
 */
#include "foundation/Variant.h"
#include "foundation/VariantVisitors.h"

#include <cstdarg>
#include <cstdio>

namespace
{

// Every number is printed into a 32-byte buffer; a longer result keeps its first 31 characters.
__attribute__((format(printf, 1, 2))) td::String printNumber(const char* fmt, ...)
{
    char buf[32];
    va_list args;
    va_start(args, fmt);
    // vsnprintf returns the length the full text would have had, so n may exceed 31 while buf
    // holds only the first 31 characters and a NUL. Only a negative n, an encoding failure, gives
    // the empty string.
    const int n = std::vsnprintf(buf, sizeof(buf), fmt, args);
    va_end(args);
    if (n < 0)
        return td::String();
    return td::String(buf);
}

} // namespace

namespace td
{

td::String ToStringVisitor::operator()(bool v) const
{
    return td::String(v ? "true" : "false");
}

td::String ToStringVisitor::operator()(unsigned char v) const
{
    return printNumber("%u", static_cast<unsigned>(v));
}

td::String ToStringVisitor::operator()(unsigned short v) const
{
    return printNumber("%u", static_cast<unsigned>(v));
}

td::String ToStringVisitor::operator()(short v) const
{
    return printNumber("%d", static_cast<int>(v));
}

td::String ToStringVisitor::operator()(unsigned int v) const
{
    return printNumber("%u", v);
}

td::String ToStringVisitor::operator()(int v) const
{
    return printNumber("%d", v);
}

td::String ToStringVisitor::operator()(long long v) const
{
    return printNumber("%lld", v);
}

td::String ToStringVisitor::operator()(unsigned long long v) const
{
    return printNumber("%llu", v);
}

td::String ToStringVisitor::operator()(float v) const
{
    // %g keeps 6 significant digits, so 1234567.0f prints "1.23457e+06".
    return printNumber("%g", static_cast<double>(v));
}

td::String ToStringVisitor::operator()(double v) const
{
    return printNumber("%g", v);
}

td::String ToStringVisitor::operator()(const td::String& v) const
{
    // The result is a copy of the variant's string, so it shares the variant's block by the
    // string's sharing rules.
    return v;
}

td::String ToStringVisitor::operator()(const Date& v) const
{
    // The year is padded to four digits and the month and day to two: year 7, month 3, day 9 gives
    // "0007-03-09".
    return printNumber("%04d-%02d-%02d", v.getYear(), v.getMonth(), v.getDay());
}

td::String ToStringVisitor::operator()(const Time& v) const
{
    // The fraction is padded to four digits: hour 9, minute 5, second 3, fraction 12 gives
    // "09:05:03.0012".
    return printNumber("%02d:%02d:%02d.%04d", v.getHour(), v.getMinute(), v.getSecond(), v.getFraction());
}

td::String ToStringVisitor::operator()(const DateTime& v) const
{
    const Date& d = v.getDate();
    const Time& t = v.getTime();
    // With every field at its padded width, the text is 24 characters, within the 31 that
    // printNumber keeps.
    return printNumber("%04d-%02d-%02d %02d:%02d:%02d.%04d", d.getYear(), d.getMonth(), d.getDay(), t.getHour(),
                       t.getMinute(), t.getSecond(), t.getFraction());
}

td::String ToStringVisitor::operator()(const ShortText& v) const
{
    // The buffer is one byte longer than the 8-byte payload and zeroed, so the copy is
    // NUL-terminated even when the payload has 8 non-NUL bytes, which length() reports as 8.
    char buf[sizeof(v.text) + 1] = {};
    const unsigned n = v.length();
    for (unsigned i = 0; i < n; ++i)
        buf[i] = v.text[i];
    return td::String(buf);
}

td::String ToStringVisitor::operator()(const Color& v) const
{
    // The bytes come in the order r, g, b, a, with two upper-case hex digits each: r=255, g=0,
    // b=128, a=255 gives "#FF0080FF".
    return printNumber("#%02X%02X%02X%02X", static_cast<unsigned>(v.r), static_cast<unsigned>(v.g),
                       static_cast<unsigned>(v.b), static_cast<unsigned>(v.a));
}

td::String ToStringVisitor::operator()(ColorID v) const
{
    return td::String(td::toString(v));
}

td::String ToStringVisitor::operator()(LinePattern v) const
{
    return td::String(td::toString(v));
}

td::String ToStringVisitor::operator()(DotPattern v) const
{
    return td::String(td::toString(v));
}

td::String ToStringVisitor::operator()(Anchor v) const
{
    return td::String(td::toString(v));
}

} // namespace td
