/*
 * Stores one solver's symbol names, each slot indexed by symbol number, and looks them up by name
 * through HashMap. HashMap keeps (hash, slot) entries in adding order and builds its
 * open-addressed buckets lazily at the first look-up; after that, each add places its entry at
 * once. Each lookup match is confirmed against the name the slot holds now, so stale entries are
 * skipped. Derived runs name slots by rule: the names are made on demand under _deriving and
 * cached per run. Any change to the slots or runs clears _namedCurrent, so namedSlots rebuilds its
 * copy.
 */
#include "solver/expr/StringPool.h"

#include "foundation/Assert.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace sc
{
namespace
{
// Each byte adds its folded value plus eight times h plus h's bits above 28. Starting from h = 0,
// "A" gives 65; "Ab" then adds 98 - 40 = 58 to 8·65, giving 578.
inline std::uint64_t hashStep(std::uint64_t h, char c) noexcept
{
    const auto sc = static_cast<signed char>(c);
    const std::int64_t v = (sc < 96) ? sc : sc - 40;
    return static_cast<std::uint64_t>(v) + (h >> 28) + 8 * h;
}

// The running hash is passed in so that set and add can hash a prefix character first and then the
// name. The result equals the hash of the prefixed string.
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
    // mask is the bucket count minus one, so the bucket count must be a power of two.
    h ^= h >> 29;
    h *= 0xBF58476D1CE4E5B9ull;
    h ^= h >> 32;
    return static_cast<std::size_t>(h) & mask;
}

constexpr std::size_t minBuckets = 16;
// The largest name the arena takes; isStem keeps every stem plus its longest suffix within it.
constexpr std::uint64_t maxNameLength = mem::StringMemoryManager<td::PooledString>::MAX_LENGTH;

} // namespace

std::uint64_t nameHash(const char* name) noexcept
{
    // A null name hashes like the empty name, to 0.
    return name ? hashBytes(0, name, static_cast<std::uint32_t>(std::strlen(name))) : 0;
}

std::uint64_t nameHash(const char* name, std::uint32_t length) noexcept
{
    return name ? hashBytes(0, name, length) : 0;
}

// ---------------------------------------------------------------------------------------------

int HashMap::getIndex(const char* name) const
{
    // A null name is looked up as the empty name.
    if (!name)
        name = "";
    return getIndex(name, static_cast<std::uint32_t>(std::strlen(name)));
}

int HashMap::getIndex(const char* name, std::uint32_t length) const
{
    // The acquire load pairs with the release stores in add and placePending, so a thread that
    // sees every entry placed also sees the buckets filled.
    if (_placed.load(std::memory_order_acquire) != _entries.size())
        placePending();
    // This only happens when no entry was ever added, because placePending then leaves the buckets
    // unallocated.
    if (_buckets.empty())
        return -1;
    const std::uint64_t h = hashBytes(0, name, length);
    const std::size_t mask = _buckets.size() - 1;
    // The probe always ends, because at most half the buckets are taken, so an empty bucket lies
    // somewhere ahead.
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
        // A hash match is only a candidate: an entry left behind by a re-set slot fails this
        // comparison, and probing goes on. For an empty name only the lengths are compared.
        if (s.length() == length && (length == 0 || std::memcmp(s.c_str(), name, length) == 0))
            return slot;
    }
}

