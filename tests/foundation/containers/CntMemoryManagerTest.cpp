#include "foundation/containers/CntMemoryManager.h"

#include <gtest/gtest.h>

namespace
{

struct Attr
{
    const void* name;
    int value;
};

TEST(CntMemoryManager, HandsOutInAddressOrderWithZeroedChunksAppended)
{
    mem::CntMemoryManager<Attr, 4> pool;
    Attr* a[5];
    for (Attr*& p : a)
    {
        p = pool.allocate();
        EXPECT_EQ(p->name, nullptr);
        EXPECT_EQ(p->value, 0);
        p->value = 1;
    }
    for (int i = 1; i < 4; ++i)
        EXPECT_EQ(a[i], a[i - 1] + 1);
    EXPECT_NE(a[4], a[3] + 1); // a new chunk
    EXPECT_EQ(pool.allocate(), a[4] + 1);
}

// A run that outgrows its chunk moves whole, values included, in a pool of zeroed chunks and in
// one that hands out slots unwritten.
template <bool ZEROED>
void checkRunMoves()
{
    mem::CntMemoryManager<Attr, 4, ZEROED> pool;
    *pool.allocate() = Attr {nullptr, -1}; // one slot used by someone else

    Attr* run = nullptr;
    size_t n = 0;
    for (; n < 3; ++n)
        *pool.appendToRun(run, n) = Attr {&pool, int(n) + 10};
    Attr* before = run;
    // The chunk is full: the 3 attributes move to the start of a new chunk, then the 4th follows.
    Attr* fourth = pool.appendToRun(run, n++);
    *fourth = Attr {&pool, 13};
    EXPECT_NE(run, before);
    EXPECT_EQ(fourth, run + 3);
    for (size_t i = 0; i < n; ++i)
    {
        EXPECT_EQ(run[i].value, int(i) + 10);
        EXPECT_EQ(run[i].name, &pool);
    }

    // A run filling a whole chunk cannot grow further.
    EXPECT_FALSE(pool.canAppendToRun(4));
    EXPECT_TRUE(pool.canAppendToRun(3));

    // A new run starts wherever the next slot is.
    Attr* other = nullptr;
    Attr* first = pool.appendToRun(other, 0);
    EXPECT_EQ(first, other);
}

TEST(CntMemoryManager, RunThatOverflowsMovesToANewChunk)
{
    checkRunMoves<true>();
    checkRunMoves<false>();
}

} // namespace
