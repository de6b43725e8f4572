/*
 * Tests tq::Regionals, which holds a locale's names and separators and its compiled date and time
 * formats, and which formats numbers into its own text buffer. Sets come from
 * createBuiltInRegionals ("BA" or the en-US fallback), from the constructor with raw format
 * strings, or from XML files. When a file is missing or incomplete, the file loaders fall back to
 * the built-in set for the language. Compiled formats are compared through describe(), and the own
 * short formats are derived from the short Windows format plus separators. One table of Variant
 * cases runs twice, the second time under a decimal-comma locale, and further tests probe the
 * buffer limits of the lower-level formatting members.
 */
#include "appenv/Regionals.h"
#include "appenv/RegionalsLoader.h"
#include "foundation/StringHash.h"
#include "foundation/Variant.h"

#include <gtest/gtest.h>

#include <climits>
#include <clocale>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

namespace
{
using td::Date;
using td::Time;
using tq::Regionals;

// "kind:text" of every token, blank-separated.
template <class LIST>
std::string describe(const LIST& list)
{
    // Because a literal blank becomes the token "8: ", a blank token shows as two spaces in a row,
    // as in "5:%d 8:  2:%d".
    std::string s;
    for (const auto& token : list)
    {
        if (!s.empty())
            s += ' ';
        s += std::to_string(token.kind) + ":" + token.text.c_str();
    }
    return s;
}

// A set with buffer 512 and date order "dmy" and with every format, separator and name argument
// null, so the compiler tests start from empty lists and fill one at a time.
std::unique_ptr<Regionals> bare()
{
    return std::make_unique<Regionals>("test", 512, '.', ',', nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, '.',
                                       "dmy");
}

TEST(RegionalsTest, BuiltInSets)
{
    const auto ba = tq::createBuiltInRegionals("BA");
    EXPECT_STREQ(ba->getName(), "bs-Latn-BA");
    EXPECT_EQ(ba->getNameHash(), td::stringHash("bs-Latn-BA"));
    EXPECT_EQ(ba->getDecimalSeparator(), ',');
    EXPECT_EQ(ba->getThousandsSeparator(), '.');
    EXPECT_EQ(ba->getTimeFractionSeparator(), '.');
    EXPECT_STREQ(ba->getDateOrder(), "dmy");
    EXPECT_STREQ(ba->getDayName(0), "nedjelja");
    EXPECT_STREQ(ba->getDayName(4), "četvrtak");
    EXPECT_STREQ(ba->getDayShortName(4), "čet");
    EXPECT_STREQ(ba->getMonthName(7), "avgust");
    EXPECT_STREQ(ba->getMonthShortName(11), "dec");
    EXPECT_EQ(ba->getBufferLength(), 512);
    // The text and copy limits are 33 less than the buffer: 479 for 512 bytes, and 28 for the
    // 61-byte set in ConstructorArguments.
    EXPECT_EQ(ba->getTextLimit(), 479);
    EXPECT_EQ(ba->getCopyLimit(), 479);
    EXPECT_STREQ(ba->getBC(), "BC");
    EXPECT_STREQ(ba->getAM(), "AM");
    EXPECT_STREQ(ba->getPM(), "PM");
    EXPECT_FALSE(ba->hasRefusedFormat());

    // Only "BA" exactly chooses the Bosnian set.
    for (const char* language : {"ba", "BAx", "en", "", static_cast<const char*>(nullptr)})
    {
        // Any other language, including "ba", "BAx", an empty one and a null one, yields the en-US
        // set.
        const auto en = tq::createBuiltInRegionals(language);
        EXPECT_STREQ(en->getName(), "en-US") << (language ? language : "(null)");
        EXPECT_EQ(en->getDecimalSeparator(), '.');
        EXPECT_EQ(en->getThousandsSeparator(), ',');
        EXPECT_STREQ(en->getDayName(6), "saturday");
        EXPECT_STREQ(en->getMonthShortName(4), "may");
    }
}

TEST(RegionalsTest, BuiltInFormatsCompile)
{
    const auto ba = tq::createBuiltInRegionals("BA");
    // Each separator character in a built-in format becomes a literal token: kind 8 in date lists
    // and kind 6 in time lists. So ". " in the long format gives two tokens.
    EXPECT_EQ(describe(ba->getDateFormat(Date::DateWinShort)), "5:%02d 8:. 2:%02d 8:. 0:%d");
    EXPECT_EQ(describe(ba->getDateFormat(Date::DateWinLong)), "6:%s 8:  5:%d 8:. 8:  4:%s 8:  0:%d");
    EXPECT_EQ(describe(ba->getDateFormat(Date::DateOwnShortDM)), "5:%02d 8:. 2:%02d");
    // The own Y2 and Y4 formats keep the short format's order and separator and differ only in the
    // year token: 1:%02d against 0:%d.
    EXPECT_EQ(describe(ba->getDateFormat(Date::DateOwnShortY2)), "5:%02d 8:. 2:%02d 8:. 1:%02d");
    EXPECT_EQ(describe(ba->getDateFormat(Date::DateOwnShortY4)), "5:%02d 8:. 2:%02d 8:. 0:%d");
    EXPECT_EQ(describe(ba->getTimeFormat(Time::TimeWinShort)), "1:%d 6:: 2:%d 6:: 3:%d");
    EXPECT_EQ(describe(ba->getTimeFormat(Time::TimeWinLong)), "0:%d 6:: 2:%02d 6:: 3:%02d 6:  4:%d");
    EXPECT_EQ(describe(ba->getTimeFormat(Time::TimeOwnShortHM)), "1:%d 6:: 2:%02d");
    EXPECT_EQ(describe(ba->getTimeFormat(Time::TimeOwnShortHMS)), "1:%d 6:: 2:%02d 6:: 3:%02d");
    EXPECT_EQ(describe(ba->getTimeFormat(Time::TimeOwnShortHMSU)), "1:%d 6:: 2:%02d 6:: 3:%02d 6:. 4:%03d");

    const auto en = tq::createBuiltInRegionals("en");
    // The en short date puts the two-digit year first, and the derived en formats follow that
    // order. DM then gives month before day, and Y2 matches the short format exactly.
    EXPECT_EQ(describe(en->getDateFormat(Date::DateWinShort)), "1:%02d 8:/ 2:%02d 8:/ 5:%02d");
    EXPECT_EQ(describe(en->getDateFormat(Date::DateWinLong)), "0:%d 8:/ 2:%02d 8:/ 5:%02d");
    EXPECT_EQ(describe(en->getDateFormat(Date::DateOwnShortDM)), "2:%02d 8:/ 5:%02d");
    EXPECT_EQ(describe(en->getDateFormat(Date::DateOwnShortY2)), "1:%02d 8:/ 2:%02d 8:/ 5:%02d");
    EXPECT_EQ(describe(en->getDateFormat(Date::DateOwnShortY4)), "0:%d 8:/ 2:%02d 8:/ 5:%02d");
    EXPECT_EQ(describe(en->getTimeFormat(Time::TimeWinLong)), "0:%02d 6:: 2:%02d 6:: 3:%02d 6:. 4:%d");
    // The 12-hour clock of the short format becomes the 24-hour clock with the same text.
    EXPECT_EQ(describe(en->getTimeFormat(Time::TimeOwnShortHMSU)), "1:%02d 6:: 2:%02d 6:: 3:%02d 6:. 4:%03d");
}

TEST(RegionalsTest, DateFormatCompiler)
{
    struct Case
    {
        const char* format;
        const char* tokens;
    };
    // Runs of one letter compile by their length. For d: one letter gives 5:%d, two give 5:%02d,
    // three give kind 7, and four or more give kind 6. For m: one to four letters give 2:%d,
    // 2:%02d, kind 4 and kind 3. For y, only a run of exactly two gives 1:%02d; every other run
    // gives 0:%d. Every other character, blank included, becomes its own kind 8 literal.
    const std::vector<Case> cases = {
        {"d dd ddd dddd ddddd", "5:%d 8:  5:%02d 8:  7:%s 8:  6:%s 8:  6:%s"},
        {"m mm mmm mmmm", "2:%d 8:  2:%02d 8:  4:%s 8:  3:%s"},
        {"y yy yyy yyyy", "0:%d 8:  1:%02d 8:  0:%d 8:  0:%d"},
        {"DdMmYy", "5:%02d 2:%02d 1:%02d"}, // either case continues a run
        {"d 'de' mmmm", "5:%d 8:  8:de 8:  3:%s"},
        {"'dd''mm'd", "8:dd 8:mm 5:%d"}, // quoted letters are literals
        {"d''d", "5:%d 5:%d"},           // an empty quote gives nothing
        {"d 'open", "5:%d 8:  8:open"},  // an unclosed quote runs to the end
        {"d→m", "5:%d 8:→ 2:%d"},        // one literal per character, not per byte
        {"", ""},
    };
    // One object is reused for all cases, so each case also shows that compiling replaces the
    // previous list, down to "" leaving it empty.
    auto r = bare();
    for (const Case& c : cases)
    {
        r->prepareDateFormat(Date::DateWinLong, c.format);
        EXPECT_EQ(describe(r->getDateFormat(Date::DateWinLong)), c.tokens) << c.format;
    }
    // A null format leaves the list as it was.
    r->prepareDateFormat(Date::DateWinLong, nullptr);
    EXPECT_EQ(describe(r->getDateFormat(Date::DateWinLong)), "");
    // A one-token list shows that the null call below really keeps the list rather than clearing
    // it.
    r->prepareDateFormat(Date::DateWinLong, "d");
    r->prepareDateFormat(Date::DateWinLong, nullptr);
    EXPECT_EQ(describe(r->getDateFormat(Date::DateWinLong)), "5:%d");

    // A literal longer than a short text holds is cut to 0xFFFF bytes.
    const std::string longLiteral = "'" + std::string(70000, 'x') + "'";
    r->prepareDateFormat(Date::DateWinLong, longLiteral.c_str());
    ASSERT_EQ(r->getDateFormat(Date::DateWinLong).size(), 1u);
    // 70000 quoted 'x' characters give a single literal token holding 65535 bytes.
    EXPECT_EQ(r->getDateFormat(Date::DateWinLong)[0].text.length(), 0xFFFFu);
}

TEST(RegionalsTest, OwnDateFormatsFollowTheShortFormat)
{
    struct Case
    {
        const char* shortFormat;
        const char* dm;
        const char* y2;
        const char* y4;
    };
    // The day, month and year are taken from the DateWinShort list in order of first appearance,
    // each element once, and joined by the given separator. DM leaves out the year, Y2 forces
    // 1:%02d and Y4 forces 0:%d. Month names become 2:%02d, while numeric runs keep their padding.
    // A short format with no day or month number gives empty DM lists.
    const std::vector<Case> cases = {
        // Month before day: the day keeps its own position and text.
        {"mmm d, yyyy", "2:%02d 8:- 5:%d", "2:%02d 8:- 5:%d 8:- 1:%02d", "2:%02d 8:- 5:%d 8:- 0:%d"},
        // Day names and literals are dropped, each element comes once.
        {"dddd, d. m. yy. d", "5:%d 8:- 2:%d", "5:%d 8:- 2:%d 8:- 1:%02d", "5:%d 8:- 2:%d 8:- 0:%d"},
        {"yyyy", "", "1:%02d", "0:%d"},
        {"dddd", "", "", ""},
    };
    auto r = bare();
    for (const Case& c : cases)
    {
        // Each derivation reads the DateWinShort list compiled just before it, so the short format
        // is compiled first in every case.
        r->prepareDateFormat(Date::DateWinShort, c.shortFormat);
        r->prepareOwnDateFormats(Date::DateOwnShortDM, "-");
        r->prepareOwnDateFormats(Date::DateOwnShortY2, "-");
        r->prepareOwnDateFormats(Date::DateOwnShortY4, "-");
        EXPECT_EQ(describe(r->getDateFormat(Date::DateOwnShortDM)), c.dm) << c.shortFormat;
        EXPECT_EQ(describe(r->getDateFormat(Date::DateOwnShortY2)), c.y2) << c.shortFormat;
        EXPECT_EQ(describe(r->getDateFormat(Date::DateOwnShortY4)), c.y4) << c.shortFormat;
    }
    // Without a separator the elements follow each other.
    r->prepareDateFormat(Date::DateWinShort, "dd.mm");
    r->prepareOwnDateFormats(Date::DateOwnShortDM, nullptr);
    // "dd.mm" with a null separator: the literal "." from the short format is not carried over,
    // and no separator token is inserted.
    EXPECT_EQ(describe(r->getDateFormat(Date::DateOwnShortDM)), "5:%02d 2:%02d");
}

TEST(RegionalsTest, TimeFormatCompiler)
{
    struct Case
    {
        const char* format;
        bool compiled;
        const char* tokens;
        const char* ownHMSU; // derived with ":" and "."
    };
    // h and H stay distinct, as kinds 0 and 1, while m/M and s/S runs are read alike. Two letters
    // give %02d; u gives 4:%d and uu gives 4:%03d. The derived HMSU list turns the hour into kind
    // 1 with the source's padding and keeps the source order of the elements. It puts ":" between
    // elements and appends ".", 4:%03d when at least one element is present.
    const std::vector<Case> cases = {
        {"HH:mm:ss", true, "1:%02d 6:: 2:%02d 6:: 3:%02d", "1:%02d 6:: 2:%02d 6:: 3:%02d 6:. 4:%03d"},
        {"h:MM:SS u uu", true, "0:%d 6:: 2:%02d 6:: 3:%02d 6:  4:%d 6:  4:%03d",
         "1:%d 6:: 2:%02d 6:: 3:%02d 6:. 4:%03d"},
        {"sS mM", true, "3:%02d 6:  2:%02d", "3:%02d 6:: 2:%02d 6:. 4:%03d"},
        // t is the AM/PM marker only after an h run; otherwise it is dropped.
        {"h:mm tt", true, "0:%d 6:: 2:%02d 6:  5:%s", "1:%d 6:: 2:%02d 6:. 4:%03d"},
        {"tt h", true, "6:  0:%d", "1:%d 6:. 4:%03d"},
        {"H:mm t", true, "1:%d 6:: 2:%02d 6: ", "1:%d 6:: 2:%02d 6:. 4:%03d"},
        {"'H'", true, "6:' 1:%d 6:'", "1:%d 6:. 4:%03d"}, // no quoting in time formats
        {"Uhr", true, "6:U 0:%d 6:r", "1:%d 6:. 4:%03d"},
        // A second hour field is refused, whatever the lengths of the two.
        {"HH:mm H", false, "", ""},
        {"h:mm:ss HH", false, "", ""},
        {"H h", false, "", ""},
        {"", true, "", ""},
    };
    auto r = bare();
    for (const Case& c : cases)
    {
        // A refused format makes prepareTimeFormat return false and leaves the list empty, so the
        // derivation that follows gives an empty list as well.
        EXPECT_EQ(r->prepareTimeFormat(Time::TimeWinShort, c.format), c.compiled) << c.format;
        EXPECT_EQ(describe(r->getTimeFormat(Time::TimeWinShort)), c.tokens) << c.format;
        r->prepareOwnTimeFormats(Time::TimeOwnShortHMSU, ":", ".");
        EXPECT_EQ(describe(r->getTimeFormat(Time::TimeOwnShortHMSU)), c.ownHMSU) << c.format;
    }
    // Unlike the date compiler, which keeps the list on a null format, the time compiler returns
    // false for one.
    EXPECT_FALSE(r->prepareTimeFormat(Time::TimeWinShort, nullptr));
}

TEST(RegionalsTest, ConstructorArguments)
{
    // A buffer of 60 or less is taken as 512.
    for (int length : {-5, 0, 60})
    {
        // A null date order defaults to "dmy".
        Regionals r("x", length, '.', ',', nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, '.', nullptr);
        EXPECT_EQ(r.getBufferLength(), 512);
        EXPECT_STREQ(r.getDateOrder(), "dmy");
    }
    // 61 is the smallest buffer kept as given. "HH h", the long time format here, has two hour
    // fields, so it is refused: hasRefusedFormat becomes true and the list stays empty.
    Regionals small("x", 61, '.', ',', "dd", nullptr, "/", nullptr, "HH h", ":", '.', "ymd");
    EXPECT_EQ(small.getBufferLength(), 61);
    EXPECT_EQ(small.getTextLimit(), 28);
    EXPECT_STREQ(small.getDateOrder(), "ymd");
    EXPECT_TRUE(small.hasRefusedFormat());
    EXPECT_EQ(describe(small.getTimeFormat(Time::TimeWinLong)), "");
    // Without a short time format nothing is derived.
    EXPECT_EQ(describe(small.getTimeFormat(Time::TimeOwnShortHM)), "");
    // The short date "dd" holds only a day, so DM is that single token and no separator is added.
    EXPECT_EQ(describe(small.getDateFormat(Date::DateOwnShortDM)), "5:%02d");

    // A buffer too short for any number formats nothing.
    std::strcpy(small.getBuffer(), "old");
    // Both calls first put "old" in the buffer, so the checks show that the text is emptied and
    // the length returned is 0, rather than the buffer being left as it was.
    EXPECT_EQ(tq::formatVariant(&small, td::Variant(5), 0, false, td::FormatFloat::Fixed, nullptr), 0);
    EXPECT_STREQ(small.getText(), "");
    std::strcpy(small.getBuffer(), "old");
    EXPECT_EQ(small.format(td::Decimal<long long, 0>(5), false, nullptr), 0);
    EXPECT_STREQ(small.getText(), "");

    // A separator longer than a short text holds is cut.
    const std::string longSeparator(70000, '-');
    // The short date "d m" and the short time "H m" each derive a three-token own format with the
    // 70000-character separator in the middle.
    Regionals cut("x", 512, '.', ',', "d m", nullptr, longSeparator.c_str(), "H m", nullptr, longSeparator.c_str(), '.',
                  "dmy");
    ASSERT_EQ(cut.getDateFormat(Date::DateOwnShortDM).size(), 3u);
    EXPECT_EQ(cut.getDateFormat(Date::DateOwnShortDM)[1].text.length(), 0xFFFFu);
    ASSERT_EQ(cut.getTimeFormat(Time::TimeOwnShortHM).size(), 3u);
    EXPECT_EQ(cut.getTimeFormat(Time::TimeOwnShortHM)[1].text.length(), 0xFFFFu);

    // A refused short time format leaves the own time formats empty too.
    Regionals refused("x", 512, '.', ',', nullptr, nullptr, nullptr, "H:mm H", "HH:mm", ":", '.', "dmy");
    EXPECT_TRUE(refused.hasRefusedFormat());
    EXPECT_EQ(describe(refused.getTimeFormat(Time::TimeOwnShortHMS)), "");
    EXPECT_EQ(describe(refused.getTimeFormat(Time::TimeWinLong)), "1:%02d 6:: 2:%02d");

    // Day and month indexes outside their ranges are ignored.
    auto r = bare();
    r->setDayName(-1, "x");
    r->setDayName(7, "x");
    r->setMonthShortName(12, "x");
    r->setMonthName(11, "december");
    // A null short name is accepted and an in-range index is not required to be set: every day
    // name below reads as empty.
    r->setDayShortName(0, nullptr);
    for (int i = 0; i < 7; ++i)
        EXPECT_STREQ(r->getDayName(i), "");
    // Indexes outside 0 to 6 for days and 0 to 11 for months read back as empty strings.
    EXPECT_STREQ(r->getDayName(7), "");
    EXPECT_STREQ(r->getMonthName(-1), "");
    EXPECT_STREQ(r->getMonthName(11), "december");
}

// ---- regional files ----

class RegionalFileTest : public ::testing::Test
{
protected:
    // Each process gets a pid-named folder under the temp directory with a "regionals" subfolder,
    // and _folder is passed as the resource root.
    void SetUp() override
    {
        _folder = std::filesystem::temp_directory_path() / ("regionals_" + std::to_string(::getpid()));
        std::filesystem::create_directories(_folder / "regionals");
    }
    // Removes the whole folder, including any file or folder a test created in it.
    void TearDown() override { std::filesystem::remove_all(_folder); }

