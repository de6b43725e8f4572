#pragma once
// Number text for files: a 64-byte buffer into which real and complex numbers are formatted
// by the "C" conventions (a decimal point), whatever numeric locale the user has chosen.

#include <complex>

namespace tq
{
class Utils
{
public:
    Utils() noexcept : _buffer{} {}

    // The value as "%g", written into this object's buffer and returned (valid until the next
    // call). At most 62 characters are written.
    const char* c_str(double value) noexcept;
    // The value as "(%g,%g)": real part, imaginary part.
    const char* c_str(const std::complex<double>& value) noexcept;

    // The text of the last call ("" before the first).
    const char* c_str() const noexcept { return _buffer; }

private:
    char _buffer[64];
};

static_assert(sizeof(Utils) == 64, "the object is its 64-byte text buffer");
}
