#include "matrix/KluSolver.h"

#include "matrix/LayerHandles.h"
#include "matrix/ReferenceAlgebra.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <limits>
#include <numeric>
#include <random>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

namespace
{
using reference::Cmplx;
using reference::Triplets;

template <typename T>
class KluSolverTest : public ::testing::Test
{
protected:
    using Made = typename sparse::KluSolver<T>::LastFactorisation;

    static layer::Solver<T> make(int n, int nnz = 0)
    {
        return layer::Make<T>::solver(n, nnz);
    }

    static void putAll(sparse::ISolver<T, int>& s, const Triplets<T>& a)
    {
        for (size_t k = 0; k < a.size(); ++k)
            s.put(a.rows[k], a.cols[k], &a.values[k]);
    }

    static Made made(sparse::ISolver<T, int>& s)
    {
        auto* klu = dynamic_cast<sparse::KluSolver<T>*>(&s);
        EXPECT_NE(klu, nullptr);
        return klu == nullptr ? Made::None : klu->lastFactorisation();
    }

    // A random system with about offPerRow off-diagonal entries per row (repeated positions
    // included) and a dominant entry per row. With weakDiagonal the dominant entries sit at
    // permuted columns and the diagonal holds only tiny entries, so the factorisation must
    // pivot off the diagonal numerically.
    static Triplets<T> randomSystem(int n, int offPerRow, bool weakDiagonal, std::mt19937& rng)
    {
        std::vector<int> dominantCol(static_cast<size_t>(n));
        std::iota(dominantCol.begin(), dominantCol.end(), 0);
        if (weakDiagonal)
            std::shuffle(dominantCol.begin(), dominantCol.end(), rng);
        std::uniform_int_distribution<int> col(0, n - 1);
        Triplets<T> a;
        for (int i = 0; i < n; ++i)
        {
            for (int k = 0; k < offPerRow; ++k)
            {
                const T v = reference::randomValue<T>(rng);
                const int c = col(rng);
                // Now and then one value put in two halves: the layer must sum them.
                if (k == 0 && i % 7 == 0)
                {
                    a.add(i, c, v * 0.5);
                    a.add(i, c, v * 0.5);
                }
                else
                {
                    a.add(i, c, v);
                }
            }
            const double sign = (i % 2 == 0) ? 1.0 : -1.0;
            a.add(i, dominantCol[static_cast<size_t>(i)],
                  sign * reference::randomValue<T>(rng, 2.0 * offPerRow + 1.0, 2.0 * offPerRow + 2.0));
            if (weakDiagonal)
                a.add(i, i, reference::randomValue<T>(rng, -1e-8, 1e-8));
        }
        return a;
    }

