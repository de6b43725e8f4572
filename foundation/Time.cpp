/*
 * Packs calendar dates and times of day into their 32-bit words, parses them from text, samples
 * the local clock and converts records between local time and UTC. Text parsing runs through
 * scanParts, which fills only the parts it can read, and then through the clamping constructors,
 * so any input yields a packed value within range. The clock helpers take one sample, split it
 * into whole seconds and microseconds, and break it down with localtime_r; on failure they write
 * zeroed records. The date format names are matched by array index, so their order must follow
 * Date::Format.
 */
#include "foundation/Time.h"

#include "foundation/LeadingInt.h"

#include <chrono>
#include <cstring>
#include <ctime>

namespace
{

// Reads "%d<sep>%d<sep>%d..." into parts; stops at the first part or separator that does not
// match, as scanf does, leaving the remaining parts unchanged.
void scanParts(const char* text, const char* separators, int* parts, int nParts)
{
    const char* p = text;
    for (int i = 0; i < nParts; ++i)
    {
        // Separator i-1 sits before part i, so "::." places '.' between seconds and
        // ten-thousandths.
        if (i > 0)
        {
            if (*p != separators[i - 1])
                return;
            ++p;
        }
        if (!td::detail::readLeadingInt(p, parts[i]))
            return;
    }
}

int clampInt(int v, int lo, int hi)
{
    // Example: clampInt(31, 1, 29) gives 29 and clampInt(-3, 0, 23) gives 0.
    return v < lo ? lo : (v > hi ? hi : v);
}

struct ClockSample
{
    std::tm local;
    std::uint32_t microseconds;
    bool valid;
};

ClockSample sampleLocalClock()
{
    using namespace std::chrono;
    const long long us = duration_cast<microseconds>(system_clock::now().time_since_epoch()).count();
    // Whole seconds rounded down, so that instants before 1970 keep a non-negative fraction.
    long long secs = us / 1000000;
    long long frac = us % 1000000;
    // Example: us = -1,500,000 gives secs -1 and frac -500,000, which become secs -2 and frac
    // 500,000.
    if (frac < 0)
    {
        frac += 1000000;
        --secs;
    }
    ClockSample s{};
    const std::time_t t = static_cast<std::time_t>(secs);
    // When the breakdown fails, valid stays false and every caller writes zeroed records instead.
    s.valid = (localtime_r(&t, &s.local) != nullptr);
    s.microseconds = static_cast<std::uint32_t>(frac);
    return s;
}

void fillDate(td::_BaseDate& date, const std::tm& tm, std::uint8_t flag)
{
    // std::tm counts years from 1900 and months from 0.
    date.year = static_cast<std::uint16_t>(tm.tm_year + 1900);
    date.month = static_cast<std::uint8_t>(tm.tm_mon + 1);
    date.day = static_cast<std::uint8_t>(tm.tm_mday);
    date.reserved = 0;
    date.flag = flag;
}

void fillTime(td::_BaseTime& time, const std::tm& tm, std::uint32_t microseconds)
{
    time.hour = static_cast<std::uint8_t>(tm.tm_hour);
    time.minute = static_cast<std::uint8_t>(tm.tm_min);
    time.second = static_cast<std::uint8_t>(tm.tm_sec);
    time.microseconds = microseconds;
}

const char* const s_dateFormatNames[] = {"DateOwnShortDM", "DateOwnShortY2", "DateOwnShortY4", "DateWinShort",
                                         "DateWinLong"};

} // namespace

