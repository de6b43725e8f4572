#pragma once
// td::Variant: the tagged value of the system (model header values, application properties).
// Layout (16 bytes): the 8-byte payload (td::VariantBase) at offset 0, the one-byte tag
// (td::_tDataType) at offset 8, three unused bytes, and at offset 12 a u32 attribute id. Only a
// string8 variant owns anything: a share of a td::String block, taken and released by the
// string's sharing rules (a private copy once a block has 15 extra sharers).
//
// The attribute id is a word of the variant's holder, not part of the value: the model loader
// stores the id of a model attribute there, beside the attribute's value. Every constructor
// from a value sets it to 0; copy and move (construction and assignment) carry it along with the
// tag and payload, so a container may copy, grow or shift its elements freely. The text and
// number conversions ignore it.

#include "foundation/VariantBase.h"

#include <utility>

namespace td
{

class Variant : public VariantBase
{
public:
    // An invalid (tag 0) variant: it must be given a value before any visitor is applied.
    Variant()
        : _type(none)
    {
    }

    // Stored as the byte 'Y' or 'N'.
    Variant(bool v)
        : _type(boolean)
    {
        _bool = v ? 'Y' : 'N';
    }
    Variant(unsigned char v)
        : _type(byte)
    {
        _u1 = v;
    }
    Variant(unsigned short v)
        : _type(word)
    {
        _u2 = v;
    }
    Variant(short v)
        : _type(int2)
    {
        _i2 = v;
    }
    Variant(unsigned int v)
        : _type(uint4)
    {
        _u4 = v;
    }
    Variant(int v)
        : _type(int4)
    {
        _i4 = v;
    }
    Variant(long long v)
        : _type(lint8)
    {
        _i8 = v;
    }
    // long and long long are both 64 bits here; both make a lint8 (luint8 for the unsigned).
    Variant(long v)
        : Variant(static_cast<long long>(v))
    {
    }
    Variant(unsigned long long v)
        : _type(luint8)
    {
        _u8 = v;
    }
    Variant(unsigned long v)
        : Variant(static_cast<unsigned long long>(v))
    {
    }
    Variant(float v)
        : _type(real4)
    {
        _r4 = v;
    }
    Variant(double v)
        : _type(real8)
    {
        _r8 = v;
    }
    // Shares the string's block (a private copy when it already has 15 extra sharers).
    Variant(const td::String& s)
        : _type(string8)
    {
        ::new (static_cast<void*>(&_str)) td::String(s);
    }
    // A string8 holding a copy of the text; null or "" gives the empty string. (Without this a
    // text would silently become a boolean through the pointer-to-bool conversion.)
    Variant(const char* text)
        : _type(string8)
    {
        ::new (static_cast<void*>(&_str)) td::String(text);
    }
    Variant(const Date& v)
        : _type(date)
    {
        place(_date, v);
    }
    Variant(const Time& v)
        : _type(time)
    {
        place(_time, v);
    }
    Variant(const DateTime& v)
        : _type(dateTime)
    {
        place(_dateTime, v);
    }
    template <int N>
    Variant(const Decimal<long long, N>& v)
        : _type(static_cast<_tDataType>(decimal0 + N))
    {
        place(decMember<N>(), v);
    }
    template <int N>
    Variant(const Decimal<int, N>& v)
        : _type(static_cast<_tDataType>(smallDecimal0 + N))
    {
        place(sdecMember<N>(), v);
    }
    Variant(const ShortText& v)
        : _type(shortText)
    {
        place(_shortText, v);
    }
    Variant(const Color& v)
        : _type(color)
    {
        place(_color, v);
    }
    Variant(ColorID v)
        : _type(colorID)
    {
        _colorID = v;
    }
    Variant(LinePattern v)
        : _type(linePattern)
    {
        _linePattern = v;
    }
    Variant(DotPattern v)
        : _type(dotPattern)
    {
        _dotPattern = v;
    }
    Variant(Anchor v)
        : _type(anchor)
    {
        _anchor = v;
    }

