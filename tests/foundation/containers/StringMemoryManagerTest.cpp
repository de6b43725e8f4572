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

TEST(StringMemoryManager, FirstFitTriesTheHeadThenWalksTheRest)
{
    // A new chunk's remainder becomes the head when it is larger than the old head.
    Pool pool;
    pool.findFirstSuitableChunk(65536 - 40); // free: [40]
    EXPECT_EQ(pool.getFreeSize(), 40u);

    char* c2 = pool.findFirstSuitableChunk(48); // no fit: new chunk, free: [65488 @ c2+48, 40]
    EXPECT_EQ(pool.getNumberOfChunks(), 2u);
    EXPECT_EQ(pool.getFreeSize(), 40u + 65536 - 48);

    char* small = pool.findFirstSuitableChunk(16); // the head fits
    EXPECT_EQ(small, c2 + 48);
    EXPECT_EQ(pool.getFreeSize(), 40u + 65536 - 48 - 16);

    // A block after the head is found when the head is too small; its remainder below 32
    // bytes goes with it and it leaves the list.
    Pool mid;
    char* m1 = mid.findFirstSuitableChunk(65536 - 104); // free: [104 @ m1+65432]
    char* m2 = mid.findFirstSuitableChunk(65536 - 200); // free: [200 @ m2+65336, 104]
    EXPECT_EQ(mid.findFirstSuitableChunk(160), m2 + 65336); // free: [40, 104]
    EXPECT_EQ(mid.findFirstSuitableChunk(64), m1 + 65432);  // skips the 40: [40, 40]
    EXPECT_EQ(mid.getFreeSize(), 80u);
    EXPECT_EQ(mid.findFirstSuitableChunk(24), m2 + 65496); // head, whole (16 left go with it)
    EXPECT_EQ(mid.findFirstSuitableChunk(40), m1 + 65496); // the last block, whole
    EXPECT_EQ(mid.getFreeSize(), 0u);
    EXPECT_EQ(mid.getNumberOfChunks(), 2u);

    // A remainder that is not larger than the head goes second; nothing fitting anywhere takes
    // a new chunk at once.
    Pool second;
    char* s1 = second.findFirstSuitableChunk(65536 - 1000);        // free: [1000 @ s1+64536]
    char* s2 = second.findFirstSuitableChunk(65536 - 40);          // free: [1000, 40 @ s2+65496]
    EXPECT_EQ(second.findFirstSuitableChunk(968), s1 + 64536);      // head: [32, 40]
    EXPECT_EQ(second.findFirstSuitableChunk(40), s2 + 65496);      // walks past the 32: [32]
    EXPECT_EQ(second.getFreeSize(), 32u);
    char* s3 = second.findFirstSuitableChunk(48);                  // new chunk: [65488, 32]
    EXPECT_EQ(second.getNumberOfChunks(), 3u);
    EXPECT_EQ(second.findFirstSuitableChunk(8), s3 + 48);
    EXPECT_EQ(second.getFreeSize(), 32u + 65536 - 48 - 8);
}

TEST(StringMemoryManager, EqualLongNamesFillEveryChunk)
{
    // 2016-byte blocks: 32 fit a chunk, which then ends in a 1024-byte remainder that no later
    // request of that size can use. A chunk is only added when no block fits.
    Pool pool;
    char* previous = nullptr;
    for (int i = 0; i < 1024; ++i)
    {
        char* block = pool.findFirstSuitableChunk(2016);
        if (i % 32 != 0)
        {
            EXPECT_EQ(block, previous + 2016) << i;
        }
        previous = block;
    }
    EXPECT_EQ(pool.getNumberOfChunks(), 32u);
    EXPECT_EQ(pool.getFreeSize(), 32u * 1024);
    // The remainders still serve requests they can hold.
    for (int i = 0; i < 32; ++i)
        pool.findFirstSuitableChunk(1024);
    EXPECT_EQ(pool.getNumberOfChunks(), 32u);
    EXPECT_EQ(pool.getFreeSize(), 0u);
}

} // namespace
