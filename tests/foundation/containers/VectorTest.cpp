#include "foundation/containers/Vector.h"
#include "foundation/String.h"
#include "foundation/containers/StringMemoryManager.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

namespace
{

using IndexList = cnt::Vector<unsigned int, 0, cnt::NullAllocator>;

TEST(VectorTest, CapacityDoublesFromOne)
{
    IndexList v;
    EXPECT_EQ(v.size(), 0u);
    EXPECT_EQ(v.capacity(), 0u);

    const std::uint32_t expected[] = {1, 2, 4, 4, 8, 8, 8, 8, 16};
    for (unsigned i = 0; i < 9; ++i)
    {
        v.push_back(100 + i);
        EXPECT_EQ(v.size(), i + 1);
        EXPECT_EQ(v.capacity(), expected[i]) << "after push " << i + 1;
    }
    for (unsigned i = 0; i < 9; ++i)
        EXPECT_EQ(v[i], 100 + i);
}

TEST(VectorTest, ReserveKeepsElementsAndSize)
{
    IndexList v;
    v.reserve(4);
    EXPECT_EQ(v.capacity(), 4u);
    EXPECT_EQ(v.size(), 0u);
    v.push_back(1);
    v.push_back(2);
    v.push_back(3);
    const unsigned* block = &v[0];

    v.reserve(4); // own capacity: the same block
    EXPECT_EQ(&v[0], block);

    v.reserve(4096);
    EXPECT_EQ(v.capacity(), 4096u);
    EXPECT_EQ(v.size(), 3u);
    EXPECT_EQ(v[0], 1u);
    EXPECT_EQ(v[2], 3u);

    // Slots past the size are zero, so an owner can size the vector and address slots by index.
    v.size_ref() = 10;
    EXPECT_EQ(v[9], 0u);
    v[9] = 42;
    EXPECT_EQ(v[9], 42u);

    // Shrinking keeps the elements.
    v.reserve(12);
    EXPECT_EQ(v.capacity(), 12u);
    EXPECT_EQ(v[9], 42u);

    // Asked for less than the size, nothing is dropped.
    v.reserve(2);
    EXPECT_EQ(v.size(), 10u);
    EXPECT_EQ(v.capacity(), 10u);
    EXPECT_EQ(v[9], 42u);
    v.push_back(7);
    EXPECT_EQ(v.capacity(), 20u);
    EXPECT_EQ(v[10], 7u);
}

// A non-owning name handle: a pointer into an arena. The vector copies it bitwise.
struct Handle
{
    const char* text = nullptr;
};

TEST(VectorTest, HandlesAreCopiedBitwiseAcrossGrowth)
{
    static const char names[3][4] = {"x", "y", "z"};
    cnt::Vector<Handle, 0, cnt::NullAllocator> slots;
    slots.reserve(2);
    slots.size_ref() = 2;
    EXPECT_EQ(slots[1].text, nullptr);
    slots[1] = Handle{names[1]};
    slots.push_back(Handle{names[2]});
    EXPECT_EQ(slots.capacity(), 4u);
    EXPECT_EQ(slots[0].text, nullptr);
    EXPECT_EQ(slots[1].text, names[1]);
    EXPECT_EQ(slots[2].text, names[2]);
}

TEST(VectorTest, PushingAnOwnElementIntoAFullVectorReadsItBeforeGrowth)
{
    // The value lives in the block that growth frees; it must be copied before that happens.
    IndexList v;
    v.push_back(41);
    ASSERT_EQ(v.capacity(), 1u);
    v.push_back(v[0]);
    v.push_back(v[1]);
    ASSERT_EQ(v.size(), 3u);
    EXPECT_EQ(v[1], 41u);
    EXPECT_EQ(v[2], 41u);
}

TEST(VectorTest, SlotArrayOfPooledNames)
{
    // The name pool's slot array: pooled names live in the arena, the vector holds their handles.
    mem::StringMemoryManager<td::PooledString> arena;
    cnt::Vector<td::PooledString, 0, cnt::NullAllocator> slots;
    slots.reserve(3);
    slots.size_ref() = 3;
    EXPECT_TRUE(slots[0].isEmpty()); // a never-written slot is the empty name
    slots[1] = *arena.allocName("alpha", 5);
    for (const char* name : {"beta", "gamma", "delta"})
        slots.push_back(*arena.allocName(name, std::uint32_t(std::strlen(name))));
    EXPECT_EQ(slots.size(), 6u);
    EXPECT_EQ(slots.capacity(), 6u);
    EXPECT_STREQ(slots[1].c_str(), "alpha");
    EXPECT_STREQ(slots[5].c_str(), "delta");
    EXPECT_TRUE(slots[2].isEmpty());
}

TEST(VectorDeathTest, BrokenInvariantsStopWithTheCondition)
{
    IndexList v;
    EXPECT_DEATH(v[0], "_data != nullptr");
    EXPECT_DEATH(v.reserve(0), "n > 0");
    v.push_back(5);
    EXPECT_DEATH(v[1], "pos < size_ref\\(\\)");
}

} // namespace
