#include "foundation/TextUtils.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>

TEST(TextUtils, GetLenUTF8)
{
    using P = std::pair<std::uint32_t, std::uint32_t>;
    struct Case
    {
        const char* text;
        P len; // bytes, characters
    };
    const Case cases[] = {
        {"", {0, 0}},
        {"abc", {3, 3}},
        {"a\xC3\xA9", {3, 2}},                     // a, e acute
        {"\xE2\x82\xAC\xF0\x9F\x98\x80", {7, 2}},  // euro sign, a 4-byte emoji
        {"\x80x", {2, 2}},                         // stray continuation byte
        {"\xF8\x88\x80\x80\x80", {5, 5}},          // 11111xxx starts nothing
        {"\xC3x", {2, 2}},                         // continuation missing
        {"\xE2\x82x", {3, 3}},                     // second continuation missing
        {"\xF0\x9F\x98", {3, 3}},                  // cut short by the NUL
        {"\xC3", {1, 1}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(td::getLenUTF8(c.text), c.len) << std::string(c.text);
    EXPECT_EQ(td::getLenUTF8(nullptr), P(0, 0));

    // A lead byte just before the NUL must not make the walk read past the text.
    char tail[2] = {'\xF0', 0};
    EXPECT_EQ(td::getLenUTF8(tail), P(1, 1));
}

TEST(TextUtils, ToStrTokenClasses)
{
    struct Case
    {
        const char* text;
        int cls;
    };
    const Case cases[] = {
        {"12", 3},   {"  \t12", 3}, {"-12", 2},  {"1.5", 5},  {"1.", 5},   {"-0.5", 4}, {"-3.", 4},
        {"1e5", 1},  {"+1", 1},     {".5", 1},   {"12 ", 1},  {"-", 1},    {"-.5", 1},  {"- 1", 1},
        {"1.2.3", 1}, {"abc", 1},   {"1,5", 1},  {"", 0},     {"   ", 0},  {" \t ", 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(td::toStrToken(c.text), c.cls) << '"' << c.text << '"';
    EXPECT_EQ(td::toStrToken(nullptr), 0);
}
