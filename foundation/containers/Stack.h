#pragma once
// Array stack: {T* data (count-prefixed array); i16 capacity; i16 top}. top is the index of the
// top element, -1 when the stack is empty. The array grows by GROW slots at a time; a new array
// is value-initialised and the elements are moved into it with their move assignment, so the
// moved-from originals are destroyed empty and nothing they owned is released twice.
//
// Capacity and top are 16-bit: at most MAX_SIZE elements. A caller whose depth comes from input
// checks `isFull()` before pushing and reports the input as too deep.

#include "foundation/Assert.h"
#include "foundation/containers/ArrayGrowth.h"

#include <cstddef>
#include <cstdint>
#include <utility>

namespace cnt
{

template <typename T, int GROW = 16>
class Stack
{
    static_assert(GROW > 0 && GROW <= 0x7FFF, "growth step must fit the 16-bit capacity");

    T* _data = nullptr;
    int16_t _capacity = 0;
    int16_t _top = -1;

public:
    static constexpr int MAX_SIZE = 0x7FFF;
    using value_type = T;

    constexpr Stack() noexcept = default;
    Stack(const Stack&) = delete;
    Stack& operator=(const Stack&) = delete;

    Stack(Stack&& other) noexcept
        : _data(other._data)
        , _capacity(other._capacity)
        , _top(other._top)
    {
        other._data = nullptr;
        other._capacity = 0;
        other._top = -1;
    }

    Stack& operator=(Stack&& other) noexcept
    {
        if (this != &other)
        {
            delete[] _data;
            _data = other._data;
            _capacity = other._capacity;
            _top = other._top;
            other._data = nullptr;
            other._capacity = 0;
            other._top = -1;
        }
        return *this;
    }

    // Destroys every slot of the array, popped ones included, and frees it.
    ~Stack() { delete[] _data; }

    // Makes room for one more element and returns the new top slot for the caller to fill. A slot
    // that was popped before still holds its old value until it is assigned.
    T& push()
    {
        const int top = _top + 1;
        if (top == _capacity)
        {
            TQ_ASSERT(_capacity < MAX_SIZE);
            int capacity = _capacity + GROW;
            if (capacity > MAX_SIZE)
                capacity = MAX_SIZE;
            detail::growArray<true>(_data, static_cast<std::size_t>(_capacity), static_cast<std::size_t>(capacity));
            _capacity = static_cast<int16_t>(capacity);
        }
        _top = static_cast<int16_t>(top);
        return _data[_top];
    }

    void pop()
    {
        TQ_ASSERT(_top >= 0);
        TQ_ASSERT(_data != nullptr);
        --_top;
    }

    T& top()
    {
        TQ_ASSERT(_top >= 0);
        TQ_ASSERT(_data != nullptr);
        return _data[_top];
    }

    const T& top() const
    {
        TQ_ASSERT(_top >= 0);
        TQ_ASSERT(_data != nullptr);
        return _data[_top];
    }

    // Empties the stack; the array and the values in its slots stay until they are overwritten
    // or the stack is destroyed.
    void clear() noexcept { _top = -1; }

    int size() const noexcept { return _top + 1; }
    int capacity() const noexcept { return _capacity; }
    bool isEmpty() const noexcept { return _top < 0; }
    bool isFull() const noexcept { return _top + 1 >= MAX_SIZE; }
};

} // namespace cnt
