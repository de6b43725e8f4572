/*
 * Typed tests that check the sparse layer's matrices and solver against a dense reference, for
 * both double and complex double. randomStep builds a random weighted least-squares step with
 * optional equality constraints. denseSolution solves the full augmented system by dense
 * elimination. assembleAndSolve sends the same triplets through put, formWeightedSystem and
 * addConstraintBlock into a solver and factorises it. The tests compare the two results, check
 * that a refill keeps the pattern and refactorises, check that duplicates are summed and zeros
 * kept, and check that inconsistent input leaves the solver unable to factorise.
 */
#include "matrix/KluSolver.h"

#include "matrix/LayerHandles.h"
#include "matrix/ReferenceAlgebra.h"

#include <gtest/gtest.h>

#include <complex>
#include <random>
#include <vector>

namespace
{
using reference::Cmplx;
using reference::Dense;
using reference::Triplets;

// A Gauss-Newton step of weighted least squares: H (m x n), weights, residual r, and optional
// equality constraints E (p x n) with residual e.
template <typename T>
struct Step
{
    // m is the number of measurements (rows of H), n the number of variables and p the number of
    // constraints, so the assembled system has n + p unknowns; h holds m x n triplets and e holds
    // p x n triplets.
    int m = 0;
    int n = 0;
    int p = 0;
    Triplets<T> h;
    Triplets<T> e;
    dense::DiagMatrix<double> w;
    dense::Matrix<T> r;
    dense::Matrix<T> ec;
};

// The helpers are static and share no state; Made is the solver's record of what its last
// factorisation did.
template <typename T>
class SparseMatrixTest : public ::testing::Test
{
protected:
    using Made = typename sparse::KluSolver<T>::LastFactorisation;

    static Step<T> randomStep(int m, int n, int p, std::mt19937& rng)
    {
        Step<T> s;
        s.m = m;
        s.n = n;
        s.p = p;
        std::uniform_int_distribution<int> col(0, n - 1);
        std::uniform_int_distribution<int> count(1, 3);
        // Every variable is measured (full column rank); rows get a few more entries, with a
        // position now and then put twice.
        for (int k = 0; k < m; ++k)
        {
            // The diagonal entry in [1, 2) for each of the first n rows gives every column a
            // nonzero, but only when m >= n, which holds in every case below.
            if (k < n)
                s.h.add(k, k, reference::randomValue<T>(rng, 1.0, 2.0));
            for (int c = count(rng); c > 0; --c)
            {
                const int j = col(rng);
                const T v = reference::randomValue<T>(rng);
                s.h.add(k, j, v);
                // With a draw of 3, c runs 3, 2, 1, so the second pass puts v and then 0.5·v at
                // the same position, which must sum to 1.5·v; a draw of 1 never duplicates.
                if (c == 2)
                    s.h.add(k, j, v * 0.5);
            }
        }
        for (int k = 0; k < p; ++k)
        {
            // Constraint k gets a coefficient in [1, 2) at column (k·7) mod n, for example column
            // 1 for n = 10 and k = 3, plus one random column that may coincide with it and be
            // summed.
            s.e.add(k, (k * 7) % n, reference::randomValue<T>(rng, 1.0, 2.0));
            s.e.add(k, col(rng), reference::randomValue<T>(rng));
        }
        s.w.reserve(static_cast<size_t>(m));
        s.r.reserve(static_cast<size_t>(m), 1);
        for (int k = 0; k < m; ++k)
        {
            s.w[static_cast<size_t>(k)] = reference::randomValue<double>(rng, 0.5, 2.0);
            s.r[static_cast<size_t>(k)] = reference::randomValue<T>(rng);
        }
        s.ec.reserve(static_cast<size_t>(p), 1);
        for (int k = 0; k < p; ++k)
            s.ec[static_cast<size_t>(k)] = reference::randomValue<T>(rng);
        return s;
    }

    // One put per triplet, in stored order, so duplicates reach the matrix as separate puts and
    // the layer itself must sum them.
    static void putAll(sparse::IMatrix<int, T>& m, const Triplets<T>& t)
    {
        for (size_t k = 0; k < t.size(); ++k)
            m.put(t.rows[k], t.cols[k], &t.values[k]);
    }

