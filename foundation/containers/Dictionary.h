#pragma once
// Sorted array of {key, value} entries, searched by halving. Fields in order: entries; u32
// capacity; u32 count; u8 bulk-update flag; u8 unsorted flag; u8 growth policy. Keys are ordered
// by the key type's operator< alone (two keys are equal when neither is less).
//
// Outside a bulk update every insert sorts the entries at once; tables filled with many keys
// open a bulk update, insert, and sort once when it ends. A find inside a bulk update sees
// unsorted entries and may miss.
//
// Growth policy, applied when an insert finds the array full: 0 doubles the capacity, 1 adds 1,
// 255 adds 65536, any other value v adds v. A table with capacity 0 and policy 0 is meant to be
// reserved before its first insert; should it not be, the first insert gets capacity 1.
//
// The default construction zeroes every field and allocates nothing, so a process-wide
// dictionary is constant-initialised and usable before any dynamic initialiser runs.

#include "foundation/Assert.h"
#include "foundation/containers/SortedArray.h"

#include <algorithm>
#include <cstdint>
#include <utility>

namespace cnt
{

template <typename K, typename V>
class Dictionary
{
public:
    struct Entry
    {
        K key;
        V value;
    };

    using key_type = K;
    using mapped_type = V;

private:
    Entry* _entries = nullptr;
    uint32_t _capacity = 0;
    uint32_t _count = 0;
    detail::BulkUpdate _bulk;
    uint8_t _growthPolicy = 0;

    static const K& keyOf(const Entry& entry) noexcept { return entry.key; }

    void sortEntries()
    {
        detail::sortByKey(_entries, _count, keyOf);
        _bulk.markSorted();
    }

    uint32_t grownCapacity() const
    {
        const uint64_t capacity = detail::grownCapacity(_capacity, _growthPolicy);
        TQ_ASSERT(capacity <= UINT32_MAX);
        return static_cast<uint32_t>(capacity);
    }

    // The entry array of n entries (default-constructed keys and values), taking over the first
    // min(n, old capacity) entries.
    void reallocate(uint32_t n)
    {
        Entry* entries = n ? new Entry[n] : nullptr;
        const uint32_t keep = std::min(n, _capacity);
        for (uint32_t i = 0; i < keep; ++i)
            entries[i] = std::move(_entries[i]);
        delete[] _entries;
        _entries = entries;
        _capacity = n;
        if (_count > n)
            _count = n;
    }

public:
    constexpr Dictionary() noexcept = default;

    explicit constexpr Dictionary(uint8_t growthPolicy) noexcept
        : _growthPolicy(growthPolicy)
    {
    }

    Dictionary(const Dictionary& other)
        : _bulk(other._bulk)
        , _growthPolicy(other._growthPolicy)
    {
        if (other._capacity)
        {
            _entries = new Entry[other._capacity];
            _capacity = other._capacity;
            for (uint32_t i = 0; i < other._count; ++i)
                _entries[i] = other._entries[i];
            _count = other._count;
        }
    }

    Dictionary(Dictionary&& other) noexcept { swap(other); }

    ~Dictionary() { delete[] _entries; }

    Dictionary& operator=(const Dictionary& other)
    {
        if (this != &other)
        {
            Dictionary copy(other);
            swap(copy);
        }
        return *this;
    }

    Dictionary& operator=(Dictionary&& other) noexcept
    {
        if (this != &other)
        {
            Dictionary gone(std::move(other));
            swap(gone);
        }
        return *this;
    }

    void swap(Dictionary& other) noexcept
    {
        std::swap(_entries, other._entries);
        std::swap(_capacity, other._capacity);
        std::swap(_count, other._count);
        std::swap(_bulk, other._bulk);
        std::swap(_growthPolicy, other._growthPolicy);
    }

    uint32_t size() const noexcept { return _count; }
    uint32_t capacity() const noexcept { return _capacity; }
    bool isEmpty() const noexcept { return _count == 0; }
    uint8_t growthPolicy() const noexcept { return _growthPolicy; }
    void setGrowthPolicy(uint8_t policy) noexcept { _growthPolicy = policy; }
    bool isInBulkUpdate() const noexcept { return _bulk.isOpen(); }

    // A new entry array of n entries; the first min(n, old capacity) entries are kept.
    void reserve(uint32_t n) { reallocate(n); }

    void startBulkUpdate() noexcept { _bulk.start(); }

    // Closes the bulk update and sorts once when anything was inserted during it.
    void endBulkUpdate()
    {
        if (_bulk.close())
            sortEntries();
    }

    void insert(const K& key, const V& value)
    {
        if (_count == _capacity)
        {
            // The arguments may live in the array that growth replaces.
            Entry copy {key, value};
            reallocate(grownCapacity());
            _entries[_count] = std::move(copy);
        }
        else
        {
            Entry& entry = _entries[_count];
            entry.key = key;
            entry.value = value;
        }
        ++_count;
        if (_bulk.appended())
            sortEntries();
    }

    // The value of an entry with this key, or null. With duplicate keys, whichever equal entry
    // the search reaches first.
    const V* findValPtr(const K& key) const
    {
        const Entry* entry = detail::halvingSearch(_entries, _count, key, keyOf);
        return entry ? &entry->value : nullptr;
    }

    V* findValPtr(const K& key)
    {
        return const_cast<V*>(static_cast<const Dictionary*>(this)->findValPtr(key));
    }

    bool find(const K& key, V& out) const
    {
        const V* value = findValPtr(key);
        if (!value)
            return false;
        out = *value;
        return true;
    }

    // The entries in their current order (sorted outside a bulk update).
    const Entry& getEntry(uint32_t pos) const
    {
        TQ_ASSERT(pos < _count);
        return _entries[pos];
    }
    const Entry* begin() const noexcept { return _entries; }
    const Entry* end() const noexcept { return _entries + _count; }
};

} // namespace cnt
