/*
 * Exercises the name tables of sc::Naming: each model level keeps four symbol maps from a pooled
 * name to its index, and a separate build step turns the maps into index-to-name arrays. The local
 * declare helper fills a map the way the loader does, so its result is the index a name ends up
 * with. Name lookups only see what the maps held at the last buildNamePositions call, while
 * position lookups and counts read the maps directly. The tests also cover the duplicate sets,
 * clean and a second load, the label checks of the accessors, and building the arrays from a
 * sc::NameIndex instead of the maps.
 */
#include "solver/frontend/Naming.h"
#include "solver/frontend/NameIndex.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace
{
using sc::ModelLevel;
using sc::Naming;
using sc::UserLabel;

// Short aliases for the two levels; every test that loops over levels runs once per map set.
constexpr ModelLevel Main = ModelLevel::MainModel;
constexpr ModelLevel Sub = ModelLevel::SubModel;

// The writable main-level accessor and the submodel accessor each hold their own four maps, so the
// level picks which set the label indexes into.
Naming::SymbolMap& mapOf(Naming& naming, UserLabel label, ModelLevel level)
{
    return level == Main ? naming.getUserSymbolMap(label) : naming.getUserSymbolSubModelMap(label);
}

// Declares a name the way the loader does: one pooled copy in the Naming's string memory, the
// map's size as the new index; a name already in the map goes to the duplicate set instead.
// Returns the index the name holds afterwards.
unsigned declare(Naming& naming, UserLabel label, ModelLevel level, std::string_view text, unsigned dupSet = 0)
{
    // Looked up by text first, without pooling a copy, so a name seen before costs no new map
    // node.
    Naming::SymbolMap& map = mapOf(naming, label, level);
    if (const auto hit = map.find(text); hit != map.end())
    {
        // The duplicate gets its own pooled copy because the caller's string_view need not outlive
        // the call, and the set keeps the handle.
        td::PooledString* copy =
            naming.getStringMemManager().allocName(text.data(), static_cast<uint32_t>(text.size()));
        naming.getDuplicatedVarsAndParams()[dupSet].insert(*copy);
        // A repeated name keeps its first index: after "a" and "b", declaring "a" again answers 0
        // and the map still holds two entries.
        return hit->second;
    }
    td::PooledString* name =
        naming.getStringMemManager().allocName(text.data(), static_cast<uint32_t>(text.size()));
    // The map's size before the insertion is the new index, so the indices stay 0 .. size-1 with
    // no gap; buildNamePositions stops on any other numbering.
    const unsigned index = static_cast<unsigned>(map.size());
    map.emplace(*name, index);
    return index;
}

// A pooled handle on a text that does not live in the Naming (lookups compare bytes, not blocks).
struct ForeignName
{
    // _block is declared before _name, so it is built first and _name can wrap its buffer;
    // swapping the two fields would wrap a block that does not exist yet.
    explicit ForeignName(const char* text)
        : _block(text)
        , _name(td::PooledString::fromBlock(const_cast<char*>(_block.getBlock())))
    {
    }
    // The handle is valid only while this object lives; a temporary passed straight into a lookup
    // lasts until the end of that full expression.
    const td::PooledString* get() const { return &_name; }

    td::String _block;
    td::PooledString _name;
};

// ~0u is the not-found answer: a null pointer, a default pooled string and a text that was never
// declared all get it on both levels.
TEST(NamingTest, EmptyTablesFindNothing)
{
    Naming naming;
    const td::PooledString nullName;
    for (ModelLevel level : {Main, Sub})
    {
        EXPECT_EQ(naming.getVarPos(nullptr, level), ~0u);
        EXPECT_EQ(naming.getVarPos(&nullName, level), ~0u);
        EXPECT_EQ(naming.getParamPos(&nullName, level), ~0u);
        EXPECT_EQ(naming.getVarPos(ForeignName("x").get(), level), ~0u);
        EXPECT_EQ(naming.getNumberOfVars(level), 0u);
        EXPECT_EQ(naming.getNumberOfParams(level), 0u);
        // The loop runs one past the four labels the other tests use, and that count is still 0.
        for (unsigned label = 0; label <= 4; ++label)
            EXPECT_EQ(naming.getNumberOfUserLabels(static_cast<UserLabel>(label), level), 0u);
    }
    // Construction pools nothing, so no string memory chunk is taken yet.
    EXPECT_EQ(naming.getStringMemManager().getNumberOfChunks(), 0u);
}

TEST(NamingTest, NamesTakeTheirIndexInDeclarationOrderPerLevelAndLabel)
{
    Naming naming;
    // Same names on purpose across labels and levels: each map is separate.
    const std::vector<std::string> names {"x", "velocity", "π"};
    // Two levels times four labels, each given the same three names: every call returns i because
    // each map numbers on its own.
    for (ModelLevel level : {Main, Sub})
        for (unsigned label = 0; label < 4; ++label)
            for (size_t i = 0; i < names.size(); ++i)
                EXPECT_EQ(declare(naming, static_cast<UserLabel>(label), level, names[i]), i);
    // One extra submodel parameter makes the parameter counts differ by level (3 in the main
    // model, 4 in the submodel), which the checks below rely on.
    declare(naming, UserLabel::Param, Sub, "extra");
    // The name arrays are built from the maps only here; declarations made after this call are not
    // seen by getVarName or getUserLabelName.
    naming.buildNamePositions();

    for (ModelLevel level : {Main, Sub})
    {
        EXPECT_EQ(naming.getNumberOfVars(level), 3u);
        EXPECT_EQ(naming.getNumberOfParams(level), level == Main ? 3u : 4u);
        // "π" takes two bytes and is stored and handed back byte for byte.
        EXPECT_EQ(std::string(naming.getVarName(2, level)->c_str()), "π");
        EXPECT_EQ(naming.getVarPos(ForeignName("velocity").get(), level), 1u);
        EXPECT_EQ(naming.getParamPos(ForeignName("π").get(), level), 2u);
        // Lookups are exact and case-sensitive: "pi" does not find "π" and "X" does not find "x".
        EXPECT_EQ(naming.getVarPos(ForeignName("pi").get(), level), ~0u);
        EXPECT_EQ(naming.getVarPos(ForeignName("X").get(), level), ~0u);
        for (unsigned label = 0; label < 4; ++label)
        {
            const auto ul = static_cast<UserLabel>(label);
            for (unsigned i = 0; i < 3; ++i)
            {
                const td::PooledString* name = naming.getUserLabelName(ul, i, level);
                ASSERT_NE(name, nullptr);
                EXPECT_EQ(std::string(name->c_str()), names[i]);
                // The pointer handed out is the map's own key, and it finds itself.
                EXPECT_EQ(naming.getUserLabelPos(ul, name, level), i);
            }
        }
        // Out of range, the name and position lookups answer nullptr and ~0u rather than stopping,
        // unlike the map accessors in LabelChecksOfTheMapAccessors.
        EXPECT_EQ(naming.getUserLabelName(UserLabel::Last, 0, level), nullptr);
        EXPECT_EQ(naming.getUserLabelPos(UserLabel::Last, ForeignName("x").get(), level), ~0u);
    }
    EXPECT_EQ(std::string(naming.getParamName(3, Sub)->c_str()), "extra");
    // "extra" lives only in the submodel's parameter map.
    EXPECT_EQ(naming.getParamPos(ForeignName("extra").get(), Main), ~0u);

    // The level accessors and the one-label accessors reach the same maps.
    EXPECT_EQ(&naming.getUserLabels()[1], &naming.getUserSymbolMap(UserLabel::Param));
    EXPECT_EQ(&naming.getUserSubModelLabels()[3], &naming.getUserSymbolSubModelMap(UserLabel::Stat));
    // The const two-argument getUserSymbolMap picks its map by the level argument.
    const Naming& ro = naming;
    EXPECT_EQ(&ro.getUserSymbolMap(UserLabel::Var, Sub), &ro.getUserSymbolSubModelMap(UserLabel::Var));
    EXPECT_EQ(&ro.getUserSymbolMap(UserLabel::Param, Main), &ro.getUserSymbolMap(UserLabel::Param));
}

TEST(NamingTest, MapsAreFoundByTextForTheLoader)
{
    Naming naming;
    declare(naming, UserLabel::Var, Main, "é1");
    declare(naming, UserLabel::Var, Main, "é2");
    const Naming::SymbolMap& vars = naming.getUserSymbolMap(UserLabel::Var);
    // Bytes above 0x7F hash with sign extension; text, plain string and pooled handle agree.
    ASSERT_NE(vars.find(std::string_view("é2")), vars.end());
    EXPECT_EQ(vars.find(std::string_view("é2"))->second, 1u);
    EXPECT_EQ(vars.find(td::String("é1"))->second, 0u);
    EXPECT_EQ(vars.find("é1")->second, 0u);
    EXPECT_EQ(vars.find(std::string_view("é")), vars.end());
    // A view that carries the trailing NUL is four bytes long and misses the three-byte key "é1",
    // so keys are compared by length and bytes, not as C strings.
    EXPECT_EQ(vars.find(std::string_view("é1\0", 4)), vars.end());
    // With a maximum load factor of 1, a rehash keeps the entry count at or below the bucket
    // count.
    EXPECT_FLOAT_EQ(vars.max_load_factor(), 1.0f);
}

TEST(NamingTest, DuplicatesLeaveTheMapsAloneAndGoToTheirSet)
{
    Naming naming;
    EXPECT_EQ(declare(naming, UserLabel::Var, Main, "a"), 0u);
    EXPECT_EQ(declare(naming, UserLabel::Var, Main, "b"), 1u);
    EXPECT_EQ(declare(naming, UserLabel::Var, Main, "a"), 0u);
    EXPECT_EQ(declare(naming, UserLabel::Var, Main, "c"), 2u);
    EXPECT_EQ(declare(naming, UserLabel::Param, Sub, "p"), 0u);
    // The last argument sends this duplicate to set 3 instead of set 0.
    EXPECT_EQ(declare(naming, UserLabel::Param, Sub, "p", 3), 0u);
    EXPECT_EQ(naming.getNumberOfVars(Main), 3u);
    EXPECT_EQ(naming.getNumberOfParams(Sub), 1u);

    // The four sets lie in one array reached from set 0.
    const Naming::DuplicateSet* dups = naming.getDuplicatedVarsAndParams();
    EXPECT_EQ(dups[0].size(), 1u);
    // A foreign handle with equal bytes finds the pooled copy, so the set compares text rather
    // than handles.
    EXPECT_EQ(dups[0].count(ForeignName("a")._name), 1u);
    EXPECT_TRUE(dups[1].empty());
    EXPECT_TRUE(dups[2].empty());
    EXPECT_EQ(dups[3].count(ForeignName("p")._name), 1u);
}

TEST(NamingTest, SharedMainParametersHaveAnIndexButNoSlotInTheSubmodel)
{
    Naming naming;
    for (const char* p : {"k1", "k2", "k3", "k4", "k5"})
        declare(naming, UserLabel::Param, Main, p);
    declare(naming, UserLabel::Param, Sub, "own");
    naming.buildNamePositions();

    // What the loading driver does for copyPars 2: the first two main parameters follow the
    // submodel's own parameter, with the main model's key handles.
    const unsigned own = naming.getNumberOfParams(Sub);
    Naming::SymbolMap& subParams = naming.getUserSymbolSubModelMap(UserLabel::Param);
    for (unsigned i = 0; i < 2; ++i)
        subParams[*naming.getParamName(i, Main)] = own + i;

    // The count reads the map, so the two shared entries count: 1 own + 2 shared = 3.
    EXPECT_EQ(naming.getNumberOfParams(Sub), 3u);
    EXPECT_EQ(naming.getParamPos(ForeignName("k2").get(), Sub), 2u);
    // Only the first two main parameters were shared, so k3 is absent.
    EXPECT_EQ(naming.getParamPos(ForeignName("k3").get(), Sub), ~0u);
    EXPECT_EQ(std::string(naming.getParamName(0, Sub)->c_str()), "own");
    // The arrays were built at 388, before the sharing, so the submodel parameter array has only
    // the slot for "own" and index 2 trips the bounds check.
    EXPECT_DEATH(naming.getParamName(2, Sub), "pos >= 0 && pos < _size && _data");
}

TEST(NamingTest, BuildNamePositionsFollowsTheMaps)
{
    Naming naming;
    // Never built: no slot at all.
    EXPECT_DEATH(naming.getVarName(0, Main), "pos >= 0 && pos < _size && _data");

    // Building on empty maps works, but the "x" declared next needs another build before it can be
    // read.
    naming.buildNamePositions();
    declare(naming, UserLabel::Var, Main, "x");
    naming.buildNamePositions();
    EXPECT_EQ(std::string(naming.getVarName(0, Main)->c_str()), "x");
    // One name gives one slot, so index 1 is out of bounds.
    EXPECT_DEATH(naming.getVarName(1, Main), "pos >= 0 && pos < _size && _data");

    declare(naming, UserLabel::Var, Main, "y");
    naming.buildNamePositions();
    EXPECT_EQ(std::string(naming.getVarName(1, Main)->c_str()), "y");
    EXPECT_EQ(std::string(naming.getVarName(0, Main)->c_str()), "x");

    // A map whose indices are not 0 .. size-1 breaks the tables' invariant.
    naming.getUserSymbolMap(UserLabel::Stat)[*naming.getVarName(0, Main)] = 5;
    // The Stat map holds one entry, so its array has one slot and index 5 falls outside it while
    // the array is filled.
    EXPECT_DEATH(naming.buildNamePositions(), "pos >= 0 && pos < _size && _data");
}

TEST(NamingTest, CleanEmptiesEverythingAndTheNextLoadStartsFresh)
{
    Naming naming;
    for (ModelLevel level : {Main, Sub})
        for (unsigned label = 0; label < 4; ++label)
            declare(naming, static_cast<UserLabel>(label), level, "n");
    // "n" again goes to duplicate set 0, so clean can be seen emptying the sets too; "m" takes
    // index 1.
    declare(naming, UserLabel::Var, Main, "n");
    declare(naming, UserLabel::Var, Main, "m");
    naming.buildNamePositions();
    // Kept so the check after clean can show that the maps lose their entries but keep their
    // buckets.
    const size_t buckets = naming.getUserSymbolMap(UserLabel::Var).bucket_count();
    // Every name pooled so far fits in one chunk of string memory.
    ASSERT_EQ(naming.getStringMemManager().getNumberOfChunks(), 1u);

    naming.clean();
    for (ModelLevel level : {Main, Sub})
        for (unsigned label = 0; label < 4; ++label)
            EXPECT_EQ(naming.getNumberOfUserLabels(static_cast<UserLabel>(label), level), 0u);
    for (unsigned set = 0; set < 4; ++set)
        EXPECT_TRUE(naming.getDuplicatedVarsAndParams()[set].empty());
    EXPECT_EQ(naming.getUserSymbolMap(UserLabel::Var).bucket_count(), buckets);
    // clean gives every string memory chunk back.
    EXPECT_EQ(naming.getStringMemManager().getNumberOfChunks(), 0u);
    EXPECT_EQ(naming.getVarPos(ForeignName("n").get(), Main), ~0u);
    // The name arrays are emptied as well, not just the maps.
    EXPECT_DEATH(naming.getVarName(0, Main), "pos >= 0 && pos < _size && _data");

    // Building on empty maps leaves the arrays empty.
    naming.buildNamePositions();
    EXPECT_DEATH(naming.getParamName(0, Sub), "pos >= 0 && pos < _size && _data");

    // A second load numbers from 0 again.
    EXPECT_EQ(declare(naming, UserLabel::Var, Main, "m"), 0u);
    naming.buildNamePositions();
    EXPECT_EQ(std::string(naming.getVarName(0, Main)->c_str()), "m");
    // A second clean on an already empty Naming must not stop the program either.
    naming.clean();
    naming.clean();
}

TEST(NamingTest, LabelChecksOfTheMapAccessors)
{
    Naming naming;
    const Naming& ro = naming;
    // The writable accessors reject only UserLabel::Last, while the const ones accept only Var and
    // Param.
    EXPECT_DEATH(naming.getUserSymbolMap(UserLabel::Last), "userSymbolType < sc::UserLabel::Last");
    EXPECT_DEATH(naming.getUserSymbolSubModelMap(UserLabel::Last), "userSymbolType < sc::UserLabel::Last");
    EXPECT_DEATH(ro.getUserSymbolMap(UserLabel::Distrib), "userSymbolType <= sc::UserLabel::Param");
    EXPECT_DEATH(ro.getUserSymbolSubModelMap(UserLabel::Stat), "userSymbolType <= sc::UserLabel::Param");
    EXPECT_DEATH(ro.getUserSymbolMap(UserLabel::Distrib, Sub), "userSymbolType <= sc::UserLabel::Param");
    // The writable accessors serve all four labels.
    EXPECT_TRUE(naming.getUserSymbolMap(UserLabel::Stat).empty());
}

TEST(NamingTest, ListingOfVariablesAndParameters)
{
    Naming naming;
    declare(naming, UserLabel::Var, Main, "x");
    declare(naming, UserLabel::Param, Main, "p");
    declare(naming, UserLabel::Param, Sub, "q");
    std::ostringstream out;
    // The listing reads the maps, so no buildNamePositions call is needed. Variable blocks close
    // with a second dash line, parameter blocks do not, and a blank line separates the blocks.
    naming.showVarsAndParams(out);
    EXPECT_EQ(out.str(),
              "MMVars size=1\n--------------\nx pos=0\n--------------\n\n"
              "MMParams size=1\n--------------\np pos=0\n\n"
              "SMVars size=0\n--------------\n--------------\n\n"
              "SMParams size=1\n--------------\nq pos=0\n");
}

TEST(NamingTest, HundredThousandVariablesRoundTrip)
{
    Naming naming;
    constexpr unsigned N = 100000;
    std::vector<std::string> names;
    names.reserve(N);
    for (unsigned i = 0; i < N; ++i)
        names.push_back("node_" + std::to_string(i) + "_voltage");
    for (unsigned i = 0; i < N; ++i)
        ASSERT_EQ(declare(naming, UserLabel::Var, Main, names[i]), i);
    naming.buildNamePositions();
    ASSERT_EQ(naming.getNumberOfVars(Main), N);
    for (unsigned i = 0; i < N; ++i)
    {
        const td::PooledString* name = naming.getVarName(i, Main);
        ASSERT_EQ(std::string_view(name->c_str(), name->length()), names[i]);
        ASSERT_EQ(naming.getVarPos(name, Main), i);
    }
    // The names spread over the buckets: no lookup walks a long chain.
    const Naming::SymbolMap& vars = naming.getUserSymbolMap(UserLabel::Var);
    size_t longest = 0;
    for (size_t b = 0; b < vars.bucket_count(); ++b)
        longest = std::max(longest, vars.bucket_size(b));
    // With a load factor of at most 1, a hash that spreads the keys well keeps every chain short;
    // 8 is the bound allowed here.
    EXPECT_LE(longest, 8u);
}

} // namespace

