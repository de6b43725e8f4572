// Jacobians as evaluators: entries compiled from expression texts over the variables x, y, z, w
// (0 to 3) and the parameters p, q, r of a small model, with if/else and switch rows, put into
// the sparse layer and checked against dense arithmetic.

#include "solver/program/EvaluatorSparseMatrix.h"

#include "dense/DiagMatrix.h"
#include "dense/Matrix.h"
#include "solver/expr/TreeTestSupport.h"
#include "sparse/IMatrix.h"
#include "sparse/ISolver.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <limits>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace
{
template <typename T>
using Dense = std::vector<std::vector<T>>;

template <typename T>
T conjOf(const T& v)
{
    if constexpr (sl::isComplex<T>)
        return std::conj(v);
    else
        return v;
}

// Solves A·x = b by Gaussian elimination with partial pivoting.
template <typename T>
std::vector<T> denseSolve(Dense<T> a, std::vector<T> b)
{
    const std::size_t n = b.size();
    for (std::size_t k = 0; k < n; ++k)
    {
        std::size_t piv = k;
        for (std::size_t i = k + 1; i < n; ++i)
            if (std::abs(a[i][k]) > std::abs(a[piv][k]))
                piv = i;
        std::swap(a[k], a[piv]);
        std::swap(b[k], b[piv]);
        for (std::size_t i = k + 1; i < n; ++i)
        {
            const T f = a[i][k] / a[k][k];
            for (std::size_t j = k; j < n; ++j)
                a[i][j] -= f * a[k][j];
            b[i] -= f * b[k];
        }
    }
    std::vector<T> x(n);
    for (std::size_t k = n; k-- > 0;)
    {
        T s = b[k];
        for (std::size_t j = k + 1; j < n; ++j)
            s -= a[k][j] * x[j];
        x[k] = s / a[k][k];
    }
    return x;
}

// A target that records every put, to check positions and values one by one.
template <typename T>
class RecordingSolver final : public sparse::ISolver<T, int>
{
public:
    void put(int row, int col, const T* value) override { entries[{row, col}] += *value; puts.push_back({row, col}); }
    void putRhs(int, const T*) override {}
    void clear() override
    {
        entries.clear();
        puts.clear();
    }
    void invalidate() override {}
    bool factorise() override { return false; }
    bool solve(const T*, T*) override { return false; }
    const T* factoriseAndSolve() override { return nullptr; }
    int size() const override { return 4; }
    void release() override {}

    std::map<std::pair<int, int>, T> entries;
    std::vector<std::pair<int, int>> puts;
};

template <typename T>
sparse::ISolver<T, int>* createSolver(int n, int nnz, int symmetry)
{
    if constexpr (sl::isComplex<T>)
        return sparse::createCmplxSolver(n, nnz, symmetry, 0, 3, 0);
    else
        return sparse::createDblSolver(n, nnz, symmetry, 0, 3, 0);
}

// A solver of the layer seen through counters of its calls and of its fill maps' calls. It
// hands out no map when offerMap is cleared (its fills are then put entry by entry).
template <typename T>
class CountingSolver final : public sparse::ISolver<T, int>
{
public:
    // A map of the inner solver seen through the counters.
    class CountingMap final : public sparse::IFillMap<T, int>
    {
    public:
        CountingMap(CountingSolver& owner, sparse::IFillMap<T, int>* inner)
            : inner(inner)
            , _owner(owner)
        {
        }
        T* values() override { return inner->values(); }
        const int* places() const override { return inner->places(); }
        bool setFixed(const T* values) override
        {
            ++_owner.fixedPuts;
            return inner->setFixed(values);
        }
        bool fill(bool finite) override
        {
            ++_owner.fills;
            return inner->fill(finite);
        }
        void release() override
        {
            inner->release();
            delete this;
        }

        sparse::IFillMap<T, int>* inner;

    private:
        ~CountingMap() override = default;
        CountingSolver& _owner;
    };

    explicit CountingSolver(int n)
        : inner(createSolver<T>(n, 0, 0))
    {
    }
    ~CountingSolver() override { inner->release(); }

    void put(int row, int col, const T* value) override
    {
        ++puts;
        inner->put(row, col, value);
    }
    void putRhs(int row, const T* value) override { inner->putRhs(row, value); }
    void clear() override { inner->clear(); }
    void invalidate() override { inner->invalidate(); }
    bool factorise() override { return inner->factorise(); }
    bool solve(const T* rhs, T* out) override { return inner->solve(rhs, out); }
    const T* factoriseAndSolve() override { return inner->factoriseAndSolve(); }
    int size() const override { return inner->size(); }
    void release() override {}
    sparse::IFillMap<T, int>* mapFill(const int* rows, const int* cols, const unsigned char* fixed,
                                      unsigned long long count) override
    {
        ++maps;
        fixedFlags.assign(fixed, fixed + count);
        sparse::IFillMap<T, int>* map = offerMap ? inner->mapFill(rows, cols, fixed, count) : nullptr;
        lastMap = map != nullptr ? new CountingMap(*this, map) : nullptr;
        return lastMap;
    }

    sparse::ISolver<T, int>* inner;
    bool offerMap = true;
    CountingMap* lastMap = nullptr;  // the last map handed out (its holder may have let it go)
    int puts = 0;
    int maps = 0;
    int fixedPuts = 0;
    int fills = 0;
    std::vector<unsigned char> fixedFlags;
};

template <typename T>
sparse::IMatrix<int, T>* createMatrix(int rows, int cols, int nnz)
{
    if constexpr (sl::isComplex<T>)
        return sparse::createCmplxMatrix(rows, cols, nnz, 0);
    else
        return sparse::createDblMatrix(rows, cols, nnz, 0);
}

template <typename T>
class EvaluatorSparseMatrixTest : public ::testing::Test
{
protected:
    using Ev = sl::Evaluator<T>;
    using Type = typename Ev::Type;
    using Matrix = sl::EvaluatorSparseMatrix<T>;

    EvaluatorSparseMatrixTest()
    {
        env.setSampleValues();
    }

    T* x() { return env.solver.getVariablesPtr(); }
    T* p() { return env.solver.getParamsPtr(); }

    Ev* fresh(int n = 1) { return env.fresh(n); }

    // The expression compiled into e (a fresh evaluator by default) as the entry of column col.
    Ev* entry(const std::string& text, int col = -1, Ev* e = nullptr)
    {
        e = env.compile(text, e);
        e->setVarIndex(col);
        return e;
    }

    // A branch: contiguous entries {text, column}.
    Ev* branch(std::initializer_list<std::pair<const char*, int>> entries)
    {
        Ev* arr = fresh(int(entries.size()));
        int k = 0;
        for (const auto& [text, col] : entries)
            entry(text, col, arr + k++);
        return arr;
    }

    Ev* ifThenElse(const char* cond, Ev* pThen, unsigned nThen, Ev* pElse, unsigned nElse)
    {
        Ev* e = fresh();
        e->setType(Type::IfThenElse);
        e->setIfThenElseEvaluators(entry(cond), pThen, nThen, pElse, nElse);
        return e;
    }

    // The Jacobian of
    //   F0 = x*y - p
    //   F1 = if x > q then z*z else w*x
    //   F2 = switch: case p > 1: y*z | case q > 1: x*z | default: w
    //   F3 = x + w - r
    void fillModel(Matrix& m)
    {
        m.addEvaluator(0, 0, entry("y"));
        m.addEvaluator(0, 1, entry("x"));
        m.addIfThenEvaluator(1, ifThenElse("x > q", branch({{"2*z", 2}}), 1, branch({{"w", 0}, {"x", 3}}), 2));
        Ev* cases = fresh(3);
        for (int k = 0; k < 3; ++k)
            cases[k].setType(Type::Switch);
        cases[0].setSwitchCaseEvaluators(entry("p > 1"), branch({{"z", 1}, {"y", 2}}), 2);
        cases[1].setSwitchCaseEvaluators(entry("q > 1"), branch({{"z", 0}, {"x", 2}}), 2);
        cases[2].setSwitchCaseEvaluators(nullptr, branch({{"1", 3}}), 1);
        cases[0].setNextCaseEvaluator(&cases[1]);
        cases[1].setNextCaseEvaluator(&cases[2]);
        cases[0].setSwitchMaxNZEntries(2);
        m.addSwitchEvaluator(2, cases);
        m.addEvaluator(3, 0, entry("1"));
        m.addEvaluator(3, 3, entry("1"));
        m.setSolver(&env.solver);
    }

    // The same Jacobian computed by hand at the current values.
    Dense<T> expected()
    {
        const T X = x()[0], Y = x()[1], Z = x()[2], W = x()[3];
        const T P = p()[0], Q = p()[1];
        Dense<T> j(4, std::vector<T>(4, T(0)));
        j[0][0] = Y;
        j[0][1] = X;
        if (std::real(X) > std::real(Q))
            j[1][2] = T(2) * Z;
        else
        {
            j[1][0] = W;
            j[1][3] = X;
        }
        if (std::real(P) > 1)
        {
            j[2][1] = Z;
            j[2][2] = Y;
        }
        else if (std::real(Q) > 1)
        {
            j[2][0] = Z;
            j[2][2] = X;
        }
        else
            j[2][3] = T(1);
        j[3][0] = T(1);
        j[3][3] = T(1);
        return j;
    }

    // Checks that the solver holds `want` by solving want·u = want·u* for a known u*.
    void expectSolves(sparse::ISolver<T, int>* s, const Dense<T>& want)
    {
        const std::vector<T> u = {T(1), T(-2), T(0.5), T(3)};
        std::vector<T> b(4, T(0));
        for (int i = 0; i < 4; ++i)
            for (int j = 0; j < 4; ++j)
                b[i] += want[i][j] * u[j];
        ASSERT_TRUE(s->factorise());
        std::vector<T> out(4);
        ASSERT_TRUE(s->solve(b.data(), out.data()));
        for (int i = 0; i < 4; ++i)
            EXPECT_NEAR(std::abs(out[i] - u[i]), 0.0, 1e-12) << i;
    }

    treetest::TreeEnv<T> env;
};

using Scalars = ::testing::Types<double, std::complex<double>>;
TYPED_TEST_SUITE(EvaluatorSparseMatrixTest, Scalars);

TYPED_TEST(EvaluatorSparseMatrixTest, ConditionalRowsPutTheTakenBranch)
{
    using T = TypeParam;
    typename TestFixture::Matrix m;
    this->fillModel(m);
    EXPECT_EQ(m.size(), 6u);
    // 2 + max(1, 2) + 2 + 2
    EXPECT_EQ(m.getNNZ(), 8u);

    struct Case
    {
        double x, p, q;
    };
    // else branch and second case; then branch and first case; then branch and the default.
    const Case cases[] = {{2, 0.5, 4}, {5, 2, 4}, {5, 0.5, 0.5}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "x=" << c.x << " p=" << c.p << " q=" << c.q);
        this->x()[0] = T(c.x);
        this->p()[0] = T(c.p);
        this->p()[1] = T(c.q);
        RecordingSolver<T> rec;
        m.evaluateAndInsertToSolver(&rec);
        const Dense<T> want = this->expected();
        std::map<std::pair<int, int>, T> wantEntries;
        for (int i = 0; i < 4; ++i)
            for (int j = 0; j < 4; ++j)
                if (want[i][j] != T(0))
                    wantEntries[{i, j}] = want[i][j];
        EXPECT_EQ(rec.entries, wantEntries);
        EXPECT_EQ(rec.puts.size(), wantEntries.size());
    }
}

