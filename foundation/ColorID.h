#pragma once
#include "foundation/KeyStringBase.h"

// Named colours of plot and layout attributes. A colour is one byte: 0-183 are the named colours
// below, 184-255 have no name. The system colours (sysSelectedItemBack to sysHighlightBackground)
// name a role; the user interface decides their actual colour.

namespace td
{
enum class ColorID : unsigned char
{
    maroon = 0,
    rust = 1,
    darkRed = 2,
    brown = 3,
    terracotta = 4,
    firebrick = 5,
    crimson = 6,
    red = 7,
    vermilion = 8,
    tomato = 9,
    coral = 10,
    indianRed = 11,
    copper = 12,
    lightCoral = 13,
    darkSalmon = 14,
    salmon = 15,
    lightSalmon = 16,
    orangeRed = 17,
    darkOrange = 18,
    orange = 19,
    tangerine = 20,
    apricot = 21,
    gold = 22,
    darkGoldenRod = 23,
    goldenRod = 24,
    paleGoldenRod = 25,  // printed "paleGoldenTod"
    darkKhaki = 26,
    khaki = 27,
    olive = 28,
    yellow = 29,
    yellowGreen = 30,
    darkOliveGreen = 31,
    oliveDrab = 32,
    lawnGreen = 33,
    chartreuse = 34,
    greenYellow = 35,
    darkGreen = 36,
    green = 37,
    forestGreen = 38,
    lime = 39,
    limeGreen = 40,
    lightGreen = 41,
    paleGreen = 42,
    mint = 43,
    sage = 44,
    moss = 45,
    darkSeaGreen = 46,
    mediumSpringGreen = 47,
    springGreen = 48,
    pine = 49,
    seaGreen = 50,
    mediumAquaMarine = 51,
    mediumSeaGreen = 52,
    lightSeaGreen = 53,
    darkSlateGray = 54,
    teal = 55,
    darkCyan = 56,
    cyan = 57,
    aqua = 58,
    lightCyan = 59,
    darkTurquoise = 60,
    turquoise = 61,
    mediumTurquoise = 62,
    paleTurquoise = 63,
    aquaMarine = 64,
    powderBlue = 65,
    cadetBlue = 66,
    steelBlue = 67,
    cornFlowerBlue = 68,
    deepSkyBlue = 69,
    dodgerBlue = 70,
    lightBlue = 71,
    skyBlue = 72,
    lightSkyBlue = 73,
    periwinkle = 74,
    cerulean = 75,
    midnightBlue = 76,
    navy = 77,
    darkBlue = 78,
    mediumBlue = 79,
    blue = 80,
    royalBlue = 81,
    blueViolet = 82,
    indigo = 83,
    darkSlateBlue = 84,
    slateBlue = 85,
    mediumSlateBlue = 86,
    mediumPurple = 87,
    darkMagenta = 88,
    darkViolet = 89,
    darkOrchid = 90,
    mediumOrchid = 91,
    purple = 92,
    mulberry = 93,
    berry = 94,
    mauve = 95,
    eggplant = 96,
    thistle = 97,
    plum = 98,
    violet = 99,
    magenta = 100,
    orchid = 101,
    mediumVioletRed = 102,
    paleVioletRed = 103,
    deepPink = 104,
    hotPink = 105,
    flamingo = 106,
    lightPink = 107,
    pink = 108,
    antiqueWhite = 109,
    beige = 110,
    bisque = 111,
    blanchedAlmond = 112,
    wheat = 113,
    cornSilk = 114,
    lemonChiffon = 115,
    lightGoldenRodYellow = 116,
    lightYellow = 117,
    saddleBrown = 118,
    sienna = 119,
    sepia = 120,
    chocolate = 121,
    peru = 122,
    bronze = 123,
    sandyBrown = 124,
    burlyWood = 125,
    tan = 126,
    rosyBrown = 127,
    moccasin = 128,
    navajoWhite = 129,
    peachPuff = 130,
    mistyRose = 131,
    lavenderBlush = 132,
    linen = 133,
    oldLace = 134,
    papayaWhip = 135,
    seaShell = 136,
    mintCream = 137,
    slateGray = 138,
    lightSlateGray = 139,
    lightSteelBlue = 140,
    lavender = 141,
    floralWhite = 142,
    aliceBlue = 143,
    ghostWhite = 144,
    honeydew = 145,
    ivory = 146,
    azure = 147,
    snow = 148,
    black = 149,
    obsidianGray = 150,
    ash = 151,
    slate = 152,
    dimGray = 153,
    gray = 154,
    smoke = 155,
    darkGray = 156,
    stone = 157,
    silver = 158,
    lightGray = 159,
    gainsboro = 160,
    whiteSmoke = 161,
    white = 162,
    sysSelectedItemBack = 163,
    sysSelectedTextBack = 164,
    sysLabel = 165,
    sysHeaderBack = 166,
    sysText = 167,
    sysHeaderText = 168,
    sysSelectedText = 169,
    sysBackAlt1 = 170,
    sysBackAlt2 = 171,
    sysTransparentSelection = 172,
    sysCtrlText = 173,
    sysCtrlTextDisabled = 174,
    sysCtrlBack = 175,
    sysLabelHighlight = 176,
    sysCritical = 177,
    sysConstructive = 178,
    sysDestructive = 179,
    sysWarning = 180,
    sysError = 181,
    sysHighlightBackground = 182,
    transparent = 183,
};

// Number of named colours; the values from here on have no name and print as "nAColor".
inline constexpr unsigned colorIDCount = 184;

// The colour dictionary: the key of every colour name (built in lower case) with its colour,
// sorted by key and searched by binary search. It is complete when the library is loaded, so
// lookups need no first-use fill and are safe from any thread.
class ColorNameDictionary
{
public:
    using Key = KeyStringBase<GUID>;

