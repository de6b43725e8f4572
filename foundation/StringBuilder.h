#pragma once
// A text assembled in a singly linked list of fixed chunks {char data[CHUNK]; next}, turned
// into one string at the end. Writing never moves what is already written; reset() keeps the
// chunks so that the next text reuses them, and only the destructor frees them.

#include "foundation/Assert.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace cnt
{
template <class S, unsigned CHUNK>
class StringBuilder
{
    static_assert(CHUNK > 0, "chunks hold at least one byte");

    struct Chunk
    {
        char data[CHUNK];
        Chunk* next;
    };

public:
    // The first chunk is allocated at once.
    StringBuilder() : _first(new Chunk), _count(0), _nTotalCh(0), _capacity(CHUNK), _current(_first)
    {
        _first->next = nullptr;
    }
    StringBuilder(const StringBuilder&) = delete;
    StringBuilder& operator=(const StringBuilder&) = delete;

    ~StringBuilder()
    {
        Chunk* c = _first;
        while (c)
        {
            Chunk* next = c->next;
            delete c;
            c = next;
        }
    }

    void put(const char* text, std::uint32_t len)
    {
        if (len == 0)
            return;
        TQ_ASSERT(len <= 0xFFFFFFFFu - _nTotalCh);
        const std::uint32_t room = CHUNK - _count;
        if (len <= room)
        {
            std::memcpy(_current->data + _count, text, len);
            _count += len;
        }
        else
        {
            if (room)
                std::memcpy(_current->data + _count, text, room);
            _count = CHUNK;
            putStartingFromNewChunk(text + room, len - room);
        }
        _nTotalCh += len;
    }
    void put(const char* text)
    {
        if (text)
        {
            const std::size_t n = std::strlen(text);
            TQ_ASSERT(n <= 0xFFFFFFFFu);
            put(text, static_cast<std::uint32_t>(n));
        }
    }
    void put(char c) { put(&c, 1); }

    // The whole text as one string (the null string when nothing was written).
    void toString(S& str) const
    {
        if (_nTotalCh <= S::maxLength)
        {
            char* out = str.allocBuffer(_nTotalCh);
            for (const Chunk* c = _first; out; c = c->next)
            {
                const std::uint32_t n = c == _current ? _count : CHUNK;
                std::memcpy(out, c->data, n);
                out += n;
                if (c == _current)
                    break;
            }
        }
        TQ_ASSERT(_nTotalCh == str.length());
    }
    S toString() const
    {
        S str;
        toString(str);
        return str;
    }

    // Empties the text; every chunk stays for reuse.
    void reset() noexcept
    {
        _current = _first;
        _count = 0;
        _nTotalCh = 0;
    }

    std::uint32_t length() const noexcept { return _nTotalCh; }
    bool isEmpty() const noexcept { return _nTotalCh == 0; }
    // Bytes held by all chunks: CHUNK times the number of chunks.
    std::uint32_t capacity() const noexcept { return _capacity; }

private:
    // Moves to the chunk after the current one, reusing it when it exists, else appending
    // a new one at the end of the list.
    void advance()
    {
        Chunk* pIt = _current;
        TQ_ASSERT(pIt);
        if (!pIt->next)
        {
            Chunk* c = new Chunk;
            c->next = nullptr;
            pIt->next = c;
            _capacity += CHUNK;
        }
        _current = pIt->next;
    }

    void putStartingFromNewChunk(const char* rest, std::uint32_t n)
    {
        for (std::uint32_t whole = n / CHUNK; whole; --whole)
        {
            advance();
            std::memcpy(_current->data, rest, CHUNK);
            rest += CHUNK;
            _count = CHUNK;
        }
        if (const std::uint32_t r = n % CHUNK)
        {
            advance();
            std::memcpy(_current->data, rest, r);
            _count = r;
        }
    }

    Chunk* _first;
    std::uint32_t _count;
    std::uint32_t _nTotalCh;
    std::uint32_t _capacity;
    Chunk* _current;
};
}