    // The solution of [[HᴴWH, Eᴴ], [E, 0]]·[dx; λ] = [HᴴW·r; e] by dense elimination.
    static std::vector<T> denseSolution(const Step<T>& s)
    {
        const size_t n = static_cast<size_t>(s.n);
        const size_t size = n + static_cast<size_t>(s.p);
        const Dense<T> h = s.h.toDense(static_cast<size_t>(s.m), n);
        const Dense<T> e = s.e.toDense(static_cast<size_t>(s.p), n);
        Dense<T> a(size, size);
        std::vector<T> b(size, T());
        for (size_t k = 0; k < static_cast<size_t>(s.m); ++k)
        {
            for (size_t i = 0; i < n; ++i)
            {
                // hki = conj(H_ki)·w_k, so summing hki·H_kj over k builds (HᴴWH)_ij and summing
                // hki·r_k builds (HᴴW·r)_i; conjugate is the identity for double.
                const T hki = reference::conjugate(h(k, i)) * s.w[k];
                b[i] += hki * s.r[k];
                for (size_t j = 0; j < n; ++j)
                    a(i, j) += hki * h(k, j);
            }
        }
        for (size_t k = 0; k < static_cast<size_t>(s.p); ++k)
        {
            for (size_t j = 0; j < n; ++j)
            {
                // E fills the lower-left block and Eᴴ the upper-right block; the lower-right p x p
                // block stays zero from Dense's constructor.
                a(n + k, j) = e(k, j);
                a(j, n + k) = reference::conjugate(e(k, j));
            }
            b[n + k] = s.ec[k];
        }
        std::vector<T> x;
        EXPECT_TRUE(reference::solve(a, b, x));
        return x;
    }

    // Assembles the step into solver (cleared first) the way the least-squares solver does and
    // solves it.
    static const T* assembleAndSolve(const Step<T>& s, sparse::IMatrix<int, T>& h, sparse::IMatrix<int, T>* e,
                                     sparse::ISolver<T, int>& solver)
    {
        // Both are cleared so a reused matrix and solver hold only this step's values; clearValues
        // keeps the positions already seen, which the refill test relies on.
        solver.clear();
        h.clearValues();
        putAll(h, s.h);
        EXPECT_TRUE(h.formWeightedSystem(s.w, s.r, &solver));
        if (e != nullptr)
        {
            e->clearValues();
            putAll(*e, s.e);
            // The offset s.n places the constraint rows and columns after the n variables, at
            // indices n to n + p - 1.
            EXPECT_TRUE(e->addConstraintBlock(s.n, s.ec, &solver));
        }
        return solver.factoriseAndSolve();
    }

