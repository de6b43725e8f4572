/*
 * Tests a singly linked list that keeps only a head pointer. It checks the entry layout: the value
 * comes first, then the next pointer. In owned mode it checks pushFront, insertAfter, removeAfter,
 * removeFirst, clean and deep copy. In pooled mode entries are only linked and unlinked, and each
 * unlink call returns the entry it took out, or null when there is none.
 */
#include "foundation/containers/List.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace
{

template <typename L>
std::vector<std::string> items(const L& list)
{
    std::vector<std::string> out;
    for (const auto& v : list)
        out.push_back(v);
    return out;
}

TEST(List, EntryIsValueThenNext)
{
    // A chunk descriptor of the byte buffer: 21 bytes of fields, padded to 24; its entry is 32.
    struct Desc
    {
        char* data;
        uint32_t capacity;
        uint32_t used;
        int32_t sharers;
        uint8_t ownsData;
    };
    using E = cnt::List<Desc, true>::_tEntry;
    static_assert(sizeof(E) == 32);
    static_assert(offsetof(E, next) == 24);
    // The list is one pointer, its head, with no tail.
    static_assert(sizeof(cnt::List<Desc, true>) == 8);
}

TEST(List, OwnedEntriesAtTheFrontAndAfterAnEntry)
{
    cnt::List<std::string> list;
    EXPECT_TRUE(list.isEmpty());
    list.pushFront("c");
    list.pushFront("a");
    auto* b = list.insertAfter(list.first(), "b");
    // b->next is "c", so the long string goes after it, at the end.
    list.insertAfter(b->next, std::string(40, 'd'));
    EXPECT_EQ(items(list), (std::vector<std::string> {"a", "b", "c", std::string(40, 'd')}));

    cnt::List<std::string> copy(list);
    EXPECT_EQ(items(copy), items(list));
    EXPECT_NE(copy.first(), list.first());

    // removeAfter takes out "b", and removeFirst then takes out "a".
    list.removeAfter(list.first());
    list.removeFirst();
    EXPECT_EQ(items(list), (std::vector<std::string> {"c", std::string(40, 'd')}));
    list.clean();
    EXPECT_TRUE(list.isEmpty());
    // The copy's own four entries are unaffected by clean.
    EXPECT_EQ(items(copy).size(), 4u);
}

TEST(List, PooledEntriesAreLinkedAndUnlinkedOnly)
{
    using L = cnt::List<int, true>;
    L::_tEntry e[3] = {{1, nullptr}, {2, nullptr}, {3, nullptr}};
    L list;
    list.linkFront(&e[0]);
    list.linkAfter(&e[0], &e[2]);
    // Linking after e[0] again puts 2 directly behind 1 and ahead of 3.
    list.linkAfter(&e[0], &e[1]);
    std::vector<int> seen(list.begin(), list.end());
    EXPECT_EQ(seen, (std::vector<int> {1, 2, 3}));

    // The unlinked entry is returned; afterwards nothing follows e[1], so the next call returns
    // null.
    EXPECT_EQ(list.unlinkAfter(&e[1]), &e[2]);
    EXPECT_EQ(list.unlinkAfter(&e[1]), nullptr);
    EXPECT_EQ(list.unlinkFirst(), &e[0]);
    // unlinkFirst clears the next pointer of the entry it returns.
    EXPECT_EQ(e[0].next, nullptr);
    // detach returns the head and leaves the list empty.
    EXPECT_EQ(list.detach(), &e[1]);
    EXPECT_TRUE(list.isEmpty());
    EXPECT_EQ(list.unlinkFirst(), nullptr);
}

} // namespace
