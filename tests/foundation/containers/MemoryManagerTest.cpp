#include "foundation/containers/MemoryManager.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace
{

// Counts constructions and destructions, and checks that every element it sees was constructed.
struct Counted
{
    static inline int constructed = 0;
    static inline int destroyed = 0;
    std::uint32_t magic;
    double payload[7];

    Counted()
        : magic(0xC0FFEE)
        , payload{}
    {
        ++constructed;
    }
    ~Counted()
    {
        EXPECT_EQ(magic, 0xC0FFEEu);
        ++destroyed;
    }
};

class MemoryManagerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        Counted::constructed = 0;
        Counted::destroyed = 0;
    }
};

TEST_F(MemoryManagerTest, EmptyRequestsTakeNothing)
{
    {
        mem::MemoryManager<Counted, false, 1> arena;
        EXPECT_EQ(arena.getEntries(0), nullptr);
        EXPECT_EQ(arena.getEntries(-3), nullptr);
        EXPECT_EQ(Counted::constructed, 0);
    }
    EXPECT_EQ(Counted::destroyed, 0);
}

TEST_F(MemoryManagerTest, BuffersConstructAndDestroyEveryElement)
{
    const std::uint32_t perBuffer = 65520 / sizeof(Counted);
    {
        mem::MemoryManager<Counted, false, 1> arena;
        EXPECT_EQ(arena.getEntriesPerBuffer(), perBuffer);

        Counted* one = arena.getEntries(1);
        ASSERT_NE(one, nullptr);
        EXPECT_EQ(one->magic, 0xC0FFEEu);
        EXPECT_EQ(Counted::constructed, int(perBuffer));

        // The rest of the first buffer, then a second buffer.
        Counted* rest = arena.getEntries(int(perBuffer) - 1);
        EXPECT_EQ(rest, one + 1);
        Counted* next = arena.getEntries(2);
        EXPECT_EQ(next[1].magic, 0xC0FFEEu);
        EXPECT_EQ(Counted::constructed, int(2 * perBuffer));
        EXPECT_EQ(Counted::destroyed, 0);
    }
    EXPECT_EQ(Counted::destroyed, Counted::constructed);
}

TEST_F(MemoryManagerTest, RunsAreContiguousAndALongRunRaisesTheBufferSize)
{
    mem::MemoryManager<unsigned, false, 1> arena(1023);

    unsigned* a = arena.getEntries(1000);
    unsigned* b = arena.getEntries(23); // exactly fills the buffer
    EXPECT_EQ(b, a + 1000);
    for (int i = 0; i < 1000; ++i)
        EXPECT_EQ(a[i], 0u); // plain numbers start at zero

    // Fewer left than asked: a new buffer, even for a short run.
    unsigned* c = arena.getEntries(1);
    ASSERT_NE(c, nullptr);
    unsigned* d = arena.getEntries(1022);
    EXPECT_EQ(d, c + 1);
    EXPECT_EQ(arena.getEntriesPerBuffer(), 1023u);

    // Longer than a buffer: a buffer of its own size, and that size sticks.
    unsigned* big = arena.getEntries(5000);
    big[4999] = 1; // the whole run is addressable
    EXPECT_EQ(arena.getEntriesPerBuffer(), 5000u);
    unsigned* e = arena.getEntries(1);
    unsigned* f = arena.getEntries(4999);
    EXPECT_EQ(f, e + 1);
    f[4998] = 2;
}

TEST_F(MemoryManagerTest, LongRunOnAFreshArenaCountsFromTheRaisedSize)
{
    {
        mem::MemoryManager<Counted, false, 1> arena(10);
        Counted* run = arena.getEntries(25);
        EXPECT_EQ(Counted::constructed, 25);
        EXPECT_EQ(run[24].magic, 0xC0FFEEu);
        arena.getEntries(3); // new buffer of 25
        EXPECT_EQ(Counted::constructed, 50);
    }
    EXPECT_EQ(Counted::destroyed, 50);
}


TEST_F(MemoryManagerTest, OnlyTheLastRunIsGivenBack)
{
    mem::MemoryManager<unsigned, false, 1> arena(8);
    EXPECT_FALSE(arena.isLastRun(nullptr, 1));
    unsigned* a = arena.getEntries(3);
    unsigned* b = arena.getEntries(2);
    b[0] = 7;
    b[1] = 8;
    EXPECT_FALSE(arena.isLastRun(a, 3));
    EXPECT_FALSE(arena.giveBackLast(a, 3));
    EXPECT_FALSE(arena.giveBackLast(b, 1)); // the count must be the run's
    EXPECT_FALSE(arena.giveBackLast(b, 0));
    EXPECT_TRUE(arena.isLastRun(b, 2));
    EXPECT_TRUE(arena.giveBackLast(b, 2));
    // Its place is the next run's, value-initialised again; the run before it is now the last.
    EXPECT_TRUE(arena.isLastRun(a, 3));
    unsigned* c = arena.getEntries(3);
    EXPECT_EQ(c, b);
    EXPECT_EQ(c[0], 0u);
    EXPECT_EQ(c[1], 0u);
    // A run in an earlier buffer is never the last once a new buffer is current.
    unsigned* d = arena.getEntries(4);
    EXPECT_NE(d, c + 3);
    EXPECT_FALSE(arena.giveBackLast(c, 3));
    EXPECT_TRUE(arena.giveBackLast(d, 4));
}

} // namespace