TYPED_TEST(EvaluatorSparseMatrixTest, FillsARealSolverAcrossPatternChanges)
{
    using T = TypeParam;
    typename TestFixture::Matrix m;
    this->fillModel(m);
    sparse::ISolver<T, int>* s = createSolver<T>(4, int(m.getNNZ() * 1.5), 0);
    ASSERT_NE(s, nullptr);
    m.evaluateAndInsertToSolver(s);
    this->expectSolves(s, this->expected());

    // The same solver kept across iterations: new values, then a row that takes its other
    // branch (a new pattern).
    this->x()[1] = T(-4);
    s->clear();
    m.evaluateAndInsertToSolver(s);
    this->expectSolves(s, this->expected());
    this->x()[0] = T(5);
    this->p()[0] = T(2);
    s->clear();
    m.evaluateAndInsertToSolver(s);
    this->expectSolves(s, this->expected());
    s->release();
}

TYPED_TEST(EvaluatorSparseMatrixTest, FixedEntriesAreWrittenOncePerPatternAndParameterValues)
{
    using T = TypeParam;
    // [y, 2, 0, 0; x, p*q, 0, 0; 1, 0, r, 0; if x > q then {z at 3} else {w at 0, 1 at 3}]
    typename TestFixture::Matrix m;
    m.addEvaluator(0, 0, this->entry("y"));
    m.addEvaluator(0, 1, this->entry("2"));
    m.addEvaluator(1, 0, this->entry("x"));
    m.addEvaluator(1, 1, this->entry("p*q"));
    m.addEvaluator(2, 0, this->entry("1"));
    m.addEvaluator(2, 2, this->entry("r"));
    m.addIfThenEvaluator(3, this->ifThenElse("x > q", this->branch({{"z", 3}}), 1, this->branch({{"w", 0}, {"1", 3}}), 2));
    m.setSolver(&this->env.solver);
    auto dense = [&] {
        const T X = this->x()[0], Y = this->x()[1], Z = this->x()[2], W = this->x()[3];
        const T P = this->p()[0], Q = this->p()[1], R = this->p()[2];
        Dense<T> j(4, std::vector<T>(4, T(0)));
        j[0][0] = Y;
        j[0][1] = T(2);
        j[1][0] = X;
        j[1][1] = P * Q;
        j[2][0] = T(1);
        j[2][2] = R;
        if (std::real(X) > std::real(Q))
            j[3][3] = Z;
        else
        {
            j[3][0] = W;
            j[3][3] = T(1);
        }
        return j;
    };

    CountingSolver<T> s(4);
    struct Counts
    {
        int maps, fixedPuts, fills;
    };
    auto step = [&](Counts want, bool solves, const char* what) {
        SCOPED_TRACE(what);
        s.clear();
        m.evaluateAndInsertToSolver(&s);
        EXPECT_EQ(s.maps, want.maps);
        EXPECT_EQ(s.fixedPuts, want.fixedPuts);
        EXPECT_EQ(s.fills, want.fills);
        EXPECT_EQ(s.puts, 0);
        if (solves)
            this->expectSolves(&s, dense());
        else
            EXPECT_FALSE(s.factorise());
    };

    step({1, 1, 1}, true, "first fill");
    // In put order: y, 2, x, p*q, 1, r, then the else branch w, 1 (branch entries always change).
    EXPECT_EQ(s.fixedFlags, (std::vector<unsigned char>{0, 1, 0, 1, 1, 1, 0, 0}));
    // Newton iterations: the variables move, the row keeps its branch.
    for (int it = 0; it < 3; ++it)
    {
        this->x()[0] += T(0.5);
        this->x()[1] *= T(1.5);
        step({1, 1, 2 + it}, true, "iteration");
    }
    this->x()[0] = T(5);
    step({2, 2, 5}, true, "the conditional row takes its then branch");
    EXPECT_EQ(s.fixedFlags, (std::vector<unsigned char>{0, 1, 0, 1, 1, 1, 0}));
    this->p()[0] = T(1);
    step({2, 3, 6}, true, "a parameter of a fixed entry changes");
    this->p()[2] = T(-1);
    step({2, 3, 7}, true, "a parameter set to the value it has");
    this->p()[2] = T(std::numeric_limits<double>::quiet_NaN());
    step({2, 4, 8}, false, "a fixed entry that is not finite");
    step({2, 4, 9}, false, "a NaN that stays");
    this->p()[2] = T(-2);
    step({2, 5, 10}, true, "finite again");
    this->p()[1] = T(6);
    step({3, 6, 11}, true, "a parameter that moves the branch too");

    // Another solver gets its own map; the map of the first never fills it.
    CountingSolver<T> other(4);
    m.evaluateAndInsertToSolver(&other);
    EXPECT_EQ(other.maps, 1);
    this->expectSolves(&other, dense());
    step({4, 7, 12}, true, "back on the first solver");
}

