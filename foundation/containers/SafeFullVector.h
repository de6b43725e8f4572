#pragma once
// Fixed-size owning array: {T* data; u64 size}. The storage is one array new (so the element
// count travels with the block and array delete runs every element's destructor); an empty
// vector holds no storage at all. Exactly one vector owns a given array: copies are deep and a
// move leaves its source empty.

#include "foundation/Assert.h"
#include "foundation/containers/ArrayGrowth.h"

#include <cstddef>
#include <cstring>
#include <type_traits>
#include <utility>

namespace cnt
{

template <typename T, bool FLAG = false>
class SafeFullVector
{
    T* _data = nullptr;
    size_t _size = 0;

public:
    using value_type = T;

    constexpr SafeFullVector() noexcept = default;

    // n elements, default-initialised: plain numbers are left uninitialised, class types
    // (strings, complex numbers, records) run their default constructor.
    explicit SafeFullVector(size_t n)
    {
        if (n > 0)
        {
            _data = new T[n];
            _size = n;
        }
    }

    SafeFullVector(const SafeFullVector& other)
    {
        if (other._size > 0)
        {
            _data = new T[other._size];
            _size = other._size;
            for (size_t i = 0; i < _size; ++i)
                _data[i] = other._data[i];
        }
    }

    SafeFullVector(SafeFullVector&& other) noexcept
        : _data(other._data)
        , _size(other._size)
    {
        other._data = nullptr;
        other._size = 0;
    }

    ~SafeFullVector() { delete[] _data; }

    // Reserve to the other's size (which keeps the own array when the sizes agree), then assign
    // element by element.
    SafeFullVector& operator=(const SafeFullVector& other)
    {
        if (this == &other)
            return *this;
        reserve(other._size);
        for (size_t i = 0; i < _size; ++i)
            _data[i] = other._data[i];
        return *this;
    }

    SafeFullVector& operator=(SafeFullVector&& other) noexcept
    {
        if (this != &other)
        {
            delete[] _data;
            _data = other._data;
            _size = other._size;
            other._data = nullptr;
            other._size = 0;
        }
        return *this;
    }

    size_t size() const noexcept { return _size; }
    bool isEmpty() const noexcept { return _size == 0; }
    T* getData() noexcept { return _data; }
    const T* getData() const noexcept { return _data; }

    // A different size discards the content: n fresh default-initialised elements (no storage
    // for 0). The same size keeps everything as it is.
    void reserve(size_t n)
    {
        if (n == _size)
            return;
        delete[] _data;
        _data = nullptr;
        _size = 0;
        if (n > 0)
        {
            _data = new T[n];
            _size = n;
        }
    }

    // Grows only. The old elements are moved to the front of the new array (moved-from elements
    // are then destroyed empty, so a shared text is never released twice); the rest is
    // default-initialised.
    void resize(size_t n)
    {
        if (n <= _size)
            return;
        detail::growArray(_data, _size, n);
        _size = n;
    }

    void clean() noexcept
    {
        delete[] _data;
        _data = nullptr;
        _size = 0;
    }

    // Every element becomes zero: plain records are cleared bitwise, class types are assigned
    // their value-initialised state (a string becomes empty and releases its text).
    void zeros()
    {
        if (_size == 0)
            return;
        if constexpr (std::is_trivially_copyable_v<T>)
            std::memset(static_cast<void*>(_data), 0, _size * sizeof(T));
        else
            for (size_t i = 0; i < _size; ++i)
                _data[i] = T();
    }

    void setAll(const T& value)
    {
        for (size_t i = 0; i < _size; ++i)
            _data[i] = value;
    }

    // Element-wise copy from a vector of the same size.
    void takeDataFrom(const SafeFullVector& other)
    {
        const size_t size = other._size;
        TQ_ASSERT(size == _size);
        if (this == &other)
            return;
        for (size_t i = 0; i < _size; ++i)
            _data[i] = other._data[i];
    }

    // A negative index converted to size_t is far above any size, so the one unsigned test
    // covers both ends.
    T& operator[](size_t pos)
    {
        if (!(pos < _size && _data))
            ::tq::assertionFailed(__FILE__, __LINE__, "pos >= 0 && pos < _size && _data");
        return _data[pos];
    }

    const T& operator[](size_t pos) const
    {
        if (!(pos < _size && _data))
            ::tq::assertionFailed(__FILE__, __LINE__, "pos >= 0 && pos < _size && _data");
        return _data[pos];
    }

    T* begin() noexcept { return _data; }
    T* end() noexcept { return _data + _size; }
    const T* begin() const noexcept { return _data; }
    const T* end() const noexcept { return _data + _size; }
};

} // namespace cnt
