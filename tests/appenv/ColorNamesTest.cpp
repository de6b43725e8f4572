/*
 * Tests tq::ColorNames, which maps 32-bit colour values to names and names back to values. A value
 * with no registered name comes out as "#" followed by eight lower-case hex digits. The static
 * getKnownColor and getKnownColorName helpers fall back to that hex form when they get a null
 * registry. Each test builds its own ColorNames, so names registered with setName and setValue do
 * not carry from one test to the next. The tests also fix where the text lives: hex text goes into
 * one buffer per object, while registered names are copied when stored.
 */
#include "appenv/ColorNames.h"
#include "foundation/String.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace
{
TEST(ColorNamesTest, ValueWithoutANameIsWrittenInLowerCaseHex)
{
    tq::ColorNames names;
    // Hex is zero-padded to eight digits: 0 gives "#00000000" and 0xF0 gives "#000000f0". So every
    // unnamed value yields nine characters.
    EXPECT_STREQ(names.getName(0x1A2B3C4Du), "#1a2b3c4d");
    EXPECT_STREQ(names.getName(0u), "#00000000");
    EXPECT_STREQ(names.getName(0xFFFFFFFFu), "#ffffffff");
    EXPECT_STREQ(names.getName(0x000000F0u), "#000000f0");
}

TEST(ColorNamesTest, HexTextLivesInTheObjectsOwnBuffer)
{
    tq::ColorNames names;
    // first is kept only to compare addresses, because the next call overwrites the text behind
    // it.
    const char* first = names.getName(0x01020304u);
    const char* second = names.getName(0xA0B0C0D0u);
    // One buffer, reused: the earlier pointer now reads the later value.
    EXPECT_EQ(first, second);
    EXPECT_STREQ(first, "#a0b0c0d0");

    tq::ColorNames other;
    // A second object writes into a buffer of its own, so its call leaves the text behind second
    // as it was.
    EXPECT_NE(other.getName(1u), second);
    EXPECT_STREQ(second, "#a0b0c0d0");
}

TEST(ColorNamesTest, NamedValuesGiveTheirName)
{
    tq::ColorNames names;
    names.setName(0xFF0000FFu, "brandRed");
    // A null name is stored as a registration that reads back empty, not as a removal: below,
    // 0x00FF00FF gives "" and not its hex form.
    names.setName(0x00FF00FFu, nullptr);
    EXPECT_STREQ(names.getName(0xFF0000FFu), "brandRed");
    EXPECT_STREQ(names.getName(0x00FF00FFu), "");
    EXPECT_STREQ(names.getName(0x0000FFFFu), "#0000ffff");

    // The name is kept as a copy, not as the caller's pointer.
    std::string text = "accent";
    names.setName(7u, text.c_str());
    text = "changed";
    EXPECT_STREQ(names.getName(7u), "accent");
    // Registering a second name for the same value replaces the first.
    names.setName(7u, "accent2");
    EXPECT_STREQ(names.getName(7u), "accent2");
}

TEST(ColorNamesTest, NamesGiveTheirValues)
{
    tq::ColorNames names;
    names.setValue("brandRed", 0xFFCC0000u);
    names.setValue("black", 0u);
    // A null name registers the value under the empty name, which is why looking up "" gives 7
    // below.
    names.setValue(nullptr, 7u);
    EXPECT_EQ(names.getValue(td::String("brandRed")), 0xFFCC0000u);
    EXPECT_EQ(names.getValue(td::String("black")), 0u);
    // Name lookup is case-sensitive: "BrandRed" does not find "brandRed" and yields the
    // unknownColor constant.
    EXPECT_EQ(names.getValue(td::String("BrandRed")), tq::ColorNames::unknownColor);
    EXPECT_EQ(names.getValue(td::String("")), 7u);
    names.setValue("black", 0xFF000001u);
    EXPECT_EQ(names.getValue(td::String("black")), 0xFF000001u);
}

TEST(ColorNamesTest, KnownColorsBothWays)
{
    tq::ColorNames names;
    names.setValue("accent", 0x00336699u);
    names.setName(0x00336699u, "accent");

    struct Case
    {
        const char* name;
        std::uint32_t withNames;
        std::uint32_t withoutNames;
    };
    // An empty or unknown name gives 0xFF000000 in both columns. Text after "#" is read as hex
    // digits in either case, up to the first other character. Each digit shifts the value left by
    // four bits, so only the last eight digits remain. The columns differ only for "accent", which
    // only the registry knows.
    const Case cases[] = {
        {"", 0xFF000000u, 0xFF000000u},
        {"#ff0000", 0x00FF0000u, 0x00FF0000u}, // no alpha is added
        {"#0000FF", 0x000000FFu, 0x000000FFu}, // upper-case digits are digits too
        {"#ff", 0x000000FFu, 0x000000FFu},
        {"#12ab34cdz99", 0x12AB34CDu, 0x12AB34CDu}, // read up to the first other character
        {"#", 0u, 0u},
        {"#123456789", 0x23456789u, 0x23456789u}, // a ninth digit shifts the first out
        {"accent", 0x00336699u, 0xFF000000u},
        {"missing", 0xFF000000u, 0xFF000000u},
    };
    for (const Case& c : cases)
    {
        // The first check resolves names through the registry; the second passes a null registry,
        // so only the "#" form can be read.
        EXPECT_EQ(tq::ColorNames::getKnownColor(&names, td::String(c.name)), c.withNames) << c.name;
        EXPECT_EQ(tq::ColorNames::getKnownColor(nullptr, td::String(c.name)), c.withoutNames) << c.name;
    }

    // getKnownColorName prefers the registered name, uses hex for a value without one, and gives
    // hex for any value when the registry is null.
    EXPECT_EQ(tq::ColorNames::getKnownColorName(&names, 0x00336699u), "accent");
    EXPECT_EQ(tq::ColorNames::getKnownColorName(&names, 0x0000FFFFu), "#0000ffff");
    EXPECT_EQ(tq::ColorNames::getKnownColorName(nullptr, 0x00336699u), "#00336699");
    // A colour's name read back gives the colour.
    EXPECT_EQ(tq::ColorNames::getKnownColor(&names, tq::ColorNames::getKnownColorName(nullptr, 0xDEADBEEFu)),
              0xDEADBEEFu);
}

} // namespace
