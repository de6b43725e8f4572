#include "foundation/containers/StringMemoryManager.h"
#include "foundation/String.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>

namespace
{

using Pool = mem::StringMemoryManager<td::PooledString>;

TEST(StringMemoryManager, PooledNameLayout)
{
    Pool pool;
    EXPECT_EQ(Pool::nameBlockSize(3), 16u);
    EXPECT_EQ(Pool::nameBlockSize(4), 24u);
    EXPECT_EQ(Pool::textBlockSize(3), 8u);
    EXPECT_EQ(Pool::textBlockSize(4), 16u);

    td::PooledString* s = pool.allocName("abc", 3);
    ASSERT_NE(s, nullptr);
    const char* block = reinterpret_cast<const char*>(s);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % 8, 0u);
    const char* self;
    std::memcpy(&self, block, 8);
    EXPECT_EQ(self, block + 8); // the block begins with a ready string object
    EXPECT_EQ(s->getBlock(), block + 8);
    EXPECT_EQ(s->length(), 3u);
    EXPECT_EQ(std::memcmp(block + 12, "abc", 4), 0);
    EXPECT_EQ(pool.getFreeSize(), 65536u - 16);

    // The next block follows directly.
    td::PooledString* t = pool.alloc(td::String("longer name"));
    EXPECT_EQ(reinterpret_cast<const char*>(t), block + 16);
    EXPECT_STREQ(t->c_str(), "longer name");
    EXPECT_EQ(t->length(), 11u);

    td::PooledString text = pool.allocText("hello", 5);
    EXPECT_EQ(text.getBlock(), block + 16 + Pool::nameBlockSize(11));
    EXPECT_EQ(text.length(), 5u);
    EXPECT_STREQ(text.c_str(), "hello");

    // Reading a pooled name into a common string makes a private heap copy.
    td::String copy(*t);
    EXPECT_NE(copy.getBlock(), t->getBlock());
    EXPECT_EQ(copy, "longer name");

    EXPECT_EQ(pool.allocName("", 0), nullptr);
    EXPECT_EQ(pool.alloc(td::String()), nullptr);
    EXPECT_EQ(pool.allocText(nullptr, 0).getBlock(), nullptr);
}

TEST(StringMemoryManager, LargeRequestGetsAChunkOfItsOwn)
{
    Pool pool;
    pool.findFirstSuitableChunk(65544);
    EXPECT_EQ(pool.getNumberOfChunks(), 1u);
    EXPECT_EQ(pool.getTotalSize(), 65544u);
    EXPECT_EQ(pool.getFreeSize(), 0u);
    pool.findFirstSuitableChunk(8);
    EXPECT_EQ(pool.getNumberOfChunks(), 2u);
    EXPECT_EQ(pool.getTotalSize(), 65544u + 65536u);
}

TEST(StringMemoryManager, RemainderBelow32BytesStaysWithTheBlock)
{
    Pool pool;
    pool.findFirstSuitableChunk(65512);
    EXPECT_EQ(pool.getFreeSize(), 0u); // the 24 bytes went with the block
    pool.findFirstSuitableChunk(8);
    EXPECT_EQ(pool.getNumberOfChunks(), 2u);

    Pool exact;
    exact.findFirstSuitableChunk(65504); // leaves exactly 32 bytes: a free block
    EXPECT_EQ(exact.getFreeSize(), 32u);
}

TEST(StringMemoryManager, FirstFitWalksTheFreeListAndAppendsNewRemainders)
{
    Pool pool;
    char* c1 = pool.findFirstSuitableChunk(65536 - 40); // free: [40 @ c1+65496]
    EXPECT_EQ(pool.getFreeSize(), 40u);

    char* c2 = pool.findFirstSuitableChunk(48); // no fit: new chunk, remainder after the 40
    EXPECT_EQ(pool.getNumberOfChunks(), 2u);
    EXPECT_EQ(pool.getFreeSize(), 40u + 65536 - 48);

    char* small = pool.findFirstSuitableChunk(16); // first fit is the 40-byte block; 24 left
    EXPECT_EQ(small, c1 + 65496);                  // go with it, and it leaves the list
    EXPECT_EQ(pool.getFreeSize(), 65536u - 48);

    char* next = pool.findFirstSuitableChunk(64);
    EXPECT_EQ(next, c2 + 48);
    EXPECT_EQ(pool.getFreeSize(), 65536u - 48 - 64);

    // A block in the middle of the list is replaced by its remainder.
    Pool mid;
    char* m1 = mid.findFirstSuitableChunk(65536 - 104); // free: [104]
    mid.findFirstSuitableChunk(200);                    // free: [104, 65336]
    char* taken = mid.findFirstSuitableChunk(160);      // skips 104, splits the second
    mid.findFirstSuitableChunk(64);                     // from the 104: 40 left, still free
    EXPECT_EQ(mid.getFreeSize(), 40u + 65336 - 160);
    EXPECT_EQ(mid.findFirstSuitableChunk(40), m1 + 65432 + 64);
    EXPECT_EQ(mid.findFirstSuitableChunk(8), taken + 160);
    EXPECT_EQ(mid.getNumberOfChunks(), 2u);
}

} // namespace