    Variant(const Variant& other)
        : _type(other._type)
        , _attribID(other._attribID)
    {
        copyFrom(other);
    }
    // The source keeps its tag and attribute id; a string8 source is left with the empty string.
    Variant(Variant&& other) noexcept
        : _type(other._type)
        , _attribID(other._attribID)
    {
        moveFrom(other);
    }
    Variant& operator=(const Variant& other)
    {
        if (this != &other)
        {
            if (_type == string8 && other._type == string8)
            {
                _str = other._str; // the string's own assignment: the same block stays as it is
            }
            else
            {
                destroyPayload();
                _type = other._type;
                copyFrom(other);
            }
            _attribID = other._attribID;
        }
        return *this;
    }
    Variant& operator=(Variant&& other) noexcept
    {
        if (this != &other)
        {
            destroyPayload();
            _type = other._type;
            moveFrom(other);
            _attribID = other._attribID;
        }
        return *this;
    }
    ~Variant() { destroyPayload(); }

    _tDataType getType() const { return _type; }

    // The attribute id this variant carries (0 unless set; see the layout note above).
    std::uint32_t getAttribID() const noexcept { return _attribID; }
    void setAttribID(std::uint32_t id) noexcept { _attribID = id; }

    // Makes this variant a string8 sharing the given string's block; a previous string payload
    // is released first (taking the variant's own string again changes nothing).
    void takeFromString(const td::String& s)
    {
        if (_type == string8)
        {
            _str = s;
        }
        else
        {
            ::new (static_cast<void*>(&_str)) td::String(s);
            _type = string8;
        }
    }

    // Typed reads: the variant must hold that type (a broken invariant otherwise).
    bool boolVal() const
    {
        TQ_ASSERT(getType() == td::boolean);
        return _bool == 'Y';
    }
    std::uint8_t byteVal() const
    {
        TQ_ASSERT(getType() == td::byte);
        return _u1;
    }
    std::uint16_t wordVal() const
    {
        TQ_ASSERT(getType() == td::word);
        return _u2;
    }
    std::uint16_t u2Val() const { return wordVal(); }
    std::int16_t i2Val() const
    {
        TQ_ASSERT(getType() == td::int2);
        return _i2;
    }
    std::uint32_t u4Val() const
    {
        TQ_ASSERT(getType() == td::uint4);
        return _u4;
    }
    std::int32_t i4Val() const
    {
        TQ_ASSERT(getType() == td::int4);
        return _i4;
    }
    long long li8Val() const
    {
        TQ_ASSERT(getType() == td::lint8);
        return _i8;
    }
    unsigned long long lu8Val() const
    {
        TQ_ASSERT(getType() == td::luint8);
        return _u8;
    }
    float r4Val() const
    {
        TQ_ASSERT(getType() == td::real4);
        return _r4;
    }
    double r8Val() const
    {
        TQ_ASSERT(getType() == td::real8);
        return _r8;
    }
    const td::String& strVal() const
    {
        TQ_ASSERT(getType() == td::string8);
        return _str;
    }
    // Gives `out` this variant's string by the string's sharing assignment (nothing happens
    // when `out` already holds the same block). The variant must be a string8.
    void getValue(td::String& out) const
    {
        TQ_ASSERT(getType() == td::string8);
        out = _str;
    }
    Date dateVal() const
    {
        TQ_ASSERT(getType() == td::date);
        return _date;
    }
    Time timeVal() const
    {
        TQ_ASSERT(getType() == td::time);
        return _time;
    }
    DateTime dateTimeVal() const
    {
        TQ_ASSERT(getType() == td::dateTime);
        return _dateTime;
    }
    Decimal<long long, 0> dec0Val() const
    {
        TQ_ASSERT(getType() == td::decimal0);
        return _dec0;
    }
    Decimal<long long, 1> dec1Val() const
    {
        TQ_ASSERT(getType() == td::decimal1);
        return _dec1;
    }
    Decimal<long long, 2> dec2Val() const
    {
        TQ_ASSERT(getType() == td::decimal2);
        return _dec2;
    }
    Decimal<long long, 3> dec3Val() const
    {
        TQ_ASSERT(getType() == td::decimal3);
        return _dec3;
    }
    Decimal<long long, 4> dec4Val() const
    {
        TQ_ASSERT(getType() == td::decimal4);
        return _dec4;
    }
    Decimal<int, 0> sdec0Val() const
    {
        TQ_ASSERT(getType() == td::smallDecimal0);
        return _sdec0;
    }
    Decimal<int, 1> sdec1Val() const
    {
        TQ_ASSERT(getType() == td::smallDecimal1);
        return _sdec1;
    }
    Decimal<int, 2> sdec2Val() const
    {
        TQ_ASSERT(getType() == td::smallDecimal2);
        return _sdec2;
    }
    Decimal<int, 3> sdec3Val() const
    {
        TQ_ASSERT(getType() == td::smallDecimal3);
        return _sdec3;
    }
    Decimal<int, 4> sdec4Val() const
    {
        TQ_ASSERT(getType() == td::smallDecimal4);
        return _sdec4;
    }
    ShortText shortTextVal() const
    {
        TQ_ASSERT(getType() == td::shortText);
        return _shortText;
    }
    Color colorVal() const
    {
        TQ_ASSERT(getType() == td::color);
        return _color;
    }
    ColorID colorIDVal() const
    {
        TQ_ASSERT(getType() == td::colorID);
        return _colorID;
    }
    LinePattern linePatternVal() const
    {
        TQ_ASSERT(getType() == td::linePattern);
        return _linePattern;
    }
    DotPattern dotPatternVal() const
    {
        TQ_ASSERT(getType() == td::dotPattern);
        return _dotPattern;
    }
    Anchor anchorVal() const
    {
        TQ_ASSERT(getType() == td::anchor);
        return _anchor;
    }

private:
    // Adds a value of the same tag into a variant's payload (operator+).
    friend struct PlusEqualVisitor;

