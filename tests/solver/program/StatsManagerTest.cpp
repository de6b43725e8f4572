#include "solver/program/StatsManager.h"

#include "foundation/containers/StringMemoryManager.h"
#include "solver/program/CU.h"
#include "solver/expr/TreeTestSupport.h"
#include "solver/program/Evaluator.h"
#include "solver/solvers/Solver.h"

#include <string>

#include <gtest/gtest.h>

#include <cfloat>
#include <complex>
#include <vector>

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

TEST(StatsManagerTest, WelfordUpdateAndTheReadings)
{
    const struct
    {
        std::vector<double> samples;
        double min, max, mean, M2, var, dev;
    } cases[] = {
        {{}, DBL_MAX, -DBL_MAX, 0, 0, 0, 0},
        {{7}, 7, 7, 7, 0, 0, 0},
        {{1, 2, 3, 4}, 1, 4, 2.5, 5, 1.25, 1.2909944487358056},
        {{4, 3, 2, 1}, 1, 4, 2.5, 5, 1.25, 1.2909944487358056},
        {{-2, -2}, -2, -2, -2, 0, 0, 0},
        // Close samples far from 0: the running update keeps the small spread exactly.
        {{1e9 + 1, 1e9 + 2, 1e9 + 3}, 1e9 + 1, 1e9 + 3, 1e9 + 2, 2, 2.0 / 3, 1},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(::testing::PrintToString(c.samples));
        math::Stats<double> s;
        for (double v : c.samples)
            s.addSample(v);
        EXPECT_EQ(s.count, c.samples.size());
        EXPECT_EQ(s.min, c.min);
        EXPECT_EQ(s.max, c.max);
        EXPECT_DOUBLE_EQ(s.mean, c.mean);
        EXPECT_DOUBLE_EQ(s.M2, c.M2);
        EXPECT_DOUBLE_EQ(s.variance(), c.var);
        EXPECT_DOUBLE_EQ(s.deviation(), c.dev);
    }
}

TEST(StatsManagerTest, PooledNamesAndBrokenIndices)
{
    mem::StringMemoryManager<td::PooledString> pool;
    math::StatsManager<double> sm;
    sm.reserve(2);
    EXPECT_TRUE(sm.setName(0, *pool.alloc(td::String("x"))));
    EXPECT_FALSE(sm.setName(1, *pool.alloc(td::String("x"))));
    EXPECT_TRUE(sm.setName(1, *pool.alloc(td::String("y"))));
    EXPECT_EQ(sm.find("y"), 1);
    EXPECT_DEATH(sm.setName(2, td::String("z")), "i < _size");
    EXPECT_DEATH(sm[2], "i < _size");
}

template <typename T>
class SampleListsTest : public ::testing::Test
{
};
using Scalars = ::testing::Types<double, std::complex<double>>;
TYPED_TEST_SUITE(SampleListsTest, Scalars);

TYPED_TEST(SampleListsTest, OneListPerStatisticKeptWhileTheCountStays)
{
    sl::StatsManager<TypeParam> sm;
    EXPECT_EQ(sm.getNoOfSampleLists(), 0u);
    sm.reserve(3);
    sm.reserveSampleLists(3);
    ASSERT_EQ(sm.getNoOfSampleLists(), 3u);
    EXPECT_TRUE(sm.getSampleList(2).isEmpty());

    sl::Evaluator<TypeParam> evaluator;
    sl::Evaluator<TypeParam>* ev = &evaluator;
    sm.getSampleList(1).addEvaluator(ev);
    sm.reserveSampleLists(3);
    ASSERT_EQ(sm.getSampleList(1).size(), 1u);
    EXPECT_EQ(sm.getSampleList(1)[0], ev);

    sm.reserveSampleLists(2);
    EXPECT_EQ(sm.getNoOfSampleLists(), 2u);
    EXPECT_TRUE(sm.getSampleList(1).isEmpty());
    EXPECT_DEATH(sm.getSampleList(2), "i < _nSampleLists");

    // The records and the base's reading stay those of math::StatsManager.
    math::StatsManager<double>& records = sm;
    EXPECT_TRUE(records.setName(0, td::String("s")));
    EXPECT_EQ(records.find("s"), 0);
    sm.reserveSampleLists(0);
    EXPECT_EQ(sm.getNoOfSampleLists(), 0u);
    EXPECT_EQ(records.size(), 3u);
}
// A sample statement ("st << expr") run through the statement path of the evaluators: the
// statement names its statistic by index, and running it evaluates every sample expression
// of that statistic's list and adds the values to its record.
template <typename T>
class SampleStatementTest : public ::testing::Test
{
protected:
    using Ev = sl::Evaluator<T>;