    static std::vector<T> randomVector(size_t n, std::mt19937& rng)
    {
        std::vector<T> v(n);
        for (T& x : v)
            x = reference::randomValue<T>(rng);
        return v;
    }
};

using Scalars = ::testing::Types<double, Cmplx>;
TYPED_TEST_SUITE(KluSolverTest, Scalars);

TYPED_TEST(KluSolverTest, RandomSystemsSolveToRelativeResidual1e12)
{
    using T = TypeParam;
    struct Case
    {
        int n;
        int offPerRow;
        bool weakDiagonal;
        unsigned seed;
    };
    const Case cases[] = {{1, 0, false, 1}, {50, 3, false, 2}, {1000, 4, false, 3},
                          {300, 2, true, 4}, {2000, 6, true, 5}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE("n=" + std::to_string(c.n) + " weak=" + std::to_string(c.weakDiagonal));
        std::mt19937 rng(c.seed);
        const Triplets<T> a = this->randomSystem(c.n, c.offPerRow, c.weakDiagonal, rng);
        auto s = this->make(c.n, static_cast<int>(a.size() / 2));
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(s->size(), c.n);
        this->putAll(*s, a);
        ASSERT_TRUE(s->factorise());
        EXPECT_EQ(this->made(*s), TestFixture::Made::Analysed);

        // One factorisation serves many right-hand sides, also solved in place.
        for (int rhs = 0; rhs < 3; ++rhs)
        {
            const std::vector<T> b = this->randomVector(static_cast<size_t>(c.n), rng);
            std::vector<T> x(b.size());
            ASSERT_TRUE(s->solve(b.data(), x.data()));
            EXPECT_LE(reference::relativeResidual(a, x.data(), b), 1e-12);
            std::vector<T> inPlace = b;
            ASSERT_TRUE(s->solve(inPlace.data(), inPlace.data()));
            EXPECT_LE(reference::relativeResidual(a, inPlace.data(), b), 1e-12);
        }
    }
}

TYPED_TEST(KluSolverTest, RefactorisationFollowsThePattern)
{
    using T = TypeParam;
    using Made = typename TestFixture::Made;
    std::mt19937 rng(11);
    const int n = 400;
    Triplets<T> a = this->randomSystem(n, 4, true, rng);
    auto s = this->make(n);
    ASSERT_NE(s, nullptr);

    auto check = [&](const Triplets<T>& m, Made expected, const char* step) {
        SCOPED_TRACE(step);
        s->clear();
        this->putAll(*s, m);
        ASSERT_TRUE(s->factorise());
        EXPECT_EQ(this->made(*s), expected);
        const std::vector<T> b = this->randomVector(static_cast<size_t>(n), rng);
        std::vector<T> x(b.size());
        ASSERT_TRUE(s->solve(b.data(), x.data()));
        EXPECT_LE(reference::relativeResidual(m, x.data(), b), 1e-12);
    };

    check(a, Made::Analysed, "first factorisation");
    for (T& v : a.values)
        v *= 1.0 + 0.1 * reference::randomValue<double>(rng);
    check(a, Made::Refactored, "same pattern, new values");

    // The same entries put in another order, with one of them split in two: same pattern.
    Triplets<T> shuffled;
    std::vector<size_t> order(a.size());
    std::iota(order.begin(), order.end(), size_t{0});
    std::shuffle(order.begin(), order.end(), rng);
    for (size_t k : order)
        shuffled.add(a.rows[k], a.cols[k], a.values[k]);
    shuffled.values[0] *= 0.25;
    shuffled.add(shuffled.rows[0], shuffled.cols[0], shuffled.values[0] * 3.0);
    check(shuffled, Made::Refactored, "same pattern, other order");

    // A conditional Jacobian row that switches branch puts other columns.
    Triplets<T> grown = a;
    int extraCol = 0;
    while (std::any_of(order.begin(), order.end(), [&](size_t k) { return a.rows[k] == 5 && a.cols[k] == extraCol; }))
        ++extraCol;
    grown.add(5, extraCol, T(0.5));
    check(grown, Made::Analysed, "pattern with a new position");
    check(a, Made::Analysed, "pattern back without it");
    check(a, Made::Refactored, "pattern unchanged again");
}

TYPED_TEST(KluSolverTest, FillsThatLeaveTheLastSequenceStillAssembleRight)
{
    using T = TypeParam;
    using Made = typename TestFixture::Made;
    std::mt19937 rng(17);
    const int n = 200;
    Triplets<T> base = this->randomSystem(n, 3, false, rng);
    // A last put that repeats an earlier position, so that dropping it keeps the pattern.
    base.add(base.rows[3], base.cols[3], T(0.25));

    struct Case
    {
        const char* name;
        void (*change)(Triplets<T>&);
        Made expected;
    };
    const Case cases[] = {
        {"the same fill", [](Triplets<T>&) {}, Made::Refactored},
        {"a shorter fill",
         [](Triplets<T>& t) {
             t.rows.pop_back();
             t.cols.pop_back();
             t.values.pop_back();
         },
         Made::Refactored},
        {"a longer fill", [](Triplets<T>& t) { t.add(t.rows[10], t.cols[10], T(1.0)); }, Made::Refactored},
        {"two puts swapped in the middle",
         [](Triplets<T>& t) {
             const size_t k = t.size() / 2;
             std::swap(t.rows[k], t.rows[k + 1]);
             std::swap(t.cols[k], t.cols[k + 1]);
             std::swap(t.values[k], t.values[k + 1]);
         },
         Made::Refactored},
        {"a new position in the middle", [](Triplets<T>& t) { t.rows[t.size() / 2] = (t.rows[t.size() / 2] + 100) % 200; },
         Made::Analysed},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        auto s = this->make(n);
        ASSERT_NE(s, nullptr);
        this->putAll(*s, base);
        ASSERT_TRUE(s->factorise());
        Triplets<T> changed = base;
        c.change(changed);
        s->clear();
        this->putAll(*s, changed);
        ASSERT_TRUE(s->factorise());
        EXPECT_EQ(this->made(*s), c.expected);
        const std::vector<T> b = this->randomVector(static_cast<size_t>(n), rng);
        std::vector<T> x(b.size());
        ASSERT_TRUE(s->solve(b.data(), x.data()));
        EXPECT_LE(reference::relativeResidual(changed, x.data(), b), 1e-12);

        // Factorising again without a clear keeps the entries; more puts add to them.
        ASSERT_TRUE(s->factorise());
        EXPECT_EQ(this->made(*s), Made::Refactored);
        const T extra(0.5);
        s->put(0, 0, &extra);
        changed.add(0, 0, extra);
        ASSERT_TRUE(s->factorise());
        ASSERT_TRUE(s->solve(b.data(), x.data()));
        EXPECT_LE(reference::relativeResidual(changed, x.data(), b), 1e-12);
    }
}

TYPED_TEST(KluSolverTest, DegradedPivotsGetAFullFactorisation)
{
    using T = TypeParam;
    using Made = typename TestFixture::Made;
    auto s = this->make(2);
    ASSERT_NE(s, nullptr);
    struct Step
    {
        double a00;
        double a10;
        Made expected;
    };
    // The first matrix pivots on the diagonal. A zero (kept as an explicit entry) at (0,0) breaks
    // that pivot sequence, and the layer pivots anew on (1,0); that sequence still serves the
    // first matrix. A tiny (1,0) degrades it (the refactorisation would lose accuracy), so the
    // diagonal is chosen again, which serves until a tiny (0,0) degrades it in turn.
    const Step steps[] = {{4.0, 1.0, Made::Analysed},    {0.0, 1.0, Made::Factored},
                          {4.0, 1.0, Made::Refactored},  {4.0, 1e-14, Made::Factored},
                          {4.0, 2e-14, Made::Refactored}, {1e-14, 1.0, Made::Factored}};
    for (const Step& step : steps)
    {
        SCOPED_TRACE(std::to_string(step.a00) + " " + std::to_string(step.a10));
        Triplets<T> a;
        a.add(0, 0, T(step.a00));
        a.add(0, 1, T(1.0));
        a.add(1, 0, T(step.a10));
        a.add(1, 1, T(3.0));
        s->clear();
        this->putAll(*s, a);
        ASSERT_TRUE(s->factorise());
        EXPECT_EQ(this->made(*s), step.expected);
        const std::vector<T> b{T(1.0), T(2.0)};
        std::vector<T> x(2);
        ASSERT_TRUE(s->solve(b.data(), x.data()));
        EXPECT_LE(reference::relativeResidual(a, x.data(), b), 1e-12);
    }
}

TYPED_TEST(KluSolverTest, SingularMatricesFail)
{
    using T = TypeParam;
    struct Case
    {
        const char* name;
        std::vector<std::vector<double>> entries;  // {row, col, value}
    };
    const Case cases[] = {
        {"no entries", {}},
        {"empty column", {{0, 0, 1}, {1, 0, 2}, {1, 1, 1}, {2, 1, 4}}},
        {"empty row", {{0, 0, 1}, {0, 2, 2}, {1, 1, 1}, {1, 2, 3}}},
        {"explicit zeros only", {{0, 0, 0}, {1, 1, 0}, {2, 2, 0}}},
        {"dependent rows", {{0, 0, 1}, {0, 1, 2}, {0, 2, 3}, {1, 0, 2}, {1, 1, 4}, {1, 2, 6}, {2, 2, 1}}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        auto s = this->make(3);
        ASSERT_NE(s, nullptr);
        for (const auto& e : c.entries)
        {
            const T v(e[2]);
            s->put(static_cast<int>(e[0]), static_cast<int>(e[1]), &v);
        }
        EXPECT_FALSE(s->factorise());
        EXPECT_EQ(this->made(*s), TestFixture::Made::None);
        const std::vector<T> b(3, T(1.0));
        std::vector<T> x(3);
        EXPECT_FALSE(s->solve(b.data(), x.data()));
        EXPECT_EQ(s->factoriseAndSolve(), nullptr);
    }
}

TYPED_TEST(KluSolverTest, SingularValuesOnAnAnalysedPatternFailAndRecover)
{
    using T = TypeParam;
    std::mt19937 rng(21);
    const int n = 60;
    const Triplets<T> good = this->randomSystem(n, 3, false, rng);
    Triplets<T> singular = good;
    for (size_t k = 0; k < singular.size(); ++k)
    {
        if (singular.cols[k] == 7)
            singular.values[k] = T();
    }
    auto s = this->make(n);
    ASSERT_NE(s, nullptr);
    const Triplets<T>* sequence[] = {&good, &singular, &singular, &good};
    for (const Triplets<T>* m : sequence)
    {
        s->clear();
        this->putAll(*s, *m);
        const bool expected = (m == &good);
        EXPECT_EQ(s->factorise(), expected);
        const std::vector<T> b = this->randomVector(static_cast<size_t>(n), rng);
        std::vector<T> x(b.size());
        EXPECT_EQ(s->solve(b.data(), x.data()), expected);
        if (expected)
        {
            EXPECT_LE(reference::relativeResidual(*m, x.data(), b), 1e-12);
        }
    }
}

TYPED_TEST(KluSolverTest, NonFiniteValuesFailInsteadOfCrashing)
{
    using T = TypeParam;
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    for (const double bad : {nan, inf, -inf})
    {
        SCOPED_TRACE(bad);
        auto s = this->make(2);
        ASSERT_NE(s, nullptr);
        const T one(1.0);
        const T wrong(bad);
        s->put(0, 0, &one);
        s->put(1, 1, &one);
        s->put(1, 0, &wrong);
        EXPECT_FALSE(s->factorise());

        // A finite matrix with a non-finite right-hand side: the solution is not finite.
        s->clear();
        s->put(0, 0, &one);
        s->put(1, 1, &one);
        ASSERT_TRUE(s->factorise());
        const std::vector<T> b{T(1.0), wrong};
        std::vector<T> x(2);
        EXPECT_FALSE(s->solve(b.data(), x.data()));
    }
}

TYPED_TEST(KluSolverTest, DuplicatesAreSummedAndZerosKept)
{
    using T = TypeParam;
    using Made = typename TestFixture::Made;
    auto s = this->make(3);
    ASSERT_NE(s, nullptr);
    // A(0,0) = 1 + 1 + 1, A(1,1) = 1 - 1 (an explicit zero diagonal, pivoted around),
    // A(1,2) = A(2,1) = 2, A(2,2) = 5, A(0,2) = 0 (explicit).
    Triplets<T> a;
    a.add(0, 0, T(1.0));
    a.add(1, 1, T(1.0));
    a.add(0, 0, T(1.0));
    a.add(1, 2, T(2.0));
    a.add(2, 1, T(2.0));
    a.add(2, 2, T(5.0));
    a.add(0, 0, T(1.0));
    a.add(1, 1, T(-1.0));
    a.add(0, 2, T(0.0));
    this->putAll(*s, a);
    const std::vector<T> b{T(3.0), T(4.0), T(7.0)};
    std::vector<T> x(3);
    ASSERT_TRUE(s->factorise());
    ASSERT_TRUE(s->solve(b.data(), x.data()));
    // 3·x0 = 3; 2·x2 = 4; 2·x1 + 5·x2 = 7
    EXPECT_NEAR(std::abs(x[0] - T(1.0)), 0.0, 1e-14);
    EXPECT_NEAR(std::abs(x[1] - T(-1.5)), 0.0, 1e-14);
    EXPECT_NEAR(std::abs(x[2] - T(2.0)), 0.0, 1e-14);

    // The explicit zero at (0,2) is part of the pattern: giving it a value later is a
    // refactorisation of the same pattern, not a new analysis.
    a.values.back() = T(6.0);
    s->clear();
    this->putAll(*s, a);
    ASSERT_TRUE(s->factorise());
    EXPECT_EQ(this->made(*s), Made::Refactored);
    ASSERT_TRUE(s->solve(b.data(), x.data()));
    EXPECT_LE(reference::relativeResidual(a, x.data(), b), 1e-14);
}

TYPED_TEST(KluSolverTest, OutOfRangePutFailsTheNextFactorisation)
{
    using T = TypeParam;
    const int n = 3;
    const int bad[][2] = {{-1, 0}, {0, -1}, {n, 0}, {0, n}, {n, n}, {std::numeric_limits<int>::min(), 0}};
    const T one(1.0);
    for (const auto& pos : bad)
    {
        SCOPED_TRACE(std::to_string(pos[0]) + "," + std::to_string(pos[1]));
        auto s = this->make(n);
        ASSERT_NE(s, nullptr);
        for (int i = 0; i < n; ++i)
            s->put(i, i, &one);
        s->put(pos[0], pos[1], &one);
        EXPECT_FALSE(s->factorise());
        EXPECT_FALSE(s->factorise()) << "the rejected entry is still missing";
        EXPECT_EQ(s->factoriseAndSolve(), nullptr);

        s->clear();
        for (int i = 0; i < n; ++i)
            s->put(i, i, &one);
        EXPECT_TRUE(s->factorise());

        // The right-hand side of an assembled system follows the same rule.
        s->putRhs(pos[0] < 0 || pos[0] >= n ? pos[0] : n, &one);
        EXPECT_EQ(s->factoriseAndSolve(), nullptr);
    }
}

TYPED_TEST(KluSolverTest, AssembledRightHandSideIsSolved)
{
    using T = TypeParam;
    auto s = this->make(2);
    ASSERT_NE(s, nullptr);
    const T two(2.0);
    const T four(4.0);
    const T one(1.0);
    s->put(0, 0, &two);
    s->put(1, 1, &four);
    s->putRhs(0, &two);
    s->putRhs(1, &four);
    s->putRhs(1, &four);
    const T* x = s->factoriseAndSolve();
    ASSERT_NE(x, nullptr);
    EXPECT_EQ(x[0], one);
    EXPECT_EQ(x[1], two);

    // clear() drops the right-hand side with the entries.
    s->clear();
    s->put(0, 0, &one);
    s->put(1, 1, &one);
    x = s->factoriseAndSolve();
    ASSERT_NE(x, nullptr);
    EXPECT_EQ(x[0], T());
    EXPECT_EQ(x[1], T());

    s->invalidate();
    EXPECT_FALSE(s->factorise());
    std::vector<T> out(2);
    EXPECT_FALSE(s->solve(out.data(), out.data())) << "no factorisation after a failed one";
}

TYPED_TEST(KluSolverTest, EmptySystemAndFactoryArguments)
{
    using T = TypeParam;
    EXPECT_EQ(layer::Make<T>::solver(-1), nullptr);

    auto empty = this->make(0);
    ASSERT_NE(empty, nullptr);
    EXPECT_TRUE(empty->factorise());
    EXPECT_TRUE(empty->solve(nullptr, nullptr));
    EXPECT_NE(empty->factoriseAndSolve(), nullptr);

    // Every descriptive argument the solvers pass is accepted; a huge estimate is only a hint.
    for (const int symmetry : {0, 1, 3, 4, 5})
    {
        for (const int type : {0, 2})
        {
            auto s = layer::Make<T>::solver(2, std::numeric_limits<int>::max(), symmetry, type);
            ASSERT_NE(s, nullptr);
            const T one(1.0);
            s->put(0, 1, &one);
            s->put(1, 0, &one);
            EXPECT_TRUE(s->factorise());
        }
    }
}

// A fill through a map: fixed triplets given once, the others at each fill.
template <typename T>
struct MappedFill
{
    Triplets<T> all;
    std::vector<unsigned char> fixed;

    std::vector<T> values(bool wantFixed) const
    {
        std::vector<T> v;
        for (size_t k = 0; k < all.size(); ++k)
            if ((fixed[k] != 0) == wantFixed)
                v.push_back(all.values[k]);
        return v;
    }

    layer::FillMap<T> map(sparse::ISolver<T, int>& s) const
    {
        return layer::FillMap<T>(s.mapFill(all.rows.data(), all.cols.data(), fixed.data(), all.size()));
    }
};

// One fill through the map: the changing values written at their places, each summed from zero,
// as the Jacobian's evaluation writes them.
template <typename T>
bool fillThrough(sparse::IFillMap<T, int>& map, const std::vector<T>& values)
{
    T* base = map.values();
    const int* places = map.places();
    bool finite = true;
    for (size_t i = 0; i < values.size(); ++i)
    {
        const T v = T() + values[i];
        base[places[i]] = v;
        finite = finite && std::isfinite(std::real(v)) && std::isfinite(std::imag(v));
    }
    return map.fill(finite);
}

TYPED_TEST(KluSolverTest, MappedFillsMatchPutFillsBitForBit)
{
    using T = TypeParam;
    using Made = typename TestFixture::Made;
    std::mt19937 rng(23);
    const int n = 300;
    // Repeated positions included (some mixing fixed and changing triplets).
    MappedFill<T> f{this->randomSystem(n, 4, true, rng), {}};
    for (size_t k = 0; k < f.all.size(); ++k)
        f.fixed.push_back(k % 3 == 0 ? 1 : 0);

    auto put = this->make(n);
    auto mapped = this->make(n);
    ASSERT_TRUE(put && mapped);
    const layer::FillMap<T> map = f.map(*mapped);
    ASSERT_NE(map, nullptr);
    ASSERT_TRUE(map->setFixed(f.values(true).data()));

    auto compare = [&](Made expected, const char* step) {
        SCOPED_TRACE(step);
        put->clear();
        this->putAll(*put, f.all);
        mapped->clear();
        ASSERT_TRUE(fillThrough(*map, f.values(false)));
        ASSERT_TRUE(put->factorise());
        ASSERT_TRUE(mapped->factorise());
        EXPECT_EQ(this->made(*put), expected);
        EXPECT_EQ(this->made(*mapped), expected);
        const std::vector<T> b = this->randomVector(static_cast<size_t>(n), rng);
        std::vector<T> xPut(b.size()), xMapped(b.size());
        ASSERT_TRUE(put->solve(b.data(), xPut.data()));
        ASSERT_TRUE(mapped->solve(b.data(), xMapped.data()));
        EXPECT_EQ(xPut, xMapped);
        EXPECT_LE(reference::relativeResidual(f.all, xMapped.data(), b), 1e-12);
    };

    compare(Made::Analysed, "first fill");
    // Iterations: only the changing triplets move; the fixed ones were given once. One changing
    // value becomes -0 on the way.
    for (int it = 0; it < 3; ++it)
    {
        for (size_t k = 0; k < f.all.size(); ++k)
            if (!f.fixed[k])
                f.all.values[k] *= 1.0 + 0.05 * reference::randomValue<double>(rng);
        if (it == 1)
            f.all.values[2] = T(-0.0);
        compare(Made::Refactored, "changing values");
    }
    // New fixed values (a parameter changed), given once more.
    for (size_t k = 0; k < f.all.size(); ++k)
        if (f.fixed[k])
            f.all.values[k] *= 0.5;
    ASSERT_TRUE(map->setFixed(f.values(true).data()));
    compare(Made::Refactored, "new fixed values");

    // A put fill on the mapped solver between two mapped ones: the same pattern is refactorised
    // and the map's values are still there afterwards.
    mapped->clear();
    this->putAll(*mapped, f.all);
    ASSERT_TRUE(mapped->factorise());
    EXPECT_EQ(this->made(*mapped), Made::Refactored);
    compare(Made::Refactored, "after a put fill");
}

TYPED_TEST(KluSolverTest, MappedFillsFollowPatternChanges)
{
    using T = TypeParam;
    using Made = typename TestFixture::Made;
    std::mt19937 rng(29);
    const int n = 100;
    MappedFill<T> a{this->randomSystem(n, 3, false, rng), {}};
    a.fixed.assign(a.all.size(), 0);
    a.fixed[0] = 1;
    // A conditional row that takes its other branch: one more position.
    MappedFill<T> b = a;
    int extraCol = 0;
    auto taken = [&](int col) {
        for (size_t k = 0; k < a.all.size(); ++k)
            if (a.all.rows[k] == 7 && a.all.cols[k] == col)
                return true;
        return false;
    };
    while (taken(extraCol))
        ++extraCol;
    b.all.add(7, extraCol, T(0.5));
    b.fixed.push_back(0);

    auto s = this->make(n);
    ASSERT_NE(s, nullptr);
    layer::FillMap<T> map;
    auto fill = [&](const MappedFill<T>& f, Made expected, const char* step, bool newMap = true) {
        SCOPED_TRACE(step);
        if (newMap)
            map = f.map(*s);
        ASSERT_NE(map, nullptr);
        s->clear();
        ASSERT_TRUE(map->setFixed(f.values(true).data()));
        ASSERT_TRUE(fillThrough(*map, f.values(false)));
        ASSERT_TRUE(s->factorise());
        EXPECT_EQ(this->made(*s), expected);
        const std::vector<T> rhs = this->randomVector(static_cast<size_t>(n), rng);
        std::vector<T> x(rhs.size());
        ASSERT_TRUE(s->solve(rhs.data(), x.data()));
        EXPECT_LE(reference::relativeResidual(f.all, x.data(), rhs), 1e-12);
    };
    fill(a, Made::Analysed, "first pattern");
    fill(a, Made::Refactored, "the same pattern mapped again");
    fill(b, Made::Analysed, "a new position");
    fill(a, Made::Analysed, "back to the first pattern");

    // A put fill that repeats the last put sequence after a mapped fill changed the analysed
    // pattern is compared again, not replayed.
    auto putFill = [&](const MappedFill<T>& f, Made expected, const char* step) {
        SCOPED_TRACE(step);
        s->clear();
        this->putAll(*s, f.all);
        ASSERT_TRUE(s->factorise());
        EXPECT_EQ(this->made(*s), expected);
        const std::vector<T> rhs = this->randomVector(static_cast<size_t>(n), rng);
        std::vector<T> x(rhs.size());
        ASSERT_TRUE(s->solve(rhs.data(), x.data()));
        EXPECT_LE(reference::relativeResidual(f.all, x.data(), rhs), 1e-12);
    };
    putFill(a, Made::Refactored, "a put fill of the analysed pattern");
    fill(b, Made::Analysed, "mapped with a new position");
    putFill(a, Made::Analysed, "the last put sequence again");
    putFill(a, Made::Refactored, "and once more");
    fill(a, Made::Refactored, "mapped after the put fill of its pattern");
    // A map whose pattern a put fill replaced brings it back.
    fill(b, Made::Analysed, "mapped with the new position again");
    putFill(a, Made::Analysed, "a put fill of the first pattern");
    fill(b, Made::Analysed, "the map of the new position, not made again", false);
    fill(b, Made::Refactored, "and its next fill", false);
}

TYPED_TEST(KluSolverTest, MappedFillsKeepTheFailureRules)
{
    using T = TypeParam;
    const int n = 3;
    // (0,0) fixed; (1,1) changing; (2,2) summed from two changing triplets and a fixed one.
    const int rows[] = {0, 1, 2, 2, 2};
    const int cols[] = {0, 1, 2, 2, 2};
    const unsigned char fixed[] = {1, 0, 0, 1, 0};
    const T one(1.0);
    const T fixedValues[] = {one, one};
    const std::vector<T> ones(3, one);
    const T nan(std::numeric_limits<double>::quiet_NaN());
    const T inf(std::numeric_limits<double>::infinity());
    const double huge = std::numeric_limits<double>::max();

    auto s = this->make(n);
    ASSERT_NE(s, nullptr);
    layer::FillMap<T> map(s->mapFill(rows, cols, fixed, 5));
    ASSERT_NE(map, nullptr);
    EXPECT_FALSE(map->setFixed(nullptr)) << "fixed triplets without values";
    ASSERT_TRUE(map->setFixed(fixedValues));

    // Every changing triplet has a place of its own, and the values are those of the matrix:
    // (2,2) is 1 + 1 + 1.
    const int* places = map->places();
    EXPECT_TRUE(places[0] != places[1] && places[1] != places[2] && places[0] != places[2]);
    s->clear();
    ASSERT_TRUE(fillThrough(*map, ones));
    ASSERT_TRUE(s->factorise());
    const T b[] = {one, one, T(3.0)};
    T x[3];
    ASSERT_TRUE(s->solve(b, x));
    for (const T& v : x)
        EXPECT_EQ(v, one);

    // Values that are not finite, alone or summed, fail the factorisation until replaced; so
    // does a sum of finite values that overflows.
    struct Case
    {
        const char* what;
        std::vector<T> values;
    };
    const Case bad[] = {{"NaN", {nan, one, one}},
                        {"infinity", {one, inf, one}},
                        {"a summed NaN", {one, one, nan}},
                        {"an overflowing sum", {one, T(huge), T(huge)}}};
    for (const Case& c : bad)
    {
        SCOPED_TRACE(c.what);
        s->clear();
        ASSERT_TRUE(fillThrough(*map, c.values));
        EXPECT_FALSE(s->factorise());
        s->clear();
        ASSERT_TRUE(fillThrough(*map, ones));
        EXPECT_TRUE(s->factorise());
    }
    // So do fixed values, alone or summed, until they are replaced; they are kept over fills.
    for (const T& v : {nan, inf})
    {
        for (const std::vector<T>& badFixed : {std::vector<T>{v, one}, std::vector<T>{one, v}})
        {
            ASSERT_TRUE(map->setFixed(badFixed.data()));
            s->clear();
            ASSERT_TRUE(fillThrough(*map, ones));
            EXPECT_FALSE(s->factorise());
            s->clear();
            ASSERT_TRUE(fillThrough(*map, ones));
            EXPECT_FALSE(s->factorise()) << "kept";
            ASSERT_TRUE(map->setFixed(fixedValues));
            EXPECT_TRUE(s->factorise());
        }
    }

    // One fill is either put or through a map, and through it once: mixing fails until the
    // next clear().
    s->clear();
    ASSERT_TRUE(fillThrough(*map, ones));
    s->put(0, 0, &one);
    EXPECT_FALSE(s->factorise());
    s->clear();
    s->put(0, 0, &one);
    ASSERT_TRUE(fillThrough(*map, ones));
    EXPECT_FALSE(s->factorise());
    s->clear();
    ASSERT_TRUE(fillThrough(*map, ones));
    ASSERT_TRUE(fillThrough(*map, ones));
    EXPECT_FALSE(s->factorise()) << "two fills through the map without a clear";
    s->clear();
    ASSERT_TRUE(fillThrough(*map, ones));
    EXPECT_TRUE(s->factorise());
    EXPECT_TRUE(s->factorise()) << "factorised again without a clear";

    // A singular fill fails like a put one.
    s->clear();
    ASSERT_TRUE(fillThrough(*map, {T(), one, one}));
    EXPECT_FALSE(s->factorise());

    // A map fills its own solver only.
    auto other = this->make(n);
    ASSERT_NE(other, nullptr);
    layer::FillMap<T> otherMap(other->mapFill(rows, cols, fixed, 5));
    ASSERT_NE(otherMap, nullptr);
    ASSERT_TRUE(otherMap->setFixed(fixedValues));
    s->clear();
    other->clear();
    ASSERT_TRUE(fillThrough(*otherMap, ones));
    EXPECT_TRUE(other->factorise());
    EXPECT_FALSE(s->factorise()) << "filled through the map of another solver";

    // A new map makes the last one stale: it takes no values, and a fill through it in the
    // current fill is dropped.
    s->clear();
    ASSERT_TRUE(fillThrough(*map, ones));
    const layer::FillMap<T> again(s->mapFill(rows, cols, fixed, 5));
    ASSERT_NE(again, nullptr);
    EXPECT_FALSE(map->setFixed(fixedValues));
    EXPECT_FALSE(fillThrough(*map, ones));
    EXPECT_FALSE(s->factorise()) << "the fill through the stale map";

    // A position outside the matrix makes no map (the caller puts, and put() rejects it); the
    // last map is stale with it.
    const int badRows[] = {0, 1, n, 2, 2};
    EXPECT_EQ(s->mapFill(badRows, cols, fixed, 5), nullptr);
    EXPECT_FALSE(fillThrough(*again, ones));
    const int negative[] = {0, -1, 2, 2, 2};
    EXPECT_EQ(s->mapFill(rows, negative, fixed, 5), nullptr);

    // A map let go of after its fill still serves that fill; a map whose solver ended is stale,
    // and its arrays are still its own.
    layer::FillMap<T> last(s->mapFill(rows, cols, fixed, 5));
    ASSERT_NE(last, nullptr);
    ASSERT_TRUE(last->setFixed(fixedValues));
    s->clear();
    ASSERT_TRUE(fillThrough(*last, ones));
    last.reset();
    EXPECT_TRUE(s->factorise());
    other.reset();
    EXPECT_FALSE(otherMap->setFixed(fixedValues));
    EXPECT_FALSE(fillThrough(*otherMap, ones));
}

// A Jacobian filled equation by equation, the columns of each row ascending: the map finds the
// places of its fixed triplets from the pattern, the analysed one or its own after a put fill
// of another pattern. Its fills are the put ones, bit for bit, with none, some or all of the
// triplets fixed.
TYPED_TEST(KluSolverTest, MappedFillsInRowOrderMatchPutFills)
{
    using T = TypeParam;
    using Made = typename TestFixture::Made;
    std::mt19937 rng(31);
    const int n = 200;
    // The random system's positions in row order, each once (its repeats summed).
    const Triplets<T> random = this->randomSystem(n, 4, true, rng);
    std::vector<size_t> byPosition(random.size());
    std::iota(byPosition.begin(), byPosition.end(), size_t(0));
    std::stable_sort(byPosition.begin(), byPosition.end(), [&](size_t i, size_t j) {
        return std::pair(random.rows[i], random.cols[i]) < std::pair(random.rows[j], random.cols[j]);
    });
    Triplets<T> rowOrder;
    for (const size_t k : byPosition)
    {
        if (rowOrder.size() != 0 && rowOrder.rows.back() == random.rows[k] && rowOrder.cols.back() == random.cols[k])
            rowOrder.values.back() += random.values[k];
        else
            rowOrder.add(random.rows[k], random.cols[k], random.values[k]);
    }
    // Another pattern, for a put fill between two fills through the map.
    Triplets<T> other = rowOrder;
    other.add(n - 1, 0, T(0.25));

    struct Case
    {
        const char* what;
        int fixedEvery;  // triplet k is fixed when k % fixedEvery != 0 (0: none, 1: all)
    };
    for (const Case& c : {Case{"none fixed", 0}, Case{"most fixed", 5}, Case{"all fixed", 1}})
    {
        SCOPED_TRACE(c.what);
        MappedFill<T> f{rowOrder, {}};
        for (size_t k = 0; k < f.all.size(); ++k)
            f.fixed.push_back(c.fixedEvery == 1 || (c.fixedEvery > 1 && k % size_t(c.fixedEvery) != 0) ? 1 : 0);
        auto put = this->make(n);
        auto mapped = this->make(n);
        ASSERT_TRUE(put && mapped);
        const layer::FillMap<T> map = f.map(*mapped);
        ASSERT_NE(map, nullptr);
        ASSERT_TRUE(map->setFixed(f.values(true).data()));
        auto compare = [&](Made expectedPut, Made expectedMapped, const char* step) {
            SCOPED_TRACE(step);
            put->clear();
            this->putAll(*put, f.all);
            mapped->clear();
            ASSERT_TRUE(fillThrough(*map, f.values(false)));
            ASSERT_TRUE(put->factorise());
            ASSERT_TRUE(mapped->factorise());
            EXPECT_EQ(this->made(*put), expectedPut);
            EXPECT_EQ(this->made(*mapped), expectedMapped);
            const std::vector<T> b = this->randomVector(static_cast<size_t>(n), rng);
            std::vector<T> xPut(b.size()), xMapped(b.size());
            ASSERT_TRUE(put->solve(b.data(), xPut.data()));
            ASSERT_TRUE(mapped->solve(b.data(), xMapped.data()));
            EXPECT_EQ(xPut, xMapped);
        };
        auto scale = [&](bool fixed, double by) {
            for (size_t k = 0; k < f.all.size(); ++k)
                if ((f.fixed[k] != 0) == fixed)
                    f.all.values[k] *= by + 0.05 * reference::randomValue<double>(rng);
        };
        compare(Made::Analysed, Made::Analysed, "first fill");
        scale(false, 1.0);
        compare(Made::Refactored, Made::Refactored, "changing values");
        scale(true, 0.5);
        ASSERT_TRUE(map->setFixed(f.values(true).data()));
        compare(Made::Refactored, Made::Refactored, "new fixed values");

        // The map's pattern is no longer the analysed one: its own copy places the fixed values.
        mapped->clear();
        this->putAll(*mapped, other);
        ASSERT_TRUE(mapped->factorise());
        scale(true, 2.0);
        ASSERT_TRUE(map->setFixed(f.values(true).data()));
        compare(Made::Refactored, Made::Analysed, "fixed values after another pattern");

        // A fixed value that is not finite fails the factorisation until it is replaced.
        if (c.fixedEvery != 0)
        {
            std::vector<T> bad = f.values(true);
            bad[bad.size() / 2] = T(std::numeric_limits<double>::quiet_NaN());
            ASSERT_TRUE(map->setFixed(bad.data()));
            mapped->clear();
            ASSERT_TRUE(fillThrough(*map, f.values(false)));
            EXPECT_FALSE(mapped->factorise());
            ASSERT_TRUE(map->setFixed(f.values(true).data()));
            compare(Made::Refactored, Made::Refactored, "fixed values replaced");
        }
        else
            EXPECT_TRUE(map->setFixed(nullptr)) << "no fixed triplets, no values";
    }
}
}

// ---- Constrained least-squares systems ------------------------------------------------------------

namespace
{
// The system of a weighted least-squares problem with equality constraints on a g × g grid of
// unknowns: HᴴWH from measurements of every link (weights from 1e2 to 1e6) and one anchoring
// the first unknown, and a constraint on every seventh unknown joining it and its grid
// neighbours, put at rows nv .. nv + p - 1 and mirrored as the solvers put them. scale
// multiplies the weights (a refill with other values). With dependent, the last constraint
// repeats the one before it.
template <typename T>
reference::Triplets<T> constrainedSystem(int g, unsigned seed, double scale, bool dependent, int& nv, int& p)
{
    std::mt19937 rng(seed);
    nv = g * g;
    reference::Triplets<T> a;
    auto measure = [&](const std::vector<std::pair<int, T>>& row) {
        const double w = scale * std::pow(10.0, reference::randomValue<double>(rng, 2.0, 6.0));
        for (const auto& [i, hi] : row)
            for (const auto& [j, hj] : row)
                a.add(i, j, reference::conjugate(hi) * w * hj);
    };
    measure({{0, T(1.0)}});
    for (int r = 0; r < g; ++r)
        for (int c = 0; c < g; ++c)
        {
            const int i = r * g + c;
            const T b = reference::randomValue<T>(rng, 5.0, 15.0);
            if (c + 1 < g)
                measure({{i, b}, {i + 1, -b}});
            if (r + 1 < g)
                measure({{i, b}, {i + g, -b}});
        }
    std::vector<std::vector<std::pair<int, T>>> constraints;
    for (int i = 3; i < nv; i += 7)
    {
        const int r = i / g;
        const int c = i % g;
        std::vector<std::pair<int, T>> row{{i, T()}};
        for (const int j : {c > 0 ? i - 1 : -1, c + 1 < g ? i + 1 : -1, r > 0 ? i - g : -1, r + 1 < g ? i + g : -1})
        {
            if (j < 0)
                continue;
            const T b = reference::randomValue<T>(rng, 5.0, 15.0);
            row.push_back({j, -b});
            row[0].second += b;
        }
        constraints.push_back(row);
    }
    if (dependent)
        constraints.back() = constraints[constraints.size() - 2];
    p = static_cast<int>(constraints.size());
    for (int k = 0; k < p; ++k)
        for (const auto& [j, v] : constraints[static_cast<size_t>(k)])
        {
            a.add(nv + k, j, v);
            a.add(j, nv + k, reference::conjugate(v));
        }
    return a;
}
}

TYPED_TEST(KluSolverTest, ConstrainedSystemsMatchTheGeneralFactorisation)
{
    using T = TypeParam;
    // The least-squares solvers' arguments: 3 (and 5 in the complex build) with a constraint block.
    const int symmetry = std::is_same_v<T, double> ? 3 : 5;
    for (const int g : {4, 30})
    {
        SCOPED_TRACE("g=" + std::to_string(g));
        int nv = 0;
        int p = 0;
        layer::Solver<T> constrained;
        std::mt19937 rng(static_cast<unsigned>(g));
        bool first = true;
        for (const double scale : {1.0, 3.0, 1e-3})
        {
            const Triplets<T> a = constrainedSystem<T>(g, 7u, scale, false, nv, p);
            const int n = nv + p;
            if (first)
                constrained = layer::Make<T>::solver(n, 0, symmetry, 2);
            auto general = this->make(n);
            ASSERT_NE(constrained, nullptr);
            ASSERT_NE(general, nullptr);
            constrained->clear();
            this->putAll(*constrained, a);
            this->putAll(*general, a);
            ASSERT_TRUE(constrained->factorise());
            EXPECT_EQ(this->made(*constrained), first ? TestFixture::Made::Analysed : TestFixture::Made::Refactored);
            ASSERT_TRUE(general->factorise());
            first = false;
            for (int rhs = 0; rhs < 2; ++rhs)
            {
                std::vector<T> b = this->randomVector(static_cast<size_t>(n), rng);
                for (size_t i = 0; i < static_cast<size_t>(nv); ++i)
                    b[i] *= 1e4 * scale;
                std::vector<T> x(b.size());
                std::vector<T> reference(b.size());
                ASSERT_TRUE(general->solve(b.data(), reference.data()));
                // Also in place.
                x = b;
                ASSERT_TRUE(constrained->solve(x.data(), x.data()));
                // These systems are ill-conditioned (weights over four decades against
                // constraints of unit scale): the residual against |b| alone swings either way
                // with the rounding of each factorisation, so the constrained order is held to the
                // componentwise backward error of the general one, which it meets after its
                // refinement.
                const double residual = reference::relativeResidual(a, x.data(), b);
                EXPECT_LE(residual, 1e-8);
                EXPECT_LE(a.backwardError(x.data(), b),
                          std::max(2 * a.backwardError(reference.data(), b), 4 * std::numeric_limits<double>::epsilon()));
                EXPECT_LE(reference::relativeDifference(x.data(), reference), 1e-7);
            }
        }
    }
}

TYPED_TEST(KluSolverTest, ConstrainedSystemsTakeTheSymmetricFactorsWhereTheyServe)
{
    using T = TypeParam;
    const int symmetry = std::is_same_v<T, double> ? 3 : 5;
    // Four unknowns with a tridiagonal H, and constraints at rows 4 and 5.
    Triplets<T> small;
    for (int i = 0; i < 4; ++i)
    {
        small.add(i, i, T(4.0));
        if (i + 1 < 4)
        {
            small.add(i, i + 1, T(1.0));
            small.add(i + 1, i, T(1.0));
        }
    }
    auto constrain = [](Triplets<T> a, int row, std::vector<std::pair<int, double>> entries) {
        for (const auto& [j, v] : entries)
        {
            a.add(row, j, T(v));
            a.add(j, row, T(v));
        }
        return a;
    };
    // Both constraints' largest coefficient on unknown 0: eliminated both right after it, the
    // second would meet a zero pivot (the first has used the unknown up).
    const Triplets<T> sharedFirst = constrain(constrain(small, 4, {{0, 3.0}, {1, 1.0}}), 5, {{0, 3.0}, {2, 1.0}});
    // The third constraint's unknowns are both taken by the first pass; it needs an alternating
    // path (the first constraint moves on to unknown 2).
    Triplets<T> path = constrain(constrain(small, 4, {{0, 3.0}, {2, 1.0}}), 5, {{1, 3.0}, {3, 1.0}});
    {
        Triplets<T> wide;
        for (size_t k = 0; k < path.size(); ++k)
            wide.add(path.rows[k], path.cols[k], path.values[k]);
        path = constrain(wide, 6, {{0, 1.0}, {1, 2.0}});
    }
    int nv = 0;
    int p = 0;
    const Triplets<T> grid = constrainedSystem<T>(12, 5u, 1.0, false, nv, p);
    // The same system with one entry of H changed in its lower triangle only, and with an entry
    // whose mirror is missing: the upper triangle does not stand for either.
    Triplets<T> skewedValue = grid;
    for (size_t k = 0; k < skewedValue.size(); ++k)
    {
        if (skewedValue.rows[k] == 13 && skewedValue.cols[k] == 12)
            skewedValue.values[k] *= 1.5;
    }
    Triplets<T> skewedPattern = grid;
    skewedPattern.add(nv - 1, 0, T(1e6));
    struct Case
    {
        const char* name;
        const Triplets<T>& a;
        int n;
        bool symmetric;
    };
    const Case cases[] = {
        {"constraints sharing their largest coefficient's unknown", sharedFirst, 6, true},
        {"a constraint paired along an alternating path", path, 7, true},
        {"a grid network", grid, nv + p, true},
        {"a value without its mirror", skewedValue, nv + p, false},
        {"an entry without its mirror", skewedPattern, nv + p, false},
    };
    std::mt19937 rng(11u);
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        auto constrained = layer::Make<T>::solver(c.n, 0, symmetry, 2);
        auto general = this->make(c.n);
        ASSERT_NE(constrained, nullptr);
        ASSERT_NE(general, nullptr);
        auto* klu = dynamic_cast<sparse::KluSolver<T>*>(constrained.get());
        ASSERT_NE(klu, nullptr);
        this->putAll(*general, c.a);
        ASSERT_TRUE(general->factorise());
        // A first fill, and a refill of the same pattern that refactorises.
        for (int fill = 0; fill < 2; ++fill)
        {
            constrained->clear();
            this->putAll(*constrained, c.a);
            ASSERT_TRUE(constrained->factorise());
            const std::vector<T> b = this->randomVector(static_cast<size_t>(c.n), rng);
            std::vector<T> x(b.size());
            std::vector<T> reference(b.size());
            ASSERT_TRUE(general->solve(b.data(), reference.data()));
            ASSERT_TRUE(constrained->solve(b.data(), x.data()));
            EXPECT_LE(c.a.backwardError(x.data(), b), 4 * std::numeric_limits<double>::epsilon());
            EXPECT_LE(reference::relativeDifference(x.data(), reference), 1e-10);
            // A matrix the symmetric factors cannot solve goes to KLU for its pattern.
            EXPECT_EQ(klu->symmetricFactors(), c.symmetric);
            if (fill == 1)
            {
                EXPECT_EQ(this->made(*constrained), TestFixture::Made::Refactored);
            }
        }
    }

