#include "foundation/NumberParser.h"

#include <atomic>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace tq
{
locale_t __c_locale = nullptr;

namespace
{
// Serialises making and freeing the locale object; parsing itself never takes it once the
// object exists.
std::mutex s_localeMutex;

locale_t makeCLocale()
{
    std::atomic_ref<locale_t> ref(__c_locale);
    locale_t loc = ref.load(std::memory_order_acquire);
    if (loc != nullptr)
        return loc;
    std::lock_guard<std::mutex> guard(s_localeMutex);
    loc = ref.load(std::memory_order_relaxed);
    if (loc == nullptr)
    {
        loc = newlocale(LC_NUMERIC_MASK, "C", static_cast<locale_t>(nullptr));
        ref.store(loc, std::memory_order_release);
    }
    return loc;
}

inline bool isCSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// Last resort when the system cannot make a locale object (out of memory): the same
// locale-independent reading of decimal and special values (hexadecimal floats excepted).
double parseWithoutLocale(const char* text)
{
    while (isCSpace(*text))
        ++text;
    bool negative = false;
    if (*text == '+' || *text == '-')
    {
        negative = (*text == '-');
        ++text;
    }
    if (*text == '+' || *text == '-')
        return 0.0;  // from_chars would accept "-" after "+"
    double value = 0.0;
    const char* end = text + std::strlen(text);
    std::from_chars(text, end, value, std::chars_format::general);
    return negative ? -value : value;
}
}  // namespace

double toDouble(const char* text)
{
    if (text == nullptr)
        return 0.0;
    const locale_t loc = makeCLocale();
    if (loc == nullptr)
        return parseWithoutLocale(text);
    return strtod_l(text, nullptr, loc);
}

double toDouble(const char* text, std::size_t length)
{
    if (text != nullptr && length > 0)
    {
        // Digits or a point first (after an optional '-'): no special value, no sign strtod
        // reads differently.
        const std::size_t first = text[0] == '-' ? 1 : 0;
        const char c = first < length ? text[first] : '\0';
        if ((c >= '0' && c <= '9') || c == '.')
        {
            double value = 0.0;
            const auto [end, ec] = std::from_chars(text, text + length, value, std::chars_format::general);
            if (ec == std::errc() && end == text + length)
                return value;
        }
    }
    return toDouble(text);
}

void initCLocale() { makeCLocale(); }

void freeCLocale()
{
    std::lock_guard<std::mutex> guard(s_localeMutex);
    std::atomic_ref<locale_t> ref(__c_locale);
    const locale_t loc = ref.exchange(nullptr, std::memory_order_acq_rel);
    if (loc != nullptr)
        freelocale(loc);
}
}  // namespace tq