namespace td
{

bool Date::isLeapYear(int year)
{
    // Example: 1900 is not a leap year, 2000 is.
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

int Date::daysInMonth(int year, int month)
{
    switch (month)
    {
    case 2:
        return isLeapYear(year) ? 29 : 28;
    case 4:
    case 6:
    case 9:
    case 11:
        return 30;
    default:
        // Only months 1..12 reach here from the constructor, which clamps the month first.
        return 31;
    }
}

Date::Date(int year, int month, int day)
{
    const int y = clampInt(year, 1, static_cast<int>(maxYear));
    const int m = clampInt(month, 1, 12);
    // The day limit uses the clamped year and month: Date(2023, 2, 30) holds the day to 28.
    const int d = clampInt(day, 1, daysInMonth(y, m));
    // Example: 2024-02-29 packs to 29 | 2<<5 | 2024<<9 = 1,036,381.
    _value = static_cast<std::uint32_t>(d) | (static_cast<std::uint32_t>(m) << 5) |
             (static_cast<std::uint32_t>(y) << 9);
}

Date& Date::fromString(const char* text)
{
    if (text == nullptr || *text == '\0')
    {
        _value = 0;
        return *this;
    }
    // Defaults of 1 mean "2024" alone reads as 2024-01-01.
    int parts[3] = {1, 1, 1};
    scanParts(text, "--", parts, 3);
    *this = Date(parts[0], parts[1], parts[2]);
    return *this;
}

Time::Time(int hours, int minutes, int seconds, int tenThousandths)
{
    const auto h = static_cast<std::uint32_t>(clampInt(hours, 0, 23));
    const auto m = static_cast<std::uint32_t>(clampInt(minutes, 0, 59));
    const auto s = static_cast<std::uint32_t>(clampInt(seconds, 0, 59));
    const auto f = static_cast<std::uint32_t>(clampInt(tenThousandths, 0, static_cast<int>(unitsPerSecond) - 1));
    // Example: 12:34:56 and 7890 give (754*60+56)*10000+7890 = 452,967,890.
    _value = ((h * 60 + m) * 60 + s) * unitsPerSecond + f;
}

Time& Time::fromString(const char* text)
{
    if (text == nullptr || *text == '\0')
    {
        _value = 0;
        return *this;
    }
    int parts[4] = {0, 0, 0, 0};
    scanParts(text, "::.", parts, 4);
    *this = Time(parts[0], parts[1], parts[2], parts[3]);
    return *this;
}

DateTime& DateTime::now()
{
    _BaseDate d;
    _BaseTime t;
    tq::getCurrentDateTime(d, t, false);
    // The constructors hold a leap second 60 to 59.
    _date = Date(d.year, d.month, d.day);
    // Dividing by 100 turns microseconds into ten-thousandths: 999,999 becomes 9,999.
    _time = Time(t.hour, t.minute, t.second, static_cast<int>(t.microseconds / 100));
    return *this;
}

Date::Format dateFormatFromString(const char* text)
{
    if (text != nullptr)
    {
        // The index is the enum value because the name array follows Date::Format's order.
        for (unsigned i = 0; i < sizeof(s_dateFormatNames) / sizeof(s_dateFormatNames[0]); ++i)
        {
            if (std::strcmp(text, s_dateFormatNames[i]) == 0)
                return static_cast<Date::Format>(i);
        }
    }
    return Date::DateWinShort;
}

const char* dateFormatToString(Date::Format format)
{
    const unsigned i = static_cast<unsigned>(format);
    return i <= Date::DateWinLong ? s_dateFormatNames[i] : s_dateFormatNames[Date::DateWinShort];
}

} // namespace td

namespace tq
{

void getCurrentLocalDate(td::_BaseDate& date)
{
    const ClockSample s = sampleLocalClock();
    if (s.valid)
        fillDate(date, s.local, 0);
    else
        date = td::_BaseDate{};
}

void getCurrentLocalTime(td::_BaseTime& time)
{
    const ClockSample s = sampleLocalClock();
    if (s.valid)
        fillTime(time, s.local, s.microseconds);
    else
        time = td::_BaseTime{};
}

void getCurrentDateTime(td::_BaseDate& date, td::_BaseTime& time, bool flag)
{
    const ClockSample s = sampleLocalClock();
    if (s.valid)
    {
        fillDate(date, s.local, flag ? 1 : 0);
        fillTime(time, s.local, s.microseconds);
    }
    else
    {
        date = td::_BaseDate{};
        // The caller's flag is written even when no clock reading is available.
        date.flag = flag ? 1 : 0;
        time = td::_BaseTime{};
    }
}

void convertTime(td::_BaseDate& date, td::_BaseTime& time, bool toUTC)
{
    std::tm tm{};
    tm.tm_year = static_cast<int>(date.year) - 1900;
    tm.tm_mon = static_cast<int>(date.month) - 1;
    tm.tm_mday = date.day;
    tm.tm_hour = time.hour;
    tm.tm_min = time.minute;
    tm.tm_sec = time.second;
    // With tm_isdst 0, mktime reads the fields as standard time and normalises out-of-range
    // fields.
    tm.tm_isdst = 0;
    const std::time_t t = std::mktime(&tm);
    std::tm out{};
    const std::tm* ok = toUTC ? gmtime_r(&t, &out) : localtime_r(&t, &out);
    if (ok == nullptr)
        return; // an instant the platform cannot break down: the records stay as they are
    // Passing the record's own flag and microseconds keeps both; fillDate writes the reserved byte
    // as 0.
    fillDate(date, out, date.flag);
    fillTime(time, out, time.microseconds);
}

} // namespace tq
