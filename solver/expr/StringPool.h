#pragma once
// The name pool of one solver: the names of its symbols by symbol index, with a hashed index
// from name to slot.
//
// The slot of a name is its symbol index (variables first, then parameters, the embedded result
// parameters and whatever the compiler appends later), so the slot array ties the expression
// tokens, the evaluator programs and the solver's value array together.
//
// All name bytes live in the pool's string arena; a slot holds a pool-backed handle on them,
// which is handed out without copying and stays valid until the pool is destroyed. Nothing is
// ever removed: a second setString on a slot replaces the slot's handle and leaves the old
// (hash, slot) entry in the map, where the lookup skips it because the slot no longer holds
// that name.
//
// A name is found only under the slot that really holds it: the map stores the index the caller
// passed, and the lookup compares the name in that slot. addString appends the name as the new
// last slot, so its caller must pass the slot count before the call.

#include "foundation/String.h"
#include "foundation/containers/Set.h"
#include "foundation/containers/StringMemoryManager.h"
#include "foundation/containers/Vector.h"

#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>

namespace sc
{
// The name hash used by the pool (bytes 96 to 127 are folded down by 40; bytes of 128 and above
// count as negative signed bytes). The empty name hashes to 0.
std::uint64_t nameHash(const char* name) noexcept;
std::uint64_t nameHash(const char* name, std::uint32_t length) noexcept;

using StringSlots = cnt::Vector<td::PooledString>;

class HashMap
{
public:
    explicit HashMap(const StringSlots* slots) noexcept : _pSlots(slots) {}
    HashMap(const HashMap&) = delete;
    HashMap& operator=(const HashMap&) = delete;

    // The slot index of the name, -1 when the pool has no such name. Safe to call from several
    // threads at once (while nothing is added).
    int getIndex(const char* name) const;
    int getIndex(const char* name, std::uint32_t length) const;

    // A new (hash, index) entry after every entry with the same hash.
    void add(std::uint64_t hash, int index);
    // Room for n entries.
    void reserve(std::size_t n);

    std::size_t size() const noexcept { return _entries.size(); }

private:
    struct Entry
    {
        std::uint64_t hash;
        int index;
    };

    // Open addressing with linear probing over positions in _entries (plus one; 0 marks an
    // empty bucket). Entries are placed in the order they were added and never removed, so
    // along a probe sequence the entries of one hash appear in the order they were added.
    //
    // A compile names every symbol and usually looks none up: entries are placed in the buckets
    // when the first look-up comes, all at once, and from then on as they are added.
    void placePending() const;
    void rebuild(std::size_t buckets) const;
    void place(std::uint32_t position) const;

    const StringSlots* _pSlots;
    std::vector<Entry> _entries;
    mutable std::vector<std::uint32_t> _buckets;
    // Entries placed in the buckets (the first ones).
    mutable std::atomic<std::size_t> _placed{0};
    mutable std::mutex _placing;
};

class StringPool
{
public:
    StringPool() : _map(&_slots) {}
    StringPool(const StringPool&) = delete;
    StringPool& operator=(const StringPool&) = delete;

    // ---- slots -------------------------------------------------------------------------
    // Number of slots.
    std::uint32_t size() const noexcept { return _slots.size(); }
    // Sizes the slot array to n slots (new slots are empty names); the owner calls it before
    // names are set by index. Slots are never dropped: a smaller n keeps the current size.
    void resize(std::uint32_t n);
    // Reserves room for n slots (and their names in the index) without changing the count.
    void reserve(std::uint32_t n);

    // The name in a slot (the null string for an empty slot). index must be a slot.
    const td::PooledString& getString(int index) const;
    const td::PooledString& operator[](int index) const { return getString(index); }

    // ---- lookup ------------------------------------------------------------------------
    int getIndex(const char* name) const { return _map.getIndex(name); }
    int getIndex(const td::String& name) const { return _map.getIndex(name.c_str(), name.length()); }
    int getIndex(const td::PooledString& name) const { return _map.getIndex(name.c_str(), name.length()); }
    const HashMap& getHashMap() const noexcept { return _map; }

    // ---- naming an existing slot --------------------------------------------------------
    void setString(const td::String& name, int index);
    void setString(const td::PooledString& name, int index);
    void setString(const char* name, int index); // nothing for a null pointer
    // The name with a prefix character in front (the complex build names a conjugate
    // variable "#name").
    void setString(const td::PooledString& name, int index, char prefix);

    // ---- appending a slot ---------------------------------------------------------------
    // index: the slot count before the call (see the class comment).
    void addString(const char* name, int index);            // nothing for a null pointer
    void addString(const td::PooledString* name, int index); // nothing for a null pointer
    void addString(const td::String& name, int index);
    void addString(const td::PooledString* name, int index, char prefix);

    // ---- generated state-space variable names -------------------------------------------
    // Nothing for a null pointer; an empty name is held as the null string.
    void addStateSpaceVariableName(const char* name);
    bool isStateSpaceVariableName(const char* name) const;
    const cnt::Set<td::PooledString>& getStateSpaceVariableNames() const noexcept { return _stateSpaceNames; }

private:
    td::PooledString store(const char* name, std::uint32_t length, char prefix);
    void set(const char* name, std::uint32_t length, int index, char prefix);
    void add(const char* name, std::uint32_t length, int index, char prefix);

    mem::StringMemoryManager<td::PooledString> _arena;
    StringSlots _slots;
    HashMap _map;
    cnt::Set<td::PooledString> _stateSpaceNames;
};
} // namespace sc
