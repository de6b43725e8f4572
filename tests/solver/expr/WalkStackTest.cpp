#include "solver/expr/WalkStack.h"

#include <gtest/gtest.h>

namespace
{
TEST(WalkStack, ReusesTheThreadsVectorAndNestsWithItsOwn)
{
    const int* storage = nullptr;
    {
        sl::WalkStack<int> outer;
        outer->assign(100, 7);
        storage = outer->data();
        {
            // A walk inside a walk must not see or disturb the outer stack.
            sl::WalkStack<int> inner;
            EXPECT_TRUE(inner->empty());
            EXPECT_NE(&*inner, &*outer);
            inner->push_back(1);
        }
        EXPECT_EQ(outer->size(), 100u);
        EXPECT_EQ((*outer)[99], 7);
    }
    // The next walk starts empty on the same storage.
    sl::WalkStack<int> next;
    EXPECT_TRUE(next->empty());
    next->push_back(3);
    EXPECT_EQ(next->data(), storage);
}

TEST(WalkStack, ReleasesAStackGrownPastTheKeptCapacity)
{
    {
        sl::WalkStack<double> deep;
        deep->resize(sl::WalkStack<double>::keptCapacity * 4);
    }
    sl::WalkStack<double> next;
    EXPECT_TRUE(next->empty());
    EXPECT_LE(next->capacity(), sl::WalkStack<double>::keptCapacity);
}
} // namespace
