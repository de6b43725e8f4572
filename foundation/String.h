#pragma once
// Shared, reference-counted UTF-8 strings.
//
// Binary contract (every library compiles these templates for itself and a string made in
// one library is released in another, so none of this may change):
// - the object is one pointer; null is the empty string and no operation stores a block of
//   length 0;
// - the pointer points at a block {u32 header; bytes; NUL}; header bits 0-27 hold the byte
//   length, bits 28-31 the number of extra sharers (0..15); blocks are taken with malloc and
//   returned with free, length + 5 bytes;
// - a copy adds 0x10000000 to the header and shares the block; a copy of a block that has
//   15 extra sharers already gets a private block instead, so the 4-bit counter never wraps;
// - release subtracts 0x10000000, or frees the block when no extra sharer is left;
// - a null string reads as "" through tq::__zeroBuffer.
//
// The pool-backed flavour (last template argument true) reads the same blocks but is a
// non-owning handle: its blocks live in a string pool (or belong to someone else), so a copy
// copies the pointer, destruction frees nothing and the sharer bits are never touched.
// Operations that make a new heap text return the common flavour.
//
// Sharer counts are plain reads and writes: strings must not be shared between threads.

#include "foundation/Assert.h"
#include "foundation/StringHash.h"
#include "foundation/containers/PushBackVector.h"

#include <compare>
#include <complex>
#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <new>
#include <ostream>
#include <string>

namespace tq
{
// Eight zero bytes in read-only data: the text (and the header) of every null string.
extern const char __zeroBuffer[8];

// Formats with vsnprintf into at most min(count, bufferSize) bytes. Returns the vsnprintf
// result when it is negative or smaller than that limit, else -1 (the output was truncated;
// the buffer still holds the truncated, NUL-terminated text).
int _snprintf_s(char* buffer, std::size_t bufferSize, std::size_t count, const char* fmt, ...)
    __attribute__((format(printf, 4, 5)));
}

namespace td
{
enum _StringEncoding : unsigned char
{
    EncodingUTF8 = 0
};

template <typename T_CHAR = char, _StringEncoding ENC = EncodingUTF8, int HDR = 4, bool POOLED = false>
class StringBase;

template <typename T_CHAR = char, _StringEncoding ENC = EncodingUTF8, int HDR = 4>
class MutableStringBase;

using String = StringBase<char, EncodingUTF8, 4, false>;
using PooledString = StringBase<char, EncodingUTF8, 4, true>;

// Number of UTF-8 characters in `length` bytes. A lead byte below 0x80 is one byte, 0xC0-0xDF
// starts two, 0xE0-0xEF three, 0xF0-0xF7 four. A byte that cannot start a sequence, or a lead
// byte whose continuation bytes are missing or are not 10xxxxxx, counts as one character of
// one byte: invalid text is measured, never trusted to stay in bounds.
std::uint32_t countGlyphs(const char* text, std::size_t length) noexcept;

// The complex number at the start of `length` bytes of text as the standard stream extraction
// reads it in the "C" locale (the forms re, (re) and (re,im)); (0, 0) when nothing can be read.
std::complex<double> readComplex(const char* text, std::size_t length);

// Three-way byte order: unsigned bytes over the shorter length, then the shorter text first.
inline int compareBytes(const char* a, std::size_t la, const char* b, std::size_t lb) noexcept
{
    const std::size_t n = la < lb ? la : lb;
    if (n)
    {
        const int c = std::memcmp(a, b, n);
        if (c)
            return c < 0 ? -1 : 1;
    }
    return la == lb ? 0 : (la < lb ? -1 : 1);
}

// The raw block rules shared by every string type of this file.
namespace strblock
{
constexpr std::uint32_t lengthMask = 0x0FFFFFFFu;
constexpr std::uint32_t sharerMask = 0xF0000000u;
constexpr std::uint32_t sharerUnit = 0x10000000u;
constexpr std::uint32_t maxLength = 0x0FFFFFFFu;
constexpr std::size_t headerBytes = 4;

inline std::uint32_t getHeader(const char* block) noexcept
{
    std::uint32_t h;
    std::memcpy(&h, block, sizeof h);
    return h;
}

inline void setHeader(char* block, std::uint32_t h) noexcept { std::memcpy(block, &h, sizeof h); }

// A new heap block for `length` bytes (not yet filled) with its NUL written.
inline char* allocate(std::uint32_t length, std::uint32_t sharerBits)
{
    TQ_ASSERT(length <= maxLength);
    char* block = static_cast<char*>(std::malloc(std::size_t(length) + headerBytes + 1));
    if (!block)
        throw std::bad_alloc();
    setHeader(block, length | sharerBits);
    block[headerBytes + length] = 0;
    return block;
}

// A new heap block holding a copy of `length` bytes; null for length 0.
inline char* create(const char* text, std::size_t length, std::uint32_t sharerBits = 0)
{
    if (length == 0)
        return nullptr;
    const std::size_t size = length;
    TQ_ASSERT(size <= 0x0FFFFFFF);
    char* block = allocate(static_cast<std::uint32_t>(length), sharerBits);
    std::memcpy(block + headerBytes, text, length);
    return block;
}

inline void release(char* block) noexcept { std::free(block); }

// Pooled blocks are 8-byte aligned pieces of a pool chunk.
constexpr std::size_t roundUp8(std::size_t n) noexcept { return (n + 7) & ~std::size_t(7); }
}

template <typename T_CHAR, _StringEncoding ENC, int HDR, bool POOLED>
class StringBase
{
    static_assert(sizeof(T_CHAR) == 1, "strings hold UTF-8 bytes");
    static_assert(HDR == 4, "the block header is one 32-bit word");