    // A refill that zeroes the coefficient a constraint was paired by leaves it a zero pivot on
    // the symmetric factors: KLU on the same order pivots past it and solves.
    {
        auto constrained = layer::Make<T>::solver(6, 0, symmetry, 2);
        ASSERT_NE(constrained, nullptr);
        auto* klu = dynamic_cast<sparse::KluSolver<T>*>(constrained.get());
        this->putAll(*constrained, sharedFirst);
        ASSERT_TRUE(constrained->factorise());
        EXPECT_TRUE(klu->symmetricFactors());
        const Triplets<T> zeroed = constrain(constrain(small, 4, {{0, 0.0}, {1, 1.0}}), 5, {{0, 3.0}, {2, 1.0}});
        constrained->clear();
        this->putAll(*constrained, zeroed);
        ASSERT_TRUE(constrained->factorise());
        EXPECT_FALSE(klu->symmetricFactors());
        auto general = this->make(6);
        this->putAll(*general, zeroed);
        ASSERT_TRUE(general->factorise());
        const std::vector<T> b = this->randomVector(6, rng);
        std::vector<T> x(6);
        std::vector<T> reference(6);
        ASSERT_TRUE(general->solve(b.data(), reference.data()));
        ASSERT_TRUE(constrained->solve(b.data(), x.data()));
        EXPECT_LE(reference::relativeDifference(x.data(), reference), 1e-12);
    }
}