    struct Entry
    {
        Key key;
        ColorID value;
    };

    constexpr ColorNameDictionary(const Entry (&entries)[colorIDCount]) noexcept
    {
        for (unsigned i = 0; i < colorIDCount; ++i)
            _entries[i] = entries[i];
    }

    constexpr unsigned size() const noexcept { return colorIDCount; }
    constexpr unsigned capacity() const noexcept { return colorIDCount; }
    constexpr const Entry* begin() const noexcept { return _entries; }
    constexpr const Entry* end() const noexcept { return _entries + colorIDCount; }

    // True with the colour in out when the key is present; out is left alone otherwise.
    constexpr bool find(const Key& key, ColorID& out) const noexcept
    {
        unsigned lo = 0;
        unsigned hi = colorIDCount; // search [lo, hi)
        while (lo < hi)
        {
            const unsigned mid = lo + (hi - lo) / 2;
            if (_entries[mid].key < key)
                lo = mid + 1;
            else if (key < _entries[mid].key)
                hi = mid;
            else
            {
                out = _entries[mid].value;
                return true;
            }
        }
        return false;
    }

private:
    Entry _entries[colorIDCount] = {};
};

extern const ColorNameDictionary s_colorNamesToID;

// The colour's name as written in model texts; "nAColor" for 184 and above.
const char* toString(ColorID color) noexcept;

// Case-insensitive lookup of a colour name. At most length characters are read when length is
// positive, else the text up to its NUL. Names are told apart by their first 18 characters, so a
// text that continues a long name past that still finds it. A null text or an unknown name gives
// defaultColor.
ColorID toColorID(const char* name, int length, ColorID defaultColor) noexcept;

// True for the system colours used as backgrounds: sysSelectedItemBack, sysSelectedTextBack,
// sysBackAlt1, sysBackAlt2, sysCtrlBack and sysHighlightBackground.
bool isSystemBackgroundColor(ColorID color) noexcept;

} // namespace td
