#pragma once
// The 8-byte payload of a variant and its type tags. The tag is kept outside the payload (by
// td::Variant, right after it), so every operation on the payload is told the tag.
//
// Binary contract: the payload is 8 bytes, 8-byte aligned; the tag follows as one byte. A
// string8 payload is exactly a td::String object (one pointer to a shared block), so a string
// moves between a variant and a td::String by the block sharing rules of the string.

#include "foundation/Anchor.h"
#include "foundation/Assert.h"
#include "foundation/ColorID.h"
#include "foundation/Decimal.h"
#include "foundation/DotPattern.h"
#include "foundation/LinePattern.h"
#include "foundation/String.h"
#include "foundation/Time.h"

#include <cstdint>
#include <cstring>
#include <memory>
#include <new>

namespace td
{

// Type tags. The numbers are stored in files and passed between libraries; the gaps are tags
// that this system does not use (all of them invalid).
enum _tDataType : unsigned char
{
    none = 0, // invalid
    boolean = 1,
    byte = 2,
    word = 3,
    int2 = 4,
    uint4 = 5,
    int4 = 6,
    lint8 = 7,
    luint8 = 8,
    real4 = 9,
    real8 = 10,
    string8 = 11,
    date = 15,
    time = 16,
    dateTime = 17,
    decimal0 = 18,
    decimal1 = 19,
    decimal2 = 20,
    decimal3 = 21,
    decimal4 = 22,
    shortText = 27,
    color = 34,
    colorID = 35,
    linePattern = 39,
    dotPattern = 40,
    anchor = 41,
    smallDecimal0 = 42,
    smallDecimal1 = 43,
    smallDecimal2 = 44,
    smallDecimal3 = 45,
    smallDecimal4 = 46
};

// A text of at most 7 bytes kept inside the payload, NUL-terminated (tag 27).
struct ShortText
{
    char text[8] = {};

    constexpr ShortText() = default;
    // Copies at most the first 7 bytes of the text; a null text gives "".
    explicit ShortText(const char* src)
    {
        if (src != nullptr)
        {
            for (int i = 0; i < 7 && src[i] != '\0'; ++i)
                text[i] = src[i];
        }
    }
    // The text's length: at most 7 (the payload always ends with a NUL when built here; a
    // payload without one reads as its 8 bytes).
    unsigned length() const
    {
        unsigned n = 0;
        while (n < sizeof(text) && text[n] != '\0')
            ++n;
        return n;
    }
};

// A colour as four bytes (tag 34), printed "#" and the bytes 0..3 in upper-case hex.
struct Color
{
    std::uint8_t r = 0;
    std::uint8_t g = 0;
    std::uint8_t b = 0;
    std::uint8_t a = 0;

