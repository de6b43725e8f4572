#pragma once
// Singly linked list with head and tail: {head; tail}, nodes {T value; next}. Appending is O(1).
//
// POOLED == false: the list owns its nodes, each a single heap object; the destructor frees every
// node from the head (releasing each value). Copies are deep.
//
// POOLED == true: the nodes belong to a pool (a list manager, the XML reader's node pool) and
// stay there until the pool goes. The list only links them; a copy is another {head; tail} view
// of the same nodes and destroying or cleaning a list frees nothing.

#include "foundation/Assert.h"
#include "foundation/containers/SinglyLinkedChain.h"

#include <utility>

namespace cnt
{

template <typename T, bool POOLED = false>
class ListSL
{
public:
    using _tEntry = detail::SLEntry<T>;

    template <typename ENTRY, typename VALUE>
    using Iterator = detail::SLIterator<ENTRY, VALUE>;

    using iterator = Iterator<_tEntry, T>;
    using const_iterator = Iterator<const _tEntry, const T>;
    using value_type = T;

private:
    _tEntry* _head = nullptr;
    _tEntry* _tail = nullptr;

    void appendEntry(_tEntry* entry) noexcept
    {
        entry->next = nullptr;
        if (_tail)
            _tail->next = entry;
        else
            _head = entry;
        _tail = entry;
    }

    void freeNodes() noexcept
    {
        if constexpr (!POOLED)
            detail::deleteChain(_head);
        _head = _tail = nullptr;
    }

public:
    constexpr ListSL() noexcept = default;

    ListSL(const ListSL& other)
    {
        if constexpr (POOLED)
        {
            _head = other._head;
            _tail = other._tail;
        }
        else
        {
            for (const _tEntry* it = other._head; it; it = it->next)
                push_back(it->value);
        }
    }

    ListSL(ListSL&& other) noexcept
        : _head(other._head)
        , _tail(other._tail)
    {
        other._head = other._tail = nullptr;
    }

    ~ListSL() { freeNodes(); }

    ListSL& operator=(const ListSL& other)
    {
        if (this == &other)
            return *this;
        if constexpr (POOLED)
        {
            _head = other._head;
            _tail = other._tail;
        }
        else
        {
            ListSL copy(other);
            swap(copy);
        }
        return *this;
    }

    ListSL& operator=(ListSL&& other) noexcept
    {
        if (this != &other)
        {
            freeNodes();
            _head = other._head;
            _tail = other._tail;
            other._head = other._tail = nullptr;
        }
        return *this;
    }

    void swap(ListSL& other) noexcept
    {
        std::swap(_head, other._head);
        std::swap(_tail, other._tail);
    }

    bool isEmpty() const noexcept { return _head == nullptr; }
    _tEntry* first() const noexcept { return _head; }
    _tEntry* last() const noexcept { return _tail; }

    // Owned nodes: frees them all. Pooled nodes: forgets them (they stay in their pool).
    void clean() noexcept { freeNodes(); }

    iterator begin() noexcept { return iterator(_head); }
    iterator end() noexcept { return iterator(); }
    const_iterator begin() const noexcept { return const_iterator(_head); }
    const_iterator end() const noexcept { return const_iterator(); }

    // Appending with owned nodes.
    void push_back(const T& value)
        requires(!POOLED)
    {
        appendEntry(new _tEntry {value, nullptr});
    }

    void push_back(T&& value)
        requires(!POOLED)
    {
        appendEntry(new _tEntry {std::move(value), nullptr});
    }

    // Prepending with owned nodes.
    void push_front(const T& value)
        requires(!POOLED)
    {
        _tEntry* entry = new _tEntry {value, _head};
        _head = entry;
        if (!_tail)
            _tail = entry;
    }

    // Appends a value-initialised element and returns it for the caller to fill.
    T& push_back()
        requires(!POOLED)
    {
        _tEntry* entry = new _tEntry {T(), nullptr};
        appendEntry(entry);
        return entry->value;
    }

    // Linking of pool nodes; the caller has taken the node from its pool.
    void linkBack(_tEntry* entry) noexcept
        requires POOLED
    {
        appendEntry(entry);
    }

    void linkFront(_tEntry* entry) noexcept
        requires POOLED
    {
        entry->next = _head;
        _head = entry;
        if (!_tail)
            _tail = entry;
    }

    // Links entry after prev, which must be a node of this list; a null prev links at the front.
    void linkAfter(_tEntry* prev, _tEntry* entry) noexcept
        requires POOLED
    {
        if (!prev)
        {
            linkFront(entry);
            return;
        }
        entry->next = prev->next;
        prev->next = entry;
        if (prev == _tail)
            _tail = entry;
    }
};

} // namespace cnt
