#include "solver/frontend/NameNodeArena.h"

#include "solver/frontend/Naming.h"
#include "tests/support/NumberedName.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>

namespace
{
using sc::NameNodeAllocator;
using sc::NameNodeArena;

using Map = std::unordered_map<int, unsigned, std::hash<int>, std::equal_to<int>,
                               NameNodeAllocator<std::pair<const int, unsigned>>>;

TEST(NameNodeArenaTest, NodesComeFromTheArenaAndFreedSlotsAreReused)
{
    NameNodeArena arena;
    Map map(0, std::hash<int>{}, std::equal_to<int>{}, Map::allocator_type(&arena));
    const int n = 10000;
    for (int i = 0; i < n; ++i)
        map.emplace(i, static_cast<unsigned>(i));
    const std::size_t chunks = arena.chunks();
    // One chunk per 2048 nodes: the nodes take their 32 bytes each.
    EXPECT_EQ(chunks, (n + NameNodeArena::SlotsPerChunk - 1) / NameNodeArena::SlotsPerChunk);
    // Erased nodes' slots serve the next insertions without a new chunk.
    for (int i = 0; i < n; i += 2)
        map.erase(i);
    for (int i = n; i < n + n / 2; ++i)
        map.emplace(i, static_cast<unsigned>(i));
    EXPECT_EQ(arena.chunks(), chunks);
    for (int i = 1; i < n + n / 2; i += 2)
    {
        const auto it = map.find(i < n ? i : i - 1);
        ASSERT_NE(it, map.end()) << i;
    }
    // A map moved or swapped keeps its nodes' arena; one without an arena uses the heap.
    Map moved = std::move(map);
    EXPECT_EQ(moved.get_allocator().arena(), &arena);
    Map heap;
    heap.emplace(1, 1u);
    heap.swap(moved);
    EXPECT_EQ(heap.get_allocator().arena(), &arena);
    EXPECT_EQ(moved.get_allocator().arena(), nullptr);
    EXPECT_EQ(moved.size(), 1u);
    heap.clear();
    arena.release();
    EXPECT_EQ(arena.chunks(), 0u);
    // The arena serves again after a release.
    heap.emplace(7, 7u);
    EXPECT_EQ(arena.chunks(), 1u);
    EXPECT_EQ(heap.at(7), 7u);
}

TEST(NameNodeArenaTest, NamingMapsReloadAfterClean)
{
    // Two loads of the same names through clean, the second after the lookups were given back
    // (as a compiled model's owner does): it finds its own keys, not freed ones, and the names'
    // bytes outlive the lookups.
    sc::Naming naming;
    for (int load = 0; load < 2; ++load)
    {
        SCOPED_TRACE(load);
        if (load == 1)
        {
            // The bytes stay in the string memory; the handles lived in the maps' nodes.
            const char* kept = naming.getVarName(7, sc::ModelLevel::MainModel)->c_str();
            naming.releaseLookups();
            EXPECT_EQ(naming.getNumberOfVars(sc::ModelLevel::MainModel), 0u);
            EXPECT_EQ(std::string_view(kept), "x7");
            naming.clean();
        }
        auto& vars = naming.getUserSymbolMap(sc::UserLabel::Var);
        EXPECT_NE(vars.get_allocator().arena(), nullptr);
        for (unsigned i = 0; i < 5000; ++i)
        {
            const std::string text = testsupport::numbered("x", i);
            td::PooledString* key =
                naming.getStringMemManager().allocName(text.data(), static_cast<std::uint32_t>(text.size()));
            vars.emplace(*key, i);
        }
        naming.buildNamePositions();
        for (unsigned i = 0; i < 5000; i += 999)
        {
            const std::string text = testsupport::numbered("x", i);
            EXPECT_EQ(naming.getVarPos(naming.getVarName(i, sc::ModelLevel::MainModel), sc::ModelLevel::MainModel), i);
            EXPECT_EQ(std::string_view(naming.getVarName(i, sc::ModelLevel::MainModel)->c_str()), text);
        }
        if (load == 1)
        {
            naming.clean();
            EXPECT_EQ(naming.getNumberOfVars(sc::ModelLevel::MainModel), 0u);
        }
    }
}
} // namespace
