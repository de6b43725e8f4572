/*
 * Tests the generator manager in both scalar builds. A counting generator draws 1, 2, 3 and so on,
 * and increments a shared counter when it is destroyed, so each test can see which generators the
 * manager deleted. `addGen` hands out indices from 0 and rejects a name whose text is already
 * used. `next` draws from the generator at an index. `find` looks a name up by its exact text.
 * `reserve` deletes every held generator and sets the capacity exactly.
 */
#include "solver/program/RndGenManager.h"

#include "foundation/containers/StringMemoryManager.h"

#include <gtest/gtest.h>

#include <complex>

namespace
{
// A generator that counts its draws and reports when it is deleted.
class CountingGen : public rnd::Gen
{
public:
    explicit CountingGen(int* deleted) : _deleted(deleted) {}
    // The shared counter is the only way the tests can tell that the manager deleted this
    // generator.
    ~CountingGen() override { ++*_deleted; }
    bool next(double& value) override
    {
        // Each generator counts on its own, so the value drawn tells how many draws that one
        // generator has had.
        value = ++_n;
        return true;
    }

private:
    int* _deleted;
    double _n = 0;
};

template <typename T>
class RndGenManagerTest : public ::testing::Test
{
};
using Scalars = ::testing::Types<double, std::complex<double>>;
TYPED_TEST_SUITE(RndGenManagerTest, Scalars);

TYPED_TEST(RndGenManagerTest, AddsByUniqueNameDrawsByIndexAndOwnsItsGenerators)
{
    int deleted = 0;
    mem::StringMemoryManager<td::PooledString> names;
    const td::PooledString* a = names.alloc(td::String("a"));
    const td::PooledString* b = names.alloc(td::String("b"));
    const td::PooledString* a2 = names.alloc(td::String("a"));
    const td::PooledString empty;
    CountingGen dup(&deleted);
    {
        sl::RndGenManager<TypeParam> m;
        // Indices come from the order of addition.
        EXPECT_EQ(m.addGen(a, new CountingGen(&deleted)), 0);
        EXPECT_EQ(m.addGen(b, new CountingGen(&deleted)), 1);
        // A different pooled string with the same text "a" is refused with -1. `dup` lives on the
        // stack, and the final count of 4 shows the manager never deleted it.
        EXPECT_EQ(m.addGen(a2, &dup), -1);
        // Generators with an empty name are not treated as duplicates of each other: both get
        // their own index.
        EXPECT_EQ(m.addGen(&empty, new CountingGen(&deleted)), 2);
        EXPECT_EQ(m.addGen(&empty, new CountingGen(&deleted)), 3);
        EXPECT_EQ(m.size(), 4u);

        double v = 0;
        // Generator 1 yields 1 and then 2, while generator 0 still yields 1 on its first draw, so
        // each index keeps its own state.
        EXPECT_TRUE(m.next(1, v));
        EXPECT_EQ(v, 1.0);
        EXPECT_TRUE(m.next(1, v));
        EXPECT_EQ(v, 2.0);
        EXPECT_TRUE(m.next(0, v));
        EXPECT_EQ(v, 1.0);
        // An index equal to the size trips the bounds assertion rather than drawing.
        EXPECT_DEATH(m.next(4, v), "pos < sz");
        EXPECT_EQ(deleted, 0);
    }
    // The four stored generators; the rejected one is still the caller's.
    EXPECT_EQ(deleted, 4);
}

TYPED_TEST(RndGenManagerTest, FindsByExactNameAndReserveEmptiesTheList)
{
    int deleted = 0;
    mem::StringMemoryManager<td::PooledString> names;
    const td::PooledString* speed = names.alloc(td::String("speed"));
    const td::PooledString* speedy = names.alloc(td::String("speedy"));
    const td::PooledString empty;
    sl::RndGenManager<TypeParam> m;
    EXPECT_EQ(m.find("speed"), -1);
    ASSERT_EQ(m.addGen(&empty, new CountingGen(&deleted)), 0);
    ASSERT_EQ(m.addGen(speedy, new CountingGen(&deleted)), 1);
    ASSERT_EQ(m.addGen(speed, new CountingGen(&deleted)), 2);
    ASSERT_EQ(m.addGen(nullptr, new CountingGen(&deleted)), 3);
    EXPECT_EQ(m.find("speed"), 2);
    EXPECT_EQ(m.find("speedy"), 1);
    // The second argument limits the lookup to the first 5 characters, "speed", which matches
    // index 2 exactly. "spee" below finds nothing, because a name must match completely.
    EXPECT_EQ(m.find("speedy", 5), 2);
    EXPECT_EQ(m.find("spee"), -1);
    // Unnamed generators are never found.
    EXPECT_EQ(m.find(""), -1);
    EXPECT_EQ(m.find(nullptr), -1);
    EXPECT_EQ(m[1].name, speedy);

    // Emptying deletes the generators and sizes the list exactly; it grows past that size.
    m.reserve(2);
    EXPECT_EQ(deleted, 4);
    EXPECT_EQ(m.size(), 0u);
    EXPECT_EQ(m.capacity(), 2u);
    EXPECT_EQ(m.find("speed"), -1);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(m.addGen(nullptr, new CountingGen(&deleted)), i);
    // The third addition goes past the reserved capacity of 2, and the capacity becomes 4.
    EXPECT_EQ(m.capacity(), 4u);
    EXPECT_EQ(m.addGen(speed, new CountingGen(&deleted)), 3);
    double v = 0;
    for (int i = 0; i < 4; ++i)
    {
        // Every index yields 1 on its first draw, so each holds a fresh generator rather than one
        // reused from before the reserve.
        EXPECT_TRUE(m.next(static_cast<unsigned long>(i), v));
        EXPECT_EQ(v, 1.0);
    }
    // The four generators added since the first reserve are deleted, bringing the total to 8.
    m.reserve(0);
    EXPECT_EQ(deleted, 8);
    EXPECT_EQ(m.capacity(), 0u);
    EXPECT_DEATH(m.addGen(speed, nullptr), "gen != nullptr");
}

TYPED_TEST(RndGenManagerTest, DrawsFromItsGeneratorsAndPassesTheirAnswer)
{
    sl::RndGenManager<TypeParam> m;
    // With min and max both 7, every draw is 7.
    ASSERT_EQ(m.addGen(nullptr, rnd::UniformInt::create(7, 7).release()), 0);
    // This window can never be met, so the manager must pass on both the false answer and the
    // clamped value.
    ASSERT_EQ(m.addGen(nullptr, rnd::LogGauss::create(-10, 1, 2).release()), 1);
    double v = 0;
    EXPECT_TRUE(m.next(0, v));
    EXPECT_EQ(v, 7.0);
    EXPECT_FALSE(m.next(1, v));
    EXPECT_EQ(v, -9.0);
}
}  // namespace
