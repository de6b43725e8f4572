#pragma once
// Sorted dictionary on a fixed array inside the object: the fill-once scheme of cnt::Dictionary
// (bulk update, one sort at its end, search by halving) without heap memory or growth.
//
// Fill it once: clear(), startBulkUpdate(), insert the entries, endBulkUpdate(). An insert
// outside a bulk update sorts the whole table at once. A find while a bulk update is open
// searches the entries as they stand and may miss.

#include "foundation/Assert.h"
#include "foundation/containers/SortedArray.h"

#include <cstdint>

namespace cnt
{
template <typename K, typename V, std::uint32_t CAPACITY>
class DictionaryNonDyn
{
    static_assert(CAPACITY > 0, "a fixed dictionary needs room for one entry at least");

public:
    struct Entry
    {
        K key;
        V value;
    };

    static constexpr std::uint32_t capacity() noexcept { return CAPACITY; }
    std::uint32_t size() const noexcept { return _noEntries; }
    bool isEmpty() const noexcept { return _noEntries == 0; }
    bool isFull() const noexcept { return _noEntries == CAPACITY; }

    // Appends the entry. The table must have room: its owner empties it before refilling, so a
    // full table is a programming error.
    void insert(const K& key, const V& value)
    {
        TQ_ASSERT(_noEntries < CAPACITY);
        _entries[_noEntries].key = key;
        _entries[_noEntries].value = value;
        ++_noEntries;
        if (_bulk.appended())
            sort();
    }

    void startBulkUpdate() noexcept { _bulk.start(); }

    // Closes an open bulk update and sorts once when something was inserted during it.
    void endBulkUpdate()
    {
        if (_bulk.close())
            sort();
    }

    bool isInBulkUpdate() const noexcept { return _bulk.isOpen(); }

    // Empties the table. The old entries stay in the array and are overwritten by later
    // inserts; an open bulk update stays open.
    void clear() noexcept
    {
        _noEntries = 0;
        _bulk.markSorted();
    }

    // Copies the value of key into out; false (out unchanged) when the key is absent. With
    // duplicate keys, whichever equal entry the search reaches first is returned.
    bool find(const K& key, V& out) const
    {
        const Entry* entry = search(key);
        if (!entry)
            return false;
        out = entry->value;
        return true;
    }

    // Entries in table order (ascending by key outside a bulk update).
    const Entry* begin() const noexcept { return _entries; }
    const Entry* end() const noexcept { return _entries + _noEntries; }

private:
    static const K& keyOf(const Entry& entry) noexcept { return entry.key; }

    void sort()
    {
        detail::sortByKey(_entries, _noEntries, keyOf);
        _bulk.markSorted();
    }

    const Entry* search(const K& key) const
    {
        return detail::halvingSearch(_entries, _noEntries, key, keyOf);
    }

    Entry _entries[CAPACITY] {};
    std::uint32_t _noEntries = 0;
    detail::BulkUpdate _bulk;
};
} // namespace cnt
