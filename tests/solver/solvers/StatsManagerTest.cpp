#include "solver/solvers/StatsManager.h"

#include <gtest/gtest.h>

#include <cfloat>

namespace
{
TEST(StatsManagerTest, FreshRecordsAndReserve)
{
    math::StatsManager<double> sm;
    EXPECT_EQ(sm.size(), 0u);
    EXPECT_EQ(sm.getStats(), nullptr);
    sm.reserve(2);
    ASSERT_EQ(sm.size(), 2u);
    const math::Stats<double>& s = sm[1];
    EXPECT_TRUE(s.name.isEmpty());
    EXPECT_EQ(s.M2, 0.0);
    EXPECT_EQ(s.mean, 0.0);
    EXPECT_EQ(s.min, DBL_MAX);
    EXPECT_EQ(s.max, -DBL_MAX);
    EXPECT_EQ(s.count, 0u);

    // The same size keeps names and values; another size gives fresh records.
    EXPECT_TRUE(sm.setName(0, td::String("a")));
    sm[0].count = 3;
    sm.reserve(2);
    EXPECT_EQ(sm.find("a"), 0);
    EXPECT_EQ(sm[0].count, 3u);
    sm.reserve(3);
    EXPECT_EQ(sm.find("a"), -1);
    sm.reserve(0);
    EXPECT_EQ(sm.size(), 0u);
}

TEST(StatsManagerTest, NamesAreUniqueAndFoundExactly)
{
    math::StatsManager<double> sm;
    sm.reserve(4);
    EXPECT_TRUE(sm.setName(0, td::String("speed")));
    EXPECT_TRUE(sm.setName(1, td::String("speedy")));
    EXPECT_FALSE(sm.setName(2, td::String("speed")));
    EXPECT_TRUE(sm[2].name.isEmpty());
    // Record 0 always takes its name.
    EXPECT_TRUE(sm.setName(0, td::String("speedy")));
    EXPECT_TRUE(sm.setName(0, td::String("speed")));

    EXPECT_EQ(sm.find("speed"), 0);
    EXPECT_EQ(sm.find("speedy"), 1);
    EXPECT_EQ(sm.find("spee"), -1);
    EXPECT_EQ(sm.find("speedy2"), -1);
    // Records 2 and 3 have empty names, which are never found.
    EXPECT_EQ(sm.find(""), -1);
    EXPECT_EQ(sm.find(nullptr), -1);
    // An empty name matches an earlier empty one.
    EXPECT_FALSE(sm.setName(3, td::String()));
}
}  // namespace