    static Made made(sparse::ISolver<T, int>& s)
    {
        // Only a KluSolver reports its last factorisation; any other solver fails the expectation
        // and yields None.
        auto* klu = dynamic_cast<sparse::KluSolver<T>*>(&s);
        EXPECT_NE(klu, nullptr);
        return klu == nullptr ? Made::None : klu->lastFactorisation();
    }
};

using Scalars = ::testing::Types<double, Cmplx>;
TYPED_TEST_SUITE(SparseMatrixTest, Scalars);

TYPED_TEST(SparseMatrixTest, WeightedAndConstrainedSystemsMatchTheDenseSolution)
{
    using T = TypeParam;
    struct Case
    {
        int m;
        int n;
        int p;
    };
    const Case cases[] = {{1, 1, 0}, {30, 10, 0}, {200, 60, 0}, {3, 2, 1}, {30, 10, 3}, {200, 60, 12}};
    std::mt19937 rng(5);
    for (const Case& c : cases)
    {
        SCOPED_TRACE("m=" + std::to_string(c.m) + " n=" + std::to_string(c.n) + " p=" + std::to_string(c.p));
        const Step<T> s = this->randomStep(c.m, c.n, c.p, rng);
        const std::vector<T> expected = this->denseSolution(s);

        auto h = layer::Make<T>::matrix(c.m, c.n, static_cast<int>(s.h.size()));
        auto e = layer::Make<T>::matrix(c.p, c.n, static_cast<int>(s.e.size()));
        // Following the argument list in LayerHandles, double uses 1 without constraints and 3
        // with them, complex uses 4 or 5, and solverType is 2; the nnz hint is 1.5 times H's
        // triplet count.
        const int symmetry = std::is_same_v<T, double> ? (c.p > 0 ? 3 : 1) : (c.p > 0 ? 5 : 4);
        auto solver = layer::Make<T>::solver(c.n + c.p, static_cast<int>(s.h.size() * 3 / 2), symmetry, 2);
        ASSERT_TRUE(h && e && solver);

        const T* x = this->assembleAndSolve(s, *h, c.p > 0 ? e.get() : nullptr, *solver);
        ASSERT_NE(x, nullptr);
        // The tolerance is relative to max |expected| over the whole vector, including λ.
        EXPECT_LE(reference::relativeDifference(x, expected), 1e-10);

        // The increment satisfies the constraints.
        if (c.p > 0)
        {
            // The first n entries of x are dx; E·dx is rebuilt from the triplets, so duplicates
            // are summed here too, and λ is not checked.
            const std::vector<T> dx(x, x + c.n);
            std::vector<T> edx(static_cast<size_t>(c.p), T());
            for (size_t k = 0; k < s.e.size(); ++k)
                edx[static_cast<size_t>(s.e.rows[k])] += s.e.values[k] * dx[static_cast<size_t>(s.e.cols[k])];
            for (int k = 0; k < c.p; ++k)
                EXPECT_LE(std::abs(edx[static_cast<size_t>(k)] - s.ec[static_cast<size_t>(k)]), 1e-10);
        }
    }
}

TYPED_TEST(SparseMatrixTest, RefillKeepsThePatternAndAcceptsNewPositions)
{
    using T = TypeParam;
    using Made = typename TestFixture::Made;
    std::mt19937 rng(9);
    Step<T> s = this->randomStep(40, 12, 2, rng);
    auto h = layer::Make<T>::matrix(s.m, s.n);
    auto e = layer::Make<T>::matrix(s.p, s.n);
    auto solver = layer::Make<T>::solver(s.n + s.p);
    ASSERT_TRUE(h && e && solver);

    ASSERT_NE(this->assembleAndSolve(s, *h, e.get(), *solver), nullptr);
    // The first solve on a fresh solver must analyse the pattern.
    EXPECT_EQ(this->made(*solver), Made::Analysed);
    // nnz counts distinct positions after duplicates are summed, not puts.
    const int nnz = h->nnz();

    // New values at the same positions: same pattern down to the solver, which refactorises.
    for (T& v : s.h.values)
        v *= 1.0 + 0.2 * reference::randomValue<double>(rng);
    // Only values and weights change, so the assembled pattern is identical and the solver only
    // refactorises.
    for (size_t k = 0; k < s.w.size(); ++k)
        s.w[k] = reference::randomValue<double>(rng, 0.5, 2.0);
    const T* x = this->assembleAndSolve(s, *h, e.get(), *solver);
    ASSERT_NE(x, nullptr);
    EXPECT_EQ(this->made(*solver), Made::Refactored);
    EXPECT_EQ(h->nnz(), nnz);
    EXPECT_LE(reference::relativeDifference(x, this->denseSolution(s)), 1e-10);

    // A branch that now puts another column: the position is added, the old ones stay (with
    // the value zero when not put).
    Step<T> branched = s;
    // Dropping the last triplet, which belongs to row m - 1, leaves its position in h with value
    // zero; the dense reference also lacks it, so both sides agree.
    branched.h.rows.pop_back();
    branched.h.cols.pop_back();
    branched.h.values.pop_back();
    // Row 0 has at most five entries and n = 12, so a free column exists; the assertion guards the
    // search.
    int col = 0;
    while (col < s.n)
    {
        bool used = false;
        for (size_t k = 0; k < s.h.size(); ++k)
            used = used || (s.h.rows[k] == 0 && s.h.cols[k] == col);
        if (!used)
            break;
        ++col;
    }
    ASSERT_LT(col, s.n);
    branched.h.add(0, col, T(0.75));
    x = this->assembleAndSolve(branched, *h, e.get(), *solver);
    ASSERT_NE(x, nullptr);
    // Exactly one position is new: the one at (0, col).
    EXPECT_EQ(h->nnz(), nnz + 1);
    EXPECT_LE(reference::relativeDifference(x, this->denseSolution(branched)), 1e-10);
}

TYPED_TEST(SparseMatrixTest, DuplicatesAreSummedAndZerosKept)
{
    using T = TypeParam;
    auto h = layer::Make<T>::matrix(2, 2);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(h->rows(), 2);
    EXPECT_EQ(h->cols(), 2);
    const T one(1.0);
    const T zero(0.0);
    h->put(0, 0, &one);
    h->put(0, 0, &one);
    h->put(1, 1, &one);
    h->put(0, 1, &zero);
    // Three positions: (0,0) summed to 2, (1,1), and the explicit zero at (0,1), which still
    // counts.
    EXPECT_EQ(h->nnz(), 3);

    // H = [[2, 0], [0, 1]], W = I, r = (4, 3): HᵀH = diag(4, 1) with an explicit zero pair at
    // (0,1) and (1,0); dx = (2, 3).
    dense::DiagMatrix<double> w(2);
    w[0] = 1.0;
    w[1] = 1.0;
    dense::Matrix<T> r(2, 1);
    r[0] = T(4.0);
    r[1] = T(3.0);
    auto solver = layer::Make<T>::solver(2);
    ASSERT_NE(solver, nullptr);
    ASSERT_TRUE(h->formWeightedSystem(w, r, solver.get()));
    const T* x = solver->factoriseAndSolve();
    ASSERT_NE(x, nullptr);
    // Hᵀr = (8, 3) and HᵀH = diag(4, 1) give dx = (2, 3); all values are small and exact, so exact
    // equality is expected.
    EXPECT_EQ(x[0], T(2.0));
    EXPECT_EQ(x[1], T(3.0));
}

TYPED_TEST(SparseMatrixTest, InconsistentInputInvalidatesTheSolver)
{
    using T = TypeParam;
    std::mt19937 rng(3);
    const Step<T> s = this->randomStep(6, 4, 2, rng);
    dense::DiagMatrix<double> shortWeights(5);
    dense::Matrix<T> shortResidual(5, 1);
    dense::Matrix<T> noColumn(6, 0);
    dense::Matrix<T> shortConstraintResidual(1, 1);
    const T one(1.0);

    struct Case
    {
        const char* name;
        int solverSize;
        int badPut[2];  // {-2, -2}: none
        int formKind;   // 0 good, 1 short weights, 2 short residual, 3 residual without column
        int offset;     // -100: no constraint block
        bool shortE;
    };
    // Each case breaks the input in one way. The solver size is 6 (n + p) where a block is added
    // and 4 (n) otherwise. Case "block past the solver" is 5 + p = 7 > 6, and case "short
    // constraint residual" has 1 row against p = 2.
    const Case cases[] = {
        {"put past the rows", 6, {6, 0}, 0, -100, false},
        {"put past the columns", 6, {0, 4}, 0, -100, false},
        {"negative put", 6, {-1, -1}, 0, -100, false},
        {"short weights", 4, {-2, -2}, 1, -100, false},
        {"short residual", 4, {-2, -2}, 2, -100, false},
        {"residual without a column", 4, {-2, -2}, 3, -100, false},
        {"solver smaller than H", 3, {-2, -2}, 0, -100, false},
        {"offset inside the variables", 6, {-2, -2}, 0, 3, false},
        {"negative offset", 6, {-2, -2}, 0, -1, false},
        {"block past the solver", 6, {-2, -2}, 0, 5, false},
        {"short constraint residual", 6, {-2, -2}, 0, 4, true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        auto h = layer::Make<T>::matrix(s.m, s.n);
        auto e = layer::Make<T>::matrix(s.p, s.n);
        auto solver = layer::Make<T>::solver(c.solverSize);
        ASSERT_TRUE(h && e && solver);
        this->putAll(*h, s.h);
        this->putAll(*e, s.e);
        bool ok = true;
        if (c.badPut[0] != -2)
        {
            h->put(c.badPut[0], c.badPut[1], &one);
            // Both h (6 x 4) and e (2 x 4) reject each of these positions.
            e->put(c.badPut[0], c.badPut[1], &one);
        }
        const dense::DiagMatrix<double>& w = c.formKind == 1 ? shortWeights : s.w;
        const dense::Matrix<T>& r = c.formKind == 2 ? shortResidual : (c.formKind == 3 ? noColumn : s.r);
        // The call comes first, so formWeightedSystem still runs after a failed put, and the
        // solver sees the call.
        ok = h->formWeightedSystem(w, r, solver.get()) && ok;
        if (c.offset != -100)
            ok = e->addConstraintBlock(c.offset, c.shortE ? shortConstraintResidual : s.ec, solver.get()) && ok;
        EXPECT_FALSE(ok);
        // Whatever step failed, the solver must refuse both factorise and factoriseAndSolve.
        EXPECT_FALSE(solver->factorise());
        EXPECT_EQ(solver->factoriseAndSolve(), nullptr);
    }

    // A rejected put lasts until the values are cleared.
    auto h = layer::Make<T>::matrix(s.m, s.n);
    auto solver = layer::Make<T>::solver(s.n);
    ASSERT_TRUE(h && solver);
    this->putAll(*h, s.h);
    // Column s.n is one past the last column.
    h->put(0, s.n, &one);
    EXPECT_FALSE(h->formWeightedSystem(s.w, s.r, solver.get()));
    h->clearValues();
    // The solver is cleared as well, because the failed formWeightedSystem call left it unable to
    // factorise.
    solver->clear();
    this->putAll(*h, s.h);
    EXPECT_TRUE(h->formWeightedSystem(s.w, s.r, solver.get()));
    EXPECT_NE(solver->factoriseAndSolve(), nullptr);

    // A null solver is rejected by both calls, and negative dimensions make the factory return
    // null.
    EXPECT_FALSE(h->formWeightedSystem(s.w, s.r, nullptr));
    EXPECT_FALSE(h->addConstraintBlock(s.n, s.ec, nullptr));
    EXPECT_EQ(layer::Make<T>::matrix(-1, 2), nullptr);
    EXPECT_EQ(layer::Make<T>::matrix(2, -1), nullptr);
}
}