TYPED_TEST(EvaluatorSparseMatrixTest, EntriesWrittenInPlaceMatchPutFillsBitForBit)
{
    using T = TypeParam;
    // A network-like Jacobian of order 24: a diagonal of one shape, "-1" to the next node
    // (fixed), x*w now and then (another shape, at places that are not consecutive), one entry
    // with a machine call, a changing and a fixed entry summed into the diagonal, and an entry
    // that is -0 while y is 3.
    const int n = 24;
    const char* diagonal[] = {"x^2*3*p + 1", "y^2*3*p + 2", "z^2*3*p + 3", "w^2*3*p + 4"};
    typename TestFixture::Matrix m;
    std::size_t negativeZero = 0;  // among the entries that change
    std::size_t nChanging = 0;
    auto add = [&](int row, int col, const char* text, bool changes) {
        m.addEvaluator(row, col, this->entry(text));
        nChanging += changes ? 1 : 0;
    };
    for (int i = 0; i < n; ++i)
    {
        add(i, i, diagonal[i % 4], true);
        add(i, (i + 1) % n, "-1", false);
        if (i % 4 == 1)
            add(i, (i + 5) % n, "x*w", true);
        if (i == 12)
            add(i, 3, "sin(y)*0.1", true);
        if (i == 3)
            add(i, i, "y", true);
        if (i == 5)
            add(i, i, "q", false);
        if (i == 10)
        {
            negativeZero = nChanging;
            add(i, 4, "(y - 3)*(-1)", true);
        }
    }
    m.setSolver(&this->env.solver);

    CountingSolver<T> ref(n);
    ref.offerMap = false;
    CountingSolver<T> s(n);
    std::vector<T> b(n);
    for (int i = 0; i < n; ++i)
        b[i] = T(1.0 + 0.25 * i);
    // Both solvers filled and solved: the same numbers to the bit, or both refused.
    auto step = [&](bool solves, const char* what) {
        SCOPED_TRACE(what);
        ref.clear();
        m.evaluateAndInsertToSolver(&ref);
        s.clear();
        m.evaluateAndInsertToSolver(&s);
        EXPECT_EQ(s.puts, 0);
        ASSERT_EQ(ref.factorise(), solves);
        ASSERT_EQ(s.factorise(), solves);
        if (!solves)
            return;
        std::vector<T> xRef(n), xIn(n);
        ASSERT_TRUE(ref.solve(b.data(), xRef.data()));
        ASSERT_TRUE(s.solve(b.data(), xIn.data()));
        EXPECT_EQ(xRef, xIn);
    };

    step(true, "first fill (through the map)");
    EXPECT_EQ(s.maps, 1);
    EXPECT_EQ(s.fills, 1);
    for (int it = 0; it < 3; ++it)
    {
        this->x()[0] += T(0.5);
        this->x()[2] *= T(-1.5);
        this->x()[3] -= T(2.0);
        step(true, "iteration");
    }
    EXPECT_EQ(s.maps, 1);
    EXPECT_EQ(s.fills, 4);
    // The -0 entry is held as +0, as a put one is summed from zero.
    ASSERT_NE(s.lastMap, nullptr);
    const int* places = s.lastMap->places();
    const T* held = s.lastMap->values();
    ASSERT_LT(negativeZero, nChanging);
    EXPECT_EQ(held[places[negativeZero]], T(0.0));
    EXPECT_FALSE(std::signbit(std::real(held[places[negativeZero]])));

    // A non-finite entry is refused, and the next finite fill is taken again.
    const T x0 = this->x()[0];
    this->x()[0] = T(std::numeric_limits<double>::infinity());
    step(false, "an infinite variable");
    this->x()[0] = T(std::numeric_limits<double>::quiet_NaN());
    step(false, "a NaN variable");
    this->x()[0] = x0;
    step(true, "finite again");
    // A parameter of a fixed entry: the fixed values are given again, the map stays.
    this->p()[1] = T(-3);
    step(true, "a parameter of a fixed entry");
    EXPECT_EQ(s.maps, 1);
    EXPECT_EQ(s.fixedPuts, 2);
    EXPECT_EQ(s.fills, 8);

    // A map the solver made for someone else in between: the matrix's map is stale, a new one
    // is made, and the fill after it goes through that one.
    const int row[] = {0};
    const unsigned char notFixed[] = {0};
    sparse::IFillMap<T, int>* foreign = s.inner->mapFill(row, row, notFixed, 1);
    ASSERT_NE(foreign, nullptr);
    foreign->release();
    step(true, "a stale map");
    EXPECT_EQ(s.maps, 2);
    step(true, "after the new map");
    EXPECT_EQ(s.maps, 2);
    EXPECT_EQ(s.fills, 11);

    // With conditional rows (whose branch may change the pattern) the values go through the
    // map as well. A solver put in between (the matrix filling two solvers) leaves the map to
    // its solver, and a branch taken anew in between is still seen by that map.
    typename TestFixture::Matrix c;
    this->fillModel(c);
    CountingSolver<T> sc(4);
    CountingSolver<T> put4(4);
    put4.offerMap = false;
    auto fill = [&](CountingSolver<T>& target) {
        target.clear();
        c.evaluateAndInsertToSolver(&target);
        this->expectSolves(&target, this->expected());
    };
    // Row 1 takes its else branch, row 2 its second case.
    this->x()[0] = T(2);
    this->p()[0] = T(0.5);
    this->p()[1] = T(4);
    for (int k = 0; k < 2; ++k)
    {
        fill(sc);
        fill(put4);
    }
    EXPECT_EQ(sc.maps, 1);
    EXPECT_EQ(sc.fills, 2);
    EXPECT_EQ(sc.puts, 0);
    // Row 1 takes its then branch and row 2 its first case, seen first by the solver put.
    this->x()[0] = T(5);
    this->p()[0] = T(2);
    fill(put4);
    fill(sc);
    EXPECT_EQ(sc.maps, 2);
    EXPECT_EQ(sc.fills, 3);
    EXPECT_EQ(sc.puts, 0);
}