    template <class T>
    static void place(T& member, const T& value)
    {
        ::new (static_cast<void*>(&member)) T(value);
    }

    template <int N>
    Decimal<long long, N>& decMember()
    {
        if constexpr (N == 0)
            return _dec0;
        else if constexpr (N == 1)
            return _dec1;
        else if constexpr (N == 2)
            return _dec2;
        else if constexpr (N == 3)
            return _dec3;
        else
            return _dec4;
    }
    template <int N>
    Decimal<int, N>& sdecMember()
    {
        if constexpr (N == 0)
            return _sdec0;
        else if constexpr (N == 1)
            return _sdec1;
        else if constexpr (N == 2)
            return _sdec2;
        else if constexpr (N == 3)
            return _sdec3;
        else
            return _sdec4;
    }

    // The payload must own nothing when these run (constructor, or after destroyPayload).
    void copyFrom(const Variant& other)
    {
        if (other._type == string8)
            ::new (static_cast<void*>(&_str)) td::String(other._str);
        else
            copyPlainPayload(other);
    }
    void moveFrom(Variant& other)
    {
        if (other._type == string8)
        {
            ::new (static_cast<void*>(&_str)) td::String(std::move(other._str));
            other._str = td::String(); // the source's share (if it kept one) is released
        }
        else
            copyPlainPayload(other);
    }
    void destroyPayload()
    {
        if (_type == string8)
            std::destroy_at(&_str);
        _u8 = 0;
    }

    _tDataType _type;
    std::uint32_t _attribID = 0;
};

static_assert(sizeof(Variant) == 16, "8-byte payload, the tag, then the attribute id");

// a + b. Equal tags: a copy of a with b added in its own type (integers wrap around in their
// width, strings concatenate, booleans "or", decimals add their raw values; dates, times,
// colours, enumerations and short texts keep a's value). Different tags: an int4 holding the
// 32-bit sum when both are integral (the integer kinds, decimal0 and smallDecimal0), else a
// real8 holding the sum of both as doubles (a string counts as its leading integer). The sum
// carries a's attribute id. Defined in VariantOperators.cpp.
Variant operator+(const Variant& a, const Variant& b);

} // namespace td
