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
//
// Derived names: a run of slots can be named by a rule instead (deriveNames), as the name of
// another slot followed by a fixed suffix ("x#k1", "x@_"). Such a slot holds no name bytes and
// no index entry: its name is made the first time getString asks for it (and kept), and a
// lookup that the index does not answer splits the name at a suffix of a run and looks up the
// rest. A slot named by setString afterwards holds that name instead. A run names either a
// block of slots (stem by stem, suffix by suffix) or the slots that follow each of its stems
// (deriveNamesAfter: a state's stage variables laid out right after it).
//
// A caller that wants every slot's name at once (namedSlots) gets the slot array itself while
// no slot is derived, else a copy with the derived names made, kept until the pool changes:
// the pool pays for derived names only when somebody asks for them.

#include "foundation/String.h"
#include "foundation/containers/Set.h"
#include "foundation/containers/StringMemoryManager.h"
#include "foundation/containers/Vector.h"

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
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

    // Every slot's name in one array of size() names, derived names made: the slot array itself
    // when no slot is derived, else a copy made at the first call after the pool last changed.
    // Null for a pool without slots. The array is valid until the pool changes (a name set,
    // added or derived, or the slots resized) or is destroyed. Safe to call from several
    // threads at once (while nothing changes the pool).
    const td::PooledString* namedSlots() const;

    // ---- lookup ------------------------------------------------------------------------
    // The slot holding the name, -1 when none does. A name held by a set slot is found before a
    // derived one.
    int getIndex(const char* name) const;
    int getIndex(const td::String& name) const { return find(name.c_str(), name.length()); }
    int getIndex(const td::PooledString& name) const { return find(name.c_str(), name.length()); }
    // The index of the set names (derived names have no entries in it).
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

    // ---- derived names ------------------------------------------------------------------
    // Names slot first + i * suffixes.size() + j as the name of slot stems[i] followed by
    // suffixes[j]. stems: strictly ascending slots that hold a name (so none in a derived
    // run); suffixes: at least one, none empty; the run must lie within the slots. Returns false
    // (and derives nothing) when an argument breaks these rules. A run replaces the runs it
    // overlaps. Not to be called while other threads read the pool.
    bool deriveNames(int first, std::vector<std::int32_t> stems, std::vector<std::string> suffixes);
    // Names the slots stem + 1 + j as the name of slot stem followed by suffixes[j]. stem: a
    // slot that holds a name, with the slots it names within the slots and holding no name;
    // suffixes as above.
    // Successive calls with the same suffixes and ascending stems (each after the slots the one
    // before names) extend one run. Returns false (and derives nothing) when an argument breaks
    // these rules. A run replaces the runs it overlaps. Not to be called while other threads
    // read the pool.
    bool deriveNamesAfter(std::int32_t stem, const std::vector<std::string>& suffixes);

    // ---- generated state-space variable names -------------------------------------------
    // Nothing for a null pointer; an empty name is held as the null string.
    void addStateSpaceVariableName(const char* name);
    bool isStateSpaceVariableName(const char* name) const;
    const cnt::Set<td::PooledString>& getStateSpaceVariableNames() const noexcept { return _stateSpaceNames; }

private:
    struct DerivedRun
    {
        std::uint32_t first = 0;
        std::uint32_t end = 0;
        std::vector<std::int32_t> stems;
        std::vector<std::string> suffixes;
        // True: the run names the slots after each stem, not the block [first, end).
        bool afterStems = false;
        // The names asked for so far, by name number (sized at the first one; guarded by
        // _deriving, as getString is const and may be called from several threads at once).
        mutable std::vector<td::PooledString> made;
    };

    int find(const char* name, std::uint32_t length) const;
    // The run that names the slot, null for none.
    const DerivedRun* runOf(std::uint32_t slot) const noexcept;
    // The number of the run's name of the slot (stem by stem, suffix by suffix); noName for a
    // slot it does not name.
    static constexpr std::size_t noName = ~std::size_t(0);
    static std::size_t nameNumber(const DerivedRun& run, std::uint32_t slot) noexcept;
    // The stem checks shared by both kinds of run: a named slot that leaves room for the
    // longest suffix.
    bool isStem(std::int32_t stem, std::size_t longestSuffix) const noexcept;
    const td::PooledString& derivedString(const DerivedRun& run, std::uint32_t slot) const;
    // The same with _deriving held.
    const td::PooledString& makeDerivedString(const DerivedRun& run, std::uint32_t slot) const;
    td::PooledString store(const char* name, std::uint32_t length, char prefix);
    void set(const char* name, std::uint32_t length, int index, char prefix);
    void add(const char* name, std::uint32_t length, int index, char prefix);

    mem::StringMemoryManager<td::PooledString> _arena;
    StringSlots _slots;
    HashMap _map;
    cnt::Set<td::PooledString> _stateSpaceNames;
    std::vector<DerivedRun> _runs;
    // The derived names' bytes.
    mutable std::mutex _deriving;
    mutable mem::StringMemoryManager<td::PooledString> _derivedArena;
    // namedSlots' copy (guarded by _deriving) and whether it still shows the slots; every
    // change of the slots clears the flag.
    mutable std::vector<td::PooledString> _named;
    mutable bool _namedCurrent = false;
};
} // namespace sc
