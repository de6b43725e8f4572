#include "foundation/containers/StackExt.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace
{

struct TreeNode
{
    int id;
};

using NodeStack = cnt::StackExt<TreeNode*, 65536>;

// Shaped like an open-bracket entry: a node pointer and two small codes.
struct BracketEntry
{
    TreeNode* node;
    std::uint8_t argKind;
    std::uint8_t secondArg;
};

using BracketStack = cnt::StackExt<BracketEntry, 1024>;

TEST(StackExtTest, APoppedEntryIsTheNextOnePushed)
{
    NodeStack::Pool pool;
    NodeStack stack(&pool);
    TreeNode a{1}, b{2}, c{3}, d{4};
    EXPECT_TRUE(stack.isEmpty());

    stack.push(&a);
    stack.push(&b);
    TreeNode** slotOfB = &stack.top();
    stack.push(&c);
    EXPECT_EQ(stack.top(), &c);

    stack.pop();
    stack.pop();
    EXPECT_EQ(stack.top(), &a);

    // The entry of c went back to the pool first, the entry of b after it: b's entry is on top of
    // the free list and is handed out again.
    stack.push(&d);
    EXPECT_EQ(&stack.top(), slotOfB);
    EXPECT_EQ(stack.top(), &d);
    stack.pop();
    EXPECT_EQ(stack.top(), &a);
    stack.pop();
    EXPECT_TRUE(stack.isEmpty());
}

TEST(StackExtTest, StacksSharingAPoolReuseEachOthersEntriesWithoutNewChunks)
{
    NodeStack::Pool pool;
    NodeStack operators(&pool);
    NodeStack operands(&pool);
    TreeNode n{0};

    operators.push(&n);
    TreeNode** entry = &operators.top();
    operators.pop();
    operands.push(&n);
    EXPECT_EQ(&operands.top(), entry);
    operands.pop();

    // Deep pushes and pops: the pool only grows to the deepest level ever reached.
    const int perChunk = int(NodeStack::Pool::ENTRIES_PER_CHUNK);
    for (int round = 0; round < 3; ++round)
    {
        for (int i = 0; i < perChunk + 5; ++i)
            operands.push(&n);
        for (int i = 0; i < perChunk + 5; ++i)
            operands.pop();
    }
    EXPECT_EQ(pool.getNumberOfChunks(), 2u);
    EXPECT_TRUE(operands.isEmpty());
}

TEST(StackExtTest, StructuredValuesAndTheLifeOfOneTreeBuild)
{
    BracketStack::Pool pool;
    BracketStack brackets;
    EXPECT_EQ(brackets.getPool(), nullptr);
    brackets.setPool(&pool);
    EXPECT_EQ(brackets.getPool(), &pool);

    TreeNode fn{7};
    brackets.push(BracketEntry{nullptr, 0, 0});
    brackets.push(BracketEntry{&fn, 1, 1});
    EXPECT_EQ(brackets.top().node, &fn);
    EXPECT_EQ(brackets.top().argKind, 1);
    brackets.top().argKind = 2;
    const BracketStack& view = brackets;
    EXPECT_EQ(view.top().argKind, 2);

    // A new build: the pool is rewound and the stack forgets its entries; nothing handed out
    // before the rewind may come back through the stack.
    pool.rewind();
    brackets.clear();
    EXPECT_TRUE(brackets.isEmpty());
    brackets.push(BracketEntry{nullptr, 0, 0});
    brackets.push(BracketEntry{&fn, 2, 0});
    brackets.pop();
    EXPECT_EQ(brackets.top().node, nullptr);
    EXPECT_EQ(pool.getNumberOfChunks(), 1u);
}

TEST(StackExtDeathTest, EmptyStackAndMissingPoolStopWithTheCondition)
{
    NodeStack::Pool pool;
    NodeStack stack(&pool);
    EXPECT_DEATH(stack.pop(), "_top");
    EXPECT_DEATH(stack.top(), "_top");
    NodeStack detached;
    TreeNode n{0};
    EXPECT_DEATH(detached.push(&n), "_pool");
}

} // namespace
