#include "appenv/ColorNames.h"

#include <gtest/gtest.h>

#include <string>

namespace
{
TEST(ColorNamesTest, ValueWithoutANameIsWrittenInLowerCaseHex)
{
    tq::ColorNames names;
    EXPECT_STREQ(names.getName(0x1A2B3C4Du), "#1a2b3c4d");
    EXPECT_STREQ(names.getName(0u), "#00000000");
    EXPECT_STREQ(names.getName(0xFFFFFFFFu), "#ffffffff");
    EXPECT_STREQ(names.getName(0x000000F0u), "#000000f0");
}

TEST(ColorNamesTest, HexTextLivesInTheObjectsOwnBuffer)
{
    tq::ColorNames names;
    const char* first = names.getName(0x01020304u);
    const char* second = names.getName(0xA0B0C0D0u);
    // One buffer, reused: the earlier pointer now reads the later value.
    EXPECT_EQ(first, second);
    EXPECT_STREQ(first, "#a0b0c0d0");

    tq::ColorNames other;
    EXPECT_NE(other.getName(1u), second);
    EXPECT_STREQ(second, "#a0b0c0d0");
}

TEST(ColorNamesTest, NamedValuesGiveTheirName)
{
    tq::ColorNames names;
    names.setName(0xFF0000FFu, "brandRed");
    names.setName(0x00FF00FFu, nullptr);
    EXPECT_STREQ(names.getName(0xFF0000FFu), "brandRed");
    EXPECT_STREQ(names.getName(0x00FF00FFu), "");
    EXPECT_STREQ(names.getName(0x0000FFFFu), "#0000ffff");

    // The name is kept as a copy, not as the caller's pointer.
    std::string text = "accent";
    names.setName(7u, text.c_str());
    text = "changed";
    EXPECT_STREQ(names.getName(7u), "accent");
    names.setName(7u, "accent2");
    EXPECT_STREQ(names.getName(7u), "accent2");
}

} // namespace
