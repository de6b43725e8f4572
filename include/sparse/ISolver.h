#pragma once
// A square sparse linear system A·x = b, assembled from triplets and solved by a direct LU
// factorisation with pivoting. T is the scalar (double or std::complex<double>), TIndex the
// index type. Objects come from the factories below and end with release(); they are never
// deleted directly.
//
// Life of a solver: put the entries (and, for an assembled system, the right-hand side), then
// factorise() once and solve() as many right-hand sides as needed with that factorisation. To
// solve a new matrix on the same object, clear() and put again: when the new entries form the
// same pattern as the one last analysed, the ordering is reused and only the numbers are
// factorised again. The pattern is compared on every factorisation, never assumed. A caller
// that puts the same positions at every fill can fill through a map instead (mapFill below).

#include "sparse/IFillMap.h"

#include <complex>

namespace sparse
{
template <typename T, typename TIndex>
class ISolver
{
public:
    // Adds *value to entry (row, col), 0-based. Entries put more than once are summed; an entry
    // put with the value zero stays part of the pattern. A position outside 0..n-1 stores
    // nothing and makes the next factorise() fail (until clear()), so that a wrong index
    // surfaces as a failure instead of a silently wrong system.
    virtual void put(TIndex row, TIndex col, const T* value) = 0;

    // Adds *value to component row of the held right-hand side (all zero after construction
    // and clear()). Used when the whole system is assembled into the solver, see IMatrix.
    // A row outside 0..n-1 is treated as put() treats it.
    virtual void putRhs(TIndex row, const T* value) = 0;

    // Drops every entry and the held right-hand side, and forgets the factorisation. The
    // analysis of the last pattern is kept for the next factorise().
    virtual void clear() = 0;

    // Marks what was assembled as unusable: the next factorise() fails (until clear()). Used by
    // assembly steps that detect inconsistent input.
    virtual void invalidate() = 0;

    // Factorises the matrix put so far. False for a singular or numerically singular matrix,
    // a non-finite entry, a rejected put and any failure of the factorisation itself.
    virtual bool factorise() = 0;

    // Solves A·out = rhs with the held factorisation; rhs and out have n elements and may be
    // the same array. False without a successful factorisation or when the solution is not
    // finite.
    virtual bool solve(const T* rhs, T* out) = 0;

    // Factorises and solves against the held right-hand side. Returns the n components of the
    // solution (valid until the next change of this solver), or null on any failure.
    virtual const T* factoriseAndSolve() = 0;

    // n, the number of rows and columns.
    virtual TIndex size() const = 0;

    virtual void release() = 0;

protected:
    virtual ~ISolver() = default;

public:
    // ---- Fills through a map --------------------------------------------------------------------
    // For a caller whose fills put the same positions in the same order, fill after fill (a
    // Jacobian): it declares the triplets of its fills, triplet k at (rows[k], cols[k]), in put
    // order (values at one position are summed in that order), fixed[k] != 0 marking a triplet
    // whose value is given once through the map and kept. Returns the map of these positions
    // (see IFillMap; the caller releases it), which replaces the solver's last map: that one is
    // stale from here on, and a fill through it in the current fill is dropped (triplets put()
    // stay). Null when the solver hands out no maps, when a position is outside 0..n-1 and
    // when memory runs out: the caller then puts every triplet (and put() rejects a wrong
    // position). The pattern of a map is compared with the analysed one at every factorisation,
    // as that of a put fill is.
    virtual IFillMap<T, TIndex>* mapFill(const TIndex* rows, const TIndex* cols, const unsigned char* fixed,
                                         unsigned long long count)
    {
        (void)rows;
        (void)cols;
        (void)fixed;
        (void)count;
        return nullptr;
    }
};

// Factories. n is the order of the system; nnz is an estimate of the number of entries (the
// solver grows past it). The other arguments describe the system (symmetry: 0 general,
// 1 symmetric, 3 symmetric with a constraint block, 4 Hermitian, 5 Hermitian with a constraint
// block; solverType, pivoting and ordering select a method) and are accepted with any value:
// the factorisation always pivots, since a constrained least-squares system has a zero diagonal
// block, and the ordering is always chosen by the solver. A negative n gives null.
ISolver<double, int>* createDblSolver(int n, int nnz, int symmetry, int solverType, int pivoting,
                                      int ordering);
ISolver<std::complex<double>, int>* createCmplxSolver(int n, int nnz, int symmetry, int solverType,
                                                      int pivoting, int ordering);
}