TEST(NamingTest, NamePositionsFromAnIndexOfTheMainNamesMatchThoseFromTheMaps)
{
    Naming naming;
    sc::NameIndex index;
    // "x" is both a variable and a parameter, so the index holds two entries for one text, told
    // apart by their label.
    const std::pair<UserLabel, const char*> declarations[] = {
        {UserLabel::Var, "x"},   {UserLabel::Param, "k"}, {UserLabel::Var, "y"},
        {UserLabel::Stat, "s"},  {UserLabel::Var, "z"},   {UserLabel::Distrib, "d"},
        {UserLabel::Param, "x"}, // a name in two maps
    };
    for (const auto& [label, text] : declarations)
    {
        const unsigned id = declare(naming, label, Main, text);
        const Naming::SymbolMap& map = mapOf(naming, label, Main);
        // The index gets the map's own key pointer, the map index as id, and the label as its
        // rank.
        index.add(&map.find(std::string_view(text))->first, id, sc::Token::Label, static_cast<std::uint8_t>(label));
    }
    declare(naming, UserLabel::Var, Sub, "u");
    declare(naming, UserLabel::Param, Sub, "q");

    // Collects every map's names in index order, main level first, so two builds can be compared
    // pointer by pointer.
    auto snapshot = [&naming] {
        std::vector<const td::PooledString*> all;
        for (ModelLevel level : {Main, Sub})
            for (unsigned label = 0; label < 4; ++label)
                for (unsigned i = 0; i < naming.getNumberOfUserLabels(static_cast<UserLabel>(label), level); ++i)
                    all.push_back(naming.getUserLabelName(static_cast<UserLabel>(label), i, level));
        return all;
    };
    naming.buildNamePositions();
    const std::vector<const td::PooledString*> fromMaps = snapshot();
    // Seven main names plus two submodel names give 9.
    ASSERT_EQ(fromMaps.size(), 9u);
    EXPECT_EQ(std::string(naming.getParamName(1, Main)->c_str()), "x");

    naming.buildNamePositions(index);
    // Built from the index, the arrays hold the same pooled handles, not just equal text.
    EXPECT_EQ(snapshot(), fromMaps);

    // An index that misses a name of the maps is not used.
    declare(naming, UserLabel::Var, Main, "w");
    // The index lacks "w", so the arrays are built from the maps instead: the variables are x 0, y
    // 1, z 2, w 3.
    naming.buildNamePositions(index);
    EXPECT_EQ(std::string(naming.getVarName(3, Main)->c_str()), "w");
    EXPECT_EQ(std::string(naming.getVarName(0, Main)->c_str()), "x");
}
