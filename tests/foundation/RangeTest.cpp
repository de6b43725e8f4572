#include "foundation/Range.h"

#include <gtest/gtest.h>

namespace
{
using R = td::Range<unsigned>;

TEST(RangeTest, StartsUnsetAndOpen)
{
    const R r;
    EXPECT_FALSE(r.isSet());
    EXPECT_EQ(r.location, 0xFFFFFFFFu);
    EXPECT_EQ(r.length, 0xFFFFFFFFu);
    EXPECT_FALSE(r.contains(5));
}

TEST(RangeTest, ContainsTheLinesAfterItsOpeningLine)
{
    struct Case
    {
        R range;
        unsigned line;
        bool inside;
    };
    const Case cases[] = {
        {{3, 4}, 3, false}, // the opening line itself is not inside
        {{3, 4}, 4, true},
        {{3, 4}, 6, true},
        {{3, 4}, 7, false},
        {{3, R::notSet}, 4, true},          // still open: every later line
        {{3, R::notSet}, 0xFFFFFFFEu, true},
        {{0xFFFFFFF0u, 0x20u}, 0xFFFFFFFEu, true}, // the end lies beyond 32 bits: no wrap-around
        {{0xFFFFFFF0u, 0x20u}, 5, false},
        {{3, 0}, 4, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.range.contains(c.line), c.inside) << c.range.location << "+" << c.range.length << " " << c.line;
}
} // namespace
