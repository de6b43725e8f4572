/*
 * Implements variant addition. When both tags match, operator+ copies the left operand and lets
 * PlusEqualVisitor add the right operand's payload into that copy. When the tags differ, both
 * operands are converted to int or double through ToNumberVisitor. Integer sums go through
 * wrappingSum, which adds in the unsigned type of the same width, so an overflow wraps around
 * instead of being undefined.
 */
#include "foundation/VariantOperators.h"

#include "foundation/VariantVisitors.h"

namespace td
{
namespace
{
// The integer kinds and the decimals without fraction digits: their sum of different tags is
// an int4.
bool isIntegral(_tDataType t) noexcept
{
    // The range byte..luint8 covers tags 2 through 8, every integer kind; real4 and real8 (9 and
    // 10) fall outside it and take the double path.
    return (t >= byte && t <= luint8) || t == decimal0 || t == smallDecimal0;
}

// Addition with wrap-around in the width of T.
template <typename T>
T wrappingSum(T a, T b) noexcept
{
    using U = std::make_unsigned_t<T>;
    // Unsigned arithmetic wraps modulo the width, and the cast back gives the two's-complement
    // value: for short, 32767 + 1 gives -32768.
    return static_cast<T>(static_cast<U>(a) + static_cast<U>(b));
}
}

void PlusEqualVisitor::operator()(bool val) const
{
    TQ_ASSERT(var.getType() == td::getType(val));
    // A false value leaves var's byte untouched, so the result is true exactly when either side is
    // true.
    if (val)
        var._bool = 'Y';
}
void PlusEqualVisitor::operator()(unsigned char val) const
{
    TQ_ASSERT(var.getType() == td::getType(val));
    var._u1 = wrappingSum(var._u1, val);
}
void PlusEqualVisitor::operator()(unsigned short val) const
{
    TQ_ASSERT(var.getType() == td::getType(val));
    var._u2 = wrappingSum(var._u2, val);
}
void PlusEqualVisitor::operator()(short val) const
{
    TQ_ASSERT(var.getType() == td::getType(val));
    var._i2 = wrappingSum(var._i2, val);
}
void PlusEqualVisitor::operator()(unsigned int val) const
{
    TQ_ASSERT(var.getType() == td::getType(val));
    var._u4 = wrappingSum(var._u4, val);
}
void PlusEqualVisitor::operator()(int val) const
{
    TQ_ASSERT(var.getType() == td::getType(val));
    var._i4 = wrappingSum(var._i4, val);
}
void PlusEqualVisitor::operator()(long long val) const
{
    TQ_ASSERT(var.getType() == td::getType(val));
    var._i8 = wrappingSum(var._i8, val);
}
void PlusEqualVisitor::operator()(unsigned long long val) const
{
    TQ_ASSERT(var.getType() == td::getType(val));
    var._u8 = wrappingSum(var._u8, val);
}
void PlusEqualVisitor::operator()(float val) const
{
    TQ_ASSERT(var.getType() == td::getType(val));
    var._r4 += val;
}
void PlusEqualVisitor::operator()(double val) const
{
    TQ_ASSERT(var.getType() == td::getType(val));
    var._r8 += val;
}
void PlusEqualVisitor::operator()(const td::String& val) const
{
    TQ_ASSERT(var.getType() == td::getType(val));
    // appendString leaves a shared block to its other holders and continues with a private
    // block; val may be that very block (a + a), which stays alive while it is copied.
    var._str.appendString(val.c_str(), static_cast<int>(val.length()));
}
// These types have no sum: the tag check is the whole body, so var keeps a's value.
void PlusEqualVisitor::operator()(const Date& val) const { TQ_ASSERT(var.getType() == td::getType(val)); }
void PlusEqualVisitor::operator()(const Time& val) const { TQ_ASSERT(var.getType() == td::getType(val)); }
void PlusEqualVisitor::operator()(const DateTime& val) const { TQ_ASSERT(var.getType() == td::getType(val)); }
void PlusEqualVisitor::operator()(const ShortText& val) const { TQ_ASSERT(var.getType() == td::getType(val)); }
void PlusEqualVisitor::operator()(const Color& val) const { TQ_ASSERT(var.getType() == td::getType(val)); }
void PlusEqualVisitor::operator()(ColorID val) const { TQ_ASSERT(var.getType() == td::getType(val)); }
void PlusEqualVisitor::operator()(LinePattern val) const { TQ_ASSERT(var.getType() == td::getType(val)); }
void PlusEqualVisitor::operator()(DotPattern val) const { TQ_ASSERT(var.getType() == td::getType(val)); }
void PlusEqualVisitor::operator()(Anchor val) const { TQ_ASSERT(var.getType() == td::getType(val)); }

Variant operator+(const Variant& a, const Variant& b)
{
    const _tDataType ta = a.getType();
    const _tDataType tb = b.getType();
    if (ta == tb)
    {
        // The copy carries a's attribute id and, for a string8, shares a's block; the string
        // overload replaces that block with a private one before appending.
        Variant sum(a);
        // b's payload is handed over as the C++ type of its tag, which picks the PlusEqualVisitor
        // overload; tb equals sum's tag, as each overload asserts.
        b.applyConstVisitor(PlusEqualVisitor{sum}, tb);
        return sum;
    }
    if (isIntegral(ta) && isIntegral(tb))
    {
        // Both operands are read as int through ToNumberVisitor<int>, so the sum is 32 bits wide:
        // byte 200 plus int2 -5 gives int4 195.
        const int x = a.applyConstVisitor(ToNumberVisitor<int>(), ta);
        const int y = b.applyConstVisitor(ToNumberVisitor<int>(), tb);
        Variant sum(wrappingSum(x, y));
        // A variant built from a value has attribute id 0, so a's id is copied in here, as the
        // equal-tag path does through the copy.
        sum.setAttribID(a.getAttribID());
        return sum;
    }
    // Any other mix, such as int4 with real8 or a string with a number, is summed as doubles: int4
    // 2 plus real8 0.5 gives real8 2.5.
    const double x = a.applyConstVisitor(ToNumberVisitor<double>(), ta);
    const double y = b.applyConstVisitor(ToNumberVisitor<double>(), tb);
    Variant sum(x + y);
    sum.setAttribID(a.getAttribID());
    return sum;
}
}
