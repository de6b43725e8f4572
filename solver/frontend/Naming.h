#pragma once
// Symbol tables of one loaded model: the user's variables, parameters, distributions and
// statistics of the main model and of its submodel, each name mapped to its index and each
// index back to its name.
//
// Who does what:
// - the model loader allocates every declared name once in the string memory and inserts the
//   pooled handle into the map of its level and label, with the map's size as the index (so the
//   indices of one map are 0 .. size-1 in declaration order); names declared twice go into the
//   duplicate sets instead;
// - the loading driver then calls `buildNamePositions` and afterwards enters the main-model
//   parameters that the submodel shares into the submodel's parameter map (their indices follow
//   the submodel's own parameters; they get no index-to-name slot);
// - the model compiler reads the tables through the const accessors;
// - the owner calls `clean` before every load.
//
// Names are hashed with the string hash of the pool-backed flavour and compared by their bytes,
// so a lookup needs no handle from this object's own pool: any pooled handle with the same bytes,
// or (for the loader) a plain std::string_view, finds the entry. A map lookup is a hash-bucket
// probe, never a scan over the names.
//
// Every name pointer handed out (keys of the maps, slots of the index arrays) points into the
// string memory or into a map node and stays valid until `clean`.
//
// The nodes of the eight maps come from one node arena of this object (NameNodeArena.h): a
// node takes its 32 bytes rather than a 48-byte heap block. `clean` gives the arena's chunks
// back with the maps emptied.

#include "foundation/String.h"
#include "foundation/StringHash.h"
#include "foundation/containers/Array.h"
#include "foundation/containers/SafeFullVector.h"
#include "foundation/containers/StringMemoryManager.h"
#include "solver/frontend/ModelLevel.h"
#include "solver/frontend/NameNodeArena.h"
#include "solver/frontend/UserLabel.h"

#include <cstddef>
#include <cstdint>
#include <ostream>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

namespace sc
{
class NameIndex;

// Hash of a name: the string hash over its bytes (up to a NUL, like the pooled string's own
// hash), for pooled handles and plain texts alike.
//
// The hash of a key is not declared noexcept on purpose: the standard library then keeps each
// key's hash in its map node, so that walking a bucket compares hashes before it reads the
// name's bytes, and growing the table does not hash every name again. In a large model those
// reads are cache misses that dominate the load's name look-ups.
struct NameHash
{
    using is_transparent = void;

    std::size_t operator()(const td::PooledString& name) const { return name.hash(); }
    std::size_t operator()(const td::String& name) const noexcept { return name.hash(); }
    std::size_t operator()(std::string_view name) const noexcept
    {
        return td::stringHash(name.data(), name.size());
    }
    std::size_t operator()(const char* name) const noexcept { return td::stringHash(name); }
};

// Equality of names by length and bytes.
struct NameEqual
{
    using is_transparent = void;

    static std::string_view view(const td::PooledString& name) noexcept
    {
        return std::string_view(name.c_str(), name.length());
    }
    static std::string_view view(const td::String& name) noexcept
    {
        return std::string_view(name.c_str(), name.length());
    }
    static std::string_view view(std::string_view name) noexcept { return name; }
    static std::string_view view(const char* name) noexcept
    {
        return name ? std::string_view(name) : std::string_view();
    }

    template <typename A, typename B>
    bool operator()(const A& a, const B& b) const noexcept
    {
        return view(a) == view(b);
    }
};

class Naming
{
public:
    // A name held by the tables: a non-owning handle on a block in the string memory.
    using Name = td::PooledString;
    // Name to index; the maximum load factor is 1.0. The nodes of a Naming's maps come from its
    // node arena.
    using SymbolMap = std::unordered_map<td::PooledString, unsigned, NameHash, NameEqual,
                                         NameNodeAllocator<std::pair<const td::PooledString, unsigned>>>;
    // The four maps of one level, indexed by `UserLabel`.
    using SymbolMaps = cnt::Array<SymbolMap, static_cast<int>(UserLabel::Last)>;
    // Names declared more than once.
    using DuplicateSet = std::unordered_set<td::PooledString, NameHash, NameEqual>;
    // Owner of the bytes of every name (65536-byte chunks).
    using StringMemory = mem::StringMemoryManager<td::PooledString, 65536>;
    // Index to name: slot i points at the key of the map entry whose index is i.
    using NamePositions = cnt::SafeFullVector<const td::PooledString*>;

    static constexpr unsigned NotFound = ~0u;

