#include "solver/expr/StringPool.h"

#include "foundation/Assert.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace sc
{
namespace
{
inline std::uint64_t hashStep(std::uint64_t h, char c) noexcept
{
    const auto sc = static_cast<signed char>(c);
    const std::int64_t v = (sc < 96) ? sc : sc - 40;
    return static_cast<std::uint64_t>(v) + (h >> 28) + 8 * h;
}

inline std::uint64_t hashBytes(std::uint64_t h, const char* name, std::uint32_t length) noexcept
{
    for (std::uint32_t i = 0; i < length; ++i)
        h = hashStep(h, name[i]);
    return h;
}

// The name hash is a shift-and-add of the bytes, so names that differ in their last characters
// differ in its low bits only slightly: the bucket comes from the hash mixed by a multiply.
inline std::size_t bucketOf(std::uint64_t h, std::size_t mask) noexcept
{
    h ^= h >> 29;
    h *= 0xBF58476D1CE4E5B9ull;
    h ^= h >> 32;
    return static_cast<std::size_t>(h) & mask;
}

constexpr std::size_t minBuckets = 16;

} // namespace

std::uint64_t nameHash(const char* name) noexcept
{
    return name ? hashBytes(0, name, static_cast<std::uint32_t>(std::strlen(name))) : 0;
}

std::uint64_t nameHash(const char* name, std::uint32_t length) noexcept
{
    return name ? hashBytes(0, name, length) : 0;
}

// ---------------------------------------------------------------------------------------------

int HashMap::getIndex(const char* name) const
{
    if (!name)
        name = "";
    return getIndex(name, static_cast<std::uint32_t>(std::strlen(name)));
}

int HashMap::getIndex(const char* name, std::uint32_t length) const
{
    if (_placed.load(std::memory_order_acquire) != _entries.size())
        placePending();
    if (_buckets.empty())
        return -1;
    const std::uint64_t h = hashBytes(0, name, length);
    const std::size_t mask = _buckets.size() - 1;
    for (std::size_t b = bucketOf(h, mask);; b = (b + 1) & mask)
    {
        const std::uint32_t position = _buckets[b];
        if (position == 0)
            return -1;
        const Entry& e = _entries[position - 1];
        if (e.hash != h)
            continue;
        const int slot = e.index;
        TQ_ASSERT(slot >= 0 && std::uint32_t(slot) < _pSlots->size());
        const td::PooledString& s = (*_pSlots)[std::uint32_t(slot)];
        if (s.length() == length && (length == 0 || std::memcmp(s.c_str(), name, length) == 0))
            return slot;
    }
}

void HashMap::add(std::uint64_t hash, int index)
{
    _entries.push_back(Entry{hash, index});
    // Before the first look-up the entry waits for it; after, it is placed at once, so that
    // look-ups between additions find nothing pending.
    if (_buckets.empty())
        return;
    // At most half of the buckets are taken.
    if (_entries.size() * 2 > _buckets.size())
        rebuild(_buckets.size() * 2);
    else
        place(static_cast<std::uint32_t>(_entries.size()));
    _placed.store(_entries.size(), std::memory_order_release);
}

void HashMap::reserve(std::size_t n) { _entries.reserve(n); }

void HashMap::placePending() const
{
    const std::lock_guard<std::mutex> lock(_placing);
    const std::size_t n = _entries.size();
    std::size_t placed = _placed.load(std::memory_order_relaxed);
    if (placed == n)
        return;
    // At most half of the buckets are taken.
    std::size_t buckets = std::max<std::size_t>(minBuckets, _buckets.size());
    while (buckets < n * 2)
        buckets *= 2;
    if (buckets != _buckets.size())
    {
        rebuild(buckets);
        placed = n;
    }
    // In the order of adding, so that equal hashes keep that order along their probe sequence.
    for (; placed < n; ++placed)
        place(static_cast<std::uint32_t>(placed + 1));
    _placed.store(n, std::memory_order_release);
}

void HashMap::rebuild(std::size_t buckets) const
{
    _buckets.assign(buckets, 0);
    // In the order of adding, so that equal hashes keep that order along their probe sequence.
    for (std::size_t i = 0; i < _entries.size(); ++i)
        place(static_cast<std::uint32_t>(i + 1));
}

void HashMap::place(std::uint32_t position) const
{
    const std::size_t mask = _buckets.size() - 1;
    std::size_t b = bucketOf(_entries[position - 1].hash, mask);
    while (_buckets[b] != 0)
        b = (b + 1) & mask;
    _buckets[b] = position;
}

// ---------------------------------------------------------------------------------------------

void StringPool::resize(std::uint32_t n)
{
    if (n <= _slots.size())
        return;
    if (n > _slots.capacity())
        _slots.reserve(n);
    _slots.size_ref() = n; // the new slots of a reserved block are zero: empty names
    _map.reserve(n);
}

void StringPool::reserve(std::uint32_t n)
{
    if (n > _slots.capacity())
        _slots.reserve(n);
    _map.reserve(n);
}

const td::PooledString& StringPool::getString(int index) const
{
    TQ_ASSERT(index >= 0 && std::uint32_t(index) < _slots.size());
    return _slots[std::uint32_t(index)];
}

td::PooledString StringPool::store(const char* name, std::uint32_t length, char prefix)
{
    if (!prefix)
        return _arena.allocText(name, length);
    // A prefixed name is short (a conjugate variable): assemble it, then copy it into the arena.
    std::string buffer;
    buffer.reserve(std::size_t(length) + 1);
    buffer.push_back(prefix);
    buffer.append(name, length);
    return _arena.allocText(buffer.data(), static_cast<std::uint32_t>(buffer.size()));
}

void StringPool::set(const char* name, std::uint32_t length, int index, char prefix)
{
    TQ_ASSERT(index >= 0 && std::uint32_t(index) < _slots.size());
    std::uint64_t h = 0;
    if (prefix)
        h = hashStep(h, prefix);
    h = hashBytes(h, name, length);
    _map.add(h, index);
    _slots[std::uint32_t(index)] = store(name, length, prefix);
}

void StringPool::add(const char* name, std::uint32_t length, int index, char prefix)
{
    std::uint64_t h = 0;
    if (prefix)
        h = hashStep(h, prefix);
    h = hashBytes(h, name, length);
    _map.add(h, index);
    _slots.push_back(store(name, length, prefix));
}

void StringPool::setString(const td::String& name, int index) { set(name.c_str(), name.length(), index, 0); }

void StringPool::setString(const td::PooledString& name, int index) { set(name.c_str(), name.length(), index, 0); }

void StringPool::setString(const char* name, int index)
{
    if (name)
        set(name, static_cast<std::uint32_t>(std::strlen(name)), index, 0);
}

void StringPool::setString(const td::PooledString& name, int index, char prefix)
{
    set(name.c_str(), name.length(), index, prefix);
}

void StringPool::addString(const char* name, int index)
{
    if (name)
        add(name, static_cast<std::uint32_t>(std::strlen(name)), index, 0);
}

void StringPool::addString(const td::PooledString* name, int index)
{
    if (name)
        add(name->c_str(), name->length(), index, 0);
}

void StringPool::addString(const td::String& name, int index) { add(name.c_str(), name.length(), index, 0); }

void StringPool::addString(const td::PooledString* name, int index, char prefix)
{
    if (name)
        add(name->c_str(), name->length(), index, prefix);
}

void StringPool::addStateSpaceVariableName(const char* name)
{
    if (!name)
        return;
    _stateSpaceNames.insert(_arena.allocText(name, static_cast<std::uint32_t>(std::strlen(name))));
}

bool StringPool::isStateSpaceVariableName(const char* name) const
{
    return _stateSpaceNames.findKey(name ? name : "");
}
} // namespace sc
