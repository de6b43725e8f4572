#include "solver/frontend/Naming.h"
#include "solver/frontend/NameIndex.h"

#include "foundation/Assert.h"

#include <memory>

namespace sc
{

namespace
{
constexpr unsigned labelIndex(UserLabel label) noexcept { return static_cast<unsigned>(label); }

// Listing of one map: "<title> size=N", a dashed line, then one "name pos=index" line per entry.
void listMap(std::ostream& os, const char* title, const Naming::SymbolMap& map)
{
    os << title << " size=" << map.size() << '\n' << "--------------" << '\n';
    for (const auto& entry : map)
        os << entry.first.c_str() << " pos=" << entry.second << '\n';
}
} // namespace

Naming::Naming()
{
    // The maps were built without an arena: they take this object's, while still empty.
    freshLookups();
}

void Naming::freshLookups()
{
    const SymbolMap::allocator_type nodes(&_nodeArena);
    for (SymbolMaps* maps : {&_userLabels, &_userSubModelLabels})
        for (SymbolMap& map : *maps)
        {
            map = SymbolMap(0, NameHash{}, NameEqual{}, nodes);
            map.max_load_factor(1.0f);
        }
    for (DuplicateSet& set : _duplicates)
    {
        DuplicateSet().swap(set);
        set.max_load_factor(1.0f);
    }
}

unsigned Naming::levelIndex(ModelLevel level)
{
    const unsigned index = static_cast<unsigned>(level);
    TQ_ASSERT(index <= static_cast<unsigned>(ModelLevel::SubModel));
    return index;
}

const Naming::SymbolMaps& Naming::mapsOf(ModelLevel level) const
{
    return levelIndex(level) == 0 ? _userLabels : _userSubModelLabels;
}

const Naming::NamePositions& Naming::positionsOf(UserLabel label, ModelLevel level) const
{
    return _namePositions[static_cast<int>(levelIndex(level) * LABELS + labelIndex(label))];
}

// ---- map accessors ---------------------------------------------------------------------------

Naming::SymbolMap& Naming::getUserSymbolMap(UserLabel userSymbolType)
{
    TQ_ASSERT(userSymbolType < sc::UserLabel::Last);
    return _userLabels[static_cast<int>(userSymbolType)];
}

Naming::SymbolMap& Naming::getUserSymbolSubModelMap(UserLabel userSymbolType)
{
    TQ_ASSERT(userSymbolType < sc::UserLabel::Last);
    return _userSubModelLabels[static_cast<int>(userSymbolType)];
}

const Naming::SymbolMap& Naming::getUserSymbolMap(UserLabel userSymbolType) const
{
    TQ_ASSERT(userSymbolType <= sc::UserLabel::Param);
    return _userLabels[static_cast<int>(userSymbolType)];
}

const Naming::SymbolMap& Naming::getUserSymbolSubModelMap(UserLabel userSymbolType) const
{
    TQ_ASSERT(userSymbolType <= sc::UserLabel::Param);
    return _userSubModelLabels[static_cast<int>(userSymbolType)];
}

const Naming::SymbolMap& Naming::getUserSymbolMap(UserLabel userSymbolType, ModelLevel level) const
{
    TQ_ASSERT(userSymbolType <= sc::UserLabel::Param);
    return mapsOf(level)[static_cast<int>(userSymbolType)];
}

// ---- counts ----------------------------------------------------------------------------------

unsigned Naming::getNumberOfVars(ModelLevel level) const
{
    return getNumberOfUserLabels(UserLabel::Var, level);
}

unsigned Naming::getNumberOfParams(ModelLevel level) const
{
    return getNumberOfUserLabels(UserLabel::Param, level);
}

unsigned Naming::getNumberOfUserLabels(UserLabel label, ModelLevel level) const
{
    if (label >= UserLabel::Last)
        return 0;
    return static_cast<unsigned>(mapsOf(level)[static_cast<int>(label)].size());
}

// ---- index to name ---------------------------------------------------------------------------

const td::PooledString* Naming::getVarName(unsigned index, ModelLevel level) const
{
    return positionsOf(UserLabel::Var, level)[index];
}

const td::PooledString* Naming::getParamName(unsigned index, ModelLevel level) const
{
    return positionsOf(UserLabel::Param, level)[index];
}

const td::PooledString* Naming::getUserLabelName(UserLabel label, unsigned index, ModelLevel level) const
{
    if (label >= UserLabel::Last)
        return nullptr;
    // A group can hold more lines than names were declared in it (a statement written into a
    // declaration group); such an index names nothing and the caller reports the line.
    const NamePositions& positions = positionsOf(label, level);
    if (index >= positions.size())
        return nullptr;
    return positions[index];
}

// ---- name to index ---------------------------------------------------------------------------

unsigned Naming::getVarPos(const td::PooledString* name, ModelLevel level) const
{
    return getUserLabelPos(UserLabel::Var, name, level);
}

unsigned Naming::getParamPos(const td::PooledString* name, ModelLevel level) const
{
    return getUserLabelPos(UserLabel::Param, name, level);
}

unsigned Naming::getUserLabelPos(UserLabel label, const td::PooledString* name, ModelLevel level) const
{
    if (!name || name->isEmpty())
        return NotFound;
    // Callers pass labels 0 to 3; anything else finds nothing rather than reading past the maps.
    if (label >= UserLabel::Last)
        return NotFound;
    const SymbolMap& map = mapsOf(level)[static_cast<int>(label)];
    const auto it = map.find(*name);
    return it == map.end() ? NotFound : it->second;
}

// ---- lifecycle -------------------------------------------------------------------------------

void Naming::clean()
{
    // The keys point into the string memory: the maps and sets go first. clear() keeps the
    // bucket array, so a reload of a model of the same size does not rehash.
    for (SymbolMap& map : _userLabels)
        if (!map.empty())
            map.clear();
    for (SymbolMap& map : _userSubModelLabels)
        if (!map.empty())
            map.clear();
    for (DuplicateSet& set : _duplicates)
        if (!set.empty())
            set.clear();
    for (NamePositions& positions : _namePositions)
        positions.clean();
    // Every node has been given back: so are the chunks.
    _nodeArena.release();
    // The pool hands memory back only when it is destroyed: replace it by a fresh, empty one.
    std::destroy_at(&_stringMemory);
    std::construct_at(&_stringMemory);
}

void Naming::releaseLookups()
{
    // Fresh maps on the same arena: the old ones give their nodes and buckets back first.
    freshLookups();
    for (NamePositions& positions : _namePositions)
        positions.clean();
    _nodeArena.release();
}

void Naming::buildNamePositions()
{
    fillNamePositions(true);
}

void Naming::buildNamePositions(const NameIndex& mainNames)
{
    std::size_t mainSize = 0;
    for (const SymbolMap& map : _userLabels)
        mainSize += map.size();
    if (mainNames.size() != mainSize)
    {
        buildNamePositions();
        return;
    }
    // The submodel's arrays from its maps, the main model's from the index: the same slots,
    // written in declaration order rather than in the maps' order.
    fillNamePositions(false);
    for (std::size_t i = 0; i < mainNames.size(); ++i)
    {
        const NameIndex::Entry& entry = mainNames[i];
        TQ_ASSERT(entry.rank < LABELS);
        _namePositions[static_cast<int>(entry.rank)][entry.id] = entry.key;
    }
}

void Naming::fillNamePositions(bool mainFromMaps)
{
    for (unsigned level = 0; level < 2; ++level)
    {
        const SymbolMaps& maps = level == 0 ? _userLabels : _userSubModelLabels;
        for (unsigned label = 0; label < LABELS; ++label)
        {
            const SymbolMap& map = maps[static_cast<int>(label)];
            NamePositions& positions = _namePositions[static_cast<int>(level * LABELS + label)];
            if (positions.size() != map.size())
                positions.reserve(map.size());
            positions.zeros();
            if (level == 0 && !mainFromMaps)
                continue;
            // The indices of a map are 0 .. size-1: an index at or above the size is a broken
            // invariant and stops in the vector's index check.
            for (const auto& entry : map)
                positions[entry.second] = &entry.first;
        }
    }
}

void Naming::showVarsAndParams(std::ostream& os) const
{
    listMap(os, "MMVars", _userLabels[static_cast<int>(UserLabel::Var)]);
    os << "--------------" << '\n' << '\n';
    listMap(os, "MMParams", _userLabels[static_cast<int>(UserLabel::Param)]);
    os << '\n';
    listMap(os, "SMVars", _userSubModelLabels[static_cast<int>(UserLabel::Var)]);
    os << "--------------" << '\n' << '\n';
    listMap(os, "SMParams", _userSubModelLabels[static_cast<int>(UserLabel::Param)]);
}

} // namespace sc