    SampleStatementTest()
    {
        env.setSampleValues();
        stats().reserve(2);
        stats().reserveSampleLists(2);
    }

    sl::StatsManager<T>& stats() { return env.solver.getStatsManager(); }
    T* x() { return env.solver.getVariablesPtr(); }

    Ev* expr(const std::string& text) { return env.compile(text); }

    // The statement node of statistic i, in the evaluator arena like a compiled one.
    Ev* sampleStatement(int i)
    {
        Ev* e = env.fresh();
        e->setType(Ev::Type::StatsSample);
        e->setVarIndex(i);
        return e;
    }

    bool run(const Ev* e)
    {
        sl::CU<T> cu(&env.solver);
        return e->evaluateAssignment(cu);
    }

    treetest::TreeEnv<T> env;
};
TYPED_TEST_SUITE(SampleStatementTest, Scalars);

TYPED_TEST(SampleStatementTest, EachRunAddsTheListsValuesToItsRecord)
{
    using T = TypeParam;
    // st1 << x + y; st1 << z * q
    this->stats().getSampleList(1).addEvaluator(this->expr("x + y"));
    this->stats().getSampleList(1).addEvaluator(this->expr("z * q"));
    const auto* st = this->sampleStatement(1);

    EXPECT_TRUE(this->run(st));
    const math::Stats<double>& s = this->stats()[1];
    EXPECT_EQ(s.count, 2u);
    EXPECT_EQ(s.min, 5.0);
    EXPECT_EQ(s.max, 20.0);
    EXPECT_DOUBLE_EQ(s.mean, 12.5);

    // The next run reads the values as they are then.
    this->x()[0] = T(-4);
    EXPECT_TRUE(this->run(st));
    EXPECT_EQ(s.count, 4u);
    EXPECT_EQ(s.min, -1.0);
    EXPECT_DOUBLE_EQ(s.mean, (5.0 + 20 - 1 + 20) / 4);
    // Samples 5, 20, -1, 20: population variance.
    EXPECT_DOUBLE_EQ(s.variance(), 85.5);

    // The other record took nothing.
    EXPECT_EQ(this->stats()[0].count, 0u);
    EXPECT_EQ(this->stats()[0].max, -DBL_MAX);
}

TYPED_TEST(SampleStatementTest, SamplesFollowTheTakenBranchAndTheRealPart)
{
    using T = TypeParam;
    using Ev = typename TestFixture::Ev;
    this->stats().getSampleList(0).addEvaluator(this->expr("w - x"));
    // if x > p then { st0 << w - x }
    auto* ite = this->env.data.pMemMgrEvaluators->getEntries(1);
    auto* branch = this->sampleStatement(0);
    ite->setType(Ev::Type::IfThenElse);
    ite->setIfThenElseEvaluators(this->expr("x > p"), branch, 1, nullptr, 0);

    EXPECT_TRUE(this->run(ite));
    EXPECT_EQ(this->stats()[0].count, 1u);
    EXPECT_EQ(this->stats()[0].mean, 5.0);
    this->x()[0] = T(0);
    EXPECT_TRUE(this->run(ite));
    EXPECT_EQ(this->stats()[0].count, 1u);

    // The complex build keeps the real part of a sample.
    if constexpr (sl::isComplex<T>)
    {
        this->x()[0] = T(1, 3);
        EXPECT_TRUE(this->run(ite));
        EXPECT_EQ(this->stats()[0].count, 2u);
        EXPECT_EQ(this->stats()[0].max, 6.0);
    }

    // An empty list adds nothing and the statement still succeeds.
    EXPECT_TRUE(this->run(this->sampleStatement(1)));
    EXPECT_EQ(this->stats()[1].count, 0u);
}
}  // namespace
