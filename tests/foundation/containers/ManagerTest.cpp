#include "foundation/containers/Manager.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <vector>

namespace
{

// Shaped like an expression token: the value sits in the first 8 bytes, where a free entry
// keeps its free-list link, so a handed-out entry shows whether it was initialised.
struct Tok
{
    static inline int destroyed = 0;
    double value = 0;
    uint32_t index = 0;
    uint8_t type = 93;
    uint8_t origin = 0;
    ~Tok() { ++destroyed; }
};
static_assert(sizeof(Tok) == 16);

struct Block1024
{
    char bytes[1024];
};

struct Entry32
{
    void* a;
    void* b;
    void* c;
    void* d;
};

bool fresh(const Tok* t) { return t->value == 0 && t->index == 0 && t->type == 93 && t->origin == 0; }

TEST(Manager, ChunkHoldsFloorOfBytesOverEntrySize)
{
    static_assert(mem::Manager<Block1024, 65536>::ENTRIES_PER_CHUNK == 64);
    static_assert(mem::Manager<Entry32, 2048>::ENTRIES_PER_CHUNK == 64);
    static_assert(mem::Manager<Tok, 65536>::ENTRIES_PER_CHUNK == 4096);
    struct Odd
    {
        char b[24];
    };
    static_assert(mem::Manager<Odd, 1024>::ENTRIES_PER_CHUNK == 42); // 16 bytes left over
    static_assert(sizeof(mem::Manager<Tok, 65536>) == 32);
}

TEST(Manager, HandsOutInAddressOrderAndOpensAChunkWhenEmpty)
{
    using Pool = mem::Manager<Tok, 1024>; // 64 tokens per chunk
    Tok::destroyed = 0;
    {
        Pool pool;
        EXPECT_EQ(pool.getNumberOfChunks(), 0u);
        std::vector<Tok*> got;
        for (size_t i = 0; i < Pool::ENTRIES_PER_CHUNK; ++i)
        {
            got.push_back(pool.allocate());
            EXPECT_TRUE(fresh(got.back())) << i;
            got.back()->value = 1.5; // dirty it
            if (i > 0)
            {
                EXPECT_EQ(got[i], got[i - 1] + 1);
            }
        }
        EXPECT_EQ(pool.getNumberOfChunks(), 1u);

        Tok* next = pool.allocate();
        EXPECT_EQ(pool.getNumberOfChunks(), 2u);
        EXPECT_TRUE(fresh(next));
        EXPECT_TRUE(next < got.front() || next > got.back()); // another chunk
    }
    EXPECT_EQ(Tok::destroyed, 0); // a pool never runs element destructors
}

TEST(Manager, ReleasedEntryIsTheNextOneHandedOut)
{
    mem::Manager<Tok, 1024> pool;
    Tok* a = pool.allocate();
    Tok* b = pool.allocate();
    b->value = 7;
    b->type = 1;
    pool.release(b);
    Tok* again = pool.allocate();
    EXPECT_EQ(again, b);
    EXPECT_TRUE(fresh(again));
    EXPECT_EQ(pool.allocate(), b + 1);
    (void)a;
}

TEST(Manager, RewindReusesEveryChunkBeforeAllocatingAnother)
{
    using Pool = mem::Manager<Tok, 1024>;
    const size_t n = Pool::ENTRIES_PER_CHUNK;
    Pool pool;
    std::set<Tok*> first;
    for (size_t i = 0; i < 3 * n - 5; ++i) // three chunks, the last not used up
    {
        Tok* t = pool.allocate();
        t->value = double(i) + 1;
        t->type = 5;
        first.insert(t);
    }
    ASSERT_EQ(pool.getNumberOfChunks(), 3u);

    pool.rewind();
    EXPECT_EQ(pool.getNumberOfChunks(), 3u);
    std::set<Tok*> second;
    Tok* prev = nullptr;
    for (size_t i = 0; i < 3 * n; ++i)
    {
        Tok* t = pool.allocate();
        EXPECT_TRUE(fresh(t)) << i;
        if (i % n != 0)
        {
            EXPECT_EQ(t, prev + 1); // each chunk re-threaded in address order
        }
        prev = t;
        second.insert(t);
    }
    EXPECT_EQ(pool.getNumberOfChunks(), 3u); // nothing allocated for 3 chunks' worth
    EXPECT_EQ(second.size(), 3 * n);
    for (Tok* t : first)
        EXPECT_TRUE(second.count(t));

    pool.allocate();
    EXPECT_EQ(pool.getNumberOfChunks(), 4u);

    // A rewind in the middle of re-threading starts over at the first chunk.
    pool.rewind();
    for (size_t i = 0; i < 4 * n; ++i)
        pool.allocate();
    EXPECT_EQ(pool.getNumberOfChunks(), 4u);
}

TEST(Manager, ReleasesWhileAChunkIsHandedOutComeBackFirst)
{
    mem::Manager<Tok, 64> pool; // 4 tokens per chunk
    Tok* a = pool.allocate();
    Tok* b = pool.allocate();
    EXPECT_EQ(b, a + 1);
    pool.release(a);
    pool.release(b);
    EXPECT_EQ(pool.allocate(), b);
    EXPECT_EQ(pool.allocate(), a);
    // The chunk goes on where it stopped, then a new chunk opens.
    EXPECT_EQ(pool.allocate(), a + 2);
    pool.release(a);
    EXPECT_EQ(pool.allocate(), a);
    EXPECT_EQ(pool.allocate(), a + 3);
    EXPECT_EQ(pool.getNumberOfChunks(), 1u);
    pool.allocate();
    EXPECT_EQ(pool.getNumberOfChunks(), 2u);
    // After a rewind the first chunk's entries come back in address order.
    pool.rewind();
    Tok* first = pool.allocate();
    EXPECT_EQ(pool.allocate(), first + 1);
}

TEST(Manager, ExplicitChunkAllocationThreadsInFrontOfTheFreeList)
{
    mem::Manager<Tok, 64> pool; // 4 tokens per chunk
    Tok* a = pool.allocate();
    pool.allocateChunk(); // 3 left in chunk 1, 4 new ones go first
    EXPECT_EQ(pool.getNumberOfChunks(), 2u);
    Tok* b = pool.allocate();
    EXPECT_TRUE(b < a || b > a + 3);
    for (int i = 0; i < 3; ++i)
        pool.allocate();
    EXPECT_EQ(pool.allocate(), a + 1); // back to the first chunk's rest
}

} // namespace