// A Jacobian whose changing entries all have one shape: the fills after the first evaluate
// them straight into the map without the first fill's values or the program's words, and still
// match put fills to the bit, through a stale map as well.
TYPED_TEST(EvaluatorSparseMatrixTest, FullyGroupedEntriesFillThroughTheMapBitForBit)
{
    using T = TypeParam;
    const int n = 32;
    const char* diagonal[] = {"x^2*3*p + 1", "y^2*3*p + 2", "z^2*3*p + 3", "w^2*3*p + 4"};
    typename TestFixture::Matrix m;
    for (int i = 0; i < n; ++i)
    {
        m.addEvaluator(i, i, this->entry(diagonal[i % 4]));
        m.addEvaluator(i, (i + 1) % n, this->entry("-1"));
    }
    m.setSolver(&this->env.solver);
    CountingSolver<T> ref(n);
    ref.offerMap = false;
    CountingSolver<T> s(n);
    std::vector<T> b(n);
    for (int i = 0; i < n; ++i)
        b[i] = T(0.5 - 0.125 * i);
    auto step = [&](const char* what) {
        SCOPED_TRACE(what);
        ref.clear();
        m.evaluateAndInsertToSolver(&ref);
        s.clear();
        m.evaluateAndInsertToSolver(&s);
        ASSERT_TRUE(ref.factorise());
        ASSERT_TRUE(s.factorise());
        std::vector<T> xRef(n), xIn(n);
        ASSERT_TRUE(ref.solve(b.data(), xRef.data()));
        ASSERT_TRUE(s.solve(b.data(), xIn.data()));
        EXPECT_EQ(xRef, xIn);
    };
    step("first fill");
    for (int it = 0; it < 3; ++it)
    {
        this->x()[0] += T(0.5);
        this->x()[3] *= T(-1.5);
        step("iteration");
    }
    const int row[] = {0};
    const unsigned char notFixed[] = {0};
    sparse::IFillMap<T, int>* foreign = s.inner->mapFill(row, row, notFixed, 1);
    ASSERT_NE(foreign, nullptr);
    foreign->release();
    this->x()[1] -= T(1.0);
    step("a stale map");
    step("after the new map");
    EXPECT_EQ(s.puts, 0);
    EXPECT_EQ(s.maps, 2);
    EXPECT_EQ(s.fills, 7);
}

