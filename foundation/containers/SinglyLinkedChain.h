#pragma once
// The chain both singly linked lists are made of (cnt::List through its first entry, cnt::ListSL
// through head and tail): entries {T value; next}, a forward iterator over them, and the freeing
// of a chain of heap entries. The lists differ only in how they link; the entries and the walk
// are one.

#include "foundation/Assert.h"

#include <cstddef>
#include <iterator>
#include <type_traits>

namespace cnt::detail
{

// An entry of a singly linked list: the value, then the link (an entry pool relies on this order
// and on the size: value first, an 8-byte link after it).
template <typename T>
struct SLEntry
{
    T value;
    SLEntry* next;
};

// Forward iterator over a chain; a default iterator (null entry) is the end. A mutable iterator
// converts to a read-only one.
template <typename ENTRY, typename VALUE>
class SLIterator
{
    ENTRY* pIt = nullptr;

public:
    using iterator_category = std::forward_iterator_tag;
    using value_type = std::remove_const_t<VALUE>;
    using difference_type = std::ptrdiff_t;
    using pointer = VALUE*;
    using reference = VALUE&;

    constexpr SLIterator() noexcept = default;
    explicit constexpr SLIterator(ENTRY* entry) noexcept
        : pIt(entry)
    {
    }
    template <typename E, typename V>
        requires(std::is_convertible_v<E*, ENTRY*> && !std::is_same_v<E, ENTRY>)
    constexpr SLIterator(const SLIterator<E, V>& other) noexcept
        : pIt(other.getEntry())
    {
    }

    ENTRY* getEntry() const noexcept { return pIt; }

    VALUE& operator*() const
    {
        TQ_ASSERT(pIt);
        return pIt->value;
    }
    VALUE* operator->() const
    {
        TQ_ASSERT(pIt);
        return &pIt->value;
    }

    SLIterator& operator++()
    {
        TQ_ASSERT(pIt);
        pIt = pIt->next;
        return *this;
    }
    SLIterator operator++(int)
    {
        SLIterator before = *this;
        ++*this;
        return before;
    }

    friend bool operator==(const SLIterator& a, const SLIterator& b) noexcept { return a.pIt == b.pIt; }
};

// Deletes every entry of a chain of single heap entries, from the first on.
template <typename T>
void deleteChain(SLEntry<T>* first) noexcept
{
    while (first)
    {
        SLEntry<T>* next = first->next;
        delete first;
        first = next;
    }
}

} // namespace cnt::detail
