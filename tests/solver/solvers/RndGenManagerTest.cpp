/*
 * Checks that the generator manager gives each generator added under a new name the next index,
 * rejects a second "a" with -1, and accepts repeated empty names. It also checks that draws go to
 * the generator picked by index and that the manager deletes only the generators it stored, when
 * it goes out of scope.
 */
#include "solver/solvers/RndGenManager.h"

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
    ~CountingGen() override { ++*_deleted; }
    bool next(double& value) override
    {
        // Each draw is one more than the last, starting at 1.0, so a value shows how often that
        // generator was drawn.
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
        EXPECT_EQ(m.addGen(a, new CountingGen(&deleted)), 0);
        EXPECT_EQ(m.addGen(b, new CountingGen(&deleted)), 1);
        // dup lives on the stack and is rejected, so the manager must never delete it.
        EXPECT_EQ(m.addGen(a2, &dup), -1);
        EXPECT_EQ(m.addGen(&empty, new CountingGen(&deleted)), 2);
        EXPECT_EQ(m.addGen(&empty, new CountingGen(&deleted)), 3);
        EXPECT_EQ(m.size(), 4u);

        double v = 0;
        EXPECT_TRUE(m.next(1, v));
        EXPECT_EQ(v, 1.0);
        EXPECT_TRUE(m.next(1, v));
        EXPECT_EQ(v, 2.0);
        EXPECT_TRUE(m.next(0, v));
        EXPECT_EQ(v, 1.0);
        // Index 4 equals the size of four, past the last index.
        EXPECT_DEATH(m.next(4, v), "pos < sz");
        EXPECT_EQ(deleted, 0);
    }
    // The four stored generators; the rejected one is still the caller's.
    EXPECT_EQ(deleted, 4);
}
}  // namespace
