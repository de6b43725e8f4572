#include "foundation/Enumerations.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>

namespace
{
template <typename E>
unsigned val(E e)
{
    // The enum is cast to unsigned so it can be compared with the loop index.
    return static_cast<unsigned>(e);
}

TEST(AnchorTest, NamesBothWays)
{
    const char* const names[] = {"fixed",  "center",  "left",     "right",      "top",
                                 "bottom", "topLeft", "topRight", "bottomLeft", "bottomRight"};
    // The values 0 to 9 follow the order of names, and each name reads back as its own index.
    for (unsigned i = 0; i < 10; ++i)
    {
        EXPECT_STREQ(td::toString(static_cast<td::Anchor>(i)), names[i]);
        EXPECT_EQ(val(td::toAnchor(names[i])), i) << names[i];
    }
    for (unsigned v : {10u, 11u, 255u})
        EXPECT_STREQ(td::toString(static_cast<td::Anchor>(v)), "NA") << v;
}

TEST(AnchorTest, AnythingButAnExactNameIsFixed)
{
    EXPECT_EQ(td::toAnchor("left"), td::Anchor::left);
    // Case changes, added spaces, prefixes and near misses all fall back to fixed.
    for (const char* text : {"Left", "LEFT", "left ", " left", "lef", "", "NA", "topleft"})
        EXPECT_EQ(td::toAnchor(text), td::Anchor::fixed) << '"' << text << '"';
    EXPECT_EQ(td::toAnchor(nullptr), td::Anchor::fixed);
}

TEST(ColorSchemeTest, NamesBothWays)
{
    using td::ColorScheme;
    EXPECT_STREQ(td::toString(ColorScheme::light), "light");
    EXPECT_STREQ(td::toString(ColorScheme::dark), "dark");
    for (unsigned v : {0u, 3u, 255u})
        EXPECT_STREQ(td::toString(static_cast<ColorScheme>(v)), "auto") << v;

    // A value of 7 is no valid scheme, so getting it back shows that the default was returned and
    // nothing was parsed.
    const auto def = static_cast<ColorScheme>(7); // a default no text can produce
    // A length of -1 reads up to the NUL; a given length must be exactly the name's length.
    EXPECT_EQ(td::toColorScheme("light", -1, def), ColorScheme::light);
    EXPECT_EQ(td::toColorScheme("light", 5, def), ColorScheme::light);
    EXPECT_EQ(td::toColorScheme("dark", -1, def), ColorScheme::dark);
    EXPECT_EQ(td::toColorScheme("dark", 4, def), ColorScheme::dark);
    // Exactly the given number of characters is read: the rest of a line does not count.
    EXPECT_EQ(td::toColorScheme("light;", 5, def), ColorScheme::light);
    EXPECT_EQ(td::toColorScheme("darkness", 4, def), ColorScheme::dark);
}

TEST(ColorSchemeTest, EverythingElseGivesTheDefault)
{
    using td::ColorScheme;
    const auto def = ColorScheme::dark;
    // "auto" is not read as a name, so the caller's default comes back.
    EXPECT_EQ(td::toColorScheme("auto", -1, ColorScheme::light), ColorScheme::light);
    EXPECT_EQ(td::toColorScheme("auto", -1, def), def);
    // Both 3 ("lig") and 6 (past "light") miss the name.
    EXPECT_EQ(td::toColorScheme("light", 3, ColorScheme::automatic), ColorScheme::automatic);
    EXPECT_EQ(td::toColorScheme("light", 6, ColorScheme::automatic), ColorScheme::automatic);
    EXPECT_EQ(td::toColorScheme("lightly", -1, ColorScheme::automatic), ColorScheme::automatic);
    EXPECT_EQ(td::toColorScheme("Light", -1, ColorScheme::automatic), ColorScheme::automatic);
    EXPECT_EQ(td::toColorScheme("", -1, def), def);
    EXPECT_EQ(td::toColorScheme("", 0, def), def);
    EXPECT_EQ(td::toColorScheme(nullptr, 5, def), def);
    // A length beyond the text's NUL never reads past it.
    EXPECT_EQ(td::toColorScheme("lig", 5, ColorScheme::automatic), ColorScheme::automatic);
}

TEST(DotPatternTest, NamesBothWays)
{
    // Value 9 prints as "NA", and value 8 prints as the spelling "filledSqaure".
    const char* const names[] = {"pixel",          "plus",   "x",           "circle",
                                 "filledCircle",   "triangle", "filledTriangle",
                                 "square",         "filledSqaure", "NA"};
    for (unsigned i = 0; i < 10; ++i)
    {
        EXPECT_STREQ(td::toString(static_cast<td::DotPattern>(i)), names[i]);
        // Index 2 is skipped because its printed name "x" does not read back as x.
        if (i != 2)
        {
            EXPECT_EQ(val(td::toDotPattern(names[i])), i) << names[i];
        }
    }
    // The cross prints as "x" but is read from "X" only.
    EXPECT_EQ(td::toDotPattern("X"), td::DotPattern::x);
    EXPECT_EQ(td::toDotPattern("x"), td::DotPattern::plus);
    EXPECT_STREQ(td::toString(td::DotPattern::filledSquare), "filledSqaure");
    for (unsigned v : {10u, 255u})
        EXPECT_STREQ(td::toString(static_cast<td::DotPattern>(v)), "NA") << v;
}

TEST(DotPatternTest, AnythingElseIsPlus)
{
    // Only the printed spellings are read, so even "filledSquare" gives plus.
    for (const char* text : {"NAx", "NA ", "na", "XX", "", "Circle", "filledSquare", "pixels"})
        EXPECT_EQ(td::toDotPattern(text), td::DotPattern::plus) << '"' << text << '"';
    EXPECT_EQ(td::toDotPattern(nullptr), td::DotPattern::plus);
    // "NA" is the one such text that reads as the NA value itself.
    EXPECT_EQ(td::toDotPattern("NA"), td::DotPattern::NA);
}

TEST(LinePatternTest, NamesBothWays)
{
    // Value 5 is NA, which reads back from its own name.
    const char* const names[] = {"solid", "dash", "dot", "dashDot", "dashDotDot", "NA"};
    for (unsigned i = 0; i < 6; ++i)
    {
        EXPECT_STREQ(td::toString(static_cast<td::LinePattern>(i)), names[i]);
        EXPECT_EQ(val(td::toLinePattern(names[i])), i) << names[i];
    }
    EXPECT_EQ(val(td::toLinePattern("dashDotDot")), 4u);
    for (unsigned v : {6u, 255u})
        EXPECT_STREQ(td::toString(static_cast<td::LinePattern>(v)), "NA") << v;
}

TEST(LinePatternTest, AnythingElseIsSolid)
{
    // Case changes, a longer name and a trailing space all give solid.
    for (const char* text : {"", "Dash", "dashdot", "dashDotDotDot", "NAx", "dot "})
        EXPECT_EQ(td::toLinePattern(text), td::LinePattern::solid) << '"' << text << '"';
    EXPECT_EQ(td::toLinePattern(nullptr), td::LinePattern::solid);
}

TEST(EnumerationsTest, StringsOfEitherFlavourReadLikeTheirText)
{
    EXPECT_EQ(td::toAnchor(td::String("bottomRight")), td::Anchor::bottomRight);
    EXPECT_EQ(td::toAnchor(td::String("Left")), td::Anchor::fixed);
    // An empty td::String behaves like an empty or null text and gives the default.
    EXPECT_EQ(td::toAnchor(td::String()), td::Anchor::fixed);
    EXPECT_EQ(td::toDotPattern(td::String("X")), td::DotPattern::x);
    EXPECT_EQ(td::toDotPattern(td::String("NA")), td::DotPattern::NA);
    EXPECT_EQ(td::toDotPattern(td::String()), td::DotPattern::plus);
    EXPECT_EQ(td::toLinePattern(td::String("dashDotDot")), td::LinePattern::dashDotDot);
    EXPECT_EQ(td::toLinePattern(td::String()), td::LinePattern::solid);

    // The pool-backed flavour is a handle on a block made elsewhere: here one laid out by hand
    // (32-bit length header, the bytes, the NUL).
    alignas(8) char block[16] = {};
    // The header holds the text length, 4, followed by "left" and its NUL, in an 8-aligned 16-byte
    // block.
    const std::uint32_t header = 4;
    std::memcpy(block, &header, sizeof header);
    std::memcpy(block + 4, "left", 5);
    EXPECT_EQ(td::toAnchor(td::PooledString::fromBlock(block)), td::Anchor::left);
    // The same four bytes are overwritten, so the length header of 4 still fits "dash".
    std::memcpy(block + 4, "dash", 5);
    EXPECT_EQ(td::toLinePattern(td::PooledString::fromBlock(block)), td::LinePattern::dash);
    // A null block reads as no text and gives plus.
    EXPECT_EQ(td::toDotPattern(td::PooledString::fromBlock(nullptr)), td::DotPattern::plus);

    // A NUL inside the text: the bytes before it are a name, the whole text is not.
    const char withNul[] = {'l', 'e', 'f', 't', '\0', 'x'};
    // The length of 6 covers the NUL and the 'x', so "left" alone does not match.
    EXPECT_EQ(td::toAnchor(td::String(withNul, sizeof withNul)), td::Anchor::fixed);
    EXPECT_EQ(td::toLinePattern(td::String("dot\0ted", 7)), td::LinePattern::solid);
    // The length of 3 includes the trailing NUL, so this is not "NA".
    EXPECT_EQ(td::toDotPattern(td::String("NA\0", 3)), td::DotPattern::plus);
}

TEST(EnumerationsTest, AreOneByte)
{
    // Each of the five enumerations, ColorID included, must take a single byte.
    EXPECT_EQ(sizeof(td::Anchor), 1u);
    EXPECT_EQ(sizeof(td::ColorScheme), 1u);
    EXPECT_EQ(sizeof(td::DotPattern), 1u);
    EXPECT_EQ(sizeof(td::LinePattern), 1u);
    EXPECT_EQ(sizeof(td::ColorID), 1u);
}

} // namespace
