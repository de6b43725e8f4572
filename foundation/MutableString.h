#pragma once
// A growable string: the block of a td::StringBase plus the capacity of that block.
//
// Every block a mutable string owns carries the sharer count 15 from the moment it is
// allocated. A td::StringBase copy of it therefore always takes a private copy, so no other
// holder can ever share the block and outlive it, and the block is freed outright with the
// mutable string. The text may be empty while the block stays (length 0, capacity kept).

#include "foundation/Assert.h"
#include "foundation/String.h"

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>

namespace td
{
template <typename T_CHAR, _StringEncoding ENC, int HDR>
class MutableStringBase
{
public:
    using StringType = StringBase<T_CHAR, ENC, HDR, false>;

    constexpr MutableStringBase() noexcept : _str(), _capacity(0) {}

    MutableStringBase(const MutableStringBase& other) : _str(), _capacity(0) { append(other.c_str(), other.length()); }
    MutableStringBase(MutableStringBase&& other) noexcept : _str(), _capacity(other._capacity)
    {
        _str._p = other._str._p;
        other._str._p = nullptr;
        other._capacity = 0;
    }
    explicit MutableStringBase(const T_CHAR* text) : _str(), _capacity(0)
    {
        if (text)
            append(text, 0);
    }

    ~MutableStringBase() { freeBlock(); }

    MutableStringBase& operator=(const MutableStringBase& other)
    {
        if (this != &other)
            assign(other.c_str(), other.length());
        return *this;
    }
    MutableStringBase& operator=(MutableStringBase&& other) noexcept
    {
        if (this != &other)
        {
            freeBlock();
            _str._p = other._str._p;
            _capacity = other._capacity;
            other._str._p = nullptr;
            other._capacity = 0;
        }
        return *this;
    }
    MutableStringBase& operator=(const T_CHAR* text)
    {
        assign(text, text ? std::strlen(text) : 0);
        return *this;
    }

    // Read access as a plain string. Copying that string gives a private copy of the text.
    operator const StringType&() const noexcept { return _str; }
    const StringType& getString() const noexcept { return _str; }

    std::uint32_t length() const noexcept { return _str.length(); }
    bool isEmpty() const noexcept { return _str.isEmpty(); }
    const T_CHAR* c_str() const noexcept { return _str.c_str(); }
    std::uint32_t header() const noexcept { return _str.header(); }
    // Bytes available in the block including the NUL; 0 without a block.
    std::uint64_t capacity() const noexcept { return _capacity; }
    T_CHAR getAt(std::uint32_t pos) const noexcept { return _str.getAt(pos); }
    std::uint32_t glyphLength() const noexcept { return _str.glyphLength(); }

    // Appends `len` bytes; len 0 means strlen(text) (a null text then appends nothing). The
    // bytes go into the block while the new length stays below the capacity; otherwise the
    // block is replaced by one of exactly the new length + 1 bytes. `text` may point into
    // this string's own text.
    void append(const T_CHAR* text, std::size_t len = 0)
    {
        if (len == 0)
        {
            if (!text)
                return;
            len = std::strlen(text);
            if (len == 0)
                return;
        }
        char* pBeg = _str._p;
        if (_capacity)
            TQ_ASSERT(pBeg);
        const std::uint32_t oldLen = length();
        const std::size_t newLen = std::size_t(oldLen) + len;
        if (newLen < _capacity)
        {
            std::memmove(pBeg + strblock::headerBytes + oldLen, text, len);
            pBeg[strblock::headerBytes + newLen] = 0;
            setLength(static_cast<std::uint32_t>(newLen));
            return;
        }
        const std::size_t size = newLen;
        TQ_ASSERT(size <= 0x0FFFFFFF);
        char* block = strblock::allocate(static_cast<std::uint32_t>(newLen), strblock::sharerMask);
        if (oldLen)
            std::memcpy(block + strblock::headerBytes, pBeg + strblock::headerBytes, oldLen);
        std::memcpy(block + strblock::headerBytes + oldLen, text, len);
        if (pBeg)
            strblock::release(pBeg);
        _str._p = block;
        _capacity = newLen + 1;
    }
    void append(T_CHAR c) { append(&c, 1); }