    template <typename, _StringEncoding, int, bool>
    friend class StringBase;
    template <typename, _StringEncoding, int>
    friend class MutableStringBase;

public:
    using value_type = T_CHAR;
    using Common = StringBase<T_CHAR, ENC, HDR, false>;
    using Pooled = StringBase<T_CHAR, ENC, HDR, true>;

    static constexpr std::uint32_t maxLength = strblock::maxLength;
    static constexpr bool isPooled = POOLED;

    constexpr StringBase() noexcept : _p(nullptr) {}

    // ---- common flavour: owning, sharing -------------------------------------------------

    // A copy of the bytes up to the first NUL; null or "" gives the null string.
    StringBase(const T_CHAR* text)
        requires(!POOLED)
        : _p(text ? strblock::create(text, std::strlen(text)) : nullptr)
    {
    }
    // A copy of `length` bytes (which may contain NULs); length 0 gives the null string.
    StringBase(const T_CHAR* text, std::size_t length)
        requires(!POOLED)
        : _p(text ? strblock::create(text, length) : nullptr)
    {
    }
    StringBase(const std::string& text)
        requires(!POOLED)
        : _p(strblock::create(text.data(), text.size()))
    {
    }
    explicit StringBase(const std::filesystem::path& path)
        requires(!POOLED)
        : _p(strblock::create(path.native().data(), path.native().size()))
    {
    }
    // A private heap copy of a pool-backed string: a pooled block is never shared.
    template <bool P2>
        requires(!POOLED && P2)
    explicit StringBase(const StringBase<T_CHAR, ENC, HDR, P2>& pooled)
        : _p(strblock::create(pooled.c_str(), pooled.length()))
    {
    }

    StringBase(const StringBase& other)
        requires(!POOLED)
        : _p(shareOrCopy(other._p))
    {
    }
    StringBase(const StringBase&)
        requires(POOLED)
    = default;

    StringBase(StringBase&& other) noexcept
        requires(!POOLED)
        : _p(other._p)
    {
        other._p = nullptr;
    }
    StringBase(StringBase&&) noexcept
        requires(POOLED)
    = default;

    ~StringBase()
        requires(!POOLED)
    {
        release();
    }
    ~StringBase()
        requires(POOLED)
    = default;

