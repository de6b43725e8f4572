/*
 * Compiles regional date and time format texts into token lists and formats numbers as text in the
 * object's own buffer. The constructor compiles the long and short date formats first, then
 * derives the own date formats from the short date list. The own time formats are derived only
 * when the short time format compiled, so the derivers always run after the format they read. Each
 * number is printed into a scratch area 32 bytes into the buffer, then copied to the buffer's
 * start with thousands separators by groupDigits, and the suffix is appended last. Every call
 * overwrites the previous call's text, and formatVariant chooses the path by the variant's type.
 */
#include "appenv/Regionals.h"

#include "appenv/Application.h"
#include "appenv/IApplication.h"
#include "foundation/NumericLocale.h"
#include "foundation/StringHash.h"
#include "foundation/Variant.h"
#include "foundation/VariantVisitors.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <type_traits>

namespace tq
{
namespace
{
// Numbers are printed this far into the buffer, then written grouped from its start.
constexpr int scratchOffset = 32;

bool isDigit(char c) noexcept { return c >= '0' && c <= '9'; }

// Only ASCII A-Z change; UTF-8 lead and continuation bytes stay as they are, so a multibyte
// character never matches a format letter.
char asciiLower(char c) noexcept { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// The bytes of the UTF-8 character at p (1 for a stray byte), never past a NUL.
std::size_t charLength(const char* p) noexcept
{
    const auto lead = static_cast<unsigned char>(*p);
    // Continuation bytes (0x80-0xBF) fall under the first test and count as one-byte characters;
    // for example, a lead byte 0xE2 announces 3 bytes.
    const std::size_t n = lead < 0xC0 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    // A missing continuation byte, including the terminating NUL, ends the character early: E2 82
    // 'A' gives 2.
    for (std::size_t i = 1; i < n; ++i)
        if ((static_cast<unsigned char>(p[i]) & 0xC0u) != 0x80u)
            return i;
    return n;
}

// Gives a short string the first `length` bytes of text, cut at a character boundary to the
// longest text it can hold.
template <int P>
void setText(td::PascalString<P>& target, const char* text, std::size_t length)
{
    constexpr std::size_t maxLength = td::PascalString<P>::maxLength;
    // When the text is too long, the cut moves back while the byte at the cut is a continuation
    // byte, so the byte after the kept text starts a character. If the limit were 5, "abcd€" (the
    // € in bytes 4-6) keeps only "abcd".
    if (length > maxLength)
    {
        length = maxLength;
        while (length > 0 && (static_cast<unsigned char>(text[length]) & 0xC0u) == 0x80u)
            --length;
    }
    // The std::string makes a NUL-terminated copy of exactly `length` bytes, since the source may
    // be a slice of a longer format text.
    target = std::string(text, length).c_str();
}

template <int P>
void setText(td::PascalString<P>& target, const char* text)
{
    // A null text is assigned as nullptr, which the header documents as giving the empty name.
    if (text == nullptr)
        target = nullptr;
    else
        setText(target, text, std::strlen(text));
}

template <class LIST>
void clear(LIST& list)
{
    list.reserve(list.capacity());
}

void addDateToken(Regionals::DateFormat& list, std::uint32_t kind, const char* text)
{
    // push_back returns the new element, which is filled in place.
    Regionals::_tDateFmt& token = list.push_back();
    token.kind = kind;
    setText(token.text, text);
}

void addTimeToken(Regionals::TimeFormat& list, std::uint32_t kind, const char* text)
{
    Regionals::_tTimeFmt& token = list.push_back();
    token.kind = kind;
    setText(token.text, text);
}

// Literals take a length because they are slices of the format text, which are not terminated
// where they end.
void addDateLiteral(Regionals::DateFormat& list, const char* text, std::size_t length)
{
    Regionals::_tDateFmt& token = list.push_back();
    token.kind = Regionals::DateLiteral;
    setText(token.text, text, length);
}

void addTimeLiteral(Regionals::TimeFormat& list, const char* text, std::size_t length)
{
    Regionals::_tTimeFmt& token = list.push_back();
    token.kind = Regionals::TimeLiteral;
    setText(token.text, text, length);
}

// The length of the run of `letter` at p; `same` tells which characters continue it.
template <class SAME>
std::size_t runLength(const char* p, SAME same) noexcept
{
    std::size_t n = 0;
    // The NUL ends a run even if `same` would accept it.
    while (p[n] != '\0' && same(p[n]))
        ++n;
    return n;
}

// Longer runs count as 4 ("ddddd" is a day name), but callers still skip the whole run.
int clampRun(std::size_t run) noexcept { return run > 4 ? 4 : static_cast<int>(run); }

// printf's result as the length of what stands in a buffer of `limit` bytes (-1 on failure).
int written(int n, int limit) noexcept
{
    // snprintf returns the length it would have written. With limit 10 and a result of 15, only 9
    // characters and the NUL stand, so 9 is returned.
    if (n < 0)
        return -1;
    return n < limit ? n : limit - 1;
}

// Appends text to the `length` characters in out, within a buffer of `limit` bytes.
int appendText(char* out, int length, int limit, const char* text) noexcept
{
    // `length` must be below `limit`. The copy stops one byte short of the limit and always
    // terminates the text.
    if (text != nullptr)
        for (; *text != '\0' && length < limit - 1; ++text)
            out[length++] = *text;
    out[length] = '\0';
    return length;
}

// A format that is one conversion of a long long and nothing else: '%', flags, a width of up to
// three digits, "ll" and one of d, i, o, u, x, X.
bool isIntegerConversion(const char* format) noexcept
{
    // The check makes the conversion match the long long argument that snprintf is given. "%08lld"
    // and "%+llu" pass; "%d", "%.2lld" and "%lld%%" fail.
    if (format == nullptr || *format != '%')
        return false;
    const char* p = format + 1;
    while (*p != '\0' && std::strchr("-+ #0", *p) != nullptr)
        ++p;
    // A fourth width digit makes the following "ll" test fail.
    for (int i = 0; i < 3 && isDigit(*p); ++i)
        ++p;
    if (p[0] != 'l' || p[1] != 'l')
        return false;
    p += 2;
    return *p != '\0' && std::strchr("diouxX", *p) != nullptr && p[1] == '\0';
}

} // namespace

// A bufferLength of 40 becomes 512, which gives text and copy limits of 479. formatVariant and
// format then use 479 - 32 = 447 bytes.
Regionals::Regionals(const char* name, int bufferLength, char decimalSeparator, char thousandsSeparator,
                     const char* shortDate, const char* longDate, const char* dateSeparator, const char* shortTime,
                     const char* longTime, const char* timeSeparator, char timeFractionSeparator, const char* dateOrder)
    : _textLimit(0), _nameHash(0), _copyLimit(0), _decimalSeparator(decimalSeparator),
      _thousandsSeparator(thousandsSeparator), _timeFractionSeparator(timeFractionSeparator),
      _bufferLength(bufferLength > 60 ? bufferLength : 512)
{
    setText(_name, name);
    _nameHash = td::stringHash(_name.c_str());
    _textLimit = _bufferLength - 33;
    _copyLimit = _bufferLength - 33;
    // At most three order characters are copied. _dateOrder has four zeroed bytes, so it stays
    // terminated even for a shorter order.
    const char* order = dateOrder != nullptr ? dateOrder : "dmy";
    for (int i = 0; i < 3 && order[i] != '\0'; ++i)
        _dateOrder[i] = order[i];
    _buffer = std::make_unique<char[]>(static_cast<std::size_t>(_bufferLength));

    _bc = "BC";
    _am = "AM";
    _pm = "PM";
    // Initial capacities of the five token lists, indexed by the format value.
    static constexpr std::size_t dateCapacity[5] = {8, 10, 10, 16, 16};
    static constexpr std::size_t timeCapacity[5] = {8, 8, 10, 16, 16};
    for (int i = 0; i < 5; ++i)
    {
        _dateFormats[i].reserve(dateCapacity[i]);
        _timeFormats[i].reserve(timeCapacity[i]);
    }

    // Without a short date format the own date formats are not derived and their lists stay empty.
    if (longDate != nullptr)
        prepareDateFormat(td::Date::DateWinLong, longDate);
    if (shortDate != nullptr)
    {
        prepareDateFormat(td::Date::DateWinShort, shortDate);
        prepareOwnDateFormats(td::Date::DateOwnShortY2, dateSeparator);
        prepareOwnDateFormats(td::Date::DateOwnShortY4, dateSeparator);
        prepareOwnDateFormats(td::Date::DateOwnShortDM, dateSeparator);
    }

    // A null short time format leaves the own time formats unbuilt. A refused long format sets
    // _refusedFormat, but a compiled one never clears it.
    bool shortTimeCompiled = false;
    if (shortTime != nullptr)
    {
        shortTimeCompiled = prepareTimeFormat(td::Time::TimeWinShort, shortTime);
        _refusedFormat = !shortTimeCompiled;
    }
    if (longTime != nullptr && !prepareTimeFormat(td::Time::TimeWinLong, longTime))
        _refusedFormat = true;
    // The own time formats copy tokens from the short time list, so that list must have compiled
    // first.
    if (shortTimeCompiled)
    {
        prepareOwnTimeFormats(td::Time::TimeOwnShortHM, timeSeparator, ".");
        prepareOwnTimeFormats(td::Time::TimeOwnShortHMS, timeSeparator, ".");
        prepareOwnTimeFormats(td::Time::TimeOwnShortHMSU, timeSeparator, ".");
    }
}

void Regionals::setDayName(int i, const char* name)
{
    if (i >= 0 && i < 7)
        setText(_dayNames[i], name);
}

void Regionals::setDayShortName(int i, const char* name)
{
    if (i >= 0 && i < 7)
        setText(_dayShortNames[i], name);
}

void Regionals::setMonthName(int i, const char* name)
{
    if (i >= 0 && i < 12)
        setText(_monthNames[i], name);
}

void Regionals::setMonthShortName(int i, const char* name)
{
    if (i >= 0 && i < 12)
        setText(_monthShortNames[i], name);
}

const char* Regionals::getDayName(int i) const noexcept { return (i >= 0 && i < 7) ? _dayNames[i].c_str() : ""; }

const char* Regionals::getDayShortName(int i) const noexcept
{
    return (i >= 0 && i < 7) ? _dayShortNames[i].c_str() : "";
}

const char* Regionals::getMonthName(int i) const noexcept { return (i >= 0 && i < 12) ? _monthNames[i].c_str() : ""; }

const char* Regionals::getMonthShortName(int i) const noexcept
{
    return (i >= 0 && i < 12) ? _monthShortNames[i].c_str() : "";
}

const Regionals::DateFormat& Regionals::getDateFormat(td::Date::Format format) const noexcept
{
    // Format values above the long format read the long format's list.
    return _dateFormats[format <= td::Date::DateWinLong ? format : td::Date::DateWinLong];
}

const Regionals::TimeFormat& Regionals::getTimeFormat(td::Time::Format format) const noexcept
{
    return _timeFormats[format <= td::Time::TimeWinLong ? format : td::Time::TimeWinLong];
}

// ---- format compilers ----

void Regionals::processDateFormatEntries(DateFormat& list, char letter, int run)
{
    // run is 1-4. For the year, only a run of 2 gives two digits; runs of 1, 3 or 4 print the full
    // year.
    switch (letter)
    {
        case 'y':
            if (run == 2)
                addDateToken(list, Year2, "%02d");
            else
                addDateToken(list, Year, "%d");
            break;
        case 'm':
            if (run == 3)
                addDateToken(list, MonthShortName, "%s");
            else if (run == 2)
                addDateToken(list, MonthNumber, "%02d");
            else if (run == 1)
                addDateToken(list, MonthNumber, "%d");
            else
                addDateToken(list, MonthName, "%s");
            break;
        // Callers pass only lowercased d, m or y, so this branch handles runs of d.
        default: // 'd'
            if (run == 3)
                addDateToken(list, DayShortName, "%s");
            else if (run == 2)
                addDateToken(list, DayNumber, "%02d");
            else if (run == 1)
                addDateToken(list, DayNumber, "%d");
            else
                addDateToken(list, DayName, "%s");
            break;
    }
}

void Regionals::prepareDateFormat(td::Date::Format format, const char* text)
{
    // The list is not cleared for a null text or an invalid format, so a null text keeps the old
    // tokens.
    if (text == nullptr || format > td::Date::DateWinLong)
        return;
    DateFormat& list = _dateFormats[format];
    clear(list);
    const char* p = text;
    while (*p != '\0')
    {
        const char letter = asciiLower(*p);
        if (letter == 'd' || letter == 'm' || letter == 'y')
        {
            // The run is counted in both cases, so "dD" is a two-letter day run.
            const std::size_t run = runLength(p, [letter](char c) { return asciiLower(c) == letter; });
            processDateFormatEntries(list, letter, clampRun(run));
            p += run;
        }
        else if (*p == '\'')
        {
            // Quoted text is one literal; an unclosed quote runs to the end.
            const char* start = p + 1;
            const char* close = std::strchr(start, '\'');
            // Example: "d 'de' mmmm" gives the literal "de" between two space literals. Empty
            // quotes add nothing, and both quotes are skipped.
            const std::size_t length = close != nullptr ? static_cast<std::size_t>(close - start) : std::strlen(start);
            if (length > 0)
                addDateLiteral(list, start, length);
            // Without a closing quote, p lands on the terminating NUL and the loop ends.
            p = start + length + (close != nullptr ? 1 : 0);
        }
        else
        {
            // Each other character becomes its own literal token, and a multibyte character stays
            // whole.
            const std::size_t n = charLength(p);
            addDateLiteral(list, p, n);
            p += n;
        }
    }
}

void Regionals::prepareOwnDateFormats(td::Date::Format format, const char* separator)
{
    if (format > td::Date::DateOwnShortY4)
        return;
    DateFormat& list = _dateFormats[format];
    clear(list);
    // An empty separator makes the elements adjoin.
    const bool withSeparator = separator != nullptr && *separator != '\0';
    bool day = false;
    bool month = false;
    bool year = false;
    // Only the first day, month and year tokens of the short format count, in their order. Day
    // names and the short format's literals are dropped, and the separator replaces the literals.
    for (const _tDateFmt& token : _dateFormats[td::Date::DateWinShort])
    {
        std::uint32_t kind;
        const char* text;
        switch (token.kind)
        {
            case DayNumber:
                if (day)
                    continue;
                day = true;
                kind = DayNumber;
                text = token.text.c_str();
                break;
            case MonthNumber:
            case MonthName:
            case MonthShortName:
                if (month)
                    continue;
                month = true;
                kind = MonthNumber;
                // A month given by name is written as a two-digit number.
                text = token.kind == MonthNumber ? token.text.c_str() : "%02d";
                break;
            case Year:
            case Year2:
                if (year || format == td::Date::DateOwnShortDM)
                    continue;
                year = true;
                // The year's style comes from the own format, not from the short format. For
                // example, "dd.mm.yyyy" with separator "/" gives "%02d" "/" "%02d" "/" Year2
                // "%02d" for the two-digit own format.
                kind = format == td::Date::DateOwnShortY2 ? Year2 : Year;
                text = format == td::Date::DateOwnShortY2 ? "%02d" : "%d";
                break;
            default: // day names and literals
                continue;
        }
        // The separator goes before each element except the first.
        if (withSeparator && !list.isEmpty())
            addDateToken(list, DateLiteral, separator);
        addDateToken(list, kind, text);
    }
}

void Regionals::processTimeFormatEntries(TimeFormat& list, char letter, int run)
{
    std::uint32_t kind;
    switch (letter)
    {
        case 'H':
            kind = Hour24;
            break;
        case 'h':
            kind = Hour12;
            break;
        case 'm':
        case 'M':
            kind = Minutes;
            break;
        case 's':
        case 'S':
            kind = Seconds;
            break;
        // Callers pass only H, h, m, M, s, S or u, so this branch is the u run.
        default: // 'u'
            kind = Fraction;
            break;
    }
    // A single letter prints without padding; longer runs pad to two digits, or three for the
    // fraction. So "u" gives "%d", "uu" gives "%03d", and "hh" gives "%02d".
    addTimeToken(list, kind, run == 1 ? "%d" : kind == Fraction ? "%03d" : "%02d");
}

bool Regionals::prepareTimeFormat(td::Time::Format format, const char* text)
{
    if (format > td::Time::TimeWinLong)
        return false;
    TimeFormat& list = _timeFormats[format];
    // Unlike the date compiler, this one empties the list before testing for a null text.
    clear(list);
    if (text == nullptr)
        return false;
    bool hour = false;
    bool hour12 = false;
    const char* p = text;
    while (*p != '\0')
    {
        const char c = *p;
        if (c == 'H' || c == 'h' || c == 'm' || c == 'M' || c == 's' || c == 'S' || c == 'u')
        {
            // H and h must keep their case because they choose different clocks, and u is matched
            // exactly; "mM" counts as one run of 2.
            const bool caseless = c != 'H' && c != 'h' && c != 'u';
            const std::size_t run =
                runLength(p, [c, caseless](char x) { return caseless ? asciiLower(x) == asciiLower(c) : x == c; });
            if (c == 'H' || c == 'h')
            {
                // "HH:mm hh" reaches this point at the second hour run and ends with an empty
                // list.
                if (hour)
                {
                    // A second hour field: the format is refused.
                    clear(list);
                    return false;
                }
                hour = true;
                hour12 = c == 'h';
            }
            processTimeFormatEntries(list, c, clampRun(run));
            p += run;
        }
        else if (c == 't')
        {
            const std::size_t run = runLength(p, [](char x) { return x == 't'; });
            // The marker is kept only after an h run has been seen: "h:mm tt" gives an AmPm token,
            // while "HH:mm tt" drops "tt" but keeps the space before it. A run of any length makes
            // one token.
            if (hour12)
                addTimeToken(list, AmPm, "%s");
            p += run;
        }
        else
        {
            const std::size_t n = charLength(p);
            addTimeLiteral(list, p, n);
            p += n;
        }
    }
    return true;
}

void Regionals::prepareOwnTimeFormats(td::Time::Format format, const char* separator, const char* fractionSeparator)
{
    if (format > td::Time::TimeOwnShortHMSU)
        return;
    TimeFormat& list = _timeFormats[format];
    // An empty short time list gives an empty list here, and no fraction is added.
    clear(list);
    const bool withSeparator = separator != nullptr && *separator != '\0';
    bool hour = false;
    bool minutes = false;
    bool seconds = false;
    for (const _tTimeFmt& token : _timeFormats[td::Time::TimeWinShort])
    {
        std::uint32_t kind;
        const char* text;
        switch (token.kind)
        {
            case Hour12:
            case Hour24:
                if (hour)
                    continue;
                hour = true;
                // The hour always becomes 24-hour but keeps its padding ("%d" or "%02d") from the
                // short format.
                kind = Hour24;
                text = token.text.c_str();
                break;
            case Minutes:
                if (minutes)
                    continue;
                minutes = true;
                kind = Minutes;
                text = "%02d";
                break;
            case Seconds:
                // Seconds appear only if the short format has them. For example, "h:mm tt" with
                // ":" gives Hour24 "%d", ":" and Minutes "%02d" for the seconds format as well.
                if (seconds || format == td::Time::TimeOwnShortHM)
                    continue;
                seconds = true;
                kind = Seconds;
                text = "%02d";
                break;
            default: // AM/PM markers, fractions and literals
                continue;
        }
        if (withSeparator && !list.isEmpty())
            addTimeToken(list, TimeLiteral, separator);
        addTimeToken(list, kind, text);
    }
    // The fraction is appended even when the short format had no seconds.
    if (format == td::Time::TimeOwnShortHMSU && !list.isEmpty())
    {
        if (fractionSeparator != nullptr && *fractionSeparator != '\0')
            addTimeToken(list, TimeLiteral, fractionSeparator);
        addTimeToken(list, Fraction, "%03d");
    }
}

// ---- numbers ----

int Regionals::groupDigits(char* out, int limit, const char* text, int length, bool group) const
{
    // The last byte is kept for the NUL.
    const int last = limit - 1;
    int o = 0;
    int pos = 0;
    // At most one leading sign or space is copied before the digits are counted.
    if (pos < length && (text[pos] == '-' || text[pos] == '+' || text[pos] == ' ') && o < last)
        out[o++] = text[pos++];
    int digits = 0;
    while (pos + digits < length && isDigit(text[pos + digits]))
        ++digits;
    // Three digits or fewer never need a separator, and a NUL separator turns grouping off.
    const bool separate = group && digits >= 4 && _thousandsSeparator != '\0';
    // out may lie before text in the same buffer: every byte is read before it can be
    // overwritten, as out never runs ahead of text by more than the separators (at most 6 for
    // 20 digits) while text starts 32 bytes further on.
    for (int i = 0; i < digits && o < last; ++i)
    {
        // The separator goes before digit i when the digits still to come are a multiple of 3. For
        // "1234567" (7 digits) that is before i = 1 and i = 4, which gives "1,234,567".
        if (separate && i > 0 && (digits - i) % 3 == 0)
        {
            out[o++] = _thousandsSeparator;
            // If the separator filled the buffer, no digit follows it.
            if (o >= last)
                break;
        }
        out[o++] = text[pos + i];
    }
    pos += digits;
    // The rest of the text, such as the decimals or an exponent, is copied unchanged.
    while (pos < length && o < last)
        out[o++] = text[pos++];
    out[o] = '\0';
    return o;
}

template <typename T>
int Regionals::convertFloat(char* out, T value, int decimals, int limit, td::FormatFloat notation, const char* suffix)
{
    // A request for at least as many decimals as the buffer holds is refused.
    if (out == nullptr || limit < 1 || decimals >= limit)
        return -1;
    if (std::fabs(value) > _overflowLimit)
    {
        if (static_cast<long long>(limit) < static_cast<long long>(decimals) + 2)
            return -1;
        // A zero or negative number of decimals gives a single star. With 2 decimals, n = 4 and
        // the stars become "*.**"; if limit is only 4, n becomes 3 and the text is "*.*".
        int n = decimals <= 0 ? 1 : decimals + 2;
        if (n > limit - 1)
            n = limit - 1;
        for (int i = 0; i < n; ++i)
            out[i] = '*';
        if (n > 1)
            out[1] = '.';
        out[n] = '\0';
        return n;
    }
    double v = static_cast<double>(value);
    // Tiny values, negative ones included, become +0.0, so -1e-20 prints "0.00" instead of
    // "-0.00".
    if (std::fabs(value) < _zeroLimit)
        v = 0.0;

    const auto size = static_cast<std::size_t>(limit);
    int n;
    {
        // The object lives only for this block, so it covers just the snprintf calls.
        const CNumericLocaleScope cLocale;
        if (notation == td::FormatFloat::Exponential)
            n = suffix != nullptr ? std::snprintf(out, size, "%.*e%s", decimals, v, suffix)
                                  : std::snprintf(out, size, "%.*e", decimals, v);
        else if (decimals < 0)
            n = suffix != nullptr ? std::snprintf(out, size, "%f%s", v, suffix) : std::snprintf(out, size, "%f", v);
        else
            n = suffix != nullptr ? std::snprintf(out, size, "%.*f%s", decimals, v, suffix)
                                  : std::snprintf(out, size, "%.*f", decimals, v);
    }
    // A truncated result counts the characters that stand; a failure gives -1 and the empty text.
    n = written(n, limit);
    if (n < 0)
        out[0] = '\0';
    return n;
}

template <typename T>
int Regionals::formatFloat(char* out, char* scratch, T value, int decimals, int limit, bool thousands,
                           td::FormatFloat notation, const char* suffix)
{
    // Unlike convertFloat, this returns 0 rather than -1 on every failure.
    if (out == nullptr || limit < 1)
        return 0;
    // The number is converted without the suffix; appendText adds the suffix after grouping,
    // within the same limit.
    const int n = scratch != nullptr ? convertFloat(scratch, value, decimals, limit, notation, nullptr) : -1;
    if (n < 0)
    {
        out[0] = '\0';
        return 0;
    }
    // A negative number of decimals ("%f") still has a point and gets the separator. With 0
    // decimals there is no point to replace.
    if (decimals != 0)
    {
        if (char* point = static_cast<char*>(std::memchr(scratch, '.', static_cast<std::size_t>(n))))
            *point = _decimalSeparator;
    }
    // Exponential notation is never grouped. For example, 1234567.891 with 2 decimals, ',' as the
    // decimal separator and '.' as the thousands separator goes "1234567.89", then "1234567,89",
    // then "1.234.567,89".
    const int length = groupDigits(out, limit, scratch, n, thousands && notation == td::FormatFloat::Fixed);
    return appendText(out, length, limit, suffix);
}

template <typename T>
int Regionals::formatInt(char* out, char* scratch, T value, const char* format, int limit, bool thousands,
                         const char* suffix)
{
    static_assert(std::is_same_v<T, long long> || std::is_same_v<T, unsigned long long>);
    if (out == nullptr || limit < 1)
        return 0;
    if (!isIntegerConversion(format))
    {
        out[0] = '\0';
        return 0;
    }
    // A magnitude below 1000 has at most three digits, so it is printed straight into out with no
    // grouping pass; -999 counts as small.
    bool small = value < T(1000);
    if constexpr (std::is_signed_v<T>)
        small = small && value > T(-1000);
    const auto size = static_cast<std::size_t>(limit);
    if (!thousands || small)
    {
        const int n = written(std::snprintf(out, size, format, value), limit);
        if (n < 0)
            out[0] = '\0';
        return n < 0 ? 0 : n;
    }
    const int n = scratch != nullptr ? written(std::snprintf(scratch, size, format, value), limit) : -1;
    if (n < 0)
    {
        out[0] = '\0';
        return 0;
    }
    // The grouped copy is also held to the copy limit.
    return groupDigits(out, limit < _copyLimit ? limit : _copyLimit, scratch, n, true);
}

template <int N>
int Regionals::format(const td::Decimal<long long, N>& value, bool thousands, const char* suffix)
{
    // Same layout as formatVariant: the text is at the buffer's start and the scratch area 32
    // bytes on.
    char* out = _buffer.get();
    char* scratch = out + scratchOffset;
    const int limit = _textLimit - scratchOffset;
    if (limit < 1)
    {
        out[0] = '\0';
        return 0;
    }
    const auto size = static_cast<std::size_t>(limit);
    const auto whole = static_cast<unsigned long long>(value.integerMagnitude());
    // The sign is printed apart from the integer magnitude, so a negative value whose integer part
    // is 0 prints as "-0".
    const int n = written(std::snprintf(scratch, size, "%s%llu", value.isNegative() ? "-" : "", whole), limit);
    if (n < 0)
    {
        out[0] = '\0';
        return 0;
    }
    // whole >= 1000 is the same four-digit threshold that groupDigits applies.
    int length = groupDigits(out, limit, scratch, n, thousands && whole >= 1000);
    if constexpr (N > 0)
    {
        // With N = 2, 1234567.05 prints as "1.234.567" followed by ",05": the fraction is
        // zero-padded to N digits.
        const auto fraction = static_cast<unsigned long long>(value.fractionDigits());
        const int m = std::snprintf(out + length, size - static_cast<std::size_t>(length), "%c%0*llu",
                                    _decimalSeparator, N, fraction);
        // A failed or empty write leaves length unchanged.
        const int w = written(m, limit - length);
        if (w > 0)
            length += w;
        // The text is ended at the counted length whether or not the fraction was written.
        out[length] = '\0';
    }
    return appendText(out, length, limit, suffix);
}

// The templates are defined only here, so these float, double, integer and N = 0-4 forms are the
// ones other files can link.
template int Regionals::convertFloat<float>(char*, float, int, int, td::FormatFloat, const char*);
template int Regionals::convertFloat<double>(char*, double, int, int, td::FormatFloat, const char*);
template int Regionals::formatFloat<float>(char*, char*, float, int, int, bool, td::FormatFloat, const char*);
template int Regionals::formatFloat<double>(char*, char*, double, int, int, bool, td::FormatFloat, const char*);
template int Regionals::formatInt<long long>(char*, char*, long long, const char*, int, bool, const char*);
template int Regionals::formatInt<unsigned long long>(char*, char*, unsigned long long, const char*, int, bool,
                                                      const char*);
template int Regionals::format<0>(const td::Decimal<long long, 0>&, bool, const char*);
template int Regionals::format<1>(const td::Decimal<long long, 1>&, bool, const char*);
template int Regionals::format<2>(const td::Decimal<long long, 2>&, bool, const char*);
template int Regionals::format<3>(const td::Decimal<long long, 3>&, bool, const char*);
template int Regionals::format<4>(const td::Decimal<long long, 4>&, bool, const char*);

namespace
{
template <int N, typename I>
int formatDecimal(Regionals& regionals, const td::Decimal<I, N>& value, int decimals, bool thousands,
                  const char* suffix)
{
    // Decimals that differ from the value's own count give the empty text at the buffer's start.
    if (decimals != N)
    {
        regionals.getBuffer()[0] = '\0';
        return 0;
    }
    // The stored value of any decimal type is widened to long long, so every width goes through
    // the same format<N>.
    return regionals.format(td::Decimal<long long, N>(static_cast<long long>(value.getValue())), thousands, suffix);
}
} // namespace

int formatVariant(Regionals* regionals, const td::Variant& value, int decimals, bool thousands,
                  td::FormatFloat notation, const char* suffix)
{
    if (regionals == nullptr)
        return 0;
    char* out = regionals->getBuffer();
    char* scratch = out + scratchOffset;
    // Same limit as format: the text limit minus the scratch offset.
    const int limit = regionals->getTextLimit() - scratchOffset;
    if (limit < 1)
    {
        // A buffer too short for any number.
        out[0] = '\0';
        return 0;
    }
    const td::_tDataType type = value.getType();
    switch (type)
    {
        case td::none:
            out[0] = '\0';
            return 0;
        // Unsigned types are converted to unsigned long long so that large values keep their
        // magnitude.
        case td::byte:
        case td::word:
        case td::uint4:
        case td::luint8:
            return regionals->formatInt(out, scratch,
                                        value.applyConstVisitor(td::ToNumberVisitor<unsigned long long>(), type),
                                        "%llu", limit, thousands, suffix);
        case td::real4:
            return regionals->formatFloat(out, scratch, value.r4Val(), decimals, limit, thousands, notation, suffix);
        case td::real8:
            return regionals->formatFloat(out, scratch, value.r8Val(), decimals, limit, thousands, notation, suffix);
        case td::decimal0:
            return formatDecimal(*regionals, value.dec0Val(), decimals, thousands, suffix);
        case td::decimal1:
            return formatDecimal(*regionals, value.dec1Val(), decimals, thousands, suffix);
        case td::decimal2:
            return formatDecimal(*regionals, value.dec2Val(), decimals, thousands, suffix);
        case td::decimal3:
            return formatDecimal(*regionals, value.dec3Val(), decimals, thousands, suffix);
        case td::decimal4:
            return formatDecimal(*regionals, value.dec4Val(), decimals, thousands, suffix);
        case td::smallDecimal0:
            return formatDecimal(*regionals, value.sdec0Val(), decimals, thousands, suffix);
        case td::smallDecimal1:
            return formatDecimal(*regionals, value.sdec1Val(), decimals, thousands, suffix);
        case td::smallDecimal2:
            return formatDecimal(*regionals, value.sdec2Val(), decimals, thousands, suffix);
        case td::smallDecimal3:
            return formatDecimal(*regionals, value.sdec3Val(), decimals, thousands, suffix);
        case td::smallDecimal4:
            return formatDecimal(*regionals, value.sdec4Val(), decimals, thousands, suffix);
        // Every other type is converted to long long and printed signed.
        default:
            return regionals->formatInt(out, scratch, value.applyConstVisitor(td::ToNumberVisitor<long long>(), type),
                                        "%lld", limit, thousands, suffix);
    }
}

Regionals* getMainThreadRegionals() noexcept
{
    // Without an application object there are no regional settings.
    const IApplication* application = pApp();
    return application != nullptr ? application->getMainThreadRegionals() : nullptr;
}

} // namespace tq
