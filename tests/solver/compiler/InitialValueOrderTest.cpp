// The evaluation order of dependent initial values, on bare graphs.
#include "solver/compiler/InitialValueOrder.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace
{
using sl::InitialValueOrder;
using Edges = std::vector<std::pair<std::uint32_t, std::uint32_t>>; // {reader, read}

InitialValueOrder sorted(std::uint32_t n, const Edges& edges, bool& ok)
{
    InitialValueOrder order;
    order.reset(n);
    for (const auto& [reader, read] : edges)
        order.addDependency(reader, read);
    ok = order.sort();
    return order;
}

TEST(InitialValueOrder, SmallestFreeNodeGoesFirst)
{
    struct Case
    {
        const char* name;
        std::uint32_t n;
        Edges edges;
        std::vector<std::uint32_t> order;
    };
    const Case cases[] = {
        {"no reads keep the numbering", 4, {}, {0, 1, 2, 3}},
        {"reads of earlier nodes keep the numbering", 4, {{1, 0}, {3, 0}, {3, 2}}, {0, 1, 2, 3}},
        {"a backward chain", 4, {{0, 1}, {1, 2}, {2, 3}}, {3, 2, 1, 0}},
        {"a node waits, the others go on", 4, {{0, 3}}, {1, 2, 3, 0}},
        {"repeated reads and reads out of range are harmless", 3, {{0, 2}, {0, 2}, {1, 7}, {9, 0}}, {1, 2, 0}},
        {"nothing to order", 0, {}, {}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        bool ok = false;
        const InitialValueOrder order = sorted(c.n, c.edges, ok);
        EXPECT_TRUE(ok);
        EXPECT_EQ(order.order(), c.order);
        EXPECT_EQ(order.cycleMember(), InitialValueOrder::None);
    }
}

TEST(InitialValueOrder, FirstMemberOfACycle)
{
    struct Case
    {
        const char* name;
        std::uint32_t n;
        Edges edges;
        std::uint32_t member;
    };
    const Case cases[] = {
        {"a node reads itself", 3, {{2, 2}}, 2},
        {"two nodes read each other", 3, {{1, 2}, {2, 1}}, 1},
        // 0 only reads the cycle {2, 3}: it cannot go, but it is no member.
        {"a reader of a cycle is no member", 4, {{0, 2}, {2, 3}, {3, 2}}, 2},
        // 0 lies between the cycles {3, 4} and {1, 2}: blocked, but on no cycle.
        {"a node between two cycles is no member", 5, {{0, 3}, {3, 4}, {4, 3}, {1, 0}, {1, 2}, {2, 1}}, 1},
        {"a long ring", 1000, {}, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Edges edges = c.edges;
        if (edges.empty())
            for (std::uint32_t k = 0; k < c.n; ++k)
                edges.emplace_back(k, (k + 1) % c.n);
        bool ok = true;
        const InitialValueOrder order = sorted(c.n, edges, ok);
        EXPECT_FALSE(ok);
        EXPECT_EQ(order.cycleMember(), c.member);
        EXPECT_TRUE(order.order().empty());
    }
}

// A chain of many nodes declared in the opposite order of its reads, and a ring of the same
// size: neither walk recurses.
TEST(InitialValueOrder, LongChainAndRing)
{
    constexpr std::uint32_t n = 300000;
    InitialValueOrder order;
    order.reset(n);
    for (std::uint32_t k = 0; k + 1 < n; ++k)
        order.addDependency(k, k + 1);
    ASSERT_TRUE(order.sort());
    EXPECT_EQ(order.order().front(), n - 1);
    EXPECT_EQ(order.order().back(), 0u);

    order.addDependency(n - 1, 0);
    EXPECT_FALSE(order.sort());
    EXPECT_EQ(order.cycleMember(), 0u);
}
} // namespace