    StringBase& operator=(const StringBase& other)
        requires(!POOLED)
    {
        if (_p != other._p)
        {
            release();
            _p = shareOrCopy(other._p);
        }
        return *this;
    }
    StringBase& operator=(const StringBase&)
        requires(POOLED)
    = default;

    StringBase& operator=(StringBase&& other) noexcept
        requires(!POOLED)
    {
        if (this != &other)
        {
            release();
            _p = other._p;
            other._p = nullptr;
        }
        return *this;
    }
    StringBase& operator=(StringBase&&) noexcept
        requires(POOLED)
    = default;

    // The new text is made before the old block goes, so a text that points into this
    // string's own block is copied safely.
    StringBase& operator=(const T_CHAR* text)
        requires(!POOLED)
    {
        replace(text ? strblock::create(text, std::strlen(text)) : nullptr);
        return *this;
    }
    StringBase& operator=(const std::string& text)
        requires(!POOLED)
    {
        replace(strblock::create(text.data(), text.size()));
        return *this;
    }
    StringBase& operator=(const std::filesystem::path& path)
        requires(!POOLED)
    {
        replace(strblock::create(path.native().data(), path.native().size()));
        return *this;
    }
    template <bool P2>
        requires(!POOLED && P2)
    StringBase& operator=(const StringBase<T_CHAR, ENC, HDR, P2>& pooled)
    {
        replace(strblock::create(pooled.c_str(), pooled.length()));
        return *this;
    }

    // Drops this holder's share of the block; the string becomes null.
    void release() noexcept
        requires(!POOLED)
    {
        if (!_p)
            return;
        const std::uint32_t h = strblock::getHeader(_p);
        if (h & strblock::sharerMask)
            strblock::setHeader(_p, h - strblock::sharerUnit);
        else
            strblock::release(_p);
        _p = nullptr;
    }

    // Appends `len` bytes. A shared block is left to its other holders (one sharer less) and
    // this string continues with its own copy; the result is always an exact-size private
    // block. A total above 0x0FFFFFFF bytes is a broken invariant.
    void appendString(const T_CHAR* text, int len)
        requires(!POOLED)
    {
        const std::uint32_t oldLen = length();
        const bool shared = _p && (strblock::getHeader(_p) & strblock::sharerMask);
        if (len <= 0 || !text)
        {
            if (shared)
            {
                char* own = strblock::create(_p + strblock::headerBytes, oldLen);
                strblock::setHeader(_p, strblock::getHeader(_p) - strblock::sharerUnit);
                _p = own;
            }
            return;
        }
        const std::size_t size = std::size_t(oldLen) + std::size_t(unsigned(len));
        TQ_ASSERT(size <= 0x0FFFFFFF);
        char* block = strblock::allocate(static_cast<std::uint32_t>(size), 0);
        if (oldLen)
            std::memcpy(block + strblock::headerBytes, _p + strblock::headerBytes, oldLen);
        std::memcpy(block + strblock::headerBytes + oldLen, text, std::size_t(unsigned(len)));
        if (shared)
            strblock::setHeader(_p, strblock::getHeader(_p) - strblock::sharerUnit);
        else if (_p)
            strblock::release(_p);
        _p = block;
    }
    void appendString(const T_CHAR* text)
        requires(!POOLED)
    {
        if (text)
        {
            const std::size_t n = std::strlen(text);
            TQ_ASSERT(n <= 0x0FFFFFFF);
            appendString(text, static_cast<int>(n));
        }
    }

    // Replaces the text by printf-style output. Output of 1 to 1023 bytes is formatted in a
    // local buffer, longer output (up to 0xFFFF bytes) is measured and formatted on the heap.
    // An empty result, a formatting error or output longer than 0xFFFF bytes leaves the null
    // string. The arguments may point into this string's own text.
    __attribute__((format(printf, 2, 3))) StringBase& format(const char* fmt, ...)
        requires(!POOLED);
    StringBase& vformat(const char* fmt, va_list args)
        requires(!POOLED);

