/*
 * Maps colour values to their model-language names and back. toString indexes the name table
 * directly, while toColorID packs a text into a key and binary-searches a dictionary that is built
 * at compile time from the same table. makeColorDictionary keys every name and sorts by key, and
 * two static_asserts check that the enum ends where the table does and that no two names share a
 * key, so each lookup has one answer. A text with a non-ASCII byte among its key characters is
 * refused before any key is built.
 */
#include "foundation/ColorID.h"

#include <algorithm>

namespace td
{
namespace
{
// Indexed by colour value. The spellings are part of the model language, paleGoldenTod included.
constexpr const char* s_colorNames[colorIDCount] = {
    "maroon",
    "rust",
    "darkRed",
    "brown",
    "terracotta",
    "firebrick",
    "crimson",
    "red",
    "vermilion",
    "tomato",
    "coral",
    "indianRed",
    "copper",
    "lightCoral",
    "darkSalmon",
    "salmon",
    "lightSalmon",
    "orangeRed",
    "darkOrange",
    "orange",
    "tangerine",
    "apricot",
    "gold",
    "darkGoldenRod",
    "goldenRod",
    "paleGoldenTod",
    "darkKhaki",
    "khaki",
    "olive",
    "yellow",
    "yellowGreen",
    "darkOliveGreen",
    "oliveDrab",
    "lawnGreen",
    "chartreuse",
    "greenYellow",
    "darkGreen",
    "green",
    "forestGreen",
    "lime",
    "limeGreen",
    "lightGreen",
    "paleGreen",
    "mint",
    "sage",
    "moss",
    "darkSeaGreen",
    "mediumSpringGreen",
    "springGreen",
    "pine",
    "seaGreen",
    "mediumAquaMarine",
    "mediumSeaGreen",
    "lightSeaGreen",
    "darkSlateGray",
    "teal",
    "darkCyan",
    "cyan",
    "aqua",
    "lightCyan",
    "darkTurquoise",
    "turquoise",
    "mediumTurquoise",
    "paleTurquoise",
    "aquaMarine",
    "powderBlue",
    "cadetBlue",
    "steelBlue",
    "cornFlowerBlue",
    "deepSkyBlue",
    "dodgerBlue",
    "lightBlue",
    "skyBlue",
    "lightSkyBlue",
    "periwinkle",
    "cerulean",
    "midnightBlue",
    "navy",
    "darkBlue",
    "mediumBlue",
    "blue",
    "royalBlue",
    "blueViolet",
    "indigo",
    "darkSlateBlue",
    "slateBlue",
    "mediumSlateBlue",
    "mediumPurple",
    "darkMagenta",
    "darkViolet",
    "darkOrchid",
    "mediumOrchid",
    "purple",
    "mulberry",
    "berry",
    "mauve",
    "eggplant",
    "thistle",
    "plum",
    "violet",
    "magenta",
    "orchid",
    "mediumVioletRed",
    "paleVioletRed",
    "deepPink",
    "hotPink",
    "flamingo",
    "lightPink",
    "pink",
    "antiqueWhite",
    "beige",
    "bisque",
    "blanchedAlmond",
    "wheat",
    "cornSilk",
    "lemonChiffon",
    "lightGoldenRodYellow",
    "lightYellow",
    "saddleBrown",
    "sienna",
    "sepia",
    "chocolate",
    "peru",
    "bronze",
    "sandyBrown",
    "burlyWood",
    "tan",
    "rosyBrown",
    "moccasin",
    "navajoWhite",
    "peachPuff",
    "mistyRose",
    "lavenderBlush",
    "linen",
    "oldLace",
    "papayaWhip",
    "seaShell",
    "mintCream",
    "slateGray",
    "lightSlateGray",
    "lightSteelBlue",
    "lavender",
    "floralWhite",
    "aliceBlue",
    "ghostWhite",
    "honeydew",
    "ivory",
    "azure",
    "snow",
    "black",
    "obsidianGray",
    "ash",
    "slate",
    "dimGray",
    "gray",
    "smoke",
    "darkGray",
    "stone",
    "silver",
    "lightGray",
    "gainsboro",
    "whiteSmoke",
    "white",
    "sysSelectedItemBack",
    "sysSelectedTextBack",
    "sysLabel",
    "sysHeaderBack",
    "sysText",
    "sysHeaderText",
    "sysSelectedText",
    "sysBackAlt1",
    "sysBackAlt2",
    "sysTransparentSelection",
    "sysCtrlText",
    "sysCtrlTextDisabled",
    "sysCtrlBack",
    "sysLabelHighlight",
    "sysCritical",
    "sysConstructive",
    "sysDestructive",
    "sysWarning",
    "sysError",
    "sysHighlightBackground",
    "transparent",
};

constexpr const char* s_noColorName = "nAColor";

// Keys keep only 7 bits of a byte, so a byte outside ASCII would pack like some ASCII letter
// ("\xF2\xE5\xE4" like "red"). No colour name has such a byte, so a text that has one among the
// characters forming its key is refused before the lookup.
bool hasNonAsciiKeyChar(const char* name, int length) noexcept
{
    // Only the characters that go into a key need checking: two key words' worth, or fewer when a
    // shorter positive length is given. A length of 0 or less keeps the full limit, and the loop
    // then stops at the NUL.
    int limit = 2 * ColorNameDictionary::Key::charsPerWord;
    if (length > 0 && length < limit)
        limit = length;
    for (int i = 0; i < limit && name[i] != '\0'; ++i)
    {
        if (static_cast<unsigned char>(name[i]) >= 0x80)
            return true;
    }
    return false;
}

constexpr ColorNameDictionary makeColorDictionary()
{
    ColorNameDictionary::Entry entries[colorIDCount] = {};
    for (unsigned i = 0; i < colorIDCount; ++i)
    {
        // Each key is built with the same flag that toColorID passes, reading each name up to its
        // NUL, so a text spelling a name yields an equal key.
        entries[i].key = ColorNameDictionary::Key(s_colorNames[i], -1, true);
        entries[i].value = static_cast<ColorID>(i);
    }
    // find's binary search needs the entries in ascending key order; the sort runs at compile time
    // because the dictionary is constexpr.
    std::sort(entries, entries + colorIDCount,
              [](const auto& a, const auto& b) { return a.key < b.key; });
    return ColorNameDictionary(entries);
}

// Two names sharing a key would make one of them unreachable.
constexpr bool keysAreUnique(const ColorNameDictionary& dict)
{
    // Each neighbouring pair must be strictly ascending. An equal pair fails, as would an unsorted
    // one, and the static_assert then stops the build.
    for (const auto* it = dict.begin() + 1; it != dict.end(); ++it)
    {
        if (!((it - 1)->key < it->key))
            return false;
    }
    return true;
}

} // namespace

constexpr ColorNameDictionary s_colorNamesToID = makeColorDictionary();

// Keeps the enum's last value and the name table the same length, so every named value has a table
// slot.
static_assert(static_cast<unsigned>(ColorID::transparent) + 1 == colorIDCount);
static_assert(keysAreUnique(s_colorNamesToID), "two colour names share a key");

const char* toString(ColorID color) noexcept
{
    const unsigned value = static_cast<unsigned>(color);
    // Values 184 to 255 fall outside the table and all print as the same placeholder name.
    return value < colorIDCount ? s_colorNames[value] : s_noColorName;
}

ColorID toColorID(const char* name, int length, ColorID defaultColor) noexcept
{
    if (name == nullptr || hasNonAsciiKeyChar(name, length))
        return defaultColor;
    // find leaves its output untouched on a miss, so presetting the default makes its boolean
    // result unnecessary. For example, "red" yields ColorID::red (7), and an unknown name yields
    // defaultColor.
    ColorID found = defaultColor;
    s_colorNamesToID.find(ColorNameDictionary::Key(name, length, true), found);
    return found;
}

bool isSystemBackgroundColor(ColorID color) noexcept
{
    // Only these six roles count as backgrounds. Every other value gives false, including the text
    // roles and the unnamed values 184 to 255.
    switch (color)
    {
    case ColorID::sysSelectedItemBack:
    case ColorID::sysSelectedTextBack:
    case ColorID::sysBackAlt1:
    case ColorID::sysBackAlt2:
    case ColorID::sysCtrlBack:
    case ColorID::sysHighlightBackground:
        return true;
    default:
        return false;
    }
}

} // namespace td
