/*
 * Tests a singly linked list with head and tail pointers in two modes. In owned mode the list
 * allocates nodes for pushed values, copies them deeply, leaves a moved-from list empty, and frees
 * its nodes on clean. In pooled mode (second argument true) the list only links nodes the caller
 * supplies, and destroying the list frees none of them.
 */
#include "foundation/containers/ListSL.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{

// Copies each value into a string vector in iteration order.
template <typename L>
std::vector<std::string> items(const L& list)
{
    std::vector<std::string> out;
    for (const auto& v : list)
        out.push_back(v);
    return out;
}

TEST(ListSL, LayoutIsHeadAndTail)
{
    // The list is two pointers, head and tail; an entry of double is the value at 0 and next at 8.
    static_assert(sizeof(cnt::ListSL<int>) == 16);
    static_assert(sizeof(cnt::ListSL<double>::_tEntry) == 16);
    static_assert(offsetof(cnt::ListSL<double>::_tEntry, next) == 8);
}

TEST(ListSL, AppendsAtTheTailAndIteratesInOrder)
{
    cnt::ListSL<std::string> list;
    EXPECT_TRUE(list.isEmpty());
    EXPECT_EQ(list.begin(), list.end());
    list.push_back("a");
    std::string b = "b";
    list.push_back(b);
    // push_back with no argument returns a reference to the new value, which is then assigned.
    list.push_back() = "c";
    EXPECT_EQ(items(list), (std::vector<std::string> {"a", "b", "c"}));
    EXPECT_EQ(list.first()->value, "a");
    EXPECT_EQ(list.last()->value, "c");
    EXPECT_EQ(list.last()->next, nullptr);

    // Iteration yields mutable references, so the values change in place.
    for (std::string& s : list)
        s += "!";
    EXPECT_EQ(items(list), (std::vector<std::string> {"a!", "b!", "c!"}));
}

TEST(ListSL, PrependsAtTheHead)
{
    cnt::ListSL<std::string> list;
    list.push_front("b");
    // A single node is both head and tail.
    EXPECT_EQ(list.first(), list.last());
    list.push_front("a");
    list.push_back("c");
    EXPECT_EQ(items(list), (std::vector<std::string> {"a", "b", "c"}));
    EXPECT_EQ(list.last()->value, "c");
}

TEST(ListSL, OwnedNodesAreCopiedDeeplyAndFreedOnce)
{
    cnt::ListSL<std::string> a;
    a.push_back(std::string(40, 'x')); // heap-held text: a leak or double release would show
    a.push_back("y");
    cnt::ListSL<std::string> b(a);
    // The copy has its own nodes, so changing its first value leaves the original alone.
    EXPECT_NE(a.first(), b.first());
    b.first()->value = "z";
    EXPECT_EQ(items(a)[0], std::string(40, 'x'));

    cnt::ListSL<std::string> c;
    c.push_back("old");
    // Assignment drops "old" and takes a deep copy of a.
    c = a;
    EXPECT_EQ(items(c), items(a));

    cnt::ListSL<std::string> d(std::move(c));
    // The move hands over the nodes and leaves the source empty.
    EXPECT_TRUE(c.isEmpty());
    EXPECT_EQ(items(d), items(a));

    d.clean();
    EXPECT_TRUE(d.isEmpty());
    // clean also resets the tail, so the push_back below starts a fresh list.
    EXPECT_EQ(d.last(), nullptr);
    d.push_back("again");
    EXPECT_EQ(items(d), (std::vector<std::string> {"again"}));
}

TEST(ListSL, PooledNodesAreOnlyLinked)
{
    using L = cnt::ListSL<int, true>;
    L::_tEntry nodes[4] = {{1, nullptr}, {2, nullptr}, {3, nullptr}, {4, nullptr}};
    {
        L list;
        list.linkBack(&nodes[1]);
        list.linkFront(&nodes[0]);
        list.linkBack(&nodes[3]);
        // 3 is linked in after 2, ahead of the tail node 4, which stays the tail.
        list.linkAfter(&nodes[1], &nodes[2]);
        std::vector<int> seen;
        for (int v : list)
            seen.push_back(v);
        EXPECT_EQ(seen, (std::vector<int> {1, 2, 3, 4}));
        EXPECT_EQ(list.last(), &nodes[3]);

        L view(list); // another view of the same pool nodes
        EXPECT_EQ(view.first(), &nodes[0]);
    }
    // Destroying the lists freed nothing: the nodes are still ours (a stack array here).
    EXPECT_EQ(nodes[0].value, 1);
}

TEST(ListSL, EmptyPooledListTakesFirstLinkAsHeadAndTail)
{
    using L = cnt::ListSL<int, true>;
    L::_tEntry node {7, nullptr};
    L list;
    // On an empty list, linkAfter with a null position makes the node both head and tail.
    list.linkAfter(nullptr, &node);
    EXPECT_EQ(list.first(), &node);
    EXPECT_EQ(list.last(), &node);
}

} // namespace