    // Replaces the text by a new private block of `len` bytes (NUL-terminated, contents
    // unspecified) and returns its bytes for the caller to fill; len 0 gives the null string
    // and returns null. For builders that know the final length up front.
    T_CHAR* allocBuffer(std::uint32_t len)
        requires(!POOLED)
    {
        char* block = nullptr;
        if (len)
        {
            TQ_ASSERT(len <= 0x0FFFFFFF);
            block = strblock::allocate(len, 0);
        }
        replace(block);
        return block ? block + strblock::headerBytes : nullptr;
    }

    // ---- pool-backed flavour: non-owning handle ------------------------------------------

    // A handle on a block whose header is at `block` (null gives the null string).
    static StringBase fromBlock(T_CHAR* block) noexcept
        requires(POOLED)
    {
        StringBase s;
        s._p = block;
        return s;
    }

    // Size of a pooled name block: {8-byte pointer to the header that follows; header; bytes;
    // NUL}, rounded up to a multiple of 8.
    static constexpr std::size_t nameBlockSize(std::uint32_t len) noexcept
        requires(POOLED)
    {
        return strblock::roundUp8(8 + strblock::headerBytes + std::size_t(len) + 1);
    }
    // Size of a pooled text block: {header; bytes; NUL}, rounded up to a multiple of 8.
    static constexpr std::size_t textBlockSize(std::uint32_t len) noexcept
        requires(POOLED)
    {
        return strblock::roundUp8(strblock::headerBytes + std::size_t(len) + 1);
    }

    // Lays a pooled name out in `block` (8-byte aligned, nameBlockSize(len) bytes): the block
    // then begins with a ready handle, which is returned. The header's sharer bits are left
    // as found: pooled blocks are never shared by count.
    static StringBase* placeName(void* block, const T_CHAR* text, std::uint32_t len) noexcept
        requires(POOLED)
    {
        TQ_ASSERT(len <= 0x0FFFFFFF);
        char* header = static_cast<char*>(block) + 8;
        writePooled(header, text, len);
        return ::new (block) StringBase(fromBlock(header));
    }
    // Lays a pooled text out in `block` (textBlockSize(len) bytes) and returns a handle on it.
    static StringBase placeText(void* block, const T_CHAR* text, std::uint32_t len) noexcept
        requires(POOLED)
    {
        TQ_ASSERT(len <= 0x0FFFFFFF);
        char* header = static_cast<char*>(block);
        writePooled(header, text, len);
        return fromBlock(header);
    }

    // ---- read operations of both flavours ------------------------------------------------

    std::uint32_t length() const noexcept { return _p ? strblock::getHeader(_p) & strblock::lengthMask : 0; }
    bool isEmpty() const noexcept { return length() == 0; }
    const T_CHAR* c_str() const noexcept { return _p ? _p + strblock::headerBytes : tq::__zeroBuffer; }
    // The whole header word (length and sharer bits); 0 for the null string.
    std::uint32_t header() const noexcept { return _p ? strblock::getHeader(_p) : 0; }
    // Number of extra holders of the block (0..15).
    unsigned sharerCount() const noexcept { return header() >> 28; }
    // The block pointer itself (header address), null for the null string.
    const T_CHAR* getBlock() const noexcept { return _p; }

    // Number of UTF-8 characters; invalid bytes count as one character each.
    std::uint32_t glyphLength() const noexcept { return countGlyphs(c_str(), length()); }

    T_CHAR getAt(std::uint32_t pos) const noexcept
    {
        TQ_ASSERT(pos < length());
        return c_str()[pos];
    }

    // True when the string has exactly n bytes and they equal the first n bytes of text
    // (compared up to a NUL of text, so a shorter text is never over-read). The empty
    // string equals only n = 0; a null text equals nothing else.
    bool compare(const T_CHAR* text, int n) const noexcept
    {
        if (n < 0 || std::uint32_t(n) != length())
            return false;
        if (n == 0)
            return true;
        return text && std::strncmp(c_str(), text, std::size_t(n)) == 0;
    }

