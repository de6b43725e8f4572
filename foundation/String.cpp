/*
 * Formatting and text-measuring helpers for the shared string blocks. countGlyphs walks UTF-8 lead
 * bytes and checks their continuation bytes. readComplex parses through a stream fixed to the "C"
 * locale. formatBlock formats once into a stack buffer, or measures first and then formats into a
 * block of exact size. _snprintf_s caps vsnprintf at the smaller size and reports truncation as
 * -1.
 */
#include "foundation/String.h"

#include <cstdio>
#include <locale>
#include <sstream>

namespace td
{
std::uint32_t countGlyphs(const char* text, std::size_t length) noexcept
{
    if (!text)
        return 0;
    const auto* s = reinterpret_cast<const unsigned char*>(text);
    std::uint32_t glyphs = 0;
    std::size_t i = 0;
    while (i < length)
    {
        const unsigned char lead = s[i];
        std::size_t n = 1;
        if (lead >= 0xC0 && lead <= 0xDF)
            n = 2;
        else if (lead >= 0xE0 && lead <= 0xEF)
            n = 3;
        else if (lead >= 0xF0 && lead <= 0xF7)
            n = 4;
        // A sequence that runs past the end or whose continuation bytes are not 10xxxxxx
        // is not a character: its lead byte counts as one on its own.
        if (n > 1)
        {
            // Written as a subtraction so that i + n cannot overflow. For example, with length 5,
            // i = 4 and lead 0xE2, n = 3 exceeds 1, so the byte counts alone.
            if (n > length - i)
                n = 1;
            else
                for (std::size_t k = 1; k < n; ++k)
                    if ((s[i + k] & 0xC0) != 0x80)
                    {
                        n = 1;
                        break;
                    }
        }
        i += n;
        ++glyphs;
    }
    return glyphs;
}

std::complex<double> readComplex(const char* text, std::size_t length)
{
    if (!text || length == 0)
        return {};
    std::istringstream in(std::string(text, length));
    in.imbue(std::locale::classic());
    std::complex<double> value;
    if (!(in >> value))
        return {};
    return value;
}

char* formatBlock(const char* fmt, va_list args)
{
    char local[1024];
    va_list again;
    // vsnprintf consumes args, so the second formatting pass needs its own copy.
    va_copy(again, args);
    const int n = std::vsnprintf(local, sizeof local, fmt, args);
    char* block = nullptr;
    // vsnprintf returns the length without the NUL, so n = 1024 already means the local buffer was
    // truncated.
    if (n > 0 && n < int(sizeof local))
        block = strblock::create(local, std::size_t(n));
    else if (n >= int(sizeof local) && n <= 0xFFFF)
    {
        // Measured by the first call: the output goes straight into a block of exact size.
        block = strblock::allocate(std::uint32_t(n), 0);
        // The n + 1 bytes include the NUL slot that allocate already wrote.
        const int m = std::vsnprintf(block + strblock::headerBytes, std::size_t(n) + 1, fmt, again);
        if (m != n)
        {
            strblock::release(block);
            block = nullptr;
        }
    }
    va_end(again);
    return block;
}
}

namespace tq
{
int _snprintf_s(char* buffer, std::size_t bufferSize, std::size_t count, const char* fmt, ...)
{
    const std::size_t limit = count < bufferSize ? count : bufferSize;
    va_list args;
    va_start(args, fmt);
    const int n = std::vsnprintf(buffer, limit, fmt, args);
    va_end(args);
    // n equal to limit means the NUL took the last byte, so the text was cut.
    if (n < 0 || std::size_t(n) < limit)
        return n;
    return -1;
}
}