TYPED_TEST(EvaluatorSparseMatrixTest, NestedBranchesAreFollowedOnlyWhenAlone)
{
    using T = TypeParam;
    using Type = typename TestFixture::Type;
    // if x > 10 then {y at 1} else (if x > 1 then {z at 2, w at 3} else {x at 0})
    auto* inner = this->ifThenElse("x > 1", this->branch({{"z", 2}, {"w", 3}}), 2, this->branch({{"x", 0}}), 1);
    auto* outer = this->ifThenElse("x > 10", this->branch({{"y", 1}}), 1, inner, 1);
    EXPECT_EQ(outer->getNoOfElseEvaluators(), 2u);
    typename TestFixture::Matrix m;
    m.addIfThenEvaluator(0, outer);
    m.setSolver(&this->env.solver);
    EXPECT_EQ(m.getNNZ(), 2u);
    RecordingSolver<T> rec;
    m.evaluateAndInsertToSolver(&rec);
    EXPECT_EQ(rec.entries, (std::map<std::pair<int, int>, T>{{{0, 2}, T(5)}, {{0, 3}, T(7)}}));

    // A branch of two whose first is an if/then/else puts both as values at their columns:
    // the nested one gives the value of its taken branch.
    auto* two = this->fresh(2);
    two[0].setType(Type::IfThenElse);
    two[0].setIfThenElseEvaluators(this->entry("x > 1"), this->branch({{"q", 9}}), 1, nullptr, 0);
    two[0].setVarIndex(1);
    this->entry("r", 3, two + 1);
    auto* row = this->ifThenElse("1", two, 2, nullptr, 0);
    typename TestFixture::Matrix m2;
    m2.addIfThenEvaluator(1, row);
    m2.setSolver(&this->env.solver);
    rec.clear();
    m2.evaluateAndInsertToSolver(&rec);
    EXPECT_EQ(rec.entries, (std::map<std::pair<int, int>, T>{{{1, 1}, T(4)}, {{1, 3}, T(-1)}}));

    // A false condition without an else part, and a switch without a taken case, put nothing.
    auto* none = this->ifThenElse("x > 10", this->branch({{"y", 1}}), 1, nullptr, 0);
    auto* sw = this->fresh();
    sw->setType(Type::Switch);
    sw->setSwitchCaseEvaluators(this->entry("x > 10"), this->branch({{"y", 1}}), 1);
    typename TestFixture::Matrix m3;
    m3.addIfThenEvaluator(0, none);
    m3.addSwitchEvaluator(1, sw);
    m3.setSolver(&this->env.solver);
    rec.clear();
    m3.evaluateAndInsertToSolver(&rec);
    EXPECT_TRUE(rec.puts.empty());

    // A case whose only evaluator is a conditional is followed.
    sw->setSwitchCaseEvaluators(this->entry("x > 1"), inner, 1);
    rec.clear();
    m3.evaluateAndInsertToSolver(&rec);
    EXPECT_EQ(rec.entries, (std::map<std::pair<int, int>, T>{{{1, 2}, T(5)}, {{1, 3}, T(7)}}));
}