    // True only for exactly "true" or "True".
    bool toBoolean() const noexcept
    {
        if (length() != 4)
            return false;
        const T_CHAR* s = c_str();
        return (s[0] == 't' || s[0] == 'T') && s[1] == 'r' && s[2] == 'u' && s[3] == 'e';
    }

    // A new common-flavour string without leading and trailing blanks, tabs, LFs and CRs;
    // the null string when nothing is left.
    Common trim() const
    {
        const T_CHAR* s = c_str();
        std::size_t b = 0, e = length();
        while (b < e && isTrimmed(s[b]))
            ++b;
        while (e > b && isTrimmed(s[e - 1]))
            --e;
        return Common(s + b, e - b);
    }

    std::uint32_t hash() const noexcept { return stringHash(c_str()); }

    // The text as a complex number, read in the "C" locale whatever the user's locale: "re",
    // "(re)" or "(re,im)"; (0, 0) when the text is empty or holds no such number.
    std::complex<double> toCmplx() const { return readComplex(c_str(), length()); }

    // Appends to `out` the pieces of the text between the separators `sep`: with k separators
    // k + 1 pieces, an empty piece being the null string; a text without separator is one
    // piece (the empty text one empty piece). With `trim` each piece loses its leading and
    // trailing blanks, tabs, LFs and CRs. With `clearFirst` out is emptied first without
    // freeing its storage (the slots are overwritten by the new pieces).
    // A text without separator that trimming does not change is appended without a copy: the
    // common flavour shares its block, the pool-backed flavour appends a private heap copy.
    void split(T_CHAR sep, cnt::PushBackVector<Common>& out, bool trim, bool clearFirst) const
    {
        if constexpr (!POOLED)
        {
            // Splitting an element of `out` into `out`: the element may be overwritten or
            // moved while its text is read, so the text is held by a share of its own.
            const std::less<const void*> before;
            const Common* slots = out.begin();
            if (slots && !before(this, slots) && before(this, slots + out.capacity()))
            {
                const Common self(*this);
                self.split(sep, out, trim, clearFirst);
                return;
            }
        }
        if (clearFirst)
            out.reserve(out.capacity());
        const T_CHAR* s = c_str();
        const std::uint32_t len = length();
        const T_CHAR* end = s + len;
        const T_CHAR* first = static_cast<const T_CHAR*>(std::memchr(s, sep, len));
        if (!first)
        {
            const T_CHAR* b = s;
            const T_CHAR* e = end;
            if (trim)
                trimRange(b, e);
            if (b == s && e == end)
            {
                if constexpr (POOLED)
                    out.push_back(Common(*this));
                else
                    out.push_back(*this);
            }
            else
                out.push_back(Common(b, std::size_t(e - b)));
            return;
        }
        const T_CHAR* from = s;
        const T_CHAR* at = first;
        for (;;)
        {
            const T_CHAR* b = from;
            const T_CHAR* e = at;
            if (trim)
                trimRange(b, e);
            out.push_back(Common(b, std::size_t(e - b)));
            if (at == end)
                break;
            from = at + 1;
            at = static_cast<const T_CHAR*>(std::memchr(from, sep, std::size_t(end - from)));
            if (!at)
                at = end;
        }
    }

    // Equality and order (unsigned bytes, the shorter text first on a common prefix).
    friend bool operator==(const StringBase& a, const StringBase& b) noexcept
    {
        return a._p == b._p || compareBytes(a.c_str(), a.length(), b.c_str(), b.length()) == 0;
    }
    friend std::strong_ordering operator<=>(const StringBase& a, const StringBase& b) noexcept
    {
        return compareBytes(a.c_str(), a.length(), b.c_str(), b.length()) <=> 0;
    }
    friend bool operator==(const StringBase& a, const T_CHAR* b) noexcept
    {
        if (!b)
            b = tq::__zeroBuffer;
        return compareBytes(a.c_str(), a.length(), b, std::strlen(b)) == 0;
    }
    friend std::strong_ordering operator<=>(const StringBase& a, const T_CHAR* b) noexcept
    {
        if (!b)
            b = tq::__zeroBuffer;
        return compareBytes(a.c_str(), a.length(), b, std::strlen(b)) <=> 0;
    }

