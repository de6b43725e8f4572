#include "solver/frontend/LineBlockVector.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <utility>
#include <vector>

namespace
{
using Store = cnt::BlockVector<sc::_tl, 1024>;

sc::_tl record(std::uint32_t line, std::uint32_t position, std::uint32_t firstToken, std::uint32_t nTokens,
               std::uint32_t firstAttrib = 0, std::uint32_t nAttribs = 0)
{
    return sc::_tl{line, position, firstToken, nTokens, firstAttrib, nAttribs};
}

bool sameRecord(const sc::_tl& a, const sc::_tl& b)
{
    return a.line == b.line && a.position == b.position && a.firstToken == b.firstToken && a.nTokens == b.nTokens &&
           a.firstAttrib == b.firstAttrib && a.nAttribs == b.nAttribs;
}

// Every record reads back as pushed, in order, backwards and through the iterator.
void expectReadsBack(const Store& store, const std::vector<sc::_tl>& cases)
{
    ASSERT_EQ(store.size(), cases.size());
    for (std::uint32_t i = 0; i < cases.size(); ++i)
        EXPECT_TRUE(sameRecord(store[i], cases[i])) << "record " << i;
    for (std::uint32_t i = static_cast<std::uint32_t>(cases.size()); i-- > 0;)
        EXPECT_TRUE(sameRecord(store[i], cases[i])) << "backwards, record " << i;
    std::uint32_t i = 0;
    for (auto it = store.begin(); it != store.end(); ++it, ++i)
    {
        EXPECT_TRUE(sameRecord(*it, cases[i])) << "iterator, record " << i;
        EXPECT_EQ(it.position(), i);
    }
    EXPECT_EQ(i, cases.size());
}

// The records of a load (statements one after another, two on one line, attributes, a group
// line) and the ones only a foreign writer makes, with every distance at the edge of what a
// compact record holds and one past it, each at the start of a run and inside one.
TEST(LineBlockVectorTest, EveryRecordReadsBackAsPushed)
{
    const std::vector<sc::_tl> edges = {
        record(10, 300, 50, 8),                         // the run's first
        record(11, 320, 58, 9),                         // the next line
        record(11, 320, 67, 3),                         // a second statement on it
        record(12, 340, 70, 2, 4, 3),                   // attributes
        record(12, 340, 72, 0, 7, 0),                   // an attribute start alone
        record(10 + 2047, 300, 50, 1),                  // largest line distance
        record(10 + 2048, 300, 50, 1),
        record(10, 300 + (1u << 22) - 1, 50, 1),        // largest position distance
        record(10, 300 + (1u << 22), 50, 1),
        record(10, 300, 50 + (1u << 17) - 1, 1),        // largest first token distance
        record(10, 300, 50 + (1u << 17), 1),
        record(10, 300, 50, 8191),                      // largest compact count
        record(10, 300, 50, 8192),
        record(9, 300, 50, 1),                          // before the run's first
        record(10, 299, 50, 1),
        record(10, 300, 49, 1),
        record(0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu),
        record(0, 0, 0, 0)};
    std::vector<sc::_tl> cases = edges;
    // The same again from inside a run, after records that start the run elsewhere.
    while (cases.size() % 32 != 20)
        cases.push_back(record(10, 300, 50, 1));
    cases.insert(cases.end(), edges.begin(), edges.end());
    // Runs of ordinary statements after them.
    for (std::uint32_t i = 0; i < 200; ++i)
        cases.push_back(record(100 + i, 5000 + 40 * i, 900 + 25 * i, 25));

    Store store;
    for (const sc::_tl& rec : cases)
        store.push_back(rec);
    expectReadsBack(store, cases);
}

// Ordinary statements take a compact record each: a million of them in under 9 bytes a record;
// a moved store reads the same and the moved-from one is empty; clear empties.
TEST(LineBlockVectorTest, CompactMoveAndClear)
{
    const std::uint32_t n = 1u << 20;
    Store store;
    for (std::uint32_t i = 0; i < n; ++i)
        store.push_back(record(i + 7, 30 * i, 27 * i, 27));
    EXPECT_LT(store.recordBytes(), std::uint64_t(n) * 9);
    EXPECT_TRUE(sameRecord(store[n - 1], record(n + 6, 30 * (n - 1), 27 * (n - 1), 27)));

    Store moved(std::move(store));
    EXPECT_EQ(store.size(), 0u);
    EXPECT_TRUE(store.isEmpty());
    EXPECT_EQ(store.recordBytes(), 0u);
    ASSERT_EQ(moved.size(), n);
    EXPECT_TRUE(sameRecord(moved[12345], record(12352, 30 * 12345, 27 * 12345, 27)));

    moved.clear();
    EXPECT_EQ(moved.size(), 0u);
    moved.push_back(record(1, 2, 3, 4, 5, 6));
    EXPECT_TRUE(sameRecord(moved[0], record(1, 2, 3, 4, 5, 6)));
}

TEST(LineBlockVectorDeathTest, OutOfRangeRecordsCannotBeRead)
{
    Store store;
    store.push_back(record(1, 0, 0, 1));
    EXPECT_DEATH((void)store[1], "pos < _records.size");
}

} // namespace
