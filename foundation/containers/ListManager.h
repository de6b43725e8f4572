#pragma once
// A pool of list nodes for singly linked lists with pooled nodes (cnt::ListSL<T, true>).
//
// The expression parser builds one token list per statement; its nodes come from here so that a
// list never makes a heap call per node. The pool has the chunk scheme of mem::Manager (chunk
// list head, reuse cursor, free-list head, chunk count; chunks of floor(BYTES / node size) nodes,
// the newest chunk first) and is that pool over the list's node type. A node {value; next} is
// handed out initialised as a new chunk's nodes are: the value default-constructed (a token of
// value 0, index 0, type "none", origin 0) and no successor.
//
// Nothing is freed one by one. `rewind()` makes every node available again without freeing or
// allocating: the next statement reuses the chunks of the previous ones. Every list (and every
// pointer) into a rewound pool is dead.

#include "foundation/Assert.h"
#include "foundation/containers/Manager.h"

#include <cstddef>
#include <cstdint>
#include <type_traits>

namespace mem
{

template <typename TList, size_t BYTES>
class ListManager
{
public:
    using Node = typename TList::_tEntry;
    using value_type = typename TList::value_type;
    using iterator = typename TList::iterator;

    // Chunks are freed without running element destructors.
    static_assert(std::is_trivially_destructible_v<Node>, "pooled list nodes must not own anything");
    static constexpr size_t NODES_PER_CHUNK = Manager<Node, BYTES>::ENTRIES_PER_CHUNK;

private:
    Manager<Node, BYTES> _nodes;

    Node* takeNode(const value_type& value)
    {
        Node* node = _nodes.allocate();
        node->value = value;
        node->next = nullptr;
        return node;
    }

public:
    ListManager() = default;
    ListManager(const ListManager&) = delete;
    ListManager& operator=(const ListManager&) = delete;

    // Appends a node holding a copy of value after the list's tail.
    void push_back(TList& list, const value_type& value) { list.linkBack(takeNode(value)); }

    // Inserts a node holding a copy of value before the iterator's node. A null iterator, or one
    // at the head, inserts at the front; an iterator whose node is not in the list appends at the
    // tail. The walk is bounded by the list's length.
    void insert(TList& list, iterator it, const value_type& value)
    {
        Node* node = takeNode(value);
        Node* at = it.getEntry();
        Node* head = list.first();
        if (!head)
        {
            list.linkBack(node);
            return;
        }
        if (!at || at == head)
        {
            list.linkFront(node);
            return;
        }
        for (Node* prev = head; prev->next; prev = prev->next)
        {
            if (prev->next == at)
            {
                list.linkAfter(prev, node);
                return;
            }
        }
        list.linkBack(node);
    }

    // Makes every node available again; chunks are re-threaded in list order as nodes are needed.
    void rewind() noexcept { _nodes.rewind(); }

    uint32_t getNumberOfChunks() const noexcept { return _nodes.getNumberOfChunks(); }
};

} // namespace mem
