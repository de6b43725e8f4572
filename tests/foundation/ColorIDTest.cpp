/*
 * Checks the mapping between td::ColorID values and their names. toString prints a value's name,
 * and toColorID parses a name, case-insensitively and within a given length, through a sorted
 * dictionary whose keys pack 7-bit characters into two 64-bit words. Unknown text gives the
 * caller's default. The name table here lists the values 0 to 183 in order, so the round trip
 * covers each one. The KeyStringBase tests check the packing and the key order directly.
 */
#include "foundation/ColorID.h"

#include <gtest/gtest.h>

#include <cctype>
#include <string>

namespace
{
// The colour names in value order, as model texts write them.
const char* const kColorNames[] = {
    "maroon", "rust", "darkRed", "brown", "terracotta", "firebrick", "crimson", "red",
    "vermilion", "tomato", "coral", "indianRed", "copper", "lightCoral", "darkSalmon", "salmon",
    "lightSalmon", "orangeRed", "darkOrange", "orange", "tangerine", "apricot", "gold",
    "darkGoldenRod", "goldenRod", "paleGoldenTod", "darkKhaki", "khaki", "olive", "yellow",
    "yellowGreen", "darkOliveGreen", "oliveDrab", "lawnGreen", "chartreuse", "greenYellow",
    "darkGreen", "green", "forestGreen", "lime", "limeGreen", "lightGreen", "paleGreen", "mint",
    "sage", "moss", "darkSeaGreen", "mediumSpringGreen", "springGreen", "pine", "seaGreen",
    "mediumAquaMarine", "mediumSeaGreen", "lightSeaGreen", "darkSlateGray", "teal", "darkCyan",
    "cyan", "aqua", "lightCyan", "darkTurquoise", "turquoise", "mediumTurquoise", "paleTurquoise",
    "aquaMarine", "powderBlue", "cadetBlue", "steelBlue", "cornFlowerBlue", "deepSkyBlue",
    "dodgerBlue", "lightBlue", "skyBlue", "lightSkyBlue", "periwinkle", "cerulean",
    "midnightBlue", "navy", "darkBlue", "mediumBlue", "blue", "royalBlue", "blueViolet", "indigo",
    "darkSlateBlue", "slateBlue", "mediumSlateBlue", "mediumPurple", "darkMagenta", "darkViolet",
    "darkOrchid", "mediumOrchid", "purple", "mulberry", "berry", "mauve", "eggplant", "thistle",
    "plum", "violet", "magenta", "orchid", "mediumVioletRed", "paleVioletRed", "deepPink",
    "hotPink", "flamingo", "lightPink", "pink", "antiqueWhite", "beige", "bisque",
    "blanchedAlmond", "wheat", "cornSilk", "lemonChiffon", "lightGoldenRodYellow", "lightYellow",
    "saddleBrown", "sienna", "sepia", "chocolate", "peru", "bronze", "sandyBrown", "burlyWood",
    "tan", "rosyBrown", "moccasin", "navajoWhite", "peachPuff", "mistyRose", "lavenderBlush",
    "linen", "oldLace", "papayaWhip", "seaShell", "mintCream", "slateGray", "lightSlateGray",
    "lightSteelBlue", "lavender", "floralWhite", "aliceBlue", "ghostWhite", "honeydew", "ivory",
    "azure", "snow", "black", "obsidianGray", "ash", "slate", "dimGray", "gray", "smoke",
    "darkGray", "stone", "silver", "lightGray", "gainsboro", "whiteSmoke", "white",
    "sysSelectedItemBack", "sysSelectedTextBack", "sysLabel", "sysHeaderBack", "sysText",
    "sysHeaderText", "sysSelectedText", "sysBackAlt1", "sysBackAlt2", "sysTransparentSelection",
    "sysCtrlText", "sysCtrlTextDisabled", "sysCtrlBack", "sysLabelHighlight", "sysCritical",
    "sysConstructive", "sysDestructive", "sysWarning", "sysError", "sysHighlightBackground",
    "transparent",
};
// Holds the table at 184 names, one for each value from 0 to 183, matching the loop bound below.
static_assert(sizeof(kColorNames) / sizeof(kColorNames[0]) == 184);

// Turns a colour into its number for comparison with indices and counts.
unsigned val(td::ColorID c) { return static_cast<unsigned>(c); }

// sysText, value 167, is the default that most misses here return.
constexpr td::ColorID kDefault = td::ColorID::sysText;

TEST(ColorIDTest, EveryNameRoundTripsInAnyCase)
{
    for (unsigned i = 0; i < 184; ++i)
    {
        const auto id = static_cast<td::ColorID>(i);
        const std::string name = kColorNames[i];
        EXPECT_STREQ(td::toString(id), name.c_str()) << i;
        // Default 0 (maroon) would hide a miss for every other value; use one that is no colour.
        const auto none = static_cast<td::ColorID>(250);
        // Each name must parse with -1 (read to the NUL), with its exact length, and in upper
        // case.
        EXPECT_EQ(val(td::toColorID(name.c_str(), -1, none)), i) << name;
        EXPECT_EQ(val(td::toColorID(name.c_str(), static_cast<int>(name.size()), none)), i) << name;
        std::string upper = name;
        for (char& ch : upper)
            ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
        EXPECT_EQ(val(td::toColorID(upper.c_str(), -1, none)), i) << upper;
    }
}

TEST(ColorIDTest, NamedValuesOfTheModelLanguage)
{
    EXPECT_EQ(val(td::ColorID::rust), 1u);
    EXPECT_EQ(val(td::ColorID::darkRed), 2u);
    EXPECT_EQ(val(td::ColorID::sysText), 167u);
    EXPECT_EQ(val(td::ColorID::transparent), 183u);
    // The printed name is "paleGoldenTod" while the enumerator is paleGoldenRod, and only the
    // printed spelling parses.
    EXPECT_STREQ(td::toString(td::ColorID::paleGoldenRod), "paleGoldenTod");
    EXPECT_EQ(td::toColorID("paleGoldenRod", -1, kDefault), kDefault);
}

TEST(ColorIDTest, LookupIgnoresCase)
{
    for (const char* text : {"darkRed", "darkred", "DARKRED", "DaRkReD", "dARKrED"})
        EXPECT_EQ(td::toColorID(text, -1, kDefault), td::ColorID::darkRed) << text;
    EXPECT_EQ(td::toColorID("rust", 4, kDefault), td::ColorID::rust);
}

TEST(ColorIDTest, UnknownOrMissingNamesGiveTheDefault)
{
    const auto none = static_cast<td::ColorID>(250);
    // A prefix ("re"), a longer word ("redd"), the "nAColor" text printed for unnamed values, a
    // name with a space and a hex code all miss.
    for (const char* text : {"", "notAColour", "re", "redd", "nAColor", "dark Red", "#ff0000"})
        EXPECT_EQ(td::toColorID(text, -1, kDefault), kDefault) << '"' << text << '"';
    EXPECT_EQ(td::toColorID(nullptr, 3, kDefault), kDefault);
    // The caller's default comes back even when it is no colour.
    EXPECT_EQ(td::toColorID("xyz", -1, none), none);
    // Keys keep 7 bits of each byte, so "\xF2\xE5\xE4" packs like "red"; a text with a byte
    // outside ASCII is no colour name all the same.
    EXPECT_EQ(td::toColorID("\xF2\xE5\xE4", -1, kDefault), kDefault);
    EXPECT_EQ(td::toColorID("r\xE5" "d", -1, kDefault), kDefault);
    EXPECT_EQ(td::toColorID("\xC3\xA9", -1, kDefault), kDefault);
}

TEST(ColorIDTest, LengthLimitsTheName)
{
    // The lexer passes a token inside a longer line: only length characters belong to it.
    EXPECT_EQ(td::toColorID("red, blue", 3, kDefault), td::ColorID::red);
    EXPECT_EQ(td::toColorID("redblue", 3, kDefault), td::ColorID::red);
    EXPECT_EQ(td::toColorID("darkSlateGray;", 13, kDefault), td::ColorID::darkSlateGray);
    // Counting the ';' makes the name "darkSlateGray;", which is no colour.
    EXPECT_EQ(td::toColorID("darkSlateGray;", 14, kDefault), kDefault);
    // Ten characters give "lightGolde", which is no name.
    EXPECT_EQ(td::toColorID("lightGoldenRodYellow", 10, kDefault), kDefault);
    // A length past the NUL stops at the NUL; zero and negative lengths read up to the NUL.
    EXPECT_EQ(td::toColorID("red", 40, kDefault), td::ColorID::red);
    EXPECT_EQ(td::toColorID("red", 0, kDefault), td::ColorID::red);
}

TEST(ColorIDTest, LongNamesUseTheirSecondKeyWord)
{
    // 19 characters each, differing only in the 12th.
    EXPECT_EQ(val(td::toColorID("sysSelectedItemBack", -1, kDefault)), 163u);
    EXPECT_EQ(val(td::toColorID("sysSelectedTextBack", -1, kDefault)), 164u);
    // Names of exactly 9 and 10 characters: the second word is empty, then holds one letter.
    EXPECT_EQ(td::toColorID("chocolate", -1, kDefault), td::ColorID::chocolate);
    // The X fills the second word, so "chocolateX" no longer matches. "terracott" drops the one
    // letter in the second word of "terracotta".
    EXPECT_EQ(td::toColorID("chocolateX", -1, kDefault), kDefault);
    EXPECT_EQ(td::toColorID("terracotta", -1, kDefault), td::ColorID::terracotta);
    EXPECT_EQ(td::toColorID("terracott", -1, kDefault), kDefault);
    // Only the first 18 characters take part in a key: "sysTransparentSele" names colour 172
    // whatever follows it.
    EXPECT_EQ(val(td::toColorID("sysTransparentSelection", -1, kDefault)), 172u);
    EXPECT_EQ(val(td::toColorID("sysTransparentSeleXYZ", -1, kDefault)), 172u);
    EXPECT_EQ(td::toColorID("sysTransparentSel", -1, kDefault), kDefault);
}

TEST(ColorIDTest, ValuesWithoutANamePrintNAColor)
{
    // Values from 184 upward have no name.
    for (unsigned v : {184u, 200u, 255u})
        EXPECT_STREQ(td::toString(static_cast<td::ColorID>(v)), "nAColor") << v;
}

TEST(ColorIDTest, SystemBackgroundColors)
{
    // All 256 byte values are checked. Only sysSelectedItemBack, sysSelectedTextBack, sysBackAlt1,
    // sysBackAlt2, sysCtrlBack and sysHighlightBackground count as system backgrounds.
    for (unsigned v = 0; v < 256; ++v)
    {
        const bool expected =
            v == 163 || v == 164 || v == 170 || v == 171 || v == 175 || v == 182;
        EXPECT_EQ(td::isSystemBackgroundColor(static_cast<td::ColorID>(v)), expected) << v;
    }
}

TEST(ColorIDTest, DictionaryIsCompleteAndSorted)
{
    const td::ColorNameDictionary& dict = td::s_colorNamesToID;
    EXPECT_EQ(dict.size(), 184u);
    // No spare slots: the capacity equals the 184 entries.
    EXPECT_EQ(dict.capacity(), dict.size());
    bool seen[184] = {};
    // Each value appears once, and each key is strictly greater than the one before it.
    for (const auto* it = dict.begin(); it != dict.end(); ++it)
    {
        ASSERT_LT(val(it->value), 184u);
        EXPECT_FALSE(seen[val(it->value)]);
        seen[val(it->value)] = true;
        if (it != dict.begin())
        {
            EXPECT_TRUE((it - 1)->key < it->key);
        }
    }
    td::ColorID out = kDefault;
    // A default key finds nothing and leaves out untouched.
    EXPECT_FALSE(dict.find(td::ColorNameDictionary::Key(), out));
    EXPECT_EQ(out, kDefault);
}

TEST(KeyStringTest, PacksSevenBitCharactersFromTheTop)
{
    using Key = td::KeyStringBase<td::GUID>;
    unsigned long long word = 123;
    // buildKey overwrites the word: from 123, a null or an empty text gives 0.
    Key::buildKey(nullptr, word, false, -1);
    EXPECT_EQ(word, 0u);
    Key::buildKey("", word, false, -1);
    EXPECT_EQ(word, 0u);

    // The first character fills bits 57 to 63 and each later one the 7 bits below it: 'a' (0x61)
    // << 57, then 'b' << 50.
    Key::buildKey("a", word, false, -1);
    EXPECT_EQ(word, 0x61ull << 57);
    Key::buildKey("ab", word, false, -1);
    EXPECT_EQ(word, (0x61ull << 57) | (0x62ull << 50));
    // The ninth character takes bits 1-7; bit 0 stays clear; a tenth is not packed.
    Key::buildKey("\x7F\x7F\x7F\x7F\x7F\x7F\x7F\x7F\x7F\x7F", word, false, -1);
    EXPECT_EQ(word, 0xFFFFFFFFFFFFFFFEull);
    // The top bit of a byte is dropped.
    Key::buildKey("\xE1", word, false, -1);
    EXPECT_EQ(word, 0x61ull << 57);
    // maxLength stops early; lowering applies only when asked.
    Key::buildKey("ABC", word, false, 2);
    EXPECT_EQ(word, (0x41ull << 57) | (0x42ull << 50));
    Key::buildKey("ABC", word, true, 2);
    EXPECT_EQ(word, (0x61ull << 57) | (0x62ull << 50));

    // A Key puts the first nine characters in word1 and the rest in word2, each packed as buildKey
    // does. A text of exactly nine characters leaves word2 at 0.
    const Key longKey("abcdefghijKLM", -1, false);
    unsigned long long first = 0;
    unsigned long long second = 0;
    Key::buildKey("abcdefghi", first, false, -1);
    Key::buildKey("jKLM", second, false, -1);
    EXPECT_EQ(longKey.word1(), first);
    EXPECT_EQ(longKey.word2(), second);
    EXPECT_EQ(Key("abcdefghi", -1, false).word2(), 0u);
}

TEST(KeyStringTest, OrderIsSignedByFirstThenSecondWord)
{
    using Key = td::KeyStringBase<td::GUID>;
    // Bit 63 set makes a word negative, so it sorts first.
    EXPECT_TRUE(Key(0x8000000000000000ull, 0) < Key(0x7000000000000000ull, 0));
    EXPECT_TRUE(Key(1, 0x8000000000000000ull) < Key(1, 0));
    EXPECT_TRUE(Key(1, 5) < Key(2, 0));
    EXPECT_FALSE(Key(1, 5) < Key(1, 5));
    EXPECT_TRUE(Key(1, 5) == Key(1, 5));
    // Letters (bit 6 set, so the word is negative) sort before digits.
    EXPECT_TRUE(Key("z", -1, false) < Key("1", -1, false));
    // "A" packs to 0x82… and "a" to 0xC2…. Both are negative, and the first is lower as a signed
    // value.
    EXPECT_TRUE(Key("A", -1, false) < Key("a", -1, false));
}

} // namespace
