#include "foundation/Utils.h"

#include "foundation/NumericLocale.h"
#include "foundation/String.h"

// The calling thread formats in the "C" numeric locale for the moment of the call; other
// threads and the process-wide locale are not affected. The buffer takes at most 63 bytes
// (62 characters and the NUL); when the text did not fit, the 64th byte is set to NUL so the
// buffer always holds a terminated text.

namespace tq
{
const char* Utils::c_str(double value) noexcept
{
    int n;
    {
        const CNumericLocaleScope cLocale;
        n = _snprintf_s(_buffer, sizeof _buffer, sizeof _buffer - 1, "%g", value);
    }
    if (n < 0)
        _buffer[sizeof _buffer - 1] = 0;
    return _buffer;
}

const char* Utils::c_str(const std::complex<double>& value) noexcept
{
    int n;
    {
        const CNumericLocaleScope cLocale;
        n = _snprintf_s(_buffer, sizeof _buffer, sizeof _buffer - 1, "(%g,%g)", value.real(), value.imag());
    }
    if (n < 0)
        _buffer[sizeof _buffer - 1] = 0;
    return _buffer;
}
}
