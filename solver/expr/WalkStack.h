#pragma once
// The explicit stack (or work list) of a tree walk: room for a typical tree inside the walk's
// own frame, the heap only beyond it.
//
// The compiler walks every equation's tree several times (colouring, heights, derivatives,
// post-fix order); a std::vector per walk would allocate and grow on every one of them. A
// WalkStack holds its first InlineCapacity elements in place and moves to a heap array (doubled
// on every growth) only for a larger tree, such as a sum of thousands of terms. Elements are
// small records of pointers and counters: trivially destructible, copied on growth.

#include "foundation/Assert.h"

#include <cstddef>
#include <memory>
#include <new>
#include <type_traits>
#include <utility>

namespace sl
{
template <typename E>
class WalkStack
{
    static_assert(std::is_trivially_destructible_v<E> && std::is_copy_constructible_v<E>,
                  "a walk stack holds plain records");

public:
    // About a kilobyte in place.
    static constexpr std::size_t InlineCapacity = sizeof(E) >= 128 ? 8 : 1024 / sizeof(E);

    WalkStack() noexcept = default;
    WalkStack(const WalkStack&) = delete;
    WalkStack& operator=(const WalkStack&) = delete;
    ~WalkStack() { release(); }

    bool empty() const noexcept { return _size == 0; }
    std::size_t size() const noexcept { return _size; }
    std::size_t capacity() const noexcept { return _capacity; }
    // True while the elements are in place (no heap array taken yet).
    bool isInline() const noexcept { return _data == inlineData(); }

    E& operator[](std::size_t i) noexcept { return _data[i]; }
    const E& operator[](std::size_t i) const noexcept { return _data[i]; }
    E& back() noexcept { return _data[_size - 1]; }
    E* begin() noexcept { return _data; }
    E* end() noexcept { return _data + _size; }
    const E* begin() const noexcept { return _data; }
    const E* end() const noexcept { return _data + _size; }

    void push_back(const E& value)
    {
        if (_size == _capacity)
            grow(_capacity * 2);
        ::new (static_cast<void*>(_data + _size)) E(value);
        ++_size;
    }
    template <typename... Args>
    void emplace_back(Args&&... args)
    {
        if (_size == _capacity)
            grow(_capacity * 2);
        ::new (static_cast<void*>(_data + _size)) E(std::forward<Args>(args)...);
        ++_size;
    }
    void pop_back() noexcept { --_size; }
    void clear() noexcept { _size = 0; }
    // Room for n elements in all.
    void reserve(std::size_t n)
    {
        if (n > _capacity)
            grow(n);
    }

private:
    E* inlineData() noexcept { return reinterpret_cast<E*>(_inline); }
    const E* inlineData() const noexcept { return reinterpret_cast<const E*>(_inline); }

    void grow(std::size_t capacity)
    {
        TQ_ASSERT(capacity > _size);
        E* fresh = static_cast<E*>(::operator new(capacity * sizeof(E), std::align_val_t(alignof(E))));
        std::uninitialized_copy(_data, _data + _size, fresh);
        release();
        _data = fresh;
        _capacity = capacity;
    }
    void release() noexcept
    {
        if (_data != inlineData())
            ::operator delete(_data, std::align_val_t(alignof(E)));
    }

    alignas(E) unsigned char _inline[InlineCapacity * sizeof(E)];
    E* _data = inlineData();
    std::size_t _size = 0;
    std::size_t _capacity = InlineCapacity;
};
} // namespace sl
