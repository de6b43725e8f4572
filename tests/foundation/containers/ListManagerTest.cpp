/*
 * Tests a pool that hands out singly linked list nodes from chunks of a fixed byte size. push_back
 * links at the tail and opens a new chunk when the current ones are used up. insert places a node
 * before the iterator's node, at the front for a default iterator, and at the tail for a node of
 * another list. rewind makes every node of the existing chunks available again, in the same set of
 * addresses, before any new chunk is opened.
 */
#include "foundation/containers/ListManager.h"
#include "foundation/containers/ListSL.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <vector>

namespace
{

// Shaped like an expression token; a fresh token is "none" (93).
struct Tok
{
    double value = 0;
    std::uint32_t index = 0;
    std::uint8_t type = 93;
    std::uint8_t origin = 0;
};

using TokenList = cnt::ListSL<Tok, true>;
using TokenListManager = mem::ListManager<TokenList, 65536>;

// Sets value to the index and type 1, so a made token differs from a default one.
Tok tok(std::uint32_t index) { return Tok{double(index), index, 1, 0}; }

// Gathers token indices in list order for comparison with expected sequences.
std::vector<std::uint32_t> indices(const TokenList& list)
{
    std::vector<std::uint32_t> out;
    for (const Tok& t : list)
        out.push_back(t.index);
    return out;
}

TEST(ListManagerTest, PushBackLinksInOrderAndOpensChunksAsNeeded)
{
    TokenListManager pool;
    TokenList list;
    EXPECT_EQ(pool.getNumberOfChunks(), 0u);

    // NODES_PER_CHUNK is 65536 divided by the entry size, rounded down; filling exactly that many
    // keeps one chunk, and one node more opens the second.
    const std::uint32_t perChunk = std::uint32_t(TokenListManager::NODES_PER_CHUNK);
    EXPECT_EQ(perChunk, 65536 / sizeof(TokenList::_tEntry));
    for (std::uint32_t i = 0; i < perChunk; ++i)
        pool.push_back(list, tok(i));
    EXPECT_EQ(pool.getNumberOfChunks(), 1u);
    pool.push_back(list, tok(perChunk));
    EXPECT_EQ(pool.getNumberOfChunks(), 2u);

    std::uint32_t expected = 0;
    for (const Tok& t : list)
        EXPECT_EQ(t.index, expected++);
    EXPECT_EQ(expected, perChunk + 1);
    // The list runs across both chunks, and its tail is the last node pushed, with no successor.
    EXPECT_EQ(list.last()->value.index, perChunk);
    EXPECT_EQ(list.last()->next, nullptr);
}

TEST(ListManagerTest, InsertBeforeTheIteratorsNode)
{
    TokenListManager pool;

    // Empty list: the node becomes head and tail.
    TokenList empty;
    // A default iterator on an empty list makes the new node both head and tail.
    pool.insert(empty, TokenList::iterator(), tok(5));
    EXPECT_EQ(indices(empty), (std::vector<std::uint32_t>{5}));
    EXPECT_EQ(empty.first(), empty.last());

    TokenList list;
    for (std::uint32_t i : {1u, 2u, 3u})
        pool.push_back(list, tok(i));

    pool.insert(list, list.begin(), tok(0)); // at the head
    pool.insert(list, TokenList::iterator(), tok(9)); // null iterator: also the front
    EXPECT_EQ(indices(list), (std::vector<std::uint32_t>{9, 0, 1, 2, 3}));

    auto it = list.begin();
    ++it;
    ++it; // at 1
    // The iterator is at node 1, so 7 goes in between 0 and 1.
    pool.insert(list, it, tok(7));
    TokenList::iterator atTail(list.last());
    // Inserting before the tail node puts 8 ahead of 3, and 3 stays the tail, as checked below.
    pool.insert(list, atTail, tok(8));
    EXPECT_EQ(indices(list), (std::vector<std::uint32_t>{9, 0, 7, 1, 2, 8, 3}));
    EXPECT_EQ(list.last()->value.index, 3u);

    // A node of another list: appended at the tail, which moves.
    pool.insert(list, empty.begin(), tok(4));
    EXPECT_EQ(indices(list), (std::vector<std::uint32_t>{9, 0, 7, 1, 2, 8, 3, 4}));
    EXPECT_EQ(list.last()->value.index, 4u);
    pool.push_back(list, tok(6));
    EXPECT_EQ(list.last()->value.index, 6u);
    // The other list is untouched by the insert that used its node as position.
    EXPECT_EQ(indices(empty), (std::vector<std::uint32_t>{5}));
}

TEST(ListManagerTest, RewindReusesTheChunksWithoutAllocating)
{
    TokenListManager pool;
    // Two full chunks' worth of nodes.
    const std::uint32_t n = std::uint32_t(TokenListManager::NODES_PER_CHUNK) * 2;

    std::set<const void*> before;
    {
        TokenList list;
        for (std::uint32_t i = 0; i < n; ++i)
            pool.push_back(list, tok(i));
        for (auto it = list.begin(); it != list.end(); ++it)
            before.insert(it.getEntry());
    }
    EXPECT_EQ(pool.getNumberOfChunks(), 2u);

    // The next statement: every node again, from the same chunks.
    pool.rewind();
    TokenList list;
    // Values are pushed in reverse, so the head holds n and the tail holds 1.
    for (std::uint32_t i = 0; i < n; ++i)
        pool.push_back(list, tok(n - i));
    EXPECT_EQ(pool.getNumberOfChunks(), 2u);
    std::set<const void*> after;
    for (auto it = list.begin(); it != list.end(); ++it)
        after.insert(it.getEntry());
    // After rewind, the same node addresses come back with no new chunk.
    EXPECT_EQ(after, before);
    EXPECT_EQ(list.first()->value.index, n);
    EXPECT_EQ(list.last()->value.index, 1u);

    // Beyond the old chunks a new one is made.
    pool.push_back(list, tok(0));
    EXPECT_EQ(pool.getNumberOfChunks(), 3u);
    // The node from the third chunk is none of the old addresses.
    EXPECT_EQ(before.count(list.last()), 0u);

    // A rewind of a pool that never allocated is harmless.
    TokenListManager fresh;
    fresh.rewind();
    TokenList one;
    fresh.push_back(one, tok(1));
    EXPECT_EQ(fresh.getNumberOfChunks(), 1u);
}

} // namespace
