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
//
// Memory. The entries lie in blocks of a fixed count that are never moved: a table of a million
// names fills its blocks once instead of copying every entry into a buffer twice as large at
// each doubling (which touched about twice the final bytes in fresh pages, then gave the old
// buffer back). The loader adds every declared name before it looks any up: until the first
// `index`, `add` only appends, and `index` then sizes the bucket array once for all of them,
// instead of a series of ever larger arrays each filled and given back. After that, `add`
// links each entry at once and rebuilds the buckets as the table grows. An entry holds no copy
// of the name: a hash that matches reads the bytes through the key, and the keys (the symbol
// maps' nodes) lie in declaration order in the Naming's node arena, as the entries do.

#include "foundation/String.h"
#include "foundation/StringHash.h"
#include "solver/frontend/Token.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace sc
{
class NameIndex
{
public:
    struct Entry
    {
        const td::PooledString* key = nullptr;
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

    // Entries per block (48 KiB of 24-byte entries).
    static constexpr std::uint32_t BlockShift = 11;
    static constexpr std::uint32_t BlockSize = 1u << BlockShift;

    std::size_t size() const noexcept { return _size; }
    // Entry i (i < size()), in the order they were added.
    const Entry& operator[](std::size_t i) const noexcept { return at(static_cast<std::uint32_t>(i)); }

    void clear() noexcept
    {
        _blocks.clear();
        _buckets.clear();
        _size = 0;
    }

    // Adds the name of key with its answer (key must hold a name). Before the first `index` the
    // entry is only stored; `find` answers it once `index` has run.
    void add(const td::PooledString* key, std::uint32_t id, Token kind, std::uint8_t rank)
    {
        if ((_size & (BlockSize - 1)) == 0)
            _blocks.push_back(std::make_unique_for_overwrite<Entry[]>(BlockSize));
        const std::uint32_t hash = td::stringHash(key->c_str(), key->length());
        at(_size) = Entry{key, hash, id, 0, kind, rank};
        ++_size;
        if (_buckets.empty())
            return;
        if (2 * static_cast<std::size_t>(_size) > _buckets.size())
            rebuild(2 * _buckets.size() + 1);
        else
            link(_size - 1);
    }

    // Makes every entry added so far findable: the buckets, a prime count above twice the
    // entries, built once for all of them. Cheap when they already are.
    void index()
    {
        if (_buckets.empty())
            rebuild(2 * static_cast<std::size_t>(_size) + 1);
    }

    // The entry of the lowest rank among those of the name, with its hash as td::stringHash
    // gives it; null when absent.
    const Entry* find(const char* name, std::uint32_t length, std::uint32_t hash) const noexcept
    {
        if (_buckets.empty())
            return nullptr;
        const Entry* best = nullptr;
        for (std::uint32_t e = _buckets[bucketOf(hash)]; e; e = at(e - 1).next)
        {
            const Entry& entry = at(e - 1);
            if (entry.hash != hash || (best && best->rank <= entry.rank))
                continue;
            if (entry.key->length() == length && sameBytes(entry.key->c_str(), name, length))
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

    Entry& at(std::uint32_t e) noexcept { return _blocks[e >> BlockShift][e & (BlockSize - 1)]; }
    const Entry& at(std::uint32_t e) const noexcept { return _blocks[e >> BlockShift][e & (BlockSize - 1)]; }

    void link(std::uint32_t e) noexcept
    {
        Entry& entry = at(e);
        std::uint32_t& head = _buckets[bucketOf(entry.hash)];
        entry.next = head;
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

    // At least `atLeast` buckets (13 at least), a prime count, the entries chained anew in their
    // order.
    void rebuild(std::size_t atLeast)
    {
        std::size_t n = atLeast < 13 ? 13 : atLeast;
        while (!isPrime(n))
            ++n;
        _buckets.assign(n, 0);
        for (std::uint32_t e = 0; e < _size; ++e)
            link(e);
    }

    // Blocks of BlockSize entries; the first _size entries are set.
    std::vector<std::unique_ptr<Entry[]>> _blocks;
    std::vector<std::uint32_t> _buckets;
    std::uint32_t _size = 0;
};
} // namespace sc
