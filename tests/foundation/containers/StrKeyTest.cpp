#include "foundation/containers/StrKey.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace
{
std::string nameOf(const td::StrKey& key)
{
    char buf[td::StrKey::Length + 1];
    const std::size_t len = key.toChars(buf);
    EXPECT_EQ(len, std::char_traits<char>::length(buf));
    return std::string(buf, len);
}

struct KeyCase
{
    const char* name;
    unsigned long long key;
    const char* readBack;
};

TEST(StrKeyTest, PacksShortAndLongNamesAndReadsThemBack)
{
    const KeyCase cases[] = {
        {"or", 0x726Full, "or"},
        {"sin", 0x6E6973ull, "sin"},
        {"outToTxt", 0x7478546F5474756Full, "outToTxt"},   // eight bytes: still the short form
        {"startTime", 0xE7D30F2E9534ED65ull, "startTime"}, // nine bytes: the long form
        {"drawPlots", 0xC9CB0F7A1B37F473ull, "drawPlots"},
        {"startTimeXY", 0xE7D30F2E9534ED65ull, "startTime"}, // only nine characters count
        {"_", 0x5Full, "_"},
    };
    for (const KeyCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        const td::StrKey key(c.name);
        EXPECT_EQ(key.value(), c.key);
        EXPECT_EQ(nameOf(key), c.readBack);
    }
}

TEST(StrKeyTest, ToStringReplacesTheOutputString)
{
    td::String out("previous text");
    const td::String other = out; // shares the block; must keep its text
    td::StrKey("startTimeXY").toString(out);
    EXPECT_STREQ(out.c_str(), "startTime");
    EXPECT_EQ(out.length(), 9u);
    EXPECT_STREQ(other.c_str(), "previous text");

    td::StrKey("sin").toString(out);
    EXPECT_STREQ(out.c_str(), "sin");

    td::StrKey().toString(out);
    EXPECT_EQ(out.getBlock(), nullptr); // the empty key gives the null string
    EXPECT_STREQ(out.c_str(), "");
}

TEST(StrKeyTest, ExplicitLengthCountsOnlyThoseBytes)
{
    EXPECT_EQ(td::StrKey("sinh", 3), td::StrKey("sin"));
    EXPECT_EQ(td::StrKey("sinh", -1), td::StrKey("sinh"));
    // A length of nine or more takes the long form even when the text goes on.
    EXPECT_EQ(td::StrKey("startTimeXY", 9), td::StrKey("startTime"));
    EXPECT_NE(td::StrKey("startTimeXY", 8), td::StrKey("startTime"));
}

TEST(StrKeyTest, EmptyKeyIsZeroAndReadsBackEmpty)
{
    const td::StrKey key;
    EXPECT_EQ(key.value(), 0u);
    EXPECT_TRUE(key.isEmpty());
    EXPECT_EQ(nameOf(key), "");
    EXPECT_LT(key, td::StrKey("a"));
}

TEST(StrKeyTest, EightBytesKeepBitSevenNineBytesLoseIt)
{
    // "\xC3\xA9" is a two-byte UTF-8 letter; in a short name its bytes are kept exactly.
    const td::StrKey shortKey("ab\xC3\xA9""cdef");
    EXPECT_EQ(shortKey.value(), 0x666564'63A9C36261ull);
    // In a long name every character keeps only its low seven bits, so bytes that differ
    // only in bit 7 give the same key.
    EXPECT_EQ(td::StrKey("abcdefgh\xE9"), td::StrKey("abcdefghi"));
    EXPECT_EQ(td::StrKey("\xE1" "bcdefghi"), td::StrKey("abcdefghi"));
    EXPECT_EQ(td::StrKey("abcdefghi").value() & 0x80u, 0u); // bit 7 is never set
}

TEST(StrKeyTest, OrderIsTheIntegerOrderNotTheAlphabet)
{
    std::vector<td::StrKey> words {td::StrKey("and"), td::StrKey("or"), td::StrKey("xor"),
                                   td::StrKey("not")};
    std::sort(words.begin(), words.end());
    const char* expected[] = {"or", "and", "xor", "not"};
    for (std::size_t i = 0; i < 4; ++i)
        EXPECT_EQ(nameOf(words[i]), expected[i]);

    EXPECT_LT(td::StrKey("b"), td::StrKey("ab"));
    EXPECT_LT(td::StrKey("ba"), td::StrKey("ab"));
    // A long name beginning with a letter sorts after every seven-bit short name.
    EXPECT_LT(td::StrKey("~~~~~~~~"), td::StrKey("aaaaaaaaa"));
    EXPECT_LT(td::StrKey("_________"), td::StrKey("startTime"));
}
} // namespace