TYPED_TEST(EvaluatorSparseMatrixTest, EntriesCountsAndConstancy)
{
    using T = TypeParam;
    typename TestFixture::Matrix m(2);
    EXPECT_EQ(m.capacity(), 2u);
    EXPECT_TRUE(m.isConstant());
    // A program without instructions is dropped.
    m.addEvaluator(0, 0, this->fresh());
    EXPECT_TRUE(m.isEmpty());
    EXPECT_EQ(m.getNNZ(), 0u);
    m.addEvaluator(0, 0, this->entry("p * q"));
    m.addEvaluator(0, 1, this->entry("3"));
    m.addEvaluator(1, 1, this->entry("r"));
    EXPECT_EQ(m.capacity(), 4u);
    EXPECT_TRUE(m.isConstant());
    m.addEvaluator(1, 0, this->entry("x"));
    EXPECT_FALSE(m.isConstant());
    EXPECT_EQ(m.getNNZ(), 4u);
    // A conditional row never counts as constant, even with constant branches and condition.
    typename TestFixture::Matrix c(1);
    c.addIfThenEvaluator(0, this->ifThenElse("p > q", this->branch({{"2", 0}}), 1, this->branch({{"3", 0}}), 1));
    EXPECT_FALSE(c.isConstant());
    EXPECT_EQ(m[3].row, 1);
    EXPECT_EQ(m[3].col, 0);

    m.setSolver(&this->env.solver);
    T out[4];
    m.evaluate(out);
    EXPECT_EQ(out[0], T(2));
    EXPECT_EQ(out[1], T(3));
    EXPECT_EQ(out[2], T(-1));
    EXPECT_EQ(out[3], T(2));

    // reserve empties the matrix and keeps its non-zero count.
    m.reserve(8);
    EXPECT_TRUE(m.isEmpty());
    EXPECT_EQ(m.capacity(), 8u);
    EXPECT_EQ(m.getNNZ(), 4u);

    EXPECT_DEATH(m.addEvaluator(0, 0, nullptr), "pEvaluator");
    EXPECT_DEATH(m.addIfThenEvaluator(0, this->entry("x")), "IfThenElse");
    EXPECT_DEATH(m.addSwitchEvaluator(0, this->entry("x")), "Switch");
    sl::Solver<T> other(nullptr);
    EXPECT_DEATH(m.setSolver(&other), "_pSolver == nullptr");
}

TYPED_TEST(EvaluatorSparseMatrixTest, EntriesReadBackAsAppended)
{
    using T = TypeParam;
    using Type = typename TestFixture::Type;
    // Rows that come back after others, runs of one row, evaluators shared by many entries
    // and more distinct evaluators than the table of uses has slots.
    constexpr int nShared = 3;
    constexpr int nOwn = 3000;
    auto* shared = this->fresh(nShared);
    auto* own = this->fresh(nOwn);
    for (int k = 0; k < nShared; ++k)
        shared[k].setType(Type::Constant);
    for (int k = 0; k < nOwn; ++k)
        own[k].setType(Type::Constant);
    std::vector<typename TestFixture::Matrix::Entry> added;
    typename TestFixture::Matrix m;
    for (int k = 0; k < nOwn; ++k)
    {
        const int row = k % 7 == 3 ? 0 : k / 3;
        added.push_back({own + k, row, k % 5});
        added.push_back({shared + k % nShared, row, k % 5 + 5});
    }
    for (const auto& e : added)
        m.addEvaluator(e.row, e.col, e.pEvaluator);
    ASSERT_EQ(m.size(), added.size());
    std::size_t i = 0;
    for (const auto& e : m)
    {
        ASSERT_LT(i, added.size());
        EXPECT_EQ(e.pEvaluator, added[i].pEvaluator) << i;
        EXPECT_EQ(e.row, added[i].row) << i;
        EXPECT_EQ(e.col, added[i].col) << i;
        ++i;
    }
    EXPECT_EQ(i, added.size());
    // Read one by one, from the back, and through an iterator moved by an offset.
    for (std::size_t k = added.size(); k-- > 0;)
    {
        const auto e = m[k];
        EXPECT_EQ(e.pEvaluator, added[k].pEvaluator) << k;
        EXPECT_EQ(e.row, added[k].row) << k;
        EXPECT_EQ(e.col, added[k].col) << k;
        const auto it = m.begin() + std::ptrdiff_t(k);
        EXPECT_EQ(it->row, added[k].row) << k;
        EXPECT_EQ(m.end() - it, std::ptrdiff_t(added.size() - k));
    }

    // Emptied, the matrix takes other entries; a conditional row keeps its column -1.
    m.reserve(2);
    EXPECT_TRUE(m.isEmpty());
    EXPECT_EQ(m.begin(), m.end());
    m.addEvaluator(4, 1, this->entry("x"));
    m.addIfThenEvaluator(4, this->ifThenElse("p > q", this->branch({{"2", 0}}), 1, this->branch({{"3", 0}}), 1));
    ASSERT_EQ(m.size(), 2u);
    EXPECT_EQ(m[1].row, 4);
    EXPECT_EQ(m[1].col, -1);
    EXPECT_EQ(m[1].pEvaluator->getType(), Type::IfThenElse);
    m.setSolver(&this->env.solver);
    T out[2];
    m.evaluate(out);
    EXPECT_EQ(out[0], T(2));
}