    // Writes the bytes up to the first NUL; nothing for the empty string.
    friend std::ostream& operator<<(std::ostream& os, const StringBase& s) { return os << s.c_str(); }

private:
    static constexpr bool isTrimmed(T_CHAR c) noexcept { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

    // Narrows [b, e) to its part without leading and trailing trimmed characters.
    static void trimRange(const T_CHAR*& b, const T_CHAR*& e) noexcept
    {
        while (b < e && isTrimmed(*b))
            ++b;
        while (e > b && isTrimmed(e[-1]))
            --e;
    }

    // The block a copy of `block` holds: the same block with one more sharer, or a private
    // copy once 15 extra sharers exist (and null for the empty text of a mutable string's
    // block, which a plain string never holds).
    static char* shareOrCopy(char* block)
    {
        if (!block)
            return nullptr;
        const std::uint32_t h = strblock::getHeader(block);
        if (h > 0xEFFFFFFFu)
            return strblock::create(block + strblock::headerBytes, h & strblock::lengthMask);
        strblock::setHeader(block, h + strblock::sharerUnit);
        return block;
    }

    // Stores a new block (already made) after releasing the old one.
    void replace(char* block) noexcept
        requires(!POOLED)
    {
        release();
        _p = block;
    }

    static void writePooled(char* header, const T_CHAR* text, std::uint32_t len) noexcept
    {
        strblock::setHeader(header, (strblock::getHeader(header) & strblock::sharerMask) | len);
        if (len)
            std::memcpy(header + strblock::headerBytes, text, len);
        header[strblock::headerBytes + len] = 0;
    }

    T_CHAR* _p;
};

// Formats into a new heap block by the rules of StringBase::format; null when the result is
// empty, an error or longer than 0xFFFF bytes.
char* formatBlock(const char* fmt, va_list args);

template <typename T_CHAR, _StringEncoding ENC, int HDR, bool POOLED>
StringBase<T_CHAR, ENC, HDR, POOLED>& StringBase<T_CHAR, ENC, HDR, POOLED>::vformat(const char* fmt, va_list args)
    requires(!POOLED)
{
    // Formatted before the old block goes: the arguments may point into it.
    replace(fmt ? formatBlock(fmt, args) : nullptr);
    return *this;
}

template <typename T_CHAR, _StringEncoding ENC, int HDR, bool POOLED>
StringBase<T_CHAR, ENC, HDR, POOLED>& StringBase<T_CHAR, ENC, HDR, POOLED>::format(const char* fmt, ...)
    requires(!POOLED)
{
    va_list args;
    va_start(args, fmt);
    vformat(fmt, args);
    va_end(args);
    return *this;
}

// Comparisons between the two flavours.
template <typename C, _StringEncoding E, int H, bool P1, bool P2>
    requires(P1 != P2)
bool operator==(const StringBase<C, E, H, P1>& a, const StringBase<C, E, H, P2>& b) noexcept
{
    return compareBytes(a.c_str(), a.length(), b.c_str(), b.length()) == 0;
}
template <typename C, _StringEncoding E, int H, bool P1, bool P2>
    requires(P1 != P2)
std::strong_ordering operator<=>(const StringBase<C, E, H, P1>& a, const StringBase<C, E, H, P2>& b) noexcept
{
    return compareBytes(a.c_str(), a.length(), b.c_str(), b.length()) <=> 0;
}

static_assert(sizeof(String) == 8, "a string is one pointer");
static_assert(sizeof(PooledString) == 8, "a pooled string is one pointer");
}

template <typename C, td::_StringEncoding E, int H, bool P>
struct std::hash<td::StringBase<C, E, H, P>>
{
    std::size_t operator()(const td::StringBase<C, E, H, P>& s) const noexcept { return s.hash(); }
};