void HashMap::add(std::uint64_t hash, int index)
{
    // Entries are only appended, and an entry's position plus one is what the buckets store.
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
    // Several const look-ups may arrive at once; the count is read again under the lock, because
    // another thread may have placed the entries meanwhile.
    const std::lock_guard<std::mutex> lock(_placing);
    const std::size_t n = _entries.size();
    std::size_t placed = _placed.load(std::memory_order_relaxed);
    if (placed == n)
        return;
    // At most half of the buckets are taken.
    std::size_t buckets = std::max<std::size_t>(minBuckets, _buckets.size());
    // For 20 pending entries and 16 buckets the table grows to 32 and then to 64, the first size
    // of at least 40.
    while (buckets < n * 2)
        buckets *= 2;
    if (buckets != _buckets.size())
    {
        // rebuild has placed all n entries, so the loop below adds nothing more.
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
    // Every bucket is cleared first, because each entry's position depends on the mask.
    _buckets.assign(buckets, 0);
    // In the order of adding, so that equal hashes keep that order along their probe sequence.
    for (std::size_t i = 0; i < _entries.size(); ++i)
        place(static_cast<std::uint32_t>(i + 1));
}

void HashMap::place(std::uint32_t position) const
{
    const std::size_t mask = _buckets.size() - 1;
    // The entry goes into the first empty bucket along the linear probe from its hash's bucket,
    // the same path getIndex follows.
    std::size_t b = bucketOf(_entries[position - 1].hash, mask);
    while (_buckets[b] != 0)
        b = (b + 1) & mask;
    _buckets[b] = position;
}

// ---------------------------------------------------------------------------------------------

void StringPool::resize(std::uint32_t n)
{
    // Slots never shrink: only growth changes the count.
    if (n <= _slots.size())
        return;
    if (n > _slots.capacity())
        _slots.reserve(n);
    _slots.size_ref() = n; // the new slots of a reserved block are zero: empty names
    _map.reserve(n);
    // namedSlots' copy has the old size, so it must be remade.
    _namedCurrent = false;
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
    const td::PooledString& name = _slots[std::uint32_t(index)];
    // A set name wins; an empty slot consults the runs only when any exist.
    if (name.length() != 0 || _runs.empty())
        return name;
    const DerivedRun* run = runOf(std::uint32_t(index));
    // An empty slot outside every run returns its own empty name.
    return run ? derivedString(*run, std::uint32_t(index)) : name;
}

const td::PooledString* StringPool::namedSlots() const
{
    const std::uint32_t n = _slots.size();
    if (n == 0)
        return nullptr;
    if (_runs.empty())
        return &_slots[0];
    // The copy is built with makeDerivedString directly, because _deriving is already held here
    // and locking it again inside derivedString would deadlock.
    const std::lock_guard<std::mutex> lock(_deriving);
    if (!_namedCurrent)
    {
        _named.assign(&_slots[0], &_slots[0] + n);
        for (const DerivedRun& run : _runs)
            for (std::uint32_t slot = run.first; slot < run.end; ++slot)
                if (_slots[slot].length() == 0 && nameNumber(run, slot) != noName)
                    _named[slot] = makeDerivedString(run, slot);
        _namedCurrent = true;
    }
    return _named.data();
}

int StringPool::getIndex(const char* name) const
{
    if (!name)
        name = "";
    return find(name, static_cast<std::uint32_t>(std::strlen(name)));
}

int StringPool::find(const char* name, std::uint32_t length) const
{
    // Set names come first; the rule-named slots are tried only when the index finds nothing.
    const int slot = _map.getIndex(name, length);
    if (slot >= 0 || _runs.empty())
        return slot;
    for (const DerivedRun& run : _runs)
    {
        for (std::size_t j = 0; j < run.suffixes.size(); ++j)
        {
            const std::string& suffix = run.suffixes[j];
            const auto nSuffix = static_cast<std::uint32_t>(suffix.size());
            // A name no longer than the suffix cannot have a non-empty stem before it, so it is
            // skipped.
            if (nSuffix >= length || std::memcmp(name + (length - nSuffix), suffix.data(), nSuffix) != 0)
                continue;
            const int stem = _map.getIndex(name, length - nSuffix);
            // The stems are sorted (deriveNames and deriveNamesAfter both require ascending
            // stems), so a binary search tells whether the prefix names one of them.
            const auto at = std::lower_bound(run.stems.begin(), run.stems.end(), stem);
            if (stem < 0 || at == run.stems.end() || *at != stem)
                continue;
            const auto i = static_cast<std::uint32_t>(at - run.stems.begin());
            // Block run with first 10, stems {3, 7} and suffixes {a, b}: slot 7's name + "b" gives
            // i = 1, j = 1, slot 10 + 2 + 1 = 13. In an after-stems run, stem 7 with j = 1 gives
            // slot 9.
            const std::uint32_t derived =
                run.afterStems
                    ? std::uint32_t(stem) + 1u + static_cast<std::uint32_t>(j)
                    : run.first + i * static_cast<std::uint32_t>(run.suffixes.size()) + static_cast<std::uint32_t>(j);
            // A slot named by setString since holds that name, which the index finds.
            if (_slots[derived].length() == 0)
                return static_cast<int>(derived);
        }
    }
    return -1;
}

std::size_t StringPool::nameNumber(const DerivedRun& run, std::uint32_t slot) noexcept
{
    if (slot < run.first || slot >= run.end)
        return noName;
    // A block run numbers its slots straight from first.
    if (!run.afterStems)
        return slot - run.first;
    // The last stem before the slot, and the slot's place among the slots after it.
    const auto at = std::lower_bound(run.stems.begin(), run.stems.end(), static_cast<std::int32_t>(slot));
    if (at == run.stems.begin())
        return noName;
    // With stems {4, 9} and two suffixes, slot 11 follows stem 9 by j = 1, which gives name number
    // 1·2 + 1 = 3. Slot 7 follows stem 4 by j = 2, beyond the suffixes, so it has no name.
    const std::size_t j = slot - std::uint32_t(at[-1]) - 1u;
    const std::size_t nSuffixes = run.suffixes.size();
    return j < nSuffixes ? std::size_t(at - run.stems.begin() - 1) * nSuffixes + j : noName;
}

const StringPool::DerivedRun* StringPool::runOf(std::uint32_t slot) const noexcept
{
    // Runs never overlap, because each new run removes the runs it overlaps, so at most one run
    // names a slot.
    for (const DerivedRun& run : _runs)
        if (nameNumber(run, slot) != noName)
            return &run;
    return nullptr;
}

const td::PooledString& StringPool::derivedString(const DerivedRun& run, std::uint32_t slot) const
{
    const std::lock_guard<std::mutex> lock(_deriving);
    return makeDerivedString(run, slot);
}

const td::PooledString& StringPool::makeDerivedString(const DerivedRun& run, std::uint32_t slot) const
{
    const std::size_t offset = nameNumber(run, slot);
    TQ_ASSERT(offset != noName);
    // made holds one entry per name number; an entry of length 0 has not been made yet.
    if (run.made.empty())
        run.made.resize(run.stems.size() * run.suffixes.size());
    td::PooledString& made = run.made[offset];
    if (made.length() != 0)
        return made;
    const std::size_t nSuffixes = run.suffixes.size();
    // A name number n means stem n / suffixes and suffix n % suffixes; number 3 with two suffixes
    // is stem 1 with suffix 1.
    const td::PooledString& stem = _slots[std::uint32_t(run.stems[offset / nSuffixes])];
    std::string name(stem.c_str(), stem.length());
    name += run.suffixes[offset % nSuffixes];
    made = _derivedArena.allocText(name.data(), static_cast<std::uint32_t>(name.size()));
    return made;
}

bool StringPool::deriveNames(int first, std::vector<std::int32_t> stems, std::vector<std::string> suffixes)
{
    if (first < 0 || suffixes.empty())
        return false;
    std::size_t longest = 0;
    for (const std::string& suffix : suffixes)
    {
        if (suffix.empty())
            return false;
        longest = std::max(longest, suffix.size());
    }
    // end is computed in 64 bits so that a large product cannot wrap around past the slot count.
    const std::uint64_t end = std::uint64_t(first) + std::uint64_t(stems.size()) * suffixes.size();
    if (end > _slots.size())
        return false;
    for (std::size_t i = 0; i < stems.size(); ++i)
        if (!isStem(stems[i], longest) || (i > 0 && stems[i] <= stems[i - 1]))
            return false;
    DerivedRun run;
    run.first = std::uint32_t(first);
    run.end = std::uint32_t(end);
    run.stems = std::move(stems);
    run.suffixes = std::move(suffixes);
    const auto overlaps = [&](const DerivedRun& other) { return other.first < run.end && run.first < other.end; };
    _runs.erase(std::remove_if(_runs.begin(), _runs.end(), overlaps), _runs.end());
    // With no stems the run names nothing and is not kept.
    if (run.first < run.end)
        _runs.push_back(std::move(run));
    _namedCurrent = false;
    return true;
}

bool StringPool::isStem(std::int32_t stem, std::size_t longestSuffix) const noexcept
{
    // A stem holds a set name (so never a derived slot) that leaves room for the suffixes.
    return stem >= 0 && std::uint32_t(stem) < _slots.size() && _slots[std::uint32_t(stem)].length() != 0 &&
           std::uint64_t(_slots[std::uint32_t(stem)].length()) + longestSuffix <= maxNameLength;
}

bool StringPool::deriveNamesAfter(std::int32_t stem, const std::vector<std::string>& suffixes)
{
    std::size_t longest = 0;
    for (const std::string& suffix : suffixes)
    {
        if (suffix.empty())
            return false;
        longest = std::max(longest, suffix.size());
    }
    // The named slots must be stem + 1 to stem + suffixes, all within the slots and still unnamed.
    if (suffixes.empty() || !isStem(stem, longest) || std::uint64_t(stem) + 1u + suffixes.size() > _slots.size())
        return false;
    const std::uint32_t first = std::uint32_t(stem) + 1u;
    const std::uint32_t end = first + static_cast<std::uint32_t>(suffixes.size());
    for (std::uint32_t slot = first; slot < end; ++slot)
        if (_slots[slot].length() != 0)
            return false;
    // The run of the stems before grows when nothing has asked it for a name yet (its names
    // made so far stay where they are).
    DerivedRun run;
    if (!_runs.empty() && _runs.back().afterStems && _runs.back().suffixes == suffixes && _runs.back().made.empty() &&
        first > _runs.back().end)
    {
        run = std::move(_runs.back());
        _runs.pop_back();
    }
    else
    {
        run.first = first;
        run.suffixes = suffixes;
        run.afterStems = true;
    }
    run.stems.push_back(stem);
    run.end = end;
    // Only the newly named slots are checked for overlap, so the grown run survives this erase.
    const auto overlaps = [&](const DerivedRun& other) { return other.first < end && first < other.end; };
    _runs.erase(std::remove_if(_runs.begin(), _runs.end(), overlaps), _runs.end());
    _runs.push_back(std::move(run));
    _namedCurrent = false;
    return true;
}

td::PooledString StringPool::store(const char* name, std::uint32_t length, char prefix)
{
    // Without a prefix the bytes are copied into the arena as they are.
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
    // Hashing the prefix and then the name equals nameHash of the prefixed name, so getIndex("#x")
    // finds a slot set with prefix '#' and name "x".
    if (prefix)
        h = hashStep(h, prefix);
    h = hashBytes(h, name, length);
    _map.add(h, index);
    // Any earlier entry for this slot stays in the map; getIndex skips it, because the slot no
    // longer holds that name.
    _slots[std::uint32_t(index)] = store(name, length, prefix);
    _namedCurrent = false;
}

void StringPool::add(const char* name, std::uint32_t length, int index, char prefix)
{
    std::uint64_t h = 0;
    if (prefix)
        h = hashStep(h, prefix);
    h = hashBytes(h, name, length);
    _map.add(h, index);
    // The name lands at the end, so the index the map stores is correct only when the caller
    // passed the old slot count.
    _slots.push_back(store(name, length, prefix));
    _namedCurrent = false;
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
    // The name's bytes are copied into the pool's arena, so the set keeps no pointer into the
    // caller's buffer.
    _stateSpaceNames.insert(_arena.allocText(name, static_cast<std::uint32_t>(std::strlen(name))));
}

bool StringPool::isStateSpaceVariableName(const char* name) const
{
    return _stateSpaceNames.findKey(name ? name : "");
}
} // namespace sc
