#pragma once
// Regional conventions of the application's user: the decimal and thousands separators, the date
// and time formats compiled into token lists, and the names of days and months. Numbers are
// formatted into the object's own text buffer: the text starts at the buffer's start, and the
// number is first printed into a scratch area 32 bytes further on. One object must therefore not
// be used by two threads at once.
//
// Numbers are converted in the "C" numeric conventions whatever the process locale, so the point
// that the regional decimal separator replaces is always '.'. Texts longer than 0xFFFF bytes
// (names, literals of a format) are cut to that length.

#include "foundation/Decimal.h"
#include "foundation/FormatFloat.h"
#include "foundation/PascalString.h"
#include "foundation/Time.h"
#include "foundation/containers/PushBackVector.h"

#include <cstddef>
#include <cstdint>
#include <memory>

namespace td
{
class Variant;
}

namespace tq
{
class Regionals
{
public:
    // Kinds of the date format tokens.
    enum DateToken : std::uint32_t
    {
        Year = 0,           // all digits, "%d"
        Year2 = 1,          // two digits, "%02d"
        MonthNumber = 2,    // "%02d" or "%d"
        MonthName = 3,      // "%s"
        MonthShortName = 4, // "%s"
        DayNumber = 5,      // "%02d" or "%d"
        DayName = 6,        // "%s"
        DayShortName = 7,   // "%s"
        DateLiteral = 8     // the literal text
    };

    // Kinds of the time format tokens.
    enum TimeToken : std::uint32_t
    {
        Hour12 = 0,   // "%02d" or "%d"
        Hour24 = 1,   // "%02d" or "%d"
        Minutes = 2,  // "%02d" or "%d"
        Seconds = 3,  // "%02d" or "%d"
        Fraction = 4, // ten-thousandths, "%03d" or "%d"
        AmPm = 5,     // "%s"
        TimeLiteral = 6
    };

    struct _tDateFmt
    {
        std::uint32_t kind = DateLiteral;
        td::PascalString<0> text;
    };

    struct _tTimeFmt
    {
        std::uint32_t kind = TimeLiteral;
        td::PascalString<0> text;
    };

    using DateFormat = cnt::PushBackVector<_tDateFmt>;
    using TimeFormat = cnt::PushBackVector<_tTimeFmt>;

    // Buffer lengths of 60 or less are taken as 512. A null name gives the empty name, a null
    // date order "dmy". Null formats leave their token lists empty: with a short date format the
    // own date formats 0-2 are derived from it, with a short time format that compiled the own
    // time formats 0-2 (fraction separator ".").
    Regionals(const char* name, int bufferLength, char decimalSeparator, char thousandsSeparator, const char* shortDate,
              const char* longDate, const char* dateSeparator, const char* shortTime, const char* longTime,
              const char* timeSeparator, char timeFractionSeparator, const char* dateOrder);

    Regionals(const Regionals&) = delete;
    Regionals& operator=(const Regionals&) = delete;

    // Names of the days (0-6, Sunday first) and months (0-11); an index outside the range is
    // ignored, a null name gives the empty name.
    void setDayName(int i, const char* name);
    void setDayShortName(int i, const char* name);
    void setMonthName(int i, const char* name);
    void setMonthShortName(int i, const char* name);

    // Compiles a date format text into the list of the given format: runs of d, m or y (either
    // case) make one token each, text between single quotes one literal, every other character
    // a literal of its own. A null text leaves the list as it is.
    void prepareDateFormat(td::Date::Format format, const char* text);
    // Derives own format 0 (day, month), 1 (day, month, two-digit year) or 2 (day, month, year)
    // from the short format's tokens, in their order, with the separator between the elements.
    void prepareOwnDateFormats(td::Date::Format format, const char* separator);
    // Compiles a time format text: runs of H (24-hour clock), h (12-hour clock), m or M, s or S
    // and u; a run of t is the AM/PM marker after an h run and dropped otherwise; every other
    // character is a literal of its own. A format with a second hour field is refused: its list
    // stays empty and the result is false (as it is for a null text).
    bool prepareTimeFormat(td::Time::Format format, const char* text);
    // Derives own format 0 (hour, minutes), 1 (with seconds) or 2 (with seconds, the fraction
    // separator and the ten-thousandths) from the short time format, with the separator between
    // the elements; the hour is always on the 24-hour clock.
    void prepareOwnTimeFormats(td::Time::Format format, const char* separator, const char* fractionSeparator);

    // A decimal number (the value times 10^N) as text at the buffer's start, its integer digits
    // grouped by three with the thousands flag, then the suffix; returns the text's length.
    template <int N>
    int format(const td::Decimal<long long, N>& value, bool thousands, const char* suffix);

    // A real number as text in out (a buffer of `limit` bytes), converted in the scratch area
    // (at least `limit` bytes, not overlapping out unless it starts at least 32 bytes after it):
    // the decimal point becomes the regional separator (unless decimals is 0), fixed notation
    // with the thousands flag groups 4 or more integer digits, and the suffix follows. A negative
    // number of decimals prints six. Returns the text's length; decimals that do not fit the limit
    // give the empty text and 0.
    template <typename T>
    int formatFloat(char* out, char* scratch, T value, int decimals, int limit, bool thousands,
                    td::FormatFloat notation, const char* suffix);

