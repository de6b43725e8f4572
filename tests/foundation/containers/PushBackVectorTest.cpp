/*
 * Tests cnt::PushBackVector mostly with testsupport::Tracked elements, whose static copy, move and
 * free counters show how elements cross from one array to the next. The tests cover the empty
 * layout, capacity doubling, pushing an element of the vector itself, slot-returning push_back
 * together with reserve, deep copy and move, and how shares of td::String texts behave.
 */
#include "foundation/containers/PushBackVector.h"
#include "foundation/String.h"
#include "support/Tracked.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{

using testsupport::Tracked;

using Vec = cnt::PushBackVector<Tracked>;

// Flattens the elements to plain ints so a whole vector's contents can be compared in one
// EXPECT_EQ.
std::vector<int> values(const Vec& v)
{
    std::vector<int> out;
    for (const Tracked& t : v)
        out.push_back(t.value());
    return out;
}

TEST(PushBackVector, LayoutIsBeginEndCapacity)
{
    static_assert(sizeof(cnt::PushBackVector<int>) == 24);
    cnt::PushBackVector<int> v;
    EXPECT_EQ(v.capacity(), 0u);
    EXPECT_EQ(v.begin(), nullptr);
}

TEST(PushBackVector, GrowsByDoublingAndMovesElements)
{
    Tracked::reset();
    Vec v;
    std::vector<size_t> capacities;
    for (int i = 0; i < 9; ++i)
    {
        v.push_back(Tracked(i));
        capacities.push_back(v.capacity());
    }
    // Capacity goes 0 to 1 on the first push, then doubles on the 2nd, 3rd, 5th and 9th pushes,
    // when size equals capacity.
    EXPECT_EQ(capacities, (std::vector<size_t> {1, 2, 4, 4, 8, 8, 8, 8, 16}));
    EXPECT_EQ(values(v), (std::vector<int> {0, 1, 2, 3, 4, 5, 6, 7, 8}));
    // Growth moved 1 + 2 + 4 + 8 elements; only the pushed temporaries were handed over besides.
    EXPECT_EQ(Tracked::copies, 0);
    // The growths at pushes 2, 3, 5 and 9 move 1, 2, 4 and 8 elements, 15 in all, and each of the
    // 9 temporaries is moved in once.
    EXPECT_EQ(Tracked::moves, 15 + 9);
    EXPECT_EQ(Tracked::frees, 0);
}

TEST(PushBackVector, PushBackOfOwnElementSurvivesGrowth)
{
    Vec v;
    v.push_back(Tracked(1));
    v.push_back(Tracked(2));
    ASSERT_EQ(v.size(), v.capacity());
    // Size equals capacity here, so this push grows the array; the expected {1, 2, 1, 1} shows the
    // value was read before the old array went.
    v.push_back(v[0]); // the argument lives in the array that growth replaces
    v.push_back(v.back());
    EXPECT_EQ(values(v), (std::vector<int> {1, 2, 1, 1}));
}

TEST(PushBackVector, SlotPushAndReserve)
{
    Vec v;
    v.push_back() = Tracked(5);
    v.push_back() = Tracked(6);
    Tracked* first = &v[0];

    // Same capacity: emptied, and the slots hand back what they held.
    v.reserve(v.capacity());
    EXPECT_EQ(v.size(), 0u);
    // Without an argument push_back hands out the next slot as it stands, so after a same-capacity
    // reserve it still holds 5.
    EXPECT_EQ(v.push_back().value(), 5);
    EXPECT_EQ(&v[0], first);

    // Another capacity: everything destroyed, n default elements.
    Tracked::reset();
    v.reserve(3);
    EXPECT_EQ(Tracked::frees, 2);
    EXPECT_EQ(v.size(), 0u);
    EXPECT_EQ(v.capacity(), 3u);
    // After a reserve to another capacity the slots are default Tracked objects, which read back
    // as -1.
    EXPECT_EQ(v.push_back().value(), -1);

    v.reserve(0);
    EXPECT_EQ(v.begin(), nullptr);
    EXPECT_EQ(v.capacity(), 0u);
}

TEST(PushBackVector, CopyIsDeep)
{
    Vec a;
    a.push_back(Tracked(1));
    a.push_back(Tracked(2));
    Vec b(a);
    EXPECT_EQ(values(b), (std::vector<int> {1, 2}));
    // Different held pointers show that b owns copies of its own rather than a's.
    EXPECT_NE(b[0].p, a[0].p);
    Vec c;
    c.push_back(Tracked(9));
    c = b;
    EXPECT_EQ(values(c), (std::vector<int> {1, 2}));
    Vec d(std::move(c));
    EXPECT_TRUE(c.isEmpty());
    EXPECT_EQ(values(d), (std::vector<int> {1, 2}));
}

TEST(PushBackVector, OfStringsGrowthHandsSharesOver)
{
    const td::String a("first text on the heap"), b("second text on the heap");
    {
        cnt::PushBackVector<td::String> v;
        for (int i = 0; i < 9; ++i)
            v.push_back(i % 2 ? b : a);
        EXPECT_EQ(v.capacity(), 16u);
        // The 9 pushes alternate starting with a: indices 0, 2, 4, 6 and 8 give a 5 sharers, and
        // 1, 3, 5 and 7 give b 4.
        EXPECT_EQ(a.sharerCount(), 5u);
        EXPECT_EQ(b.sharerCount(), 4u);
        EXPECT_EQ(v[8], a);
        v.reserve(4); // another capacity: every element released
        EXPECT_EQ(a.sharerCount(), 0u);
        EXPECT_EQ(b.sharerCount(), 0u);
        v.push_back() = a;
    }
    EXPECT_EQ(a.sharerCount(), 0u);
}

} // namespace