    // The file name is the language plus ".xml". Binary, truncating output makes each write
    // replace the earlier file with exactly the given text.
    std::filesystem::path write(const std::string& language, const std::string& text)
    {
        const auto path = _folder / "regionals" / (language + ".xml");
        std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
        return path;
    }

    // count must not exceed 8, the size of the short-name table. Day i is named "day" plus i and
    // takes the i-th short name.
    static std::string days(int count)
    {
        static const char* const names[] = {"nd", "pn", "ut", "sr", "ct", "pt", "sb", "x8"};
        std::string s = "<Days>";
        for (int i = 0; i < count; ++i)
            s += std::string("<Day name=\"day") + std::to_string(i) + "\" shortName=\"" + names[i] + "\"/>";
        return s + "</Days>";
    }

    // Month i is named "month" plus i with the short name "m" plus i, for any count.
    static std::string months(int count)
    {
        std::string s = "<Months>";
        for (int i = 0; i < count; ++i)
            s += "<Month name=\"month" + std::to_string(i) + "\" shortName=\"m" + std::to_string(i) + "\"/>";
        return s + "</Months>";
    }

    // The default parts make a complete, readable file. Each case in
    // IncompleteFilesGiveTheBuiltInSet changes exactly one of them.
    struct Parts
    {
        std::string root = "<Regional id=\"hr-HR\">";
        std::string numeric = "<Numeric decSeparator=\";x\" thSeparator=\"'\"/>";
        std::string date = "<Date separator=\"-\" winShort=\"d.M.yyyy\" winLong=\"dddd, d. mmmm yyyy\"/>";
        std::string time = "<Time separator=\":\" winShort=\"H:mm\" winLong=\"H:mm:ss\"/>";
        std::string dayList = days(7);
        std::string monthList = months(12);
    };

