#include "foundation/containers/BlockVector.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace
{

// Shaped like a statement token of a loaded model: a few bytes of kind and position.
struct Tok
{
    std::uint8_t kind = 0;
    std::uint32_t pos = 0;
};

TEST(BlockVectorTest, GrowthNeverMovesElements)
{
    cnt::BlockVector<Tok, 4096> v;
    EXPECT_EQ(v.capacity(), 0u);

    for (std::uint32_t i = 0; i < 4096; ++i)
        v.push_back(Tok{std::uint8_t(i & 0x7F), i});
    EXPECT_EQ(v.capacity(), 4096u);
    const Tok* first = &v[0];
    const Tok* last = &v[4095];

    v.push_back(Tok{9, 4096});
    EXPECT_EQ(v.size(), 4097u);
    EXPECT_EQ(v.capacity(), 8192u);
    EXPECT_EQ(&v[0], first);
    EXPECT_EQ(&v[4095], last);
    EXPECT_EQ(v[4096].pos, 4096u);

    // Back to the first block after the second: the lookup walks from the first node.
    EXPECT_EQ(v[5].pos, 5u);
    for (std::uint32_t i : {4096u, 5u, 4095u, 0u, 4096u, 3000u})
        EXPECT_EQ(v[i].pos, i) << i;

    // A read-only lookup goes through the same cursor.
    const auto& cv = v;
    EXPECT_EQ(cv[4096].kind, 9);
    EXPECT_EQ(cv[1].pos, 1u);
}

TEST(BlockVectorTest, ReserveRoundsToBlocksAndKeepsThemWhenTheCapacityMatches)
{
    cnt::BlockVector<double, 4096> v;
    v.reserve(5000);
    EXPECT_EQ(v.capacity(), 8192u);
    EXPECT_EQ(v.size(), 0u);

    for (int i = 0; i < 5000; ++i)
        v.push_back(i * 0.5);
    const double* first = &v[0];
    const double* second = &v[4096];

    // Same number of blocks: emptied, blocks kept, pushes land in the same slots again.
    v.reserve(8000);
    EXPECT_EQ(v.capacity(), 8192u);
    EXPECT_EQ(v.size(), 0u);
    for (int i = 0; i < 4097; ++i)
        v.push_back(-i);
    EXPECT_EQ(&v[0], first);
    EXPECT_EQ(&v[4096], second);
    EXPECT_EQ(v[4096], -4096.0);
    EXPECT_EQ(v.capacity(), 8192u);

    // Rewinding for a new run is reserve(capacity()).
    v.reserve(v.capacity());
    EXPECT_EQ(v.size(), 0u);
    v.push_back(7.0);
    EXPECT_EQ(&v[0], first);

    // Another block count replaces the blocks.
    v.reserve(1);
    EXPECT_EQ(v.capacity(), 4096u);
    EXPECT_EQ(v.size(), 0u);

    v.reserve(0);
    EXPECT_EQ(v.capacity(), 0u);
    EXPECT_EQ(v.size(), 0u);
    v.push_back(1.5);
    EXPECT_EQ(v.capacity(), 4096u);
    EXPECT_EQ(v[0], 1.5);
}

TEST(BlockVectorTest, IteratesAcrossBlockBoundaries)
{
    cnt::BlockVector<int, 4> v;
    std::vector<int> seen;
    for (int x : v)
        seen.push_back(x);
    EXPECT_TRUE(seen.empty());

    for (int i = 0; i < 9; ++i)
        v.push_back(i * 10);
    for (int x : v)
        seen.push_back(x);
    EXPECT_EQ(seen, (std::vector<int>{0, 10, 20, 30, 40, 50, 60, 70, 80}));

    // Exactly full: the end lies past the last block.
    cnt::BlockVector<int, 4> full;
    for (int i = 0; i < 8; ++i)
        full.push_back(i);
    int sum = 0;
    int count = 0;
    const auto& cfull = full;
    for (auto it = cfull.begin(); it != cfull.end(); ++it, ++count)
        sum += *it;
    EXPECT_EQ(count, 8);
    EXPECT_EQ(sum, 28);

    // Writing through an iterator.
    for (auto it = full.begin(); it != full.end(); ++it)
        *it += 1;
    EXPECT_EQ(full[7], 8);
}

TEST(BlockVectorTest, OwningElementsAreReleasedOnReserveAndDestruction)
{
    // Blocks hold constructed elements; replacing and destroying blocks must destroy them
    // (AddressSanitizer reports a leak otherwise).
    cnt::BlockVector<std::string, 4> v;
    for (int i = 0; i < 6; ++i)
        v.push_back(std::string(40, char('a' + i)));
    EXPECT_EQ(v[5], std::string(40, 'f'));
    v.reserve(20);
    EXPECT_EQ(v.capacity(), 20u);
    for (int i = 0; i < 13; ++i)
        v.push_back(std::string(50, 'x'));
    EXPECT_EQ(v[12].size(), 50u);
}

TEST(BlockVectorTest, MoveHandsTheBlocksOver)
{
    cnt::BlockVector<int, 4> a;
    for (int i = 0; i < 6; ++i)
        a.push_back(i);
    const int* p = &a[5];

    cnt::BlockVector<int, 4> b(std::move(a));
    EXPECT_EQ(a.size(), 0u);
    EXPECT_EQ(a.capacity(), 0u);
    EXPECT_EQ(&b[5], p);

    cnt::BlockVector<int, 4> c;
    c.push_back(99);
    c = std::move(b);
    EXPECT_EQ(c.size(), 6u);
    EXPECT_EQ(&c[5], p);
    // Pushes go on where the moved vector stopped.
    c.push_back(6);
    c.push_back(7);
    EXPECT_EQ(c.size(), 8u);
    EXPECT_EQ(&c[5], p);
    EXPECT_EQ(c[7], 7);
    EXPECT_EQ(c.capacity(), 8u);
    a.push_back(1);
    EXPECT_EQ(a[0], 1);
}

// Only blocks wholly inside the range go; the elements around them keep their places, a second
// release of the same blocks frees nothing, a move carries the count, and a reserve after a
// release starts on new blocks.
TEST(BlockVectorTest, ReleasedBlocksAreGoneAndTheRestStays)
{
    cnt::BlockVector<Tok, 4> v;
    for (std::uint32_t i = 0; i < 22; ++i)
        v.push_back(Tok{1, i});
    const Tok* kept = &v[3];
    // [3, 17): blocks 1, 2 and 3 (positions 4 to 15) lie inside; 3 and 16 are in partial blocks.
    EXPECT_EQ(v.releaseBlocks(3, 17), 3u);
    EXPECT_EQ(v.releaseBlocks(4, 16), 0u);
    EXPECT_EQ(v.releaseBlocks(5, 7), 0u);
    EXPECT_EQ(v.releasedBlocks(), 3u);
    EXPECT_EQ(&v[3], kept);
    for (std::uint32_t i : {0u, 3u, 16u, 21u, 2u})
        EXPECT_EQ(v[i].pos, i) << i;
    v.push_back(Tok{1, 22});
    EXPECT_EQ(v[22].pos, 22u);

    // Given back in order, run after run, then a range from the start again.
    cnt::BlockVector<Tok, 4> inOrder;
    for (std::uint32_t i = 0; i < 40; ++i)
        inOrder.push_back(Tok{1, i});
    EXPECT_EQ(inOrder.releaseBlocks(2, 9), 1u);   // block 1
    EXPECT_EQ(inOrder.releaseBlocks(8, 20), 3u);  // blocks 2 to 4
    EXPECT_EQ(inOrder.releaseBlocks(20, 21), 0u);
    EXPECT_EQ(inOrder.releaseBlocks(0, 28), 3u);  // blocks 0, 5 and 6; 1 to 4 are gone already
    EXPECT_EQ(inOrder.releasedBlocks(), 7u);
    EXPECT_EQ(inOrder[28].pos, 28u);
    EXPECT_EQ(inOrder[39].pos, 39u);

    cnt::BlockVector<Tok, 4> moved(std::move(v));
    EXPECT_EQ(moved.releasedBlocks(), 3u);
    EXPECT_EQ(moved[17].pos, 17u);
    moved.reserve(moved.capacity());
    EXPECT_EQ(moved.releasedBlocks(), 0u);
    for (std::uint32_t i = 0; i < 20; ++i)
        moved.push_back(Tok{2, i});
    EXPECT_EQ(moved[9].pos, 9u);
}

TEST(BlockVectorDeathTest, AReleasedElementCannotBeRead)
{
    cnt::BlockVector<Tok, 4> v;
    for (std::uint32_t i = 0; i < 12; ++i)
        v.push_back(Tok{1, i});
    v.releaseBlocks(0, 8);
    EXPECT_DEATH((void)v[5], "pBlock");
    EXPECT_DEATH((void)*v.begin(), "_node->buffer");
}

TEST(BlockVectorDeathTest, OutOfRangeStopsWithTheCondition)
{
    cnt::BlockVector<int, 4> v;
    v.push_back(1);
    EXPECT_DEATH(v[1], "pos < _size");
    const auto& cv = v;
    EXPECT_DEATH(cv[7], "pos < _size");
    auto it = v.begin();
    ++it;
    EXPECT_DEATH(++it, "_pos < _size");
}

} // namespace
