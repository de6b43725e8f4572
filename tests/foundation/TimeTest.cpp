#include "foundation/Time.h"
#include "foundation/Variant.h"
#include "foundation/VariantVisitors.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

namespace
{

std::string text(const td::Variant& v)
{
    return v.applyConstVisitor(td::ToStringVisitor(), v.getType()).c_str();
}

std::string dateText(const char* in)
{
    td::Date d;
    d.fromString(in);
    return text(td::Variant(d));
}

std::string timeText(const char* in)
{
    td::Time t;
    t.fromString(in);
    return text(td::Variant(t));
}

// Sets TZ for the lifetime of the object and restores the previous value.
class ScopedTZ
{
public:
    explicit ScopedTZ(const char* tz)
    {
        const char* old = std::getenv("TZ");
        _had = old != nullptr;
        if (_had)
            _old = old;
        setenv("TZ", tz, 1);
        tzset();
    }
    ~ScopedTZ()
    {
        if (_had)
            setenv("TZ", _old.c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }

private:
    bool _had = false;
    std::string _old;
};

} // namespace

TEST(DateTest, FromStringHoldsEveryPartToTheCalendar)
{
    struct Case
    {
        const char* in;
        const char* out;
    };
    const Case cases[] = {
        {"2023-2-30", "2023-02-28"},   // not a leap year
        {"2024-02-30", "2024-02-29"},  // leap year
        {"1900-2-29", "1900-02-28"},   // century not divisible by 400
        {"2000-2-29", "2000-02-29"},   // divisible by 400
        {"2023-4-31", "2023-04-30"},   // 30-day month
        {"5000-13-40", "4000-12-31"},  // every part above its range
        {"2021", "2021-01-01"},        // the missing parts count as 1
        {"2021-7", "2021-07-01"},
        {"0-0-0", "0001-01-01"},       // below the range
        {"-7--3--1", "0001-01-01"},    // negative parts
        {"  1999-12-31", "1999-12-31"}, // white space before a number is skipped, as by scanf
        {"2023 -5-6", "2023-01-01"},   // a separator that does not match ends the reading
        {"2023-5-6xyz", "2023-05-06"}, // trailing text is ignored
        {"abc", "0001-01-01"},         // nothing readable: every part counts as 1
        {"99999999999999999999-1-1", "4000-01-01"}, // overflowing digits are held, not undefined
    };
    for (const Case& c : cases)
        EXPECT_EQ(dateText(c.in), c.out) << c.in;

    td::Date d;
    EXPECT_EQ(d.fromString("").getValue(), 0u);
    EXPECT_EQ(td::Date(5).fromString(nullptr).getValue(), 0u);
}

TEST(DateTest, PackingIsDayMonthYearBits)
{
    td::Date d;
    d.fromString("2024-2-29");
    EXPECT_EQ(d.getValue(), 29u | (2u << 5) | (2024u << 9));
    EXPECT_EQ(d.getYear(), 2024);
    EXPECT_EQ(d.getMonth(), 2);
    EXPECT_EQ(d.getDay(), 29);
    EXPECT_EQ(td::Date(4000, 12, 31).getValue(), 31u | (12u << 5) | (4000u << 9));
}

TEST(TimeTest, FromStringHoldsEveryPartToItsRange)
{
    struct Case
    {
        const char* in;
        const char* out;
    };
    const Case cases[] = {
        {"25:70:99.5", "23:59:59.0005"}, // the fraction is in ten-thousandths
        {"-1:-2:-3.-4", "00:00:00.0000"},
        {"12", "12:00:00.0000"},         // the missing parts count as 0
        {"7:5", "07:05:00.0000"},
        {"7:5:9.42", "07:05:09.0042"},
        {"1:2:3.12345", "01:02:03.9999"}, // a fraction beyond one second is held to 9999
        {"23:59:59.9999", "23:59:59.9999"},
        {"1-2", "01:00:00.0000"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(timeText(c.in), c.out) << c.in;

    td::Time t;
    t.fromString("10:20:30.4");
    EXPECT_EQ(t.getValue(), ((10u * 60 + 20) * 60 + 30) * 10000 + 4);
    EXPECT_EQ(t.fromString("").getValue(), 0u);
    EXPECT_EQ(t.fromString(nullptr).getValue(), 0u);
}

TEST(DateTimeTest, LayoutAndText)
{
    const td::DateTime dt(td::Date(2024, 2, 29), td::Time(7, 5, 9, 42));
    std::uint32_t words[2];
    std::memcpy(words, static_cast<const void*>(&dt), sizeof(words));
    EXPECT_EQ(words[0], dt.getTime().getValue()); // time word first
    EXPECT_EQ(words[1], dt.getDate().getValue());
    EXPECT_EQ(text(td::Variant(dt)), "2024-02-29 07:05:09.0042");
    EXPECT_EQ(text(td::Variant(td::Date(1, 1, 1))), "0001-01-01");
}

TEST(DateTimeTest, NowMatchesTheLocalClock)
{
    // Two attempts, in case the first straddles a second boundary.
    bool matched = false;
    for (int attempt = 0; attempt < 2 && !matched; ++attempt)
    {
        td::_BaseDate bd;
        td::_BaseTime bt;
        tq::getCurrentDateTime(bd, bt, true);
        td::DateTime now;
        now.now();
        EXPECT_EQ(bd.flag, 1);
        EXPECT_EQ(bd.reserved, 0);
        EXPECT_LT(bt.microseconds, 1000000u);
        const td::Date& d = now.getDate();
        const td::Time& t = now.getTime();
        EXPECT_GE(d.getYear(), 2024);
        EXPECT_LE(t.getValue(), 863999999u);
        matched = d == td::Date(bd.year, bd.month, bd.day) && t.getHour() == bt.hour && t.getMinute() == bt.minute &&
                  t.getSecond() == (bt.second > 59 ? 59 : bt.second);
    }
    EXPECT_TRUE(matched);

    td::_BaseDate only;
    only.flag = 9;
    tq::getCurrentLocalDate(only);
    EXPECT_EQ(only.flag, 0);
    EXPECT_GE(only.month, 1);
    EXPECT_LE(only.month, 12);
    td::_BaseTime tod;
    tq::getCurrentLocalTime(tod);
    EXPECT_LT(tod.hour, 24);
}

TEST(DateTimeTest, ConvertTimeBetweenLocalAndUTC)
{
    ScopedTZ tz("EST5"); // five hours behind UTC, no daylight saving

    td::_BaseDate d{2024, 3, 1, 7, 1};
    td::_BaseTime t{22, 30, 15, 123456};
    tq::convertTime(d, t, true);
    EXPECT_EQ(d.year, 2024);
    EXPECT_EQ(d.month, 3);
    EXPECT_EQ(d.day, 2);
    EXPECT_EQ(d.reserved, 0);
    EXPECT_EQ(d.flag, 1);
    EXPECT_EQ(t.hour, 3);
    EXPECT_EQ(t.minute, 30);
    EXPECT_EQ(t.second, 15);
    EXPECT_EQ(t.microseconds, 123456u);

    // Local to local normalises an impossible date.
    td::_BaseDate n{2023, 2, 30, 0, 0};
    td::_BaseTime nt{10, 0, 0, 0};
    tq::convertTime(n, nt, false);
    EXPECT_EQ(n.month, 3);
    EXPECT_EQ(n.day, 2);
    EXPECT_EQ(nt.hour, 10);
}

TEST(DateFormatTest, NamesBothWays)
{
    const char* names[] = {"DateOwnShortDM", "DateOwnShortY2", "DateOwnShortY4", "DateWinShort", "DateWinLong"};
    for (int i = 0; i < 5; ++i)
    {
        EXPECT_EQ(td::dateFormatFromString(names[i]), i);
        EXPECT_STREQ(td::dateFormatToString(static_cast<td::Date::Format>(i)), names[i]);
    }
    EXPECT_EQ(td::dateFormatFromString("datewinlong"), td::Date::DateWinShort);
    EXPECT_EQ(td::dateFormatFromString("DateWinLongX"), td::Date::DateWinShort);
    EXPECT_EQ(td::dateFormatFromString(nullptr), td::Date::DateWinShort);
    EXPECT_STREQ(td::dateFormatToString(static_cast<td::Date::Format>(5)), "DateWinShort");
    EXPECT_STREQ(td::dateFormatToString(static_cast<td::Date::Format>(200)), "DateWinShort");
}