TYPED_TEST(KluSolverTest, SingularConstrainedSystemsFail)
{
    using T = TypeParam;
    const int symmetry = std::is_same_v<T, double> ? 3 : 5;
    struct Case
    {
        const char* name;
        std::vector<std::vector<double>> entries;  // {row, col, value}
    };
    // Unknowns 0 and 1 with H = [[2, 1], [1, 2]]; constraints at rows 2 and 3.
    const std::vector<std::vector<double>> h{{0, 0, 2}, {0, 1, 1}, {1, 0, 1}, {1, 1, 2}};
    auto with = [&](std::vector<std::vector<double>> c) {
        c.insert(c.begin(), h.begin(), h.end());
        return c;
    };
    const Case cases[] = {
        {"constraint without entries", with({{2, 0, 0}, {0, 2, 0}, {3, 1, 1}, {1, 3, 1}})},
        {"dependent constraints", with({{2, 0, 1}, {2, 1, 2}, {0, 2, 1}, {1, 2, 2}, {3, 0, 2}, {3, 1, 4}, {0, 3, 2}, {1, 3, 4}})},
        {"two constraints on one unknown", with({{2, 0, 1}, {0, 2, 1}, {3, 0, 3}, {0, 3, 3}})},
        {"unknown in no row", {{0, 0, 2}, {2, 0, 1}, {0, 2, 1}, {3, 0, 1}, {0, 3, 1}}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        auto s = layer::Make<T>::solver(4, 0, symmetry, 2);
        ASSERT_NE(s, nullptr);
        for (const auto& e : c.entries)
        {
            const T v(e[2]);
            s->put(static_cast<int>(e[0]), static_cast<int>(e[1]), &v);
        }
        EXPECT_FALSE(s->factorise());
        EXPECT_EQ(s->factoriseAndSolve(), nullptr);
    }

    // A grid system with one constraint repeated fails, and its good refill succeeds.
    int nv = 0;
    int p = 0;
    const Triplets<T> bad = constrainedSystem<T>(10, 3u, 1.0, true, nv, p);
    const Triplets<T> good = constrainedSystem<T>(10, 3u, 1.0, false, nv, p);
    auto s = layer::Make<T>::solver(nv + p, 0, symmetry, 2);
    ASSERT_NE(s, nullptr);
    this->putAll(*s, bad);
    EXPECT_FALSE(s->factorise());
    s->clear();
    this->putAll(*s, good);
    EXPECT_TRUE(s->factorise());
}