    // The plain conversion of formatFloat, with the point and without grouping, into out (a
    // buffer of `limit` bytes). Magnitudes above 1e15 print as "*" or "*." and one star per
    // decimal, magnitudes below 1e-15 as 0. Returns the length, -1 when the stars do not fit or
    // the conversion fails.
    template <typename T>
    int convertFloat(char* out, T value, int decimals, int limit, td::FormatFloat notation, const char* suffix);

    // An integer as text in out (a buffer of `limit` bytes) with `format`, which must be one
    // conversion of a long long ("%lld", "%llu", with optional flags and width) and nothing else:
    // any other format gives the empty text and 0. With the thousands flag a magnitude of 1000 or
    // more is grouped. The suffix is not printed. Returns the text's length.
    template <typename T>
    int formatInt(char* out, char* scratch, T value, const char* format, int limit, bool thousands, const char* suffix);

    const char* getName() const noexcept { return _name.c_str(); }
    std::uint32_t getNameHash() const noexcept { return _nameHash; }
    char getDecimalSeparator() const noexcept { return _decimalSeparator; }
    char getThousandsSeparator() const noexcept { return _thousandsSeparator; }
    char getTimeFractionSeparator() const noexcept { return _timeFractionSeparator; }
    const char* getDateOrder() const noexcept { return _dateOrder; }
    const char* getBC() const noexcept { return _bc.c_str(); }
    const char* getAM() const noexcept { return _am.c_str(); }
    const char* getPM() const noexcept { return _pm.c_str(); }

    // The text buffer, its length, and the limits derived from it (both the length minus 33).
    char* getBuffer() noexcept { return _buffer.get(); }
    const char* getText() const noexcept { return _buffer.get(); }
    int getBufferLength() const noexcept { return _bufferLength; }
    int getTextLimit() const noexcept { return _textLimit; }
    int getCopyLimit() const noexcept { return _copyLimit; }

    // The token list of a format; a value above 4 gives the long format's.
    const DateFormat& getDateFormat(td::Date::Format format) const noexcept;
    const TimeFormat& getTimeFormat(td::Time::Format format) const noexcept;

    // Day (0-6) and month (0-11) names; an index outside the range gives "".
    const char* getDayName(int i) const noexcept;
    const char* getDayShortName(int i) const noexcept;
    const char* getMonthName(int i) const noexcept;
    const char* getMonthShortName(int i) const noexcept;

    // Magnitudes above the overflow limit print as stars, those below the zero limit as 0; the
    // two further limits (1e7 and 1e-7) are read by no formatting here.
    float getOverflowLimit() const noexcept { return _overflowLimit; }
    float getZeroLimit() const noexcept { return _zeroLimit; }
    float getUpperLimit() const noexcept { return _upperLimit; }
    float getLowerLimit() const noexcept { return _lowerLimit; }

    // True when the construction was given a time format that the compiler refused.
    bool hasRefusedFormat() const noexcept { return _refusedFormat; }

private:
    void processDateFormatEntries(DateFormat& list, char letter, int runLength);
    void processTimeFormatEntries(TimeFormat& list, char letter, int runLength);
    // Copies `length` characters of text into out (at most `limit` - 1 of them and a NUL), with
    // the digits after an optional sign grouped by three when `group` is set and there are at
    // least four; returns the length written.
    int groupDigits(char* out, int limit, const char* text, int length, bool group) const;

    td::PascalString<1> _name;
    int _textLimit;
    std::uint32_t _nameHash;
    float _overflowLimit = 1e15f;
    float _zeroLimit = 1e-15f;
    float _upperLimit = 1e7f;
    float _lowerLimit = 1e-7f;
    int _copyLimit;
    char _decimalSeparator;
    char _thousandsSeparator;
    char _timeFractionSeparator;
    char _dateOrder[4] = {};
    int _bufferLength;
    std::unique_ptr<char[]> _buffer;
    td::PascalString<1> _bc;
    td::PascalString<1> _am;
    td::PascalString<1> _pm;
    DateFormat _dateFormats[5];
    TimeFormat _timeFormats[5];
    td::PascalString<1> _monthNames[12];
    td::PascalString<1> _monthShortNames[12];
    td::PascalString<1> _dayNames[7];
    td::PascalString<1> _dayShortNames[7];
    bool _refusedFormat = false;
};

// The value as text at the start of the regional settings' buffer; returns its length (0 and
// nothing written without regional settings). Unsigned integers and other non-real, non-decimal
// values print as integers ("%llu" / "%lld") without the suffix; reals through formatFloat;
// decimals through format, where the decimals argument must equal the value's own number of
// decimals (else the empty text and 0). The limit is the text limit minus 32.
int formatVariant(Regionals* regionals, const td::Variant& value, int decimals, bool thousands,
                  td::FormatFloat notation, const char* suffix);

// The application object's main-thread regional settings; null while there is no application
// object, or before its init or setLanguage.
Regionals* getMainThreadRegionals() noexcept;

} // namespace tq
