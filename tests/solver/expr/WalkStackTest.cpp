/*
 * Checks a stack container that starts on inline storage. Pushing well past its inline capacity,
 * or reserving past it, moves it off inline storage while its elements keep their order and
 * values. Popping to empty keeps the grown capacity.
 */
#include "solver/expr/WalkStack.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <utility>

namespace
{
struct Frame
{
    const void* node;
    std::uint32_t stage;
};

TEST(WalkStack, KeepsItsElementsWhenItOutgrowsItsPlace)
{
    sl::WalkStack<Frame> stack;
    EXPECT_TRUE(stack.empty());
    EXPECT_TRUE(stack.isInline());
    // Pushing well past the inline capacity makes the elements survive the move off inline
    // storage; with a capacity of 4, for example, that is 3*4+5 = 17 frames.
    const std::size_t n = 3 * sl::WalkStack<Frame>::InlineCapacity + 5;
    for (std::size_t i = 0; i < n; ++i)
        stack.push_back(Frame{&stack, std::uint32_t(i)});
    EXPECT_FALSE(stack.isInline());
    ASSERT_EQ(stack.size(), n);
    for (std::size_t i = 0; i < n; ++i)
        ASSERT_EQ(stack[i].stage, i);
    // Popped to empty and filled again: last in, first out, on the storage it grew to.
    while (!stack.empty())
    {
        EXPECT_EQ(stack.back().stage, std::uint32_t(stack.size() - 1));
        stack.pop_back();
    }
    stack.push_back(Frame{nullptr, 7});
    EXPECT_EQ(stack.back().stage, 7u);
    // After the pops the capacity it grew to is still there, so it is at least n.
    EXPECT_GE(stack.capacity(), n);
}

TEST(WalkStack, ReservesAndTakesPairsInPlace)
{
    sl::WalkStack<std::pair<const int*, int*>> pending;
    int a = 1, b = 2;
    pending.emplace_back(&a, &b);
    EXPECT_TRUE(pending.isInline());
    // One slot past the inline capacity is enough to leave inline storage, even with only a single
    // element held.
    pending.reserve(pending.InlineCapacity + 1);
    EXPECT_FALSE(pending.isInline());
    ASSERT_EQ(pending.size(), 1u);
    EXPECT_EQ(pending.back().first, &a);
    EXPECT_EQ(pending.back().second, &b);
    int sum = 0;
    for (const auto& [x, y] : pending)
        sum += *x + *y;
    EXPECT_EQ(sum, 3);
    pending.clear();
    EXPECT_TRUE(pending.empty());
}
} // namespace
