/*
 * Checks that cnt::Array holds its elements inline with no extra fields and takes brace
 * initialization. Default-constructed ints read as zero, and elements are destroyed from last to
 * first.
 */
#include "foundation/containers/Array.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{

struct Order
{
    static inline std::vector<int> destroyed;
    int id = 0;
    ~Order() { destroyed.push_back(id); }
};

TEST(Array, HoldsItsElementsInsideAndDestroysLastFirst)
{
    static_assert(sizeof(cnt::Array<int, 2>) == 2 * sizeof(int));
    cnt::Array<int, 2> pair {{4, 5}};
    EXPECT_EQ(pair[0], 4);
    EXPECT_EQ(pair[1], 5);
    cnt::Array<int, 3> zeroed;
    for (int v : zeroed)
        EXPECT_EQ(v, 0);

    Order::destroyed.clear();
    {
        cnt::Array<Order, 3> a;
        for (int i = 0; i < 3; ++i)
            a[i].id = i + 1;
    }
    EXPECT_EQ(Order::destroyed, (std::vector<int> {3, 2, 1}));
}

} // namespace
