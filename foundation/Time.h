#pragma once
// Packed calendar dates, times of day and their pair, as they travel inside a variant's 8-byte
// payload and in property files. The packings are binary contracts:
//   td::Date     u32: day in bits 0-4, month in bits 5-8, year in bits 9-29; 0 means "no date".
//   td::Time     u32: ten-thousandths of a second since midnight (0 .. 863,999,999).
//   td::DateTime {Time time; Date date}, in this order (time word first).

#include <cstdint>

namespace td
{

// Broken-down date as the platform clock functions fill it.
struct _BaseDate
{
    std::uint16_t year = 0;
    std::uint8_t month = 0; // 1-12
    std::uint8_t day = 0;
    std::uint8_t reserved = 0; // always written 0
    std::uint8_t flag = 0;
};

// Broken-down time of day as the platform clock functions fill it.
struct _BaseTime
{
    std::uint8_t hour = 0;
    std::uint8_t minute = 0;
    std::uint8_t second = 0;
    std::uint32_t microseconds = 0;
};

class Date
{
public:
    // The names of the formats are written into regional and property files.
    enum Format : unsigned char
    {
        DateOwnShortDM = 0,
        DateOwnShortY2 = 1,
        DateOwnShortY4 = 2,
        DateWinShort = 3,
        DateWinLong = 4
    };

    static constexpr std::uint32_t maxYear = 4000;

    constexpr Date() = default;
    constexpr explicit Date(std::uint32_t packed)
        : _value(packed)
    {
    }
    // Packs the parts after holding the year to 1..4000, the month to 1..12 and the day to
    // 1..(length of that month, Gregorian leap years).
    Date(int year, int month, int day);

    // Reads "%d-%d-%d" (year-month-day); parts that are missing count as 1; the parts are then
    // held as by the constructor above. A null or empty text gives 0 (no date).
    Date& fromString(const char* text);

    constexpr std::uint32_t getValue() const { return _value; }
    constexpr bool isNull() const { return _value == 0; }
    constexpr int getDay() const { return static_cast<int>(_value & 0x1Fu); }
    constexpr int getMonth() const { return static_cast<int>((_value >> 5) & 0x0Fu); }
    constexpr int getYear() const { return static_cast<int>((_value >> 9) & 0x1FFFFFu); }

    static bool isLeapYear(int year);
    static int daysInMonth(int year, int month);

    constexpr bool operator==(const Date&) const = default;

private:
    std::uint32_t _value = 0;
};

class Time
{
public:
    static constexpr std::uint32_t unitsPerSecond = 10000;

    // The time formats of the regional settings: the application's own three (hours and
    // minutes; with seconds; with seconds and ten-thousandths) and the short and long format.
    enum Format : unsigned char
    {
        TimeOwnShortHM = 0,
        TimeOwnShortHMS = 1,
        TimeOwnShortHMSU = 2,
        TimeWinShort = 3,
        TimeWinLong = 4
    };

    constexpr Time() = default;
    constexpr explicit Time(std::uint32_t packed)
        : _value(packed)
    {
    }
    // Packs the parts after holding the hours to 0..23, the minutes and seconds to 0..59 and the
    // ten-thousandths to 0..9999; negative parts become 0.
    Time(int hours, int minutes, int seconds, int tenThousandths);

    // Reads "%d:%d:%d.%d" (hours:minutes:seconds.ten-thousandths); parts that are missing count
    // as 0; the parts are then held as by the constructor above. A null or empty text gives 0.
    Time& fromString(const char* text);

    constexpr std::uint32_t getValue() const { return _value; }
    constexpr int getHour() const { return static_cast<int>(_value / unitsPerSecond / 3600); }
    constexpr int getMinute() const { return static_cast<int>(_value / unitsPerSecond / 60 % 60); }
    constexpr int getSecond() const { return static_cast<int>(_value / unitsPerSecond % 60); }
    constexpr int getFraction() const { return static_cast<int>(_value % unitsPerSecond); }

    constexpr bool operator==(const Time&) const = default;

private:
    std::uint32_t _value = 0;
};

class DateTime
{
public:
    constexpr DateTime() = default;
    constexpr DateTime(const Date& d, const Time& t)
        : _time(t)
        , _date(d)
    {
    }

    // Sets this value to the current local date and time of day (ten-thousandths taken from the
    // clock's microseconds) and returns it.
    DateTime& now();

    constexpr const Date& getDate() const { return _date; }
    constexpr const Time& getTime() const { return _time; }
    constexpr void setDate(const Date& d) { _date = d; }
    constexpr void setTime(const Time& t) { _time = t; }

    // (date word << 32) | time word: the value of a date-time as one number.
    constexpr std::uint64_t getValue() const
    {
        return (static_cast<std::uint64_t>(_date.getValue()) << 32) | _time.getValue();
    }

    constexpr bool operator==(const DateTime&) const = default;

private:
    Time _time;
    Date _date;
};

static_assert(sizeof(Date) == 4 && sizeof(Time) == 4 && sizeof(DateTime) == 8);

// Exact names of the five date formats; anything else reads as DateWinShort.
Date::Format dateFormatFromString(const char* text);
// The name of a date format; a value above 4 gives "DateWinShort".
const char* dateFormatToString(Date::Format format);

} // namespace td

namespace tq
{
// The current local date; the reserved byte and the flag are written 0.
void getCurrentLocalDate(td::_BaseDate& date);
// The current local time of day with its microseconds.
void getCurrentLocalTime(td::_BaseTime& time);
// The current local date and time of day read from one clock sample; the date's flag is set to
// the given flag.
void getCurrentDateTime(td::_BaseDate& date, td::_BaseTime& time, bool flag);
// Takes the records as local time (no daylight saving) and writes back the same instant in UTC
// (toUTC) or normalised local time. Microseconds and the flag stay; the reserved byte becomes 0.
void convertTime(td::_BaseDate& date, td::_BaseTime& time, bool toUTC);
} // namespace tq
