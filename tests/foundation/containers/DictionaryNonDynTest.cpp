/*
 * Tests a sorted dictionary with a fixed capacity. Entries inserted during an open bulk update
 * stay in insertion order until endBulkUpdate sorts them once, while an insert outside an update
 * sorts at once. A find reports a miss without writing its out value. The cases cover refilling a
 * one-entry table, the halving search at every count up to capacity, duplicate keys, and the
 * assertion that stops an insert into a full table.
 */
#include "foundation/containers/DictionaryNonDyn.h"
#include "foundation/containers/StrKey.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace
{
// Only the distinct values matter here; None is put in out before a find, so an untouched out can
// be seen afterwards.
enum class TokType : std::uint8_t
{
    None = 0,
    Laplace = 4,
    Plus = 31,
};

using SpecialNames = cnt::DictionaryNonDyn<td::StrKey, TokType, 1>;

TEST(DictionaryNonDynTest, OneEntryTableIsRefilledAfterEmptying)
{
    SpecialNames names;
    EXPECT_TRUE(names.isEmpty());
    TokType out = TokType::None;
    EXPECT_FALSE(names.find(td::StrKey("s"), out));

    // Clearing a table that is already empty is allowed before the bulk fill.
    names.clear();
    names.startBulkUpdate();
    names.insert(td::StrKey("s"), TokType::Laplace);
    names.endBulkUpdate();
    EXPECT_FALSE(names.isInBulkUpdate());
    // With capacity 1, the single entry makes the table full.
    EXPECT_TRUE(names.isFull());
    ASSERT_TRUE(names.find(td::StrKey("s"), out));
    EXPECT_EQ(out, TokType::Laplace);

    // Keys below ("a") and above ("sin") the only key are refused; out stays as it was.
    out = TokType::None;
    EXPECT_FALSE(names.find(td::StrKey("a"), out));
    EXPECT_FALSE(names.find(td::StrKey("sin"), out));
    EXPECT_EQ(out, TokType::None);

    // The owner empties the table before each new fill.
    names.clear();
    EXPECT_FALSE(names.find(td::StrKey("s"), out));
    // This insert happens outside a bulk update into the emptied table, so it is sorted in at once
    // and "s" is gone for good.
    names.insert(td::StrKey("z"), TokType::Plus);
    EXPECT_TRUE(names.find(td::StrKey("z"), out));
    EXPECT_EQ(out, TokType::Plus);
    EXPECT_FALSE(names.find(td::StrKey("s"), out));
}

TEST(DictionaryNonDynTest, BulkUpdateSortsOnceAtItsEnd)
{
    cnt::DictionaryNonDyn<int, int, 8> dict;
    dict.startBulkUpdate();
    for (int key : {50, 40, 30, 20, 10})
        dict.insert(key, key * 2);
    // Still in insertion order while the update is open.
    std::vector<int> order;
    for (const auto& entry : dict)
        order.push_back(entry.key);
    EXPECT_EQ(order, (std::vector<int> {50, 40, 30, 20, 10}));

    dict.endBulkUpdate();
    order.clear();
    for (const auto& entry : dict)
        order.push_back(entry.key);
    EXPECT_EQ(order, (std::vector<int> {10, 20, 30, 40, 50}));
    int value = 0;
    EXPECT_TRUE(dict.find(40, value));
    EXPECT_EQ(value, 80);

    // Outside a bulk update each insert sorts at once.
    dict.insert(25, 1);
    dict.insert(5, 2);
    order.clear();
    for (const auto& entry : dict)
        order.push_back(entry.key);
    EXPECT_EQ(order, (std::vector<int> {5, 10, 20, 25, 30, 40, 50}));
    EXPECT_TRUE(dict.find(5, value));
    EXPECT_EQ(value, 2);

    // Ending an update that is not open changes nothing.
    dict.endBulkUpdate();
    EXPECT_EQ(dict.size(), 7u);
}

TEST(DictionaryNonDynTest, HalvingSearchFindsEveryKeyAtEveryCount)
{
    // Even keys are present, odd keys (between, below and above them) are not.
    cnt::DictionaryNonDyn<int, int, 16> dict;
    for (int n = 1; n <= 16; ++n)
    {
        dict.clear();
        dict.startBulkUpdate();
        // Keys are inserted in descending order so the sort at endBulkUpdate really has to reorder
        // them; key 2i carries -i, so for n=3 the keys 2, 4, 6 hold -1, -2, -3.
        for (int i = n; i >= 1; --i)
            dict.insert(2 * i, -i);
        dict.endBulkUpdate();
        // Probes run from 0, below every key, to 2n+1, above the largest, so every gap and both
        // ends are tried at each count.
        for (int key = 0; key <= 2 * n + 1; ++key)
        {
            int value = 0;
            const bool found = dict.find(key, value);
            EXPECT_EQ(found, key > 0 && key % 2 == 0) << "n=" << n << " key=" << key;
            if (found)
            {
                EXPECT_EQ(value, -key / 2);
            }
        }
    }
}

TEST(DictionaryNonDynTest, DuplicateKeysFindOneOfThem)
{
    cnt::DictionaryNonDyn<int, int, 4> dict;
    dict.startBulkUpdate();
    dict.insert(7, 1);
    dict.insert(3, 0);
    dict.insert(7, 2);
    dict.endBulkUpdate();
    int value = 0;
    ASSERT_TRUE(dict.find(7, value));
    // Which of the equal keys the search meets first depends on where the sort leaves them, so
    // either value is accepted.
    EXPECT_TRUE(value == 1 || value == 2);
}

TEST(DictionaryNonDynDeathTest, InsertIntoFullTableStops)
{
    // The threadsafe style re-runs the test binary for the death check, so other threads cannot
    // disturb the forked child.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    SpecialNames names;
    names.insert(td::StrKey("s"), TokType::Laplace);
    // The expected text is matched against the assertion message printed when the capacity check
    // fails.
    EXPECT_DEATH(names.insert(td::StrKey("z"), TokType::Plus), "_noEntries < CAPACITY");
}
} // namespace