// A Jacobian large enough that its entries are packed behind the solver's map: every fill
// matches that of the same entries put into a solver without a map, through parameter changes
// (the fixed entries read from the packed entries), a conditional row that takes another branch
// and a stale map (both unpack them), and the entries read back are those added.
TYPED_TEST(EvaluatorSparseMatrixTest, PackedEntriesFillAndReadBackAsAdded)
{
    using T = TypeParam;
    const int n = 700;
    const char* diagonal[] = {"x^2*3*p + 5", "y^2*3*p + 6", "z^2*3*p + 7"};
    typename TestFixture::Matrix m;
    typename TestFixture::Matrix put;
    std::vector<std::pair<int, int>> pattern;
    std::vector<bool> isShared;
    auto* minusOne = this->entry("-1");
    auto add = [&](int row, int col, const char* text, bool shared = false) {
        m.addEvaluator(row, col, shared ? minusOne : this->entry(text));
        put.addEvaluator(row, col, shared ? minusOne : this->entry(text));
        pattern.emplace_back(row, col);
        isShared.push_back(shared);
    };
    for (int i = 0; i < n; ++i)
    {
        if (i == 400)
        {
            // A conditional row: the diagonal from its branch.
            auto cond = [&] {
                return this->ifThenElse("x > 4", this->branch({{"x*2 + 9", 400}}), 1,
                                        this->branch({{"q + 9", 400}}), 1);
            };
            m.addIfThenEvaluator(i, cond());
            put.addIfThenEvaluator(i, cond());
            pattern.emplace_back(i, -1);
            isShared.push_back(false);
        }
        else
            add(i, i, diagonal[i % 3]);
        add(i, (i + 1) % n, "-1", true);
        if (i % 7 == 2)
            add(i, (i * 13 + 5) % n, "q*0.5");
    }
    ASSERT_GE(m.size(), 1024u);
    m.setSolver(&this->env.solver);
    put.setSolver(&this->env.solver);

    CountingSolver<T> ref(n);
    ref.offerMap = false;
    CountingSolver<T> s(n);
    std::vector<T> b(n);
    for (int i = 0; i < n; ++i)
        b[i] = T(1.0 + 0.125 * (i % 9));
    auto step = [&](const char* what) {
        SCOPED_TRACE(what);
        ref.clear();
        put.evaluateAndInsertToSolver(&ref);
        s.clear();
        m.evaluateAndInsertToSolver(&s);
        EXPECT_EQ(s.puts, 0);
        ASSERT_TRUE(ref.factorise());
        ASSERT_TRUE(s.factorise());
        std::vector<T> xRef(n), xIn(n);
        ASSERT_TRUE(ref.solve(b.data(), xRef.data()));
        ASSERT_TRUE(s.solve(b.data(), xIn.data()));
        EXPECT_EQ(xRef, xIn);
    };
    // Packed entries let their arrays go: the capacity is 0 until something reads them.
    step("first fill");
    EXPECT_EQ(m.capacity(), 0u);
    for (int it = 0; it < 2; ++it)
    {
        this->x()[0] += T(0.25);
        step("iteration");
    }
    this->p()[1] = T(-2);
    step("a parameter of the fixed entries");
    EXPECT_EQ(s.fixedPuts, 2);
    EXPECT_EQ(m.capacity(), 0u);
    this->x()[0] = T(5);
    step("the conditional row takes its then branch");
    EXPECT_EQ(s.maps, 2);
    EXPECT_EQ(m.capacity(), 0u);
    const int row[] = {0};
    const unsigned char notFixed[] = {0};
    sparse::IFillMap<T, int>* foreign = s.inner->mapFill(row, row, notFixed, 1);
    ASSERT_NE(foreign, nullptr);
    foreign->release();
    step("a stale map");
    EXPECT_EQ(s.maps, 3);

    // Read back while packed: one entry through an iterator moved past many rows, one by index.
    ASSERT_EQ(m.capacity(), 0u);
    const auto far = *(m.begin() + 1001);
    EXPECT_EQ(std::make_pair(far.row, far.col), pattern[1001]);
    foreign = s.inner->mapFill(row, row, notFixed, 1);
    ASSERT_NE(foreign, nullptr);
    foreign->release();
    step("a stale map again");
    ASSERT_EQ(m.capacity(), 0u);
    EXPECT_EQ(std::make_pair(m[777].row, m[777].col), pattern[777]);
    EXPECT_EQ(m.capacity(), m.size());
    foreign = s.inner->mapFill(row, row, notFixed, 1);
    ASSERT_NE(foreign, nullptr);
    foreign->release();
    step("and once more");
    ASSERT_EQ(m.capacity(), 0u);

    // Read back, in order and one by one.
    std::size_t i = 0;
    for (const auto& e : m)
    {
        ASSERT_LT(i, pattern.size());
        EXPECT_EQ(std::make_pair(e.row, e.col), pattern[i]) << i;
        EXPECT_EQ(e.pEvaluator == minusOne, isShared[i]) << i;
        ++i;
    }
    EXPECT_EQ(i, pattern.size());
    EXPECT_EQ(m.capacity(), m.size());
    EXPECT_EQ(m[pattern.size() - 1].col, pattern.back().second);
    EXPECT_FALSE(m.isConstant());
    step("after the entries were read");
}

