#pragma once
// Interning table of names: MASK + 1 buckets, each the head of a singly linked chain of entries
// {u32 use count; u32 hash; pooled name; next}. A name is found by its hash (the string hash of
// the pool-backed flavour) and then by length and bytes; an absent name gets one pooled copy,
// taken from the caller's string pool, that every later lookup of the same name returns.
//
// Entries are carved from blocks of ENTRIES_PER_BLOCK entries linked in a list; the blocks are
// freed by `clear()` and by the destructor. The pooled names stay in their pool.

#include "foundation/Assert.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace cnt
{

template <typename S>
struct HashEntry
{
    using String = S;

    uint32_t useCount;
    uint32_t hash;
    S* str;
    HashEntry* next;
};

template <typename ENTRY>
struct HashBucket
{
    using Entry = ENTRY;

    ENTRY* first;
};

template <typename BUCKET, typename S, unsigned MASK>
class HashList
{
    static_assert(((MASK + 1) & MASK) == 0, "the mask selects a power-of-two bucket count");

public:
    using Bucket = BUCKET;
    using Entry = typename BUCKET::Entry;
    static constexpr unsigned BUCKETS = MASK + 1;
    static constexpr unsigned ENTRIES_PER_BLOCK = 128;

private:
    struct Block
    {
        Entry entries[ENTRIES_PER_BLOCK];
        Block* next;
    };

    BUCKET _buckets[BUCKETS] {};
    Block* _blocks = nullptr; // newest first; entries are carved from the head block
    unsigned _usedInBlock = ENTRIES_PER_BLOCK;
    uint32_t _count = 0;

    Entry* newEntry()
    {
        if (_usedInBlock == ENTRIES_PER_BLOCK)
        {
            _blocks = new Block {{}, _blocks};
            _usedInBlock = 0;
        }
        return &_blocks->entries[_usedInBlock++];
    }

    void freeBlocks() noexcept
    {
        while (_blocks)
        {
            Block* next = _blocks->next;
            delete _blocks;
            _blocks = next;
        }
        _usedInBlock = ENTRIES_PER_BLOCK;
    }

public:
    // Equal bytes, compared in place: names are short, a library call would cost more than the
    // comparison itself.
    static bool sameBytes(const char* a, const char* b, size_t n) noexcept
    {
        // Below 8 bytes: two words that overlap when n is not a power of two cover them all.
        if (n < 8)
        {
            if (n >= 4)
                return sameEnds<uint32_t>(a, b, n);
            if (n >= 2)
                return sameEnds<uint16_t>(a, b, n);
            return n == 0 || *a == *b;
        }
        // Whole words, then the last word of the run, which may overlap the one before it.
        const char* aEnd = a + n;
        const char* bEnd = b + n;
        for (; n > 8; a += 8, b += 8, n -= 8)
            if (!sameEnds<uint64_t>(a, b, 8))
                return false;
        return sameEnds<uint64_t>(aEnd - 8, bEnd - 8, 8);
    }

private:
    // Whether the first and the last sizeof(W) of the n bytes (n at least sizeof(W)) are equal.
    template <typename W>
    static bool sameEnds(const char* a, const char* b, size_t n) noexcept
    {
        W x1;
        W x2;
        W y1;
        W y2;
        std::memcpy(&x1, a, sizeof(W));
        std::memcpy(&y1, b, sizeof(W));
        std::memcpy(&x2, a + n - sizeof(W), sizeof(W));
        std::memcpy(&y2, b + n - sizeof(W), sizeof(W));
        return ((x1 ^ y1) | (x2 ^ y2)) == 0;
    }

    static bool matches(const Entry* e, uint32_t hash, int len, const char* text)
    {
        if (e->hash != hash)
            return false;
        if (len < 1)
            return e->str == nullptr;
        return e->str && e->str->length() == static_cast<uint32_t>(len) &&
               sameBytes(e->str->c_str(), text, static_cast<size_t>(len));
    }

public:
    HashList() = default;
    HashList(const HashList&) = delete;
    HashList& operator=(const HashList&) = delete;
    ~HashList() { freeBlocks(); }

    // The entry of the name (len bytes of text with this hash), or null.
    Entry* find(uint32_t hash, int len, const char* text) const
    {
        for (Entry* e = _buckets[hash & MASK].first; e; e = e->next)
            if (matches(e, hash, len, text))
                return e;
        return nullptr;
    }

    // Interns the name: a hit counts one more use and is returned; otherwise the text is copied
    // into a pooled name from owner (a string pool with allocName) and a new entry with use count
    // 1 is linked at the front of its bucket. An empty name is a broken invariant.
    template <typename POOL>
    Entry* add(uint32_t hash, int len, const char* text, POOL& owner)
    {
        if (Entry* hit = find(hash, len, text))
        {
            ++hit->useCount;
            return hit;
        }
        using T_CHAR = char;
        const size_t byteLen = len < 0 ? 0 : static_cast<size_t>(len) + sizeof(T_CHAR);
        TQ_ASSERT(byteLen > sizeof(T_CHAR));
        S* toRet = owner.allocName(text, static_cast<uint32_t>(len));
        TQ_ASSERT(toRet);
        Entry* e = newEntry();
        e->useCount = 1;
        e->hash = hash;
        e->str = toRet;
        BUCKET& bucket = _buckets[hash & MASK];
        e->next = bucket.first;
        bucket.first = e;
        ++_count;
        return e;
    }

    // Empties every bucket and frees the entry blocks.
    void clear() noexcept
    {
        for (BUCKET& b : _buckets)
            b.first = nullptr;
        freeBlocks();
        _count = 0;
    }

    uint32_t size() const noexcept { return _count; }
    const BUCKET& getBucket(uint32_t hash) const noexcept { return _buckets[hash & MASK]; }
};

} // namespace cnt
