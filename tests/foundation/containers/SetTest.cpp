#include "foundation/containers/Set.h"
#include "foundation/String.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace
{
enum TokenType : std::uint8_t
{
};

template <typename T>
std::vector<T> contents(const cnt::Set<T>& set)
{
    std::vector<T> out;
    for (std::uint32_t i = 0; i < set.size(); ++i)
        out.push_back(set[i]);
    return out;
}

TEST(SetTest, ReservedBulkFillIsSortedAtTheEnd)
{
    const int supported[] = {47, 16, 46, 17, 45, 22, 44, 31, 43, 32, 42, 33, 41, 34, 40, 37, 39, 38};
    cnt::Set<TokenType> set;
    EXPECT_EQ(set.capacity(), 0u);
    set.reserve(18);
    set.startBulkUpdate();
    for (int t : supported)
        set.insert(static_cast<TokenType>(t));
    EXPECT_EQ(set[0], TokenType(47)); // insertion order until the update ends
    set.endBulkUpdate();

    EXPECT_EQ(set.size(), 18u);
    EXPECT_EQ(set.capacity(), 18u); // filled exactly, no growth
    for (std::uint32_t i = 1; i < set.size(); ++i)
        EXPECT_LT(set[i - 1], set[i]);
    for (int t : supported)
    {
        const TokenType* hit = set.find(static_cast<TokenType>(t));
        ASSERT_NE(hit, set.end());
        EXPECT_EQ(*hit, TokenType(t));
    }
    // Absent: below the first, above the last, and between members.
    for (int t : {0, 15, 18, 35, 36, 48, 255})
        EXPECT_EQ(set.find(static_cast<TokenType>(t)), set.end()) << t;
}

TEST(SetTest, IntSetKeepsDuplicatesInAscendingOrder)
{
    cnt::Set<int> odeVars;
    odeVars.startBulkUpdate();
    odeVars.reserve(5);
    for (int v : {9, 4, 7, 4, 0})
        odeVars.insert(v);
    EXPECT_TRUE(odeVars.isInBulkUpdate());
    odeVars.endBulkUpdate();
    EXPECT_EQ(contents(odeVars), (std::vector<int> {0, 4, 4, 7, 9}));
    EXPECT_TRUE(odeVars.findKey(4));
    EXPECT_FALSE(odeVars.findKey(5));

    // Outside a bulk update an insert sorts at once.
    odeVars.insert(5);
    odeVars.insert(-3);
    EXPECT_EQ(contents(odeVars), (std::vector<int> {-3, 0, 4, 4, 5, 7, 9}));
}

TEST(SetTest, SearchFindsEveryMemberAtEveryCount)
{
    cnt::Set<int> set;
    for (std::uint32_t n = 1; n <= 17; ++n)
    {
        set.reserve(n);
        set.startBulkUpdate();
        for (std::uint32_t i = n; i >= 1; --i)
            set.insert(int(10 * i));
        set.endBulkUpdate();
        for (int v = 0; v <= int(10 * n) + 5; v += 5)
            EXPECT_EQ(set.findKey(v), v > 0 && v % 10 == 0) << "n=" << n << " v=" << v;
    }
}

TEST(SetTest, ReserveEmptiesAndReplacesTheArrayOnlyForANewCapacity)
{
    cnt::Set<int> set;
    set.reserve(4);
    set.insert(3);
    set.insert(1);
    const int* array = set.begin();
    set.reserve(4);
    EXPECT_TRUE(set.isEmpty());
    EXPECT_EQ(set.begin(), array); // same capacity: the array is kept
    EXPECT_FALSE(set.findKey(3));
    set.insert(2);
    EXPECT_EQ(contents(set), (std::vector<int> {2}));

    set.reserve(0);
    EXPECT_EQ(set.capacity(), 0u);
    EXPECT_EQ(set.begin(), nullptr);
    EXPECT_EQ(set.find(2), set.end());
}

TEST(SetTest, GrowthFollowsThePolicy)
{
    struct Case
    {
        std::uint8_t policy;
        std::vector<std::uint32_t> capacities; // after each of the inserts 1, 2, 3, ...
    };
    const Case cases[] = {
        {0, {1, 2, 4, 4, 8}}, // doubling; an unreserved set starts at 1
        {1, {1, 2, 3, 4, 5}},
        {3, {3, 3, 3, 6, 6}},
        {255, {65536, 65536, 65536, 65536, 65536}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(int(c.policy));
        cnt::Set<int> set(c.policy);
        for (std::size_t i = 0; i < c.capacities.size(); ++i)
        {
            set.insert(int(100 - i));
            EXPECT_EQ(set.capacity(), c.capacities[i]) << "insert " << i + 1;
        }
        EXPECT_EQ(contents(set), (std::vector<int> {96, 97, 98, 99, 100}));
    }
}

TEST(SetTest, HoldsElementsWithOwnedMemory)
{
    // Elements that own memory survive growth and sorting and are released once (ASan).
    cnt::Set<std::string> set(1);
    set.startBulkUpdate();
    for (const char* s : {"pear, a long enough text to live on the heap", "apple", "fig", "apple"})
        set.insert(s);
    set.endBulkUpdate();
    ASSERT_EQ(set.size(), 4u);
    EXPECT_EQ(set[0], "apple");
    EXPECT_EQ(set[1], "apple");
    EXPECT_EQ(set[2], "fig");
    EXPECT_TRUE(set.findKey("fig"));
    EXPECT_FALSE(set.findKey("kiwi"));
    set.reserve(2);
    set.insert("kiwi, another text long enough to live on the heap");
    EXPECT_EQ(set.size(), 1u);
}
TEST(SetTest, InsertingAnOwnElementIntoAFullSetCopiesItBeforeGrowth)
{
    // The value lives in the array that growth frees; it must be read before that happens.
    cnt::Set<std::string> set;
    set.insert("a text long enough to live on the heap, not in the string object");
    ASSERT_EQ(set.capacity(), 1u);
    set.insert(set[0]);
    ASSERT_EQ(set.size(), 2u);
    EXPECT_EQ(set[0], set[1]);
    EXPECT_EQ(set[1], "a text long enough to live on the heap, not in the string object");

    cnt::Set<int> ints;
    ints.insert(7);
    ints.insert(ints[0]);
    EXPECT_EQ(contents(ints), (std::vector<int> {7, 7}));
}

TEST(SetTest, PooledStringsAreOrderedByTheirBytes)
{
    // Pooled text blocks standing in for a name pool's memory.
    alignas(8) char pool[8][16] = {};
    const char* texts[] = {"abc", "b", "a", "ab", "\xC3\xA9t\xC3\xA9", "B"};
    cnt::Set<td::PooledString> names;
    names.reserve(7);
    names.startBulkUpdate();
    for (std::size_t i = 0; i < 6; ++i)
        names.insert(td::PooledString::placeText(pool[i], texts[i], std::uint32_t(std::strlen(texts[i]))));
    names.endBulkUpdate();

    const char* expected[] = {"B", "a", "ab", "abc", "b", "\xC3\xA9t\xC3\xA9"}; // unsigned bytes
    ASSERT_EQ(names.size(), 6u);
    for (std::uint32_t i = 0; i < 6; ++i)
        EXPECT_STREQ(names[i].c_str(), expected[i]) << i;
    // The set holds the handles as given: each points at its own pool block.
    EXPECT_EQ(names[1].getBlock(), pool[2]);

    EXPECT_TRUE(names.findKey("ab"));
    EXPECT_TRUE(names.findKey("\xC3\xA9t\xC3\xA9"));
    EXPECT_FALSE(names.findKey(""));
    EXPECT_FALSE(names.findKey(static_cast<const char*>(nullptr)));
    EXPECT_FALSE(names.findKey("abcd"));
    EXPECT_FALSE(names.findKey("aa"));

    // An empty name is a null handle; it reads as "" and sorts first.
    names.insert(td::PooledString());
    EXPECT_EQ(names[0].getBlock(), nullptr);
    EXPECT_TRUE(names.findKey(""));
}
} // namespace
