/*
 * Tests a growable sorted dictionary. It checks the dictionary's size and layout and that a
 * constinit instance starts zeroed. It checks sorting on each insert against one sort at the end
 * of a bulk update, and bounds checks that turn away out-of-range keys before any search, counted
 * through comparisons. Further cases cover duplicate keys, growth policies, reserve that keeps
 * only what fits, inserting an element of the table into itself, and copy and move.
 */
#include "foundation/containers/Dictionary.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

namespace
{

// Counts comparisons, to see when a find does not search at all.
struct Key
{
    // The counter is shared by every Key; a test resets it just before the find it measures.
    static inline int comparisons = 0;
    int v = 0;
    friend bool operator<(const Key& a, const Key& b)
    {
        ++comparisons;
        return a.v < b.v;
    }
};

using Dict = cnt::Dictionary<Key, int>;

// Collects the key values in storage order, so a test can see whether the entries are sorted yet.
std::vector<int> keys(const Dict& d)
{
    std::vector<int> out;
    for (const auto& e : d)
        out.push_back(e.key.v);
    return out;
}

TEST(Dictionary, LayoutAndZeroedDefault)
{
    // With 64-bit keys, an entry is an 8-byte key plus a 4-byte int padded to 16 bytes.
    static_assert(sizeof(cnt::Dictionary<uint64_t, int>) == 24);
    static_assert(sizeof(cnt::Dictionary<uint64_t, int>::Entry) == 16);
    // constinit only compiles if the default constructor runs at compile time, leaving capacity,
    // size and policy all zero.
    static constinit cnt::Dictionary<uint64_t, int> processWide; // constant-initialised
    EXPECT_EQ(processWide.capacity(), 0u);
    EXPECT_EQ(processWide.size(), 0u);
    EXPECT_EQ(processWide.growthPolicy(), 0);
}

TEST(Dictionary, OutsideABulkUpdateEveryInsertSorts)
{
    Dict d;
    d.reserve(4);
    // Keys come in descending order, so each new key belongs at the front and every insert must
    // re-sort.
    for (int k : {40, 30, 20, 10})
    {
        d.insert(Key {k}, k * 2);
        std::vector<int> ks = keys(d);
        EXPECT_TRUE(std::is_sorted(ks.begin(), ks.end()));
        int out = 0;
        EXPECT_TRUE(d.find(Key {k}, out));
        EXPECT_EQ(out, k * 2);
    }
    EXPECT_EQ(keys(d), (std::vector<int> {10, 20, 30, 40}));
}

TEST(Dictionary, BulkUpdateSortsOnceAtItsEnd)
{
    Dict d;
    d.reserve(5);
    d.startBulkUpdate();
    for (int k : {5, 4, 3, 2, 1})
        d.insert(Key {k}, k);
    EXPECT_EQ(keys(d), (std::vector<int> {5, 4, 3, 2, 1}));
    // Unsorted: 4 is below the first entry (5), so the search gives up at once.
    EXPECT_EQ(d.findValPtr(Key {4}), nullptr);
    d.endBulkUpdate();
    EXPECT_FALSE(d.isInBulkUpdate());
    EXPECT_EQ(keys(d), (std::vector<int> {1, 2, 3, 4, 5}));
    for (int k = 1; k <= 5; ++k)
    {
        int* v = d.findValPtr(Key {k});
        ASSERT_NE(v, nullptr);
        EXPECT_EQ(*v, k);
    }
}

TEST(Dictionary, FindOutsideTheKeyRangeDoesNotSearch)
{
    Dict d;
    d.reserve(8);
    d.startBulkUpdate();
    for (int k : {10, 20, 30, 40, 50, 60, 70})
        d.insert(Key {k}, k);
    d.endBulkUpdate();

    Key::comparisons = 0;
    EXPECT_EQ(d.findValPtr(Key {5}), nullptr);
    // Key 5 is below the first key (10) and is refused after one comparison; 75 is above the last
    // (70) and is refused after two. Neither count is enough for a halving search over seven
    // entries.
    EXPECT_EQ(Key::comparisons, 1);
    Key::comparisons = 0;
    EXPECT_EQ(d.findValPtr(Key {75}), nullptr);
    EXPECT_EQ(Key::comparisons, 2);

    for (int k : {15, 25, 35, 45, 55, 65})
        EXPECT_EQ(d.findValPtr(Key {k}), nullptr) << k;
    for (int k : {10, 20, 30, 40, 50, 60, 70})
        EXPECT_NE(d.findValPtr(Key {k}), nullptr) << k;

    Dict empty;
    int out = 7;
    // A find on an empty dictionary fails and leaves out at its old value, 7.
    EXPECT_FALSE(empty.find(Key {1}, out));
    EXPECT_EQ(out, 7);
}

TEST(Dictionary, DuplicateKeysAreKept)
{
    Dict d;
    d.reserve(3);
    d.insert(Key {1}, 100);
    d.insert(Key {1}, 200);
    d.insert(Key {2}, 300);
    EXPECT_EQ(d.size(), 3u);
    const int* v = d.findValPtr(Key {1});
    ASSERT_NE(v, nullptr);
    EXPECT_TRUE(*v == 100 || *v == 200);
}

TEST(Dictionary, GrowthPolicies)
{
    struct Case
    {
        uint8_t policy;
        uint32_t start;
        uint32_t grown;
    };
    // Each case reserves start and then inserts start+1 keys, so exactly one growth happens and
    // grown is the capacity after it. For example, policy 0 doubles 4 to 8 and takes 0 to 1,
    // policy 1 takes 4 to 5, and policy 7 takes 4 to 11.
    for (Case c : {Case {0, 4, 8}, Case {1, 4, 5}, Case {255, 4, 65540}, Case {7, 4, 11}, Case {0, 0, 1}})
    {
        Dict d(c.policy);
        d.reserve(c.start);
        for (uint32_t i = 0; i <= c.start; ++i)
            d.insert(Key {int(i)}, int(i));
        EXPECT_EQ(d.capacity(), c.grown) << int(c.policy);
        EXPECT_EQ(d.size(), c.start + 1);
        EXPECT_NE(d.findValPtr(Key {0}), nullptr);
        EXPECT_NE(d.findValPtr(Key {int(c.start)}), nullptr);
    }
}

TEST(Dictionary, ReserveKeepsWhatFits)
{
    Dict d;
    d.reserve(4);
    for (int k : {1, 2, 3})
        d.insert(Key {k}, k);
    // A reserve larger than the size keeps every entry; the smaller reserve below cuts the table
    // to its first two.
    d.reserve(10);
    EXPECT_EQ(keys(d), (std::vector<int> {1, 2, 3}));
    d.reserve(2);
    EXPECT_EQ(keys(d), (std::vector<int> {1, 2}));

    // An entry of the table itself inserted while the table grows.
    d.setGrowthPolicy(1);
    // Key and value are references into the table's own storage. Size and capacity are both 2, so
    // this insert grows the table to 3, and the new entry must still come out as {2, 2}.
    d.insert(d.getEntry(1).key, d.getEntry(1).value);
    EXPECT_EQ(keys(d), (std::vector<int> {1, 2, 2}));
    EXPECT_EQ(d.capacity(), 3u);

    Dict copy(d);
    EXPECT_EQ(keys(copy), keys(d));
    Dict moved(std::move(copy));
    // The moved-from dictionary is left with no storage.
    EXPECT_EQ(copy.capacity(), 0u);
    EXPECT_EQ(keys(moved), (std::vector<int> {1, 2, 2}));
}

} // namespace