TYPED_TEST(EvaluatorSparseMatrixTest, WeightedLeastSquaresAgainstDenseArithmetic)
{
    using T = TypeParam;
    if constexpr (sl::isComplex<T>)
        this->x()[0] = T(2, 1); // Hermitian forms in the complex build
    // H (3 x 2): [x, 1; if x > 1 then {y at 0} else {2 at 1}; p, y*x]
    typename TestFixture::Matrix jac;
    jac.addEvaluator(0, 0, this->entry("x"));
    jac.addEvaluator(0, 1, this->entry("1"));
    jac.addIfThenEvaluator(1, this->ifThenElse("x > 1", this->branch({{"y", 0}}), 1, this->branch({{"2", 1}}), 1));
    jac.addEvaluator(2, 0, this->entry("p"));
    jac.addEvaluator(2, 1, this->entry("y*x"));
    jac.setSolver(&this->env.solver);
    // E (1 x 2): [1, x]
    typename TestFixture::Matrix ec;
    ec.addEvaluator(0, 0, this->entry("1"));
    ec.addEvaluator(0, 1, this->entry("x"));
    ec.setSolver(&this->env.solver);

    dense::DiagMatrix<double> w(3);
    w[0] = 2;
    w[1] = 0.5;
    w[2] = 4;
    dense::Matrix<T> r(3, 1);
    r[0] = T(1);
    r[1] = T(-2);
    r[2] = T(0.25);
    dense::Matrix<T> e(1, 1);
    e[0] = T(0.3);

    auto run = [&](bool withEC) {
        const T X = this->x()[0], Y = this->x()[1], P = this->p()[0];
        Dense<T> h = {{X, T(1)}, {std::real(X) > 1 ? Y : T(0), std::real(X) > 1 ? T(0) : T(2)}, {P, Y * X}};
        const std::size_t n = withEC ? 3 : 2;
        Dense<T> a(n, std::vector<T>(n, T(0)));
        std::vector<T> b(n, T(0));
        for (int i = 0; i < 2; ++i)
        {
            for (int j = 0; j < 2; ++j)
                for (int k = 0; k < 3; ++k)
                    a[i][j] += conjOf(h[k][i]) * w[k] * h[k][j];
            for (int k = 0; k < 3; ++k)
                b[i] += conjOf(h[k][i]) * w[k] * r[k];
        }
        if (withEC)
        {
            const T E[2] = {T(1), X};
            for (int j = 0; j < 2; ++j)
            {
                a[2][j] = E[j];
                a[j][2] = conjOf(E[j]);
            }
            b[2] = e[0];
        }
        const std::vector<T> want = denseSolve(a, b);

        sparse::IMatrix<int, T>* H = createMatrix<T>(3, 2, 6);
        sparse::IMatrix<int, T>* Em = createMatrix<T>(1, 2, 2);
        sparse::ISolver<T, int>* s = createSolver<T>(int(n), 8, withEC ? 3 : 1);
        ASSERT_TRUE(H && Em && s);
        // Twice on the same objects: the second fill replaces the first one's values.
        for (int pass = 0; pass < 2; ++pass)
        {
            s->clear();
            ASSERT_TRUE(jac.evaluateWLSAndInsertToSolver(H, w, r, s));
            if (withEC)
            {
                ASSERT_TRUE(ec.evaluateECAndAddToSolver(2, Em, e, s));
            }
            const T* got = s->factoriseAndSolve();
            ASSERT_NE(got, nullptr);
            for (std::size_t i = 0; i < n; ++i)
                EXPECT_NEAR(std::abs(got[i] - want[i]), 0.0, 1e-12 * (1 + std::abs(want[i]))) << i << " pass " << pass;
        }
        H->release();
        Em->release();
        s->release();
    };
    run(false);
    run(true);
    // The conditional measurement row takes its other branch.
    this->x()[0] = T(0.5);
    run(false);
    run(true);
}
}  // namespace