    Naming();
    Naming(const Naming&) = delete;
    Naming& operator=(const Naming&) = delete;
    ~Naming() = default;

    // ---- writable access for the loader --------------------------------------------------

    SymbolMap& getUserSymbolMap(UserLabel userSymbolType);
    SymbolMap& getUserSymbolSubModelMap(UserLabel userSymbolType);
    SymbolMaps& getUserLabels() noexcept { return _userLabels; }
    SymbolMaps& getUserSubModelLabels() noexcept { return _userSubModelLabels; }
    StringMemory& getStringMemManager() noexcept { return _stringMemory; }
    // Duplicate set 0 (main-model variables); sets 1 to 3 follow it in one array: 1 the
    // main-model parameters and the distributions and statistics of both levels, 2 the submodel
    // variables, 3 the submodel parameters.
    DuplicateSet* getDuplicatedVarsAndParams() noexcept { return _duplicates.data(); }

    // ---- read access for the compiler -----------------------------------------------------

    const SymbolMap& getUserSymbolMap(UserLabel userSymbolType) const;
    const SymbolMap& getUserSymbolSubModelMap(UserLabel userSymbolType) const;
    const SymbolMap& getUserSymbolMap(UserLabel userSymbolType, ModelLevel level) const;
    const SymbolMaps& getUserLabels() const noexcept { return _userLabels; }
    const SymbolMaps& getUserSubModelLabels() const noexcept { return _userSubModelLabels; }
    const StringMemory& getStringMemManager() const noexcept { return _stringMemory; }
    const DuplicateSet* getDuplicatedVarsAndParams() const noexcept { return _duplicates.data(); }

    unsigned getNumberOfVars(ModelLevel level) const;
    unsigned getNumberOfParams(ModelLevel level) const;
    // 0 for a label above 3.
    unsigned getNumberOfUserLabels(UserLabel label, ModelLevel level) const;

    // The name with that index, from the index arrays that `buildNamePositions` made; an index
    // without a slot (or an array never built) is a broken invariant.
    const td::PooledString* getVarName(unsigned index, ModelLevel level) const;
    const td::PooledString* getParamName(unsigned index, ModelLevel level) const;
    // Null for a label above 3.
    const td::PooledString* getUserLabelName(UserLabel label, unsigned index, ModelLevel level) const;

    // The index of a name, or ~0u for an absent, null or empty name (and, for
    // getUserLabelPos, for a label above 3).
    unsigned getVarPos(const td::PooledString* name, ModelLevel level) const;
    unsigned getParamPos(const td::PooledString* name, ModelLevel level) const;
    unsigned getUserLabelPos(UserLabel label, const td::PooledString* name, ModelLevel level) const;

    // Empties the maps and duplicate sets (keeping their bucket arrays), releases the index
    // arrays and gives every chunk of the string memory back.
    void clean();
    // Gives back the maps (their buckets too), the duplicate sets, the index arrays and the map
    // nodes, keeping the string memory: for an owner whose model is compiled, whose solver keeps
    // handles on the names but looks nothing up here any more. clean() still ends the names.
    void releaseLookups();

    // Rebuilds the eight index arrays from the maps.
    void buildNamePositions();
    // The same, the main model's four arrays from an index of the names of its maps when it
    // holds exactly those (its entries' ranks being the labels), in the order of declaration.
    void buildNamePositions(const NameIndex& mainNames);

    // A listing of the variables and parameters of both levels, in map order.
    void showVarsAndParams(std::ostream& os) const;

private:
    // Empty symbol maps on the node arena and empty duplicate sets, each with load factor 1.
    void freshLookups();
    static constexpr unsigned LABELS = static_cast<unsigned>(UserLabel::Last);

    static unsigned levelIndex(ModelLevel level);
    const SymbolMaps& mapsOf(ModelLevel level) const;
    // Sizes and zeroes the eight index arrays and fills them from the maps, the main model's
    // four only when mainFromMaps is set.
    void fillNamePositions(bool mainFromMaps);
    const NamePositions& positionsOf(UserLabel label, ModelLevel level) const;

    StringMemory _stringMemory;
    // Owner of the maps' nodes: declared before the maps, so it outlives them.
    NameNodeArena _nodeArena;
    SymbolMaps _userLabels;
    SymbolMaps _userSubModelLabels;
    cnt::Array<DuplicateSet, 4> _duplicates;
    // Main variables, parameters, distributions, statistics, then the same four of the submodel.
    cnt::Array<NamePositions, 2 * static_cast<int>(UserLabel::Last)> _namePositions;
};

} // namespace sc