    // Appends printf-style output. Output of 1 to 1023 bytes is formatted in a local buffer;
    // longer output, up to 65535 bytes, is formatted again into a heap buffer of its exact
    // size. An empty result, a formatting error or output longer than 65535 bytes appends
    // nothing. The arguments may point into this string's own text.
    __attribute__((format(printf, 2, 3))) void appendFormat(const char* fmt, ...)
    {
        va_list args;
        va_start(args, fmt);
        appendFormatV(fmt, args);
        va_end(args);
    }
    void appendFormatV(const char* fmt, va_list args)
    {
        if (!fmt)
            return;
        char local[1024];
        // The first pass runs on a copy of the arguments: the second one needs them again.
        va_list first;
        va_copy(first, args);
        const int n = std::vsnprintf(local, sizeof local, fmt, first);
        va_end(first);
        if (n > 0 && n < int(sizeof local))
            append(local, std::size_t(n));
        else if (n >= int(sizeof local) && n <= 0xFFFF)
        {
            // The first pass measured the output. The second goes to a buffer of its own, not
            // into this block: growing the block could free text the arguments point at.
            std::unique_ptr<char[]> heap(new char[std::size_t(n) + 1]);
            if (std::vsnprintf(heap.get(), std::size_t(n) + 1, fmt, args) == n)
                append(heap.get(), std::size_t(n));
        }
    }

    // Makes sure the block holds at least `capacity` bytes (NUL included), keeping the text.
    void reserve(std::size_t capacity)
    {
        if (capacity <= _capacity)
            return;
        const std::size_t size = capacity - 1;
        TQ_ASSERT(size <= 0x0FFFFFFF);
        const std::uint32_t len = length();
        char* block = static_cast<char*>(std::malloc(capacity + strblock::headerBytes));
        if (!block)
            throw std::bad_alloc();
        strblock::setHeader(block, len | strblock::sharerMask);
        if (len)
            std::memcpy(block + strblock::headerBytes, _str._p + strblock::headerBytes, len);
        block[strblock::headerBytes + len] = 0;
        if (_str._p)
            strblock::release(_str._p);
        _str._p = block;
        _capacity = capacity;
    }

    // Empties the text and keeps the block for reuse.
    void clear() noexcept
    {
        if (_str._p)
        {
            setLength(0);
            _str._p[strblock::headerBytes] = 0;
        }
    }

    // Replaces the text by `len` bytes of `text` (which may point into this string's text).
    void assign(const T_CHAR* text, std::size_t len)
    {
        if (text && text >= c_str() && text < c_str() + length())
        {
            // Moving the bytes to the front of the own block: never grows.
            const std::size_t offset = std::size_t(text - c_str());
            if (len > length() - offset)
                len = length() - offset;
            std::memmove(_str._p + strblock::headerBytes, text, len);
            _str._p[strblock::headerBytes + len] = 0;
            setLength(static_cast<std::uint32_t>(len));
            return;
        }
        clear();
        if (text && len)
            append(text, len);
    }

    // Frees the block: null text, capacity 0.
    void release() noexcept { freeBlock(); }

    // The line of `text` that begins at `pos` (without its terminator; with an LF appended
    // when addNewLine is set), and `pos` moved to the next line. LF, CR LF and a lone CR end
    // a line. False (the buffer left unchanged) for a null text or a position at or beyond
    // its end.
    bool getLine(const StringType& text, std::uint32_t& pos, bool addNewLine)
    {
        const std::uint32_t len = text.length();
        if (len == 0 || pos >= len)
            return false;
        const T_CHAR* s = text.c_str();
        static_assert(sizeof(T_CHAR) == 1, "the line ends are searched byte-wise");
        // The first LF, then the first CR before it: the line ends at whichever comes first.
        std::uint32_t end = len;
        if (const void* lf = std::memchr(s + pos, '\n', len - pos))
            end = static_cast<std::uint32_t>(static_cast<const T_CHAR*>(lf) - s);
        if (const void* cr = std::memchr(s + pos, '\r', end - pos))
            end = static_cast<std::uint32_t>(static_cast<const T_CHAR*>(cr) - s);
        std::uint32_t next = end;
        if (end < len)
            next = (s[end] == '\r' && end + 1 < len && s[end + 1] == '\n') ? end + 2 : end + 1;
        // The source may be this very buffer's text: take the bytes before emptying it.
        if (s == c_str())
            assign(s + pos, end - pos);
        else
        {
            clear();
            if (end > pos)
                append(s + pos, end - pos);
        }
        if (addNewLine)
            append('\n');
        pos = next;
        return true;
    }

private:
    void setLength(std::uint32_t len) noexcept
    {
        const std::uint32_t h = strblock::getHeader(_str._p);
        strblock::setHeader(_str._p, (h & strblock::sharerMask) | len);
    }

    void freeBlock() noexcept
    {
        if (_str._p)
            strblock::release(_str._p);
        _str._p = nullptr;
        _capacity = 0;
    }

    StringType _str;
    std::uint64_t _capacity;
};

using MutableString = MutableStringBase<char, EncodingUTF8, 4>;

static_assert(sizeof(MutableString) == 16, "a mutable string is a block pointer and a capacity");
}
