#pragma once
// Singly linked list reached through its first entry only: {first}, entries {T value; next}.
// Entries are added and removed at the front or after a given entry; there is no tail.
//
// POOLED == false: the list owns its entries, each a single heap object; the destructor frees
// them from the first on. Copies are deep.
//
// POOLED == true: the entries come from a pool whose owner (for example a byte-buffer allocator
// with its pool of chunk entries) takes and returns them; the list only links and unlinks, and
// neither its destruction nor `clean()` frees an entry. Such a list cannot be copied: two lists
// must never believe they hold the same chain.

#include "foundation/Assert.h"
#include "foundation/containers/SinglyLinkedChain.h"

#include <utility>

namespace cnt
{

template <typename T, bool POOLED = false>
class List
{
public:
    using _tEntry = detail::SLEntry<T>;

    template <typename ENTRY, typename VALUE>
    using Iterator = detail::SLIterator<ENTRY, VALUE>;

    using iterator = Iterator<_tEntry, T>;
    using const_iterator = Iterator<const _tEntry, const T>;
    using value_type = T;

private:
    _tEntry* _first = nullptr;

    void freeEntries() noexcept
    {
        if constexpr (!POOLED)
            detail::deleteChain(_first);
        _first = nullptr;
    }

public:
    constexpr List() noexcept = default;

    List(const List& other)
        requires(!POOLED)
    {
        _tEntry* last = nullptr;
        for (const _tEntry* it = other._first; it; it = it->next)
            last = insertAfter(last, it->value);
    }

    List(List&& other) noexcept
        : _first(other._first)
    {
        other._first = nullptr;
    }

    ~List() { freeEntries(); }

    List& operator=(const List& other)
        requires(!POOLED)
    {
        if (this != &other)
        {
            List copy(other);
            swap(copy);
        }
        return *this;
    }

    List& operator=(List&& other) noexcept
    {
        if (this != &other)
        {
            freeEntries();
            _first = other._first;
            other._first = nullptr;
        }
        return *this;
    }

    void swap(List& other) noexcept { std::swap(_first, other._first); }

    bool isEmpty() const noexcept { return _first == nullptr; }
    _tEntry* first() const noexcept { return _first; }

    // Owned entries: frees them all. Pooled entries: forgets them; their owner must have taken the
    // chain back first (see `detach`).
    void clean() noexcept { freeEntries(); }

    iterator begin() noexcept { return iterator(_first); }
    iterator end() noexcept { return iterator(); }
    const_iterator begin() const noexcept { return const_iterator(_first); }
    const_iterator end() const noexcept { return const_iterator(); }

    // Owned entries.
    T& pushFront(const T& value)
        requires(!POOLED)
    {
        _first = new _tEntry {value, _first};
        return _first->value;
    }

    // Inserts after pos, which must be an entry of this list; a null pos inserts at the front.
    _tEntry* insertAfter(_tEntry* pos, const T& value)
        requires(!POOLED)
    {
        _tEntry* entry = new _tEntry {value, nullptr};
        link(pos, entry);
        return entry;
    }

    void removeFirst()
        requires(!POOLED)
    {
        TQ_ASSERT(_first);
        _tEntry* entry = _first;
        _first = entry->next;
        delete entry;
    }

    // Removes the entry after pos (which must have one).
    void removeAfter(_tEntry* pos)
        requires(!POOLED)
    {
        TQ_ASSERT(pos && pos->next);
        _tEntry* entry = pos->next;
        pos->next = entry->next;
        delete entry;
    }

    // Pooled entries: the caller takes them from and returns them to their pool.
    void linkFront(_tEntry* entry) noexcept
        requires POOLED
    {
        link(nullptr, entry);
    }

    void linkAfter(_tEntry* pos, _tEntry* entry) noexcept
        requires POOLED
    {
        link(pos, entry);
    }

    _tEntry* unlinkFirst() noexcept
        requires POOLED
    {
        _tEntry* entry = _first;
        if (entry)
        {
            _first = entry->next;
            entry->next = nullptr;
        }
        return entry;
    }

    _tEntry* unlinkAfter(_tEntry* pos) noexcept
        requires POOLED
    {
        TQ_ASSERT(pos);
        _tEntry* entry = pos->next;
        if (entry)
        {
            pos->next = entry->next;
            entry->next = nullptr;
        }
        return entry;
    }

    // Makes the list reach an existing chain, whose entries stay linked as they are (a second
    // holder of a shared chain).
    void attach(_tEntry* chain) noexcept
        requires POOLED
    {
        _first = chain;
    }

    // Hands the whole chain to the caller and leaves the list empty.
    _tEntry* detach() noexcept
        requires POOLED
    {
        _tEntry* chain = _first;
        _first = nullptr;
        return chain;
    }

private:
    void link(_tEntry* pos, _tEntry* entry) noexcept
    {
        if (pos)
        {
            entry->next = pos->next;
            pos->next = entry;
        }
        else
        {
            entry->next = _first;
            _first = entry;
        }
    }
};

} // namespace cnt
