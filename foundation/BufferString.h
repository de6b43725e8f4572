#pragma once
// An owned character buffer with a length and a capacity, always one byte larger than its
// capacity so that the text can be closed with a NUL. CAPACITY is the starting capacity and
// GROW the smallest growth step (0: the buffer never grows).
//
// A buffer of capacity 0 owns nothing: it is a window on a caller's text (the in-memory XML
// reader's input), set with `attach`.

#include "foundation/Assert.h"

#include <cstdint>
#include <cstring>

namespace td
{
template <typename T_CHAR, int CAPACITY, int GROW>
class BufferString
{
    static_assert(CAPACITY >= 0 && GROW >= 0, "sizes are not negative");

public:
    static constexpr int INITIAL_CAPACITY = CAPACITY;
    static constexpr int GROWTH = GROW;
    static constexpr bool isView = CAPACITY == 0;

    BufferString()
        : _buffer(CAPACITY > 0 ? new T_CHAR[CAPACITY + 1] : nullptr)
        , _capacity(CAPACITY)
        , _length(0)
    {
        if (_buffer)
            _buffer[0] = 0;
    }
    BufferString(const BufferString&) = delete;
    BufferString& operator=(const BufferString&) = delete;
    ~BufferString()
    {
        if (!isView)
            delete[] _buffer;
    }

    // A view on length characters of a caller's text, which must outlive the view.
    void attach(const T_CHAR* text, std::int32_t length) noexcept
        requires(isView)
    {
        _buffer = const_cast<T_CHAR*>(text);
        _length = length;
    }

    void erase() noexcept
    {
        TQ_ASSERT(_capacity > 0);
        _length = 0;
        _buffer[0] = 0;
    }

    // Appends n characters, growing when needed (the capacity at least doubles, and grows by at
    // least GROW, so a long text costs few copies). A buffer that cannot grow is a broken
    // invariant; so is a length past the largest i32.
    void append(const T_CHAR* text, std::int32_t n)
    {
        if (n <= 0)
            return;
        if (n > _capacity - _length)
            grow(n);
        std::memcpy(_buffer + _length, text, std::size_t(n) * sizeof(T_CHAR));
        _length += n;
    }
    void append(T_CHAR c)
    {
        if (_length == _capacity)
            grow(1);
        _buffer[_length++] = c;
    }

    // Room for n characters in all, the text up to the length kept: the buffer, for a caller
    // that writes into it directly and then sets the length. Grows like append.
    T_CHAR* reserve(std::int32_t n)
    {
        if (n > _capacity)
            grow(n - _length);
        return _buffer;
    }
    // Sets the length of a text written through reserve (at most the capacity).
    void setLength(std::int32_t n) noexcept
    {
        TQ_ASSERT(n >= 0 && n <= _capacity);
        _length = n;
    }
    // Drops the last n characters (n at most the length).
    void shrinkBy(std::int32_t n) noexcept
    {
        TQ_ASSERT(n >= 0 && n <= _length);
        _length -= n;
    }

    // Writes the closing NUL and returns the text.
    const T_CHAR* c_str() noexcept
    {
        if (!isView)
            _buffer[_length] = 0;
        return _buffer;
    }
    T_CHAR* data() noexcept { return _buffer; }
    const T_CHAR* data() const noexcept { return _buffer; }
    std::int32_t length() const noexcept { return _length; }
    std::int32_t capacity() const noexcept { return _capacity; }
    bool isEmpty() const noexcept { return _length == 0; }

private:
    void grow(std::int32_t n)
    {
        TQ_ASSERT(GROW > 0);
        const std::int64_t needed = std::int64_t(_length) + n;
        std::int64_t capacity = std::int64_t(_capacity) + (_capacity > GROW ? _capacity : GROW);
        if (capacity < needed)
            capacity = needed + GROW;
        if (capacity > INT32_MAX - 1)
            capacity = INT32_MAX - 1;
        TQ_ASSERT(capacity >= needed);
        T_CHAR* buffer = new T_CHAR[std::size_t(capacity) + 1];
        if (_length)
            std::memcpy(buffer, _buffer, std::size_t(_length) * sizeof(T_CHAR));
        delete[] _buffer;
        _buffer = buffer;
        _capacity = static_cast<std::int32_t>(capacity);
    }

    T_CHAR* _buffer;
    std::int32_t _capacity;
    std::int32_t _length;
};
}