    constexpr bool operator==(const Color&) const = default;
    // The four bytes read as one native 32-bit word.
    std::uint32_t getValue() const
    {
        std::uint32_t v;
        std::memcpy(&v, this, sizeof(v));
        return v;
    }
};

static_assert(sizeof(ShortText) == 8 && sizeof(Color) == 4);

// The tag of a C++ value type: each tag has exactly one type, which is also the type its
// payload is handed to a visitor with.
constexpr _tDataType getType(bool) { return boolean; }
constexpr _tDataType getType(unsigned char) { return byte; }
constexpr _tDataType getType(unsigned short) { return word; }
constexpr _tDataType getType(short) { return int2; }
constexpr _tDataType getType(unsigned int) { return uint4; }
constexpr _tDataType getType(int) { return int4; }
constexpr _tDataType getType(long long) { return lint8; }
constexpr _tDataType getType(long) { return lint8; }
constexpr _tDataType getType(unsigned long long) { return luint8; }
constexpr _tDataType getType(unsigned long) { return luint8; }
constexpr _tDataType getType(float) { return real4; }
constexpr _tDataType getType(double) { return real8; }
inline _tDataType getType(const td::String&) { return string8; }
constexpr _tDataType getType(const char*) { return string8; }
constexpr _tDataType getType(const Date&) { return date; }
constexpr _tDataType getType(const Time&) { return time; }
constexpr _tDataType getType(const DateTime&) { return dateTime; }
template <int N>
constexpr _tDataType getType(const Decimal<long long, N>&)
{
    return static_cast<_tDataType>(decimal0 + N);
}
template <int N>
constexpr _tDataType getType(const Decimal<int, N>&)
{
    return static_cast<_tDataType>(smallDecimal0 + N);
}
constexpr _tDataType getType(const ShortText&) { return shortText; }
constexpr _tDataType getType(const Color&) { return color; }
constexpr _tDataType getType(ColorID) { return colorID; }
constexpr _tDataType getType(LinePattern) { return linePattern; }
constexpr _tDataType getType(DotPattern) { return dotPattern; }
constexpr _tDataType getType(Anchor) { return anchor; }

// True for the tags this system knows (every other tag is invalid).
constexpr bool isValidType(unsigned tag)
{
    return (tag >= boolean && tag <= string8) || (tag >= date && tag <= decimal4) || tag == shortText ||
           tag == color || tag == colorID || (tag >= linePattern && tag <= smallDecimal4);
}

class VariantBase
{
public:
    // Calls visitor(value) with the payload read as the type of the given tag (see getType) and
    // returns its result. A boolean is handed over as bool (true only for the byte 'Y'), a
    // string8 as const td::String&. Tag 0 and the unused tags are broken invariants.
    template <class Visitor>
    auto applyConstVisitor(Visitor&& visitor, _tDataType tag) const -> decltype(visitor(false))
    {
        switch (tag)
        {
        case boolean:
            return visitor(_bool == 'Y');
        case byte:
            return visitor(_u1);
        case word:
            return visitor(_u2);
        case int2:
            return visitor(_i2);
        case uint4:
            return visitor(_u4);
        case int4:
            return visitor(_i4);
        case lint8:
            return visitor(_i8);
        case luint8:
            return visitor(_u8);
        case real4:
            return visitor(_r4);
        case real8:
            return visitor(_r8);
        case string8:
            return visitor(static_cast<const td::String&>(_str));
        case date:
            return visitor(static_cast<const Date&>(_date));
        case time:
            return visitor(static_cast<const Time&>(_time));
        case dateTime:
            return visitor(static_cast<const DateTime&>(_dateTime));
        case decimal0:
            return visitor(static_cast<const Decimal<long long, 0>&>(_dec0));
        case decimal1:
            return visitor(static_cast<const Decimal<long long, 1>&>(_dec1));
        case decimal2:
            return visitor(static_cast<const Decimal<long long, 2>&>(_dec2));
        case decimal3:
            return visitor(static_cast<const Decimal<long long, 3>&>(_dec3));
        case decimal4:
            return visitor(static_cast<const Decimal<long long, 4>&>(_dec4));
        case shortText:
            return visitor(static_cast<const ShortText&>(_shortText));
        case color:
            return visitor(static_cast<const Color&>(_color));
        case colorID:
            return visitor(_colorID);
        case linePattern:
            return visitor(_linePattern);
        case dotPattern:
            return visitor(_dotPattern);
        case anchor:
            return visitor(_anchor);
        case smallDecimal0:
            return visitor(static_cast<const Decimal<int, 0>&>(_sdec0));
        case smallDecimal1:
            return visitor(static_cast<const Decimal<int, 1>&>(_sdec1));
        case smallDecimal2:
            return visitor(static_cast<const Decimal<int, 2>&>(_sdec2));
        case smallDecimal3:
            return visitor(static_cast<const Decimal<int, 3>&>(_sdec3));
        case smallDecimal4:
            return visitor(static_cast<const Decimal<int, 4>&>(_sdec4));
        default:
            break;
        }
        tq::assertionFailed(__FILE__, __LINE__, "false");
    }

protected:
    VariantBase()
        : _u8(0)
    {
    }
    // The payload does not know its tag; the owner destroys a string8 payload.
    ~VariantBase() {}

    VariantBase(const VariantBase&) = delete;
    VariantBase& operator=(const VariantBase&) = delete;

    // Copies the 8 payload bytes of a payload that owns nothing.
    void copyPlainPayload(const VariantBase& other)
    {
        std::memcpy(static_cast<void*>(this), static_cast<const void*>(&other), sizeof(VariantBase));
    }

    union
    {
        char _bool; // 'Y' true, anything else false
        std::uint8_t _u1;
        std::uint16_t _u2;
        std::int16_t _i2;
        std::uint32_t _u4;
        std::int32_t _i4;
        long long _i8;
        unsigned long long _u8; // also the raw 8 bytes of every payload that owns nothing
        float _r4;
        double _r8;
        td::String _str;
        Date _date;
        Time _time;
        DateTime _dateTime;
        Decimal<long long, 0> _dec0;
        Decimal<long long, 1> _dec1;
        Decimal<long long, 2> _dec2;
        Decimal<long long, 3> _dec3;
        Decimal<long long, 4> _dec4;
        ShortText _shortText;
        Color _color;
        ColorID _colorID;
        LinePattern _linePattern;
        DotPattern _dotPattern;
        Anchor _anchor;
        Decimal<int, 0> _sdec0;
        Decimal<int, 1> _sdec1;
        Decimal<int, 2> _sdec2;
        Decimal<int, 3> _sdec3;
        Decimal<int, 4> _sdec4;
    };
};

static_assert(sizeof(VariantBase) == 8 && alignof(VariantBase) == 8);

} // namespace td
