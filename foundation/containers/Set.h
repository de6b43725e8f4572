#pragma once
// Sorted array of bare values with the dictionary's fill-once scheme: reserve the exact number
// of elements, open a bulk update, insert, and let the end of the bulk update sort once. An
// insert outside a bulk update sorts at once. A value inserted twice is held twice.
//
// The array is taken with malloc and released with free; elements are constructed in it by
// copy and destroyed before it is released, so any element type is held correctly.
//
// Elements are ordered by their own less-than. For strings that is the byte order of
// td::StringBase: unsigned bytes over the shorter length, the shorter text first, a null string
// as the empty one. A set of pool-backed strings holds the handles as given and neither shares
// nor releases their blocks, which live in their pool.
//
// Growth policy (when an insert finds the array full): 0 doubles the capacity, 1 adds 1,
// 255 adds 65536, any other value v adds v. A full set of capacity 0 grows to 1 so that an
// owner that forgot to reserve loses speed, not memory safety.

#include "foundation/Assert.h"
#include "foundation/containers/SortedArray.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <utility>

namespace cnt
{
template <typename T>
class Set
{
    static_assert(alignof(T) <= alignof(std::max_align_t), "elements live in malloc storage");

public:
    Set() noexcept = default;
    explicit Set(std::uint8_t growthPolicy) noexcept
        : _growthPolicy(growthPolicy)
    {
    }
    Set(const Set&) = delete;
    Set& operator=(const Set&) = delete;

    ~Set()
    {
        destroyElements();
        std::free(_data);
    }

    std::uint32_t size() const noexcept { return _count; }
    std::uint32_t capacity() const noexcept { return _capacity; }
    bool isEmpty() const noexcept { return _count == 0; }
    std::uint8_t growthPolicy() const noexcept { return _growthPolicy; }
    void setGrowthPolicy(std::uint8_t policy) noexcept { _growthPolicy = policy; }

    // Empties the set and makes room for exactly n elements. The array is replaced only when
    // n differs from the capacity. An open bulk update stays open.
    void reserve(std::uint32_t n)
    {
        destroyElements();
        _bulk.markSorted();
        if (n == _capacity)
            return;
        std::free(_data);
        _data = nullptr;
        _capacity = 0;
        if (n > 0)
        {
            _data = allocate(n);
            _capacity = n;
        }
    }

    void insert(const T& value)
    {
        if (_count == _capacity)
            grow(value);
        else
            ::new (static_cast<void*>(_data + _count)) T(value);
        ++_count;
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

    // Element pos in ascending order (in insertion order while a bulk update is open).
    const T& operator[](std::uint32_t pos) const
    {
        TQ_ASSERT(pos < _count);
        return _data[pos];
    }

    const T* begin() const noexcept { return _data; }
    const T* end() const noexcept { return _data + _count; }

    // The element equal to value, or end() when there is none.
    const T* find(const T& value) const
    {
        const T* hit = search(value);
        return hit ? hit : end();
    }

    // Whether an element equals key; key may be of any type ordered against the elements
    // (a set of strings is searched with a plain C text).
    template <typename U>
    bool findKey(const U& key) const
    {
        return search(key) != nullptr;
    }

private:
    static T* allocate(std::uint32_t n)
    {
        void* mem = std::malloc(std::size_t(n) * sizeof(T));
        if (!mem)
            throw std::bad_alloc();
        return static_cast<T*>(mem);
    }

    void destroyElements() noexcept
    {
        for (std::uint32_t i = 0; i < _count; ++i)
            _data[i].~T();
        _count = 0;
    }

    // Moves the elements to a larger array and constructs `value` after them. The value may be
    // an element of this set, so it is copied into the new array before the old one goes.
    void grow(const T& value)
    {
        std::uint64_t newCapacity = detail::grownCapacity(_capacity, _growthPolicy);
        TQ_ASSERT(_capacity < UINT32_MAX);
        newCapacity = std::min<std::uint64_t>(newCapacity, UINT32_MAX);

        T* fresh = allocate(static_cast<std::uint32_t>(newCapacity));
        try
        {
            ::new (static_cast<void*>(fresh + _count)) T(value);
        }
        catch (...)
        {
            std::free(fresh);
            throw;
        }
        for (std::uint32_t i = 0; i < _count; ++i)
        {
            ::new (static_cast<void*>(fresh + i)) T(std::move(_data[i]));
            _data[i].~T();
        }
        std::free(_data);
        _data = fresh;
        _capacity = static_cast<std::uint32_t>(newCapacity);
    }

    void sort()
    {
        detail::sortByKey(_data, _count, elementItself);
        _bulk.markSorted();
    }

    static const T& elementItself(const T& element) noexcept { return element; }

    template <typename U>
    const T* search(const U& value) const
    {
        return detail::halvingSearch(static_cast<const T*>(_data), _count, value, elementItself);
    }

    T* _data = nullptr;
    std::uint32_t _capacity = 0;
    std::uint32_t _count = 0;
    detail::BulkUpdate _bulk;
    std::uint8_t _growthPolicy = 0;
};
} // namespace cnt
