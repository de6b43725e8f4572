#pragma once
// Growable array: {T* begin; T* end; u64 capacity}. The storage is one count-prefixed array
// (array new), every slot of it a constructed element: slots past the end keep whatever they
// held, which is what `push_back()` hands out again after `reserve` to the same capacity.
//
// Growth doubles the capacity (0 becomes 1), default-constructs the new array, moves the
// elements over with their move assignment and then destroys the old, moved-from elements.
// Records that own memory (strings, sample lists) are therefore handed over, never released
// twice.

#include "foundation/Assert.h"
#include "foundation/containers/ArrayGrowth.h"

#include <cstddef>
#include <functional>
#include <utility>

namespace cnt
{

template <typename T, int N = 0>
class PushBackVector
{
    T* _begin = nullptr;
    T* _end = nullptr;
    size_t _capacity = 0;

    void grow()
    {
        const size_t capacity = _capacity ? _capacity * 2 : 1;
        const size_t count = size();
        detail::growArray(_begin, count, capacity);
        _end = _begin + count;
        _capacity = capacity;
    }

    bool isFull() const noexcept { return _end == _begin + _capacity; }

    bool holds(const T* p) const noexcept
    {
        // Pointer ordering across unrelated objects is unspecified; std::less is total.
        std::less<const T*> less;
        return !less(p, _begin) && less(p, _end);
    }

public:
    using value_type = T;

    constexpr PushBackVector() noexcept = default;

    PushBackVector(const PushBackVector& other) { *this = other; }

    PushBackVector(PushBackVector&& other) noexcept
        : _begin(other._begin)
        , _end(other._end)
        , _capacity(other._capacity)
    {
        other._begin = other._end = nullptr;
        other._capacity = 0;
    }

    ~PushBackVector() { delete[] _begin; }

    // A deep copy with the other's capacity.
    PushBackVector& operator=(const PushBackVector& other)
    {
        if (this == &other)
            return *this;
        reserve(other._capacity);
        for (const T* it = other._begin; it != other._end; ++it, ++_end)
            *_end = *it;
        return *this;
    }

    PushBackVector& operator=(PushBackVector&& other) noexcept
    {
        if (this != &other)
        {
            delete[] _begin;
            _begin = other._begin;
            _end = other._end;
            _capacity = other._capacity;
            other._begin = other._end = nullptr;
            other._capacity = 0;
        }
        return *this;
    }

    void push_back(const T& value)
    {
        if (isFull())
        {
            if (holds(&value))
            {
                // The value lives in the array that growth is about to free.
                T copy(value);
                grow();
                *_end = std::move(copy);
                ++_end;
                return;
            }
            grow();
        }
        *_end = value;
        ++_end;
    }

    void push_back(T&& value)
    {
        if (isFull())
        {
            if (holds(&value))
            {
                T moved(std::move(value));
                grow();
                *_end = std::move(moved);
                ++_end;
                return;
            }
            grow();
        }
        *_end = std::move(value);
        ++_end;
    }

    // The next slot, as it is (a default element, or what it held before a reserve to the same
    // capacity), for the caller to fill.
    T& push_back()
    {
        if (isFull())
            grow();
        return *_end++;
    }

    // The same capacity only empties the vector and leaves the elements in their slots; any
    // other capacity destroys everything and makes n default elements (no storage for 0).
    void reserve(size_t n)
    {
        if (n == _capacity)
        {
            _end = _begin;
            return;
        }
        delete[] _begin;
        _begin = _end = nullptr;
        _capacity = 0;
        if (n > 0)
        {
            _begin = _end = new T[n];
            _capacity = n;
        }
    }

    size_t size() const noexcept { return static_cast<size_t>(_end - _begin); }
    size_t capacity() const noexcept { return _capacity; }
    bool isEmpty() const noexcept { return _end == _begin; }

    T& operator[](size_t pos)
    {
        const size_t sz = size();
        TQ_ASSERT(pos < sz);
        return _begin[pos];
    }

    const T& operator[](size_t pos) const
    {
        const size_t sz = size();
        TQ_ASSERT(pos < sz);
        return _begin[pos];
    }

    T& back()
    {
        TQ_ASSERT(size() > 0);
        return _end[-1];
    }

    const T& back() const
    {
        TQ_ASSERT(size() > 0);
        return _end[-1];
    }

    T* begin() noexcept { return _begin; }
    T* end() noexcept { return _end; }
    const T* begin() const noexcept { return _begin; }
    const T* end() const noexcept { return _end; }
};

} // namespace cnt