    // Joins the parts in a fixed order between the XML declaration and the closing tag.
    static std::string document(const Parts& p)
    {
        return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n" + p.root + p.numeric + p.date + p.time + p.dayList +
               p.monthList + "</Regional>";
    }

    std::filesystem::path _folder;
};

TEST_F(RegionalFileTest, CompleteFileIsRead)
{
    Parts parts;
    // substr(6) drops the leading "<Days>", which is 6 characters. A first day without a shortName
    // goes in front, so the generated days move to indexes 1 to 6.
    parts.dayList = "<Days><Day name=\"nedjelja\"/>" + days(6).substr(6);
    write("hr", document(parts));
    // createRegionalsFromRes reads regionals/hr.xml under _folder.
    const auto r = tq::createRegionalsFromRes(_folder, "hr");
    EXPECT_STREQ(r->getName(), "hr-HR");
    // A set read from a file has a 1024-byte buffer, where the built-in sets have 512.
    EXPECT_EQ(r->getBufferLength(), 1024);
    EXPECT_EQ(r->getDecimalSeparator(), ';'); // the first character
    EXPECT_EQ(r->getThousandsSeparator(), '\'');
    // "d.M.yyyy" compiles with M as the month, since date letters are matched in either case.
    EXPECT_EQ(describe(r->getDateFormat(Date::DateWinShort)), "5:%d 8:. 2:%d 8:. 0:%d");
    // The derived formats use the Date element's separator "-", not the "." of the short format.
    EXPECT_EQ(describe(r->getDateFormat(Date::DateOwnShortY2)), "5:%d 8:- 2:%d 8:- 1:%02d");
    EXPECT_EQ(describe(r->getDateFormat(Date::DateWinLong)), "6:%s 8:, 8:  5:%d 8:. 8:  3:%s 8:  0:%d");
    // The short time "H:mm" has no seconds, so the derived HMS list stops after the minutes.
    EXPECT_EQ(describe(r->getTimeFormat(Time::TimeOwnShortHMS)), "1:%d 6:: 2:%02d");
    EXPECT_STREQ(r->getDayName(0), "nedjelja");
    EXPECT_STREQ(r->getDayShortName(0), "NA"); // a missing name attribute
    EXPECT_STREQ(r->getDayName(1), "day0");
    EXPECT_STREQ(r->getDayShortName(6), "pt");
    EXPECT_STREQ(r->getMonthName(11), "month11");
    EXPECT_STREQ(r->getMonthShortName(0), "m0");

    // The file name is the language and ".xml".
    EXPECT_EQ(tq::regionalsFileName("hr"), "hr.xml");
    // A 100-character language gives a file name of 63 characters.
    EXPECT_EQ(tq::regionalsFileName(std::string(100, 'a').c_str()).length(), 63u);
}

TEST_F(RegionalFileTest, IncompleteFilesGiveTheBuiltInSet)
{
    struct Case
    {
        const char* what;
        void (*change)(Parts&);
    };
    // Each case breaks one required piece: the id, the Numeric element or either separator, the
    // Date or its winLong, the Time separator, a valid long time format, exactly 7 days, or
    // exactly 12 months. The result must then be the whole built-in set for "BA", never a partly
    // read one.
    const std::vector<Case> cases = {
        {"no id", [](Parts& p) { p.root = "<Regional name=\"hr-HR\">"; }},
        {"no Numeric", [](Parts& p) { p.numeric = "<Numbers decSeparator=\",\" thSeparator=\".\"/>"; }},
        {"no thSeparator", [](Parts& p) { p.numeric = "<Numeric decSeparator=\",\"/>"; }},
        {"empty decSeparator", [](Parts& p) { p.numeric = "<Numeric decSeparator=\"\" thSeparator=\".\"/>"; }},
        {"empty thSeparator", [](Parts& p) { p.numeric = "<Numeric decSeparator=\",\" thSeparator=\"\"/>"; }},
        {"no Date", [](Parts& p) { p.date.clear(); }},
        {"no winLong", [](Parts& p) { p.date = "<Date separator=\".\" winShort=\"d.M.yyyy\"/>"; }},
        {"no Time separator", [](Parts& p) { p.time = "<Time winShort=\"H:mm\" winLong=\"H:mm:ss\"/>"; }},
        {"second hour field",
         [](Parts& p) { p.time = "<Time separator=\":\" winShort=\"H:mm\" winLong=\"HH:mm H\"/>"; }},
        {"six days", [](Parts& p) { p.dayList = days(6); }},
        {"eight days", [](Parts& p) { p.dayList = days(8); }},
        {"no Days", [](Parts& p) { p.dayList.clear(); }},
        {"eleven months", [](Parts& p) { p.monthList = months(11); }},
        {"no Month at all", [](Parts& p) { p.monthList = "<Months/>"; }},
    };
    for (const Case& c : cases)
    {
        Parts parts;
        c.change(parts);
        // The file is written as "BA" so that the fallback can be told apart from en-US by its
        // name.
        write("BA", document(parts));
        const auto r = tq::createRegionalsFromRes(_folder, "BA");
        EXPECT_STREQ(r->getName(), "bs-Latn-BA") << c.what;
        EXPECT_EQ(r->getBufferLength(), 512) << c.what;
    }

    // Unreadable XML, a folder in the file's place and a missing file.
    write("BA", "<?xml version=\"1.0\"?><Regional id=\"x\">");
    // Truncated XML falls back in the same way.
    EXPECT_STREQ(tq::createRegionalsFromRes(_folder, "BA")->getName(), "bs-Latn-BA");
    // A folder named de.xml cannot be read as a file, so "de" gets the built-in set, which for
    // that language is en-US.
    std::filesystem::create_directories(_folder / "regionals" / "de.xml");
    EXPECT_STREQ(tq::createRegionalsFromRes(_folder, "de")->getName(), "en-US");
    EXPECT_STREQ(tq::createRegionalsFromRes(_folder, "fr")->getName(), "en-US");
    // createRegionalsFromFile takes the path itself, and a missing file gives the built-in set of
    // the language passed.
    EXPECT_STREQ(tq::createRegionalsFromFile(_folder / "none.xml", "BA")->getName(), "bs-Latn-BA");
}

// ---- formatting ----

struct FormatCase
{
    // "BA" selects the built-in Bosnian set; any other value selects en (see expectFormats).
    const char* language;
    td::Variant value;
    int decimals;
    bool thousands;
    td::FormatFloat notation;
    const char* suffix;
    // Both the expected buffer text and, through its length, the expected return value; empty
    // means nothing is formatted and 0 is returned.
    const char* text;
};

std::vector<FormatCase> formatCases()
{
    using td::FormatFloat;
    const auto fixed = FormatFloat::Fixed;
    const auto exp = FormatFloat::Exponential;
    // NaN prints as "nan", with neither grouping nor decimals.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Infinity prints as stars like any magnitude above 1e15: one star before the separator and
    // one per decimal, with the suffix still appended.
    const double inf = std::numeric_limits<double>::infinity();
    // Fixed floats round to the decimals asked for, so 1234.567 with 2 gives 1,234.57, and
    // grouping works for both signs. A string variant's leading digits, 12345 from "12345abc",
    // format as a grouped integer, and an empty Variant gives nothing.
    return {
        {"BA", td::Variant(1234.567), 2, true, fixed, nullptr, "1.234,57"},
        {"en", td::Variant(1234.567), 2, true, fixed, nullptr, "1,234.57"},
        {"en", td::Variant(1234.567), 2, false, fixed, nullptr, "1234.57"},
        {"en", td::Variant(-1234567.5), 1, true, fixed, nullptr, "-1,234,567.5"},
        {"en", td::Variant(-123.5), 1, true, fixed, nullptr, "-123.5"},
        {"en", td::Variant(12345.0), 0, true, fixed, nullptr, "12,345"},
        {"en", td::Variant(12345.0), 0, true, fixed, "m2", "12,345m2"}, // the suffix is never grouped
        {"en", td::Variant(2.5f), 1, false, fixed, nullptr, "2.5"},
        // Magnitudes above 1e15 (as a float: 999999986991104) print as stars, below 1e-15 as 0.
        {"en", td::Variant(2e15), 3, true, fixed, nullptr, "*.***"},
        {"BA", td::Variant(-2e15), 3, true, fixed, nullptr, "*,***"},
        {"en", td::Variant(2e15), 0, true, fixed, "kg", "*kg"},
        {"en", td::Variant(1e15), 0, false, fixed, nullptr, "*"},
        {"en", td::Variant(inf), 2, false, fixed, nullptr, "*.**"},
        {"en", td::Variant(999999986991104.0), 0, true, fixed, nullptr, "999,999,986,991,104"},
        {"en", td::Variant(1e-16), 2, true, fixed, nullptr, "0.00"},
        {"en", td::Variant(-1e-16), 2, true, fixed, nullptr, "0.00"},
        {"en", td::Variant(nan), 2, true, fixed, nullptr, "nan"},
        // Exponential notation replaces the point but never groups.
        {"BA", td::Variant(-1.5), 3, false, exp, nullptr, "-1,500e+00"},
        {"en", td::Variant(12345.0), 2, true, exp, "V", "1.23e+04V"},
        // A negative number of decimals prints six, with the regional separator and grouping.
        {"BA", td::Variant(1234.5), -1, true, fixed, nullptr, "1.234,500000"},
        {"en", td::Variant(0.25f), -3, true, fixed, nullptr, "0.250000"},
        // Integers: grouped from 1000 in magnitude, never with the suffix.
        {"en", td::Variant(999), 0, true, fixed, nullptr, "999"},
        {"en", td::Variant(1000), 0, true, fixed, nullptr, "1,000"},
        {"en", td::Variant(-1000), 0, true, fixed, nullptr, "-1,000"},
        {"en", td::Variant(1234), 0, true, fixed, "kg", "1,234"},
        {"en", td::Variant(1234), 2, false, fixed, "kg", "1234"},
        {"BA", td::Variant(LLONG_MIN), 0, true, fixed, nullptr, "-9.223.372.036.854.775.808"},
        {"en", td::Variant(ULLONG_MAX), 0, true, fixed, nullptr, "18,446,744,073,709,551,615"},
        {"en", td::Variant(static_cast<unsigned char>(200)), 0, true, fixed, nullptr, "200"},
        {"en", td::Variant(std::uint16_t(65535)), 0, true, fixed, nullptr, "65,535"},
        {"en", td::Variant(true), 0, true, fixed, nullptr, "1"},
        {"en", td::Variant("12345abc"), 0, true, fixed, nullptr, "12,345"},
        // Decimals: the decimals argument must match the value's own.
        {"en", td::Variant(td::Decimal<long long, 0>(1234)), 0, true, fixed, "kg", "1,234kg"},
        {"en", td::Variant(td::Decimal<long long, 2>(123456789)), 2, true, fixed, nullptr, "1,234,567.89"},
        {"BA", td::Variant(td::Decimal<long long, 2>(123456789)), 2, true, fixed, " KM", "1.234.567,89 KM"},
        {"en", td::Variant(td::Decimal<long long, 2>(123456789)), 2, false, fixed, nullptr, "1234567.89"},
        {"en", td::Variant(td::Decimal<long long, 2>(-5)), 2, true, fixed, nullptr, "-0.05"},
        {"en", td::Variant(td::Decimal<long long, 4>(LLONG_MIN)), 4, true, fixed, nullptr, "-922,337,203,685,477.5808"},
        {"en", td::Variant(td::Decimal<int, 3>(-1234567)), 3, true, fixed, nullptr, "-1,234.567"},
        {"en", td::Variant(td::Decimal<int, 1>(9999)), 1, true, fixed, nullptr, "999.9"},
        {"en", td::Variant(td::Decimal<long long, 2>(100)), 1, true, fixed, nullptr, ""},
        {"en", td::Variant(td::Decimal<int, 0>(100)), -1, true, fixed, nullptr, ""},
        {"en", td::Variant(td::Decimal<long long, 4>(100)), 5, true, fixed, nullptr, ""},
        // Decimals that do not fit the limit (the text limit minus 32: 447).
        {"en", td::Variant(1.0), 447, false, fixed, nullptr, ""},
        {"en", td::Variant(), 0, true, fixed, nullptr, ""},
    };
}

// The two sets are reused across all cases. Before each case, 8 bytes of 'z' with no terminator
// are put in the buffer, so a case only passes if formatVariant writes its own terminator, even
// for an empty result.
void expectFormats()
{
    auto ba = tq::createBuiltInRegionals("BA");
    auto en = tq::createBuiltInRegionals("en");
    for (const FormatCase& c : formatCases())
    {
        Regionals* r = std::strcmp(c.language, "BA") == 0 ? ba.get() : en.get();
        std::memset(r->getBuffer(), 'z', 8);
        const int length = tq::formatVariant(r, c.value, c.decimals, c.thousands, c.notation, c.suffix);
        // The type and decimals are printed on failure, since the expected text alone does not
        // identify the failing case.
        EXPECT_STREQ(r->getText(), c.text) << "type " << int(c.value.getType()) << ", " << c.decimals << " decimals";
        EXPECT_EQ(length, static_cast<int>(std::strlen(c.text))) << c.text;
    }
}

TEST(RegionalsFormatTest, VariantTable) { expectFormats(); }

// The point that the regional separator replaces comes from a "C" conversion whatever the
// process locale.
TEST(RegionalsFormatTest, VariantTableUnderDecimalCommaLocale)
{
    // The previous locale name is copied into a std::string because the pointer setlocale returns
    // can be overwritten by the next setlocale call.
    const std::string previous = std::setlocale(LC_ALL, nullptr);
    if (std::setlocale(LC_ALL, "de_DE.UTF-8") == nullptr)
        GTEST_SKIP() << "locale de_DE.UTF-8 is not installed";
    char probe[16];
    std::snprintf(probe, sizeof probe, "%.1f", 1.5);
    EXPECT_STREQ(probe, "1,5"); // the locale is in force
    expectFormats();
    // EXPECT failures do not return early, so the locale is restored even when a case fails.
    std::setlocale(LC_ALL, previous.c_str());
}

TEST(RegionalsFormatTest, ResultsStayInsideTheCallersBuffer)
{
    // Every prefix of the full text, NUL-terminated in a buffer of exactly `limit` bytes.
    auto r = tq::createBuiltInRegionals("en");
    // Output and scratch buffers are exactly limit bytes, so any write past the limit leaves the
    // allocation.
    for (int limit = 1; limit <= 16; ++limit)
    {
        auto out = std::make_unique<char[]>(static_cast<std::size_t>(limit));
        auto scratch = std::make_unique<char[]>(static_cast<std::size_t>(limit));
        int n = r->formatFloat(out.get(), scratch.get(), 1234567.8, 1, limit, true, td::FormatFloat::Fixed, "kg");
        // A 1-byte limit has room only for the terminator, so the result is 0 and an empty text.
        if (limit <= 1)
        {
            EXPECT_EQ(n, 0);
            EXPECT_STREQ(out.get(), "");
        }
        else
        {
            // The conversion is cut to the limit before grouping.
            EXPECT_EQ(n, static_cast<int>(std::strlen(out.get())));
            EXPECT_LT(n, limit);
        }
        // The full text "-1,234,567" needs 11 bytes. Below that, a shorter text must still be
        // terminated inside the buffer, with its length returned.
        n = r->formatInt(out.get(), scratch.get(), -1234567LL, "%lld", limit, true, nullptr);
        EXPECT_EQ(n, static_cast<int>(std::strlen(out.get())));
        EXPECT_LT(n, limit);
        // 3e15 is above the 1e15 bound and prints as "*.**". Below 4 bytes convertFloat returns
        // -1; from 4 on it writes a prefix of that text and returns the prefix's length.
        n = r->convertFloat(out.get(), 3e15, 2, limit, td::FormatFloat::Fixed, nullptr);
        if (limit < 4)
        {
            EXPECT_EQ(n, -1);
        }
        else
        {
            EXPECT_EQ(std::string(out.get()), std::string("*.**").substr(0, std::size_t(n)));
        }
    }
}

TEST(RegionalsFormatTest, MembersDirectly)
{
    auto r = tq::createBuiltInRegionals("BA");
    char out[64];
    char scratch[64];
    // convertFloat keeps the point and prints the suffix itself.
    EXPECT_EQ(r->convertFloat(out, 1234.5, 2, 64, td::FormatFloat::Fixed, "kg"), 9);
    EXPECT_STREQ(out, "1234.50kg");
    // 64 decimals do not fit a 64-byte limit: convertFloat returns -1, and formatFloat returns 0
    // with an empty text.
    EXPECT_EQ(r->convertFloat(out, 1.0, 64, 64, td::FormatFloat::Fixed, nullptr), -1);
    EXPECT_EQ(r->formatFloat(out, scratch, 1.0, 64, 64, false, td::FormatFloat::Fixed, nullptr), 0);
    EXPECT_STREQ(out, "");

    // formatInt takes one long long conversion and nothing else.
    EXPECT_EQ(r->formatInt(out, scratch, 1234567ULL, "%llu", 64, true, "kg"), 9);
    EXPECT_STREQ(out, "1.234.567");
    // Flags and width pass through to the conversion: %05lld gives 00042, and %+lld keeps the sign
    // ahead of the grouped digits in +1.234.
    EXPECT_EQ(r->formatInt(out, scratch, 42LL, "%05lld", 64, true, nullptr), 5);
    EXPECT_STREQ(out, "00042");
    EXPECT_EQ(r->formatInt(out, scratch, 1234LL, "%+lld", 64, true, nullptr), 6);
    EXPECT_STREQ(out, "+1.234");
    // Refused formats are another conversion, a second conversion, leading text, %d without ll, a
    // bare %ll, a width of 1234, empty and null. Each gives 0 and a buffer emptied of the "old"
    // put there first.
    for (const char* bad : {"%s", "%lld%s", "x%lld", "%d", "%ll", "%1234lld", "", static_cast<const char*>(nullptr)})
    {
        std::strcpy(out, "old");
        EXPECT_EQ(r->formatInt(out, scratch, 5LL, bad, 64, false, nullptr), 0) << (bad ? bad : "(null)");
        EXPECT_STREQ(out, "");
    }

    // format writes at the start of the buffer.
    EXPECT_EQ(r->format(td::Decimal<long long, 3>(-1234567890), true, "%"), 15);
    EXPECT_STREQ(r->getText(), "-1.234.567,890%");

    // Without regional settings nothing is formatted.
    EXPECT_EQ(tq::formatVariant(nullptr, td::Variant(1.0), 2, true, td::FormatFloat::Fixed, nullptr), 0);
    // The test expects no main-thread set to be registered in this process.
    EXPECT_EQ(tq::getMainThreadRegionals(), nullptr);
}

} // namespace
