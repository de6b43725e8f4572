#pragma once
// Short heap texts: one pointer to [PREFIX length bytes][characters][NUL], null when empty.
// PREFIX 1 keeps the low 8 bits of the length in its first byte (a text of 256 characters or
// more keeps its length modulo 256 there, and all its characters); PREFIX 0 is a plain
// NUL-terminated copy. Texts of up to 0xFFFF characters.

#include "foundation/Assert.h"
#include "foundation/String.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>

namespace td
{
template <int PREFIX>
class PascalString
{
    static_assert(PREFIX == 0 || PREFIX == 1, "a length prefix of 0 or 1 byte");

public:
    static constexpr std::size_t maxLength = 0xFFFF;

    constexpr PascalString() noexcept : _p(nullptr) {}
    PascalString(const char* text) : _p(make(text)) {}
    PascalString(const PascalString& other) : _p(make(other.c_str())) {}
    PascalString(PascalString&& other) noexcept : _p(other._p) { other._p = nullptr; }
    ~PascalString() { std::free(_p); }

    // The new buffer is made before the old one goes, so a text pointing into this string's
    // own buffer is copied safely; an over-long text stops before anything changes.
    PascalString& operator=(const char* text)
    {
        char* p = make(text);
        std::free(_p);
        _p = p;
        return *this;
    }
    PascalString& operator=(const PascalString& other)
    {
        if (this != &other)
            *this = other.c_str();
        return *this;
    }
    PascalString& operator=(PascalString&& other) noexcept
    {
        if (this != &other)
        {
            std::free(_p);
            _p = other._p;
            other._p = nullptr;
        }
        return *this;
    }

    const char* c_str() const noexcept { return _p ? _p + PREFIX : tq::__zeroBuffer; }
    bool isEmpty() const noexcept { return _p == nullptr; }
    // The number of characters (all of them, whatever the length byte says).
    std::size_t length() const noexcept { return std::strlen(c_str()); }
    // The stored length byte: the length modulo 256 (0 when empty).
    std::uint8_t lengthByte() const noexcept
        requires(PREFIX == 1)
    {
        return _p ? static_cast<std::uint8_t>(_p[0]) : 0;
    }

    friend bool operator==(const PascalString& a, const char* b) noexcept { return std::strcmp(a.c_str(), b ? b : "") == 0; }
    friend bool operator==(const PascalString& a, const PascalString& b) noexcept { return std::strcmp(a.c_str(), b.c_str()) == 0; }

private:
    static char* make(const char* text)
    {
        const std::size_t size = text ? std::strlen(text) : 0;
        TQ_ASSERT(size <= 0x0000FFFF);
        if (size == 0)
            return nullptr;
        char* p = static_cast<char*>(std::malloc(size + 1 + PREFIX));
        if (!p)
            throw std::bad_alloc();
        if constexpr (PREFIX == 1)
            p[0] = static_cast<char>(static_cast<std::uint8_t>(size & 0xFF));
        std::memcpy(p + PREFIX, text, size + 1);
        return p;
    }

    char* _p;
};

static_assert(sizeof(PascalString<1>) == 8 && sizeof(PascalString<0>) == 8, "one pointer");
}
