/*
 * Tests a set of ints over a fixed range 0 to size-1 that is set by reserve. Members iterate in
 * ascending order with duplicates stored once. getFirst and getLast give the smallest and largest
 * member plus one, and both are 0 when the set is empty. It checks that clear and reserve empty
 * the set for reuse, that a negative reserve is ignored, that random rounds match std::set, and
 * that an insert outside the range stops.
 */
#include "foundation/containers/FixNumSet.h"

#include <gtest/gtest.h>

#include <random>
#include <set>
#include <vector>

namespace
{
// Collects members in iteration order, which tests compare against ascending lists.
std::vector<int> members(const cnt::FixNumSet<int>& set)
{
    std::vector<int> out;
    for (int v : set)
        out.push_back(v);
    return out;
}

TEST(FixNumSetTest, KeepsMembersAscendingWithFirstAndLastPlusOne)
{
    cnt::FixNumSet<int> set;
    set.reserve(10);
    EXPECT_TRUE(set.isEmpty());
    // getSize reports the reserved range, 10, even while the set holds nothing.
    EXPECT_EQ(set.getSize(), 10);
    // The second 5 is a duplicate and is stored once.
    for (int v : {5, 2, 8, 3, 5})
        set.insert(v);
    EXPECT_EQ(members(set), (std::vector<int> {2, 3, 5, 8}));
    // Smallest member 2 gives 3 and largest member 8 gives 9; the plus one keeps 0 free to mean
    // empty.
    EXPECT_EQ(set.getFirst(), 3);
    EXPECT_EQ(set.getLast(), 9);
    EXPECT_FALSE(set.isEmpty());
    for (int v = 0; v < 10; ++v)
        EXPECT_EQ(set.contains(v), v == 2 || v == 3 || v == 5 || v == 8) << v;

    // Both ends of the range.
    set.insert(9);
    set.insert(0);
    EXPECT_EQ(members(set), (std::vector<int> {0, 2, 3, 5, 8, 9}));
    // Member 0 gives getFirst 1, so it is not mistaken for the empty value 0.
    EXPECT_EQ(set.getFirst(), 1);
    EXPECT_EQ(set.getLast(), 10);
}

TEST(FixNumSetTest, ClearEmptiesForReuse)
{
    cnt::FixNumSet<int> set;
    set.reserve(10);
    for (int v : {5, 2, 8, 3})
        set.insert(v);
    set.clear();
    EXPECT_TRUE(set.isEmpty());
    // After clear, both ends read 0, the empty marker.
    EXPECT_EQ(set.getFirst(), 0);
    EXPECT_EQ(set.getLast(), 0);
    EXPECT_TRUE(members(set).empty());
    for (int v = 0; v < 10; ++v)
        EXPECT_FALSE(set.contains(v)) << v; // every old link was reset
    EXPECT_EQ(set.getSize(), 10);

    // A former middle member is not taken for present after the clear.
    set.insert(7);
    set.insert(3);
    set.insert(1);
    EXPECT_EQ(members(set), (std::vector<int> {1, 3, 7}));
    set.clear();
    set.clear(); // clearing an empty set is harmless
    EXPECT_TRUE(set.isEmpty());
}

TEST(FixNumSetTest, ReserveAlwaysEmptiesButNotBelowOne)
{
    cnt::FixNumSet<int> set;
    // A reserve of 0 leaves size 0 and an empty iteration range.
    set.reserve(0); // nothing to do on a fresh set
    EXPECT_EQ(set.getSize(), 0);
    EXPECT_EQ(set.begin(), set.end());

    set.reserve(4);
    set.insert(1);
    set.insert(3);
    // A reserve of the same size still empties the set.
    set.reserve(4);
    EXPECT_TRUE(set.isEmpty());
    EXPECT_FALSE(set.contains(1));
    set.insert(2);
    EXPECT_EQ(members(set), (std::vector<int> {2}));

    set.reserve(-1); // does nothing: the member stays
    EXPECT_EQ(members(set), (std::vector<int> {2}));
}

TEST(FixNumSetTest, MatchesAnOrderedSetUnderRandomInsertsAndClears)
{
    // A fixed seed keeps every run's inserts the same, so a failing round can be reproduced.
    std::mt19937 rng(12345);
    cnt::FixNumSet<int> set;
    set.reserve(64);
    std::set<int> model;
    for (int round = 0; round < 200; ++round)
    {
        // Each round makes 1 to 40 inserts of values 0 to 63, so duplicates are common and are
        // checked against std::set.
        const int inserts = 1 + int(rng() % 40);
        for (int i = 0; i < inserts; ++i)
        {
            const int v = int(rng() % 64);
            set.insert(v);
            model.insert(v);
        }
        ASSERT_EQ(members(set), std::vector<int>(model.begin(), model.end())) << "round " << round;
        // The ends are compared against the model's smallest and largest value plus one.
        EXPECT_EQ(set.getFirst(), *model.begin() + 1);
        EXPECT_EQ(set.getLast(), *model.rbegin() + 1);
        for (int v = 0; v < 64; ++v)
            ASSERT_EQ(set.contains(v), model.count(v) == 1) << v;
        set.clear();
        model.clear();
    }
}

TEST(FixNumSetDeathTest, InsertOutsideTheRangeStops)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    cnt::FixNumSet<int> set;
    set.reserve(10);
    // 10 equals the reserved size, one past the last valid value; the regex matches the assertion
    // text.
    EXPECT_DEATH(set.insert(10), "val < _size");
}
} // namespace
