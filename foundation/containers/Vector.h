#pragma once
// A growable array held in one heap block behind a single pointer.
//
// The block is {u32 size; u32 capacity; T data[capacity]}; the vector itself is one pointer, null
// until the first push_back or reserve. Elements are plain values to this container: they are
// copied bitwise and never constructed, assigned or destroyed by it. The instances hold unsigned
// indices and non-owning handles of pooled names, whose bytes live in a string arena, so a handle
// copied bitwise is exactly a handle copied. A new block is zeroed, so a slot that was never
// written reads as zero (a null handle, an empty name). Do not put owning types in here.

#include "foundation/Assert.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>
#include <utility>

namespace cnt
{

// Allocation policy of cnt::Vector: the vector takes and frees its block itself.
struct NullAllocator
{
};

template <typename T, int N = 0, typename ALLOCATOR = NullAllocator>
class Vector
{
    static_assert(N == 0, "only the plain form of the vector is provided");
    static_assert(alignof(T) <= 8, "elements follow an 8-byte header");

    struct Header
    {
        std::uint32_t size;
        std::uint32_t capacity;
    };
    static_assert(sizeof(Header) == 8);

    Header* _data = nullptr;

public:
    Vector() = default;
    Vector(const Vector&) = delete;
    Vector& operator=(const Vector&) = delete;

    Vector(Vector&& other) noexcept
        : _data(std::exchange(other._data, nullptr))
    {
    }

    Vector& operator=(Vector&& other) noexcept
    {
        if (this != &other)
        {
            freeBlock(_data);
            _data = std::exchange(other._data, nullptr);
        }
        return *this;
    }

    ~Vector() { freeBlock(_data); }

    std::uint32_t size() const { return _data ? _data->size : 0; }
    std::uint32_t capacity() const { return _data ? _data->capacity : 0; }
    bool isEmpty() const { return size() == 0; }

    // The size word of the block. An owner that addresses slots by index sets it directly after
    // reserving (the new slots are zero); it must stay within the capacity.
    std::uint32_t& size_ref()
    {
        TQ_ASSERT(_data != nullptr);
        return _data->size;
    }

    std::uint32_t size_ref() const
    {
        TQ_ASSERT(_data != nullptr);
        return _data->size;
    }

    T& operator[](std::uint32_t pos)
    {
        TQ_ASSERT(_data != nullptr);
        TQ_ASSERT(pos < size_ref());
        TQ_ASSERT(size_ref() <= _data->capacity);
        return items(_data)[pos];
    }

    const T& operator[](std::uint32_t pos) const
    {
        TQ_ASSERT(_data != nullptr);
        TQ_ASSERT(pos < size_ref());
        TQ_ASSERT(size_ref() <= _data->capacity);
        return items(_data)[pos];
    }

    void push_back(const T& value)
    {
        // The value may be an element of this vector, in the block that growth frees: its bytes
        // are taken first.
        alignas(T) unsigned char bytes[sizeof(T)];
        std::memcpy(bytes, static_cast<const void*>(&value), sizeof(T));
        if (!_data)
            _data = allocateBlock(1);
        else if (_data->size >= _data->capacity)
        {
            TQ_ASSERT(_data->capacity <= 0x7FFFFFFFu);
            replaceBlock(_data->capacity * 2);
        }
        std::memcpy(static_cast<void*>(items(_data) + _data->size), bytes, sizeof(T));
        ++_data->size;
    }

    // Gives the vector a block of capacity n, keeping its elements and size. A capacity equal to
    // the current one keeps the block. Asked for less than the size, the vector keeps every
    // element and shrinks only to its size: nothing is ever dropped by a reserve.
    void reserve(std::uint32_t n)
    {
        TQ_ASSERT(n > 0);
        if (!_data)
        {
            _data = allocateBlock(n);
            return;
        }
        if (n < _data->size)
            n = _data->size;
        if (n == _data->capacity)
            return;
        replaceBlock(n);
    }

private:
    static T* items(Header* block)
    {
        return reinterpret_cast<T*>(reinterpret_cast<unsigned char*>(block) + sizeof(Header));
    }

    static const T* items(const Header* block)
    {
        return reinterpret_cast<const T*>(reinterpret_cast<const unsigned char*>(block) + sizeof(Header));
    }

    // A zeroed block of the given capacity and size 0. The block is an array of bytes; operator
    // new[] aligns it for any fundamental type, and the header keeps the elements 8-aligned.
    static Header* allocateBlock(std::uint32_t capacity)
    {
        const std::size_t bytes = sizeof(Header) + std::size_t(capacity) * sizeof(T);
        unsigned char* raw = new unsigned char[bytes]();
        Header* block = new (raw) Header{0, capacity};
        return block;
    }

    static void freeBlock(Header* block)
    {
        delete[] reinterpret_cast<unsigned char*>(block);
    }

    void replaceBlock(std::uint32_t capacity)
    {
        Header* block = allocateBlock(capacity);
        const std::uint32_t n = _data->size;
        if (n)
            std::memcpy(static_cast<void*>(items(block)), static_cast<const void*>(items(_data)), std::size_t(n) * sizeof(T));
        block->size = n;
        freeBlock(_data);
        _data = block;
    }
};

} // namespace cnt
