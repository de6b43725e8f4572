#pragma once
// The names of a model's symbol maps in the order they were declared, for the look-ups of the
// statement pass.
//
// A look-up in a large symbol map waits for memory on the node before its bucket's first and
// on that node, both anywhere in the heap. Here the entries lie in one array in the order they
// were added, and the bucket of a name is its string hash modulo a prime, without mixing: the
// hash of a name differs from that of a name differing in the last characters only in its low
// bits, so names declared together (x1, x2, ...) land in nearby buckets and nearby entries, and
// the statements that use them together find them in the cache. Each bucket chains its entries
// through their `next` numbers (separate chaining, at most one entry per two buckets on
// average, so that a walk seldom visits the entry of another name).
//
// A name may be in several maps (with a kind and a rank each, the rank being the map's order of
// precedence): `find` answers the entry of the lowest rank. Names are compared by length and
// bytes (case counts). The table refers to the keys; they must outlive it.

#include "foundation/String.h"
#include "foundation/StringHash.h"
#include "solver/frontend/Token.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace sc
{
class NameIndex
{
public:
    struct Entry
    {
        const td::PooledString* key = nullptr;
        // A copy of the key's handle: the name's bytes without going through the key.
        td::PooledString name;
        std::uint32_t hash = 0;
        std::uint32_t id = 0;
        std::uint32_t next = 0; // the next entry of the bucket, plus one (0: none)
        Token kind = Token::Label;
        std::uint8_t rank = 0;
    };

    // Whether the first n bytes at a and at b are the same. Names are short: a loop compares
    // them sooner than a call would.
    static bool sameBytes(const char* a, const char* b, std::size_t n) noexcept
    {
        for (std::size_t i = 0; i < n; ++i)
            if (a[i] != b[i])
                return false;
        return true;
    }

    std::size_t size() const noexcept { return _entries.size(); }
    // The entries in the order they were added.
    const Entry* begin() const noexcept { return _entries.data(); }
    const Entry* end() const noexcept { return _entries.data() + _entries.size(); }

    void clear() noexcept
    {
        _entries.clear();
        _buckets.clear();
    }

    // Adds the name of key with its answer (key must hold a name).
    void add(const td::PooledString* key, std::uint32_t id, Token kind, std::uint8_t rank)
    {
        if (2 * _entries.size() >= _buckets.size())
            grow();
        const std::uint32_t hash = td::stringHash(key->c_str(), key->length());
        _entries.push_back(Entry{key, *key, hash, id, 0, kind, rank});
        link(static_cast<std::uint32_t>(_entries.size() - 1));
    }

    // The entry of the lowest rank among those of the name, with its hash as td::stringHash
    // gives it; null when absent.
    const Entry* find(const char* name, std::uint32_t length, std::uint32_t hash) const noexcept
    {
        if (_buckets.empty())
            return nullptr;
        const Entry* best = nullptr;
        for (std::uint32_t e = _buckets[bucketOf(hash)]; e; e = _entries[e - 1].next)
        {
            const Entry& entry = _entries[e - 1];
            if (entry.hash != hash || (best && best->rank <= entry.rank))
                continue;
            if (entry.name.length() == length && sameBytes(entry.name.c_str(), name, length))
            {
                best = &entry;
                // No entry can rank before rank 0.
                if (entry.rank == 0)
                    break;
            }
        }
        return best;
    }

private:
    // The bucket of a hash (a 32-bit division: the bucket count stays far below 2^32).
    std::uint32_t bucketOf(std::uint32_t hash) const noexcept
    {
        return hash % static_cast<std::uint32_t>(_buckets.size());
    }

    void link(std::uint32_t e) noexcept
    {
        std::uint32_t& head = _buckets[bucketOf(_entries[e].hash)];
        _entries[e].next = head;
        head = e + 1;
    }

    static bool isPrime(std::size_t n) noexcept
    {
        if (n < 2)
            return false;
        for (std::size_t d = 2; d * d <= n; ++d)
            if (n % d == 0)
                return false;
        return true;
    }

    // About twice the buckets, a prime count, the entries chained anew in their order.
    void grow()
    {
        std::size_t n = _buckets.empty() ? 13 : 2 * _buckets.size() + 1;
        while (!isPrime(n))
            ++n;
        _buckets.assign(n, 0);
        for (std::size_t e = 0; e < _entries.size(); ++e)
            link(static_cast<std::uint32_t>(e));
    }

    std::vector<Entry> _entries;
    std::vector<std::uint32_t> _buckets;
};
} // namespace sc
