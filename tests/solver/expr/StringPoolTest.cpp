#include "solver/expr/StringPool.h"
#include "support/NumberedName.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace
{
TEST(StringPool, HashValues)
{
    EXPECT_EQ(sc::nameHash(""), 0u);
    EXPECT_EQ(sc::nameHash(nullptr), 0u);
    EXPECT_EQ(sc::nameHash("a"), 57u);
    EXPECT_EQ(sc::nameHash("ab"), 8u * 57u + 58u);
    // Bytes below 96 count as they are, 96..127 are folded down by 40.
    EXPECT_EQ(sc::nameHash("A"), 65u);
    EXPECT_EQ(sc::nameHash("`"), 56u);
    // A byte of 128 or more is a negative signed byte, sign-extended.
    EXPECT_EQ(sc::nameHash("\xC3"), std::uint64_t(std::int64_t(-61)));
    // The shifted part: after enough bytes h >> 28 is no longer zero.
    std::uint64_t h = 0;
    const std::string longName = "averyveryverylongname_with_digits_0123456789";
    for (char c : longName)
    {
        const auto s = static_cast<signed char>(c);
        h = std::uint64_t(std::int64_t(s < 96 ? s : s - 40)) + (h >> 28) + 8 * h;
    }
    EXPECT_EQ(sc::nameHash(longName.c_str()), h);
}

TEST(StringPool, AddAndFindBySlot)
{
    sc::StringPool pool;
    pool.addString("x", 0);
    pool.addString(td::String("y"), 1);
    pool.addString("", 2); // an empty name appends a null handle under hash 0
    ASSERT_EQ(pool.size(), 3u);
    EXPECT_EQ(pool.getIndex("x"), 0);
    EXPECT_EQ(pool.getIndex("y"), 1);
    EXPECT_EQ(pool.getIndex(""), 2);
    EXPECT_EQ(pool.getIndex("z"), -1);
    EXPECT_TRUE(pool.getString(2).isEmpty());
    EXPECT_EQ(pool.getString(2).getBlock(), nullptr);
    EXPECT_STREQ(pool.getString(1).c_str(), "y");

    // The handle stays valid and is not copied on reading.
    const char* bytes = pool.getString(0).c_str();
    for (int i = 0; i < 5000; ++i)
        pool.addString(testsupport::numbered("n", i).c_str(), 3 + i);
    EXPECT_EQ(pool.getString(0).c_str(), bytes);
    EXPECT_EQ(pool.getIndex("n4999"), 5002);
    EXPECT_EQ(pool.getIndex("n0"), 3);

    // A null pointer adds nothing.
    const auto before = pool.size();
    pool.addString(static_cast<const char*>(nullptr), int(before));
    pool.addString(static_cast<const td::PooledString*>(nullptr), int(before));
    EXPECT_EQ(pool.size(), before);
}

TEST(StringPool, EqualHashesAndWrongIndex)
{
    // "aa" and "`i" hash alike: 8*57+57 = 513 and 8*56+65 = 513.
    ASSERT_EQ(sc::nameHash("aa"), sc::nameHash("`i"));
    sc::StringPool pool;
    pool.addString("aa", 0);
    pool.addString("`i", 1);
    EXPECT_EQ(pool.getIndex("aa"), 0);
    EXPECT_EQ(pool.getIndex("`i"), 1);
    EXPECT_EQ(pool.getHashMap().size(), 2u);

    // The map stores the index the caller passed; a name appended under another index is lost.
    pool.addString("lost", 0);
    EXPECT_EQ(pool.size(), 3u);
    EXPECT_EQ(pool.getIndex("lost"), -1);
}

TEST(StringPool, IndexKeepsTheFirstSlotOfANameThroughGrowth)
{
    sc::StringPool empty;
    EXPECT_EQ(empty.getIndex("x"), -1);
    EXPECT_EQ(empty.getIndex(""), -1);

    // Sized for a few names, then given far more: the first slot that holds a name wins, also
    // among names of one hash ("aa" and "`i") added before and after the index grows.
    sc::StringPool pool;
    pool.reserve(4);
    pool.addString("aa", 0);
    pool.addString("dup", 1);
    for (int i = 0; i < 3000; ++i)
    {
        const int slot = int(pool.size());
        if (i % 500 == 0)
        {
            pool.addString("`i", slot);
            pool.addString("dup", slot + 1);
        }
        else
            pool.addString(testsupport::numbered("s", i).c_str(), slot);
    }
    EXPECT_EQ(pool.getIndex("aa"), 0);
    EXPECT_EQ(pool.getIndex("dup"), 1);
    EXPECT_EQ(pool.getIndex("`i"), 2);
    EXPECT_EQ(pool.getIndex("s2999"), int(pool.size()) - 1);
    EXPECT_EQ(pool.getIndex("s500"), -1);
    EXPECT_EQ(pool.getHashMap().size(), std::size_t(pool.size()));

    // Renamed away, the first slot no longer counts: the next one holding the name does.
    pool.setString("gone", 1);
    EXPECT_EQ(pool.getIndex("dup"), 3);
}

TEST(StringPool, LookupsBetweenAdditionsSeeEveryName)
{
    // Names added after a look-up join the index at the next one, on the buckets it has or on
    // a larger set; names of one hash keep their order across that boundary.
    sc::StringPool pool;
    pool.addString("aa", 0);
    for (int i = 1; i < 10; ++i)
        pool.addString(testsupport::numbered("a", i).c_str(), i);
    EXPECT_EQ(pool.getIndex("a9"), 9);
    pool.addString("`i", 10);
    pool.addString("aa", 11);
    EXPECT_EQ(pool.getIndex("`i"), 10);
    EXPECT_EQ(pool.getIndex("aa"), 0);
    for (int i = 12; i < 40; ++i)
        pool.addString(testsupport::numbered("b", i).c_str(), i);
    for (int i = 12; i < 40; ++i)
        EXPECT_EQ(pool.getIndex(testsupport::numbered("b", i).c_str()), i);
    EXPECT_EQ(pool.getIndex("a5"), 5);
    pool.setString("renamed", 5);
    EXPECT_EQ(pool.getIndex("a5"), -1);
    EXPECT_EQ(pool.getIndex("renamed"), 5);
}

TEST(StringPool, FirstLookupsFromSeveralThreadsAgree)
{
    sc::StringPool pool;
    const int n = 20000;
    pool.resize(n);
    for (int i = 0; i < n; ++i)
        pool.setString(testsupport::numbered("v", i).c_str(), i);
    std::vector<int> wrong(4, 0);
    std::vector<std::thread> threads;
    for (std::size_t t = 0; t < wrong.size(); ++t)
        threads.emplace_back([&pool, &wrong, t, n] {
            for (int i = 0; i < n; ++i)
                if (pool.getIndex(testsupport::numbered("v", i).c_str()) != i)
                    ++wrong[t];
        });
    for (std::thread& thread : threads)
        thread.join();
    for (int w : wrong)
        EXPECT_EQ(w, 0);
}

TEST(StringPool, SetStringOnSizedSlots)
{
    sc::StringPool pool;
    pool.resize(4);
    EXPECT_EQ(pool.size(), 4u);
    pool.setString("p", 2);
    pool.setString(td::String("q"), 3);
    pool.setString(static_cast<const char*>(nullptr), 0); // nothing
    EXPECT_EQ(pool.getIndex("p"), 2);
    EXPECT_EQ(pool.getIndex("q"), 3);
    EXPECT_TRUE(pool.getString(0).isEmpty());

    // Renaming a slot: the old name is no longer found, the new one is.
    pool.setString("r", 2);
    EXPECT_EQ(pool.getIndex("p"), -1);
    EXPECT_EQ(pool.getIndex("r"), 2);

    // Sizing never drops slots.
    pool.resize(2);
    EXPECT_EQ(pool.size(), 4u);
    pool.resize(10);
    EXPECT_EQ(pool.size(), 10u);
    EXPECT_EQ(pool.getIndex("r"), 2);
    EXPECT_TRUE(pool.getString(9).isEmpty());
}

TEST(StringPool, DerivedNames)
{
    // Slots 0..2 "x", "y", "z"; 3..6 the stages of x and z; 7..8 their histories; 9 unnamed.
    sc::StringPool pool;
    pool.resize(10);
    pool.setString("x", 0);
    pool.setString("y", 1);
    pool.setString("z", 2);
    const std::size_t indexed = pool.getHashMap().size();
    ASSERT_TRUE(pool.deriveNames(3, {0, 2}, {"#k1", "#k2"}));
    ASSERT_TRUE(pool.deriveNames(7, {0, 2}, {"@_"}));
    EXPECT_EQ(pool.getHashMap().size(), indexed);

    const char* names[] = {"x", "y", "z", "x#k1", "x#k2", "z#k1", "z#k2", "x@_", "z@_"};
    for (int i = 0; i < 9; ++i)
    {
        EXPECT_EQ(pool.getIndex(names[i]), i) << names[i];
        EXPECT_STREQ(pool.getString(i).c_str(), names[i]);
    }
    // A name made once is handed out again, not made anew.
    EXPECT_EQ(pool.getString(4).c_str(), pool.getString(4).c_str());
    EXPECT_TRUE(pool.getString(9).isEmpty());
    for (const char* none : {"y#k1", "x#k3", "#k1", "@_", "x#k", "w@_", "", "x@_@_"})
        EXPECT_EQ(pool.getIndex(none), -1) << none;

    // A slot named since holds its own name; its derived one is gone.
    pool.setString("q", 5);
    EXPECT_STREQ(pool.getString(5).c_str(), "q");
    EXPECT_EQ(pool.getIndex("q"), 5);
    EXPECT_EQ(pool.getIndex("z#k1"), -1);
    // A set name is found before a derived one.
    pool.setString("x#k2", 9);
    EXPECT_EQ(pool.getIndex("x#k2"), 9);
    EXPECT_STREQ(pool.getString(4).c_str(), "x#k2");

    // A run over runs replaces them.
    ASSERT_TRUE(pool.deriveNames(7, {1}, {"'"}));
    EXPECT_STREQ(pool.getString(7).c_str(), "y'");
    EXPECT_TRUE(pool.getString(8).isEmpty());
    EXPECT_EQ(pool.getIndex("x@_"), -1);
    EXPECT_EQ(pool.getIndex("y'"), 7);

    // Refused runs derive nothing: past the slots, no or empty suffixes, stems not ascending,
    // unnamed, derived or outside the slots, a negative first slot.
    using Stems = std::vector<std::int32_t>;
    using Suffixes = std::vector<std::string>;
    const struct
    {
        int first;
        Stems stems;
        Suffixes suffixes;
    } refused[] = {
        {9, {0, 1}, {"!"}}, {8, {0}, {}},   {8, {0}, {""}},   {8, {1, 0}, {"!"}}, {8, {0, 0}, {"!"}},
        {8, {9}, {"!"}}, {8, {3}, {"!"}}, {8, {-1}, {"!"}}, {8, {10}, {"!"}}, {-1, {0}, {"!"}},
    };
    pool.setString("", 9);
    for (const auto& r : refused)
    {
        EXPECT_FALSE(pool.deriveNames(r.first, r.stems, r.suffixes)) << r.first;
        EXPECT_TRUE(pool.getString(8).isEmpty());
    }
}

TEST(StringPool, NamesDerivedAfterTheirStems)
{
    // "a", "x", x's two stages, "b", "y", y's two stages, one slot unnamed.
    sc::StringPool pool;
    pool.resize(9);
    pool.setString("a", 0);
    pool.setString("x", 1);
    pool.setString("b", 4);
    pool.setString("y", 5);
    const std::size_t indexed = pool.getHashMap().size();
    const std::vector<std::string> stages = {"#k1", "#k2"};
    ASSERT_TRUE(pool.deriveNamesAfter(1, stages));
    ASSERT_TRUE(pool.deriveNamesAfter(5, stages));
    EXPECT_EQ(pool.getHashMap().size(), indexed);

    const char* names[] = {"a", "x", "x#k1", "x#k2", "b", "y", "y#k1", "y#k2"};
    for (int i = 0; i < 8; ++i)
    {
        EXPECT_EQ(pool.getIndex(names[i]), i) << names[i];
        EXPECT_STREQ(pool.getString(i).c_str(), names[i]);
    }
    EXPECT_TRUE(pool.getString(8).isEmpty());
    for (const char* none : {"a#k1", "b#k2", "x#k3", "#k1", "y#k", ""})
        EXPECT_EQ(pool.getIndex(none), -1) << none;

    // Once a name was made, a later stem starts a run of its own: the names made stay valid.
    const char* made = pool.getString(6).c_str();
    pool.setString("z", 8);
    pool.resize(10);
    ASSERT_TRUE(pool.deriveNamesAfter(8, {"'"}));
    EXPECT_EQ(pool.getString(6).c_str(), made);
    EXPECT_EQ(pool.getIndex("z'"), 9);
    EXPECT_EQ(pool.getIndex("y#k2"), 7);

    // Refused: no or empty suffixes, a stem unnamed, derived, negative or too close to the
    // end, a slot after it that holds a name.
    const struct
    {
        std::int32_t stem;
        std::vector<std::string> suffixes;
    } refused[] = {{4, {}}, {4, {""}}, {2, {"!"}}, {-1, {"!"}}, {9, {"!"}}, {8, {"!", "?"}}, {0, {"!"}}, {12, {"!"}}};
    for (const auto& r : refused)
        EXPECT_FALSE(pool.deriveNamesAfter(r.stem, r.suffixes)) << r.stem;
    EXPECT_STREQ(pool.getString(9).c_str(), "z'");
    EXPECT_STREQ(pool.getString(2).c_str(), "x#k1");

    // A block run over one of them replaces that run whole.
    ASSERT_TRUE(pool.deriveNames(6, {0}, {"@_"}));
    EXPECT_STREQ(pool.getString(6).c_str(), "a@_");
    EXPECT_EQ(pool.getIndex("y#k1"), -1);
    EXPECT_EQ(pool.getIndex("x#k2"), -1);
    EXPECT_EQ(pool.getIndex("z'"), 9);
}

// Every slot's name in one array: the slots themselves while nothing is derived, else a copy
// with the derived names made, which follows every change of the pool.
TEST(StringPool, NamedSlotsHoldEveryName)
{
    sc::StringPool pool;
    EXPECT_EQ(pool.namedSlots(), nullptr);
    pool.resize(9);
    pool.setString("x", 0);
    pool.setString("y", 3);
    EXPECT_EQ(pool.namedSlots(), &pool.getString(0));

    const auto expectSlots = [&pool](const std::vector<std::string>& names) {
        const td::PooledString* slots = pool.namedSlots();
        ASSERT_NE(slots, nullptr);
        ASSERT_EQ(pool.size(), names.size());
        for (std::uint32_t i = 0; i < pool.size(); ++i)
        {
            EXPECT_EQ(std::string(slots[i].c_str(), slots[i].length()), names[i]) << i;
            EXPECT_STREQ(slots[i].c_str(), pool.getString(int(i)).c_str()) << i;
        }
    };
    // Stages after their stems, histories in a block; slot 8 has no name.
    ASSERT_TRUE(pool.deriveNamesAfter(0, {"#k1", "#k2"}));
    ASSERT_TRUE(pool.deriveNamesAfter(3, {"#k1", "#k2"}));
    ASSERT_TRUE(pool.deriveNames(6, {0, 3}, {"@_"}));
    const std::size_t indexed = pool.getHashMap().size();
    expectSlots({"x", "x#k1", "x#k2", "y", "y#k1", "y#k2", "x@_", "y@_", ""});
    EXPECT_EQ(pool.getHashMap().size(), indexed);
    EXPECT_EQ(pool.getIndex("y#k2"), 5);

    // Asked again without a change: the same array.
    const td::PooledString* first = pool.namedSlots();
    EXPECT_EQ(pool.namedSlots(), first);
    // Every change shows: a slot named, a run replaced, slots added.
    pool.setString("q", 4);
    expectSlots({"x", "x#k1", "x#k2", "y", "q", "y#k2", "x@_", "y@_", ""});
    ASSERT_TRUE(pool.deriveNames(6, {3}, {"'"}));
    expectSlots({"x", "x#k1", "x#k2", "y", "q", "y#k2", "y'", "", ""});
    pool.resize(10);
    pool.addString("z", 10);
    expectSlots({"x", "x#k1", "x#k2", "y", "q", "y#k2", "y'", "", "", "", "z"});
}

TEST(StringPool, DerivedNamesFromSeveralThreadsAgree)
{
    sc::StringPool pool;
    const int n = 2000;
    pool.resize(2 * n);
    std::vector<std::int32_t> stems;
    for (int i = 0; i < n; ++i)
    {
        pool.setString(testsupport::numbered("v", i).c_str(), i);
        stems.push_back(i);
    }
    ASSERT_TRUE(pool.deriveNames(n, stems, {"@_"}));
    std::vector<int> wrong(4, 0);
    std::vector<std::thread> threads;
    for (std::size_t t = 0; t < wrong.size(); ++t)
        threads.emplace_back([&pool, &wrong, t, n] {
            for (int i = 0; i < n; ++i)
            {
                const std::string name = testsupport::numbered("v", i) + "@_";
                if (pool.getString(n + i).c_str() != name || pool.getIndex(name.c_str()) != n + i)
                    ++wrong[t];
            }
        });
    for (std::thread& thread : threads)
        thread.join();
    for (int w : wrong)
        EXPECT_EQ(w, 0);
}

TEST(StringPool, PrefixedNames)
{
    sc::StringPool pool;
    pool.resize(1);
    sc::StringPool names;
    names.addString("x", 0);
    const td::PooledString& x = names.getString(0);
    pool.setString(x, 0, '#');
    pool.addString(&x, 1, '#');
    pool.addString(&x, 2);
    EXPECT_EQ(pool.getIndex("#x"), 0); // the first slot holding "#x" in map order
    EXPECT_STREQ(pool.getString(1).c_str(), "#x");
    EXPECT_EQ(pool.getIndex("x"), 2);
}

TEST(StringPool, StateSpaceNames)
{
    sc::StringPool pool;
    pool.addStateSpaceVariableName(nullptr);
    EXPECT_TRUE(pool.getStateSpaceVariableNames().isEmpty());
    pool.addStateSpaceVariableName("y_x2");
    pool.addStateSpaceVariableName("y_x1");
    EXPECT_TRUE(pool.isStateSpaceVariableName("y_x1"));
    EXPECT_TRUE(pool.isStateSpaceVariableName("y_x2"));
    EXPECT_FALSE(pool.isStateSpaceVariableName("y_x"));
    EXPECT_STREQ(pool.getStateSpaceVariableNames()[0].c_str(), "y_x1");
}
} // namespace
