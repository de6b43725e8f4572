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
// factorised again. The pattern is compared on every factorisation, never assumed.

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
    // ---- Fills by position map ----------------------------------------------------------------
    // For a caller whose fills put the same positions in the same order, fill after fill (a
    // Jacobian): it declares the positions once per pattern, then hands every fill over in one
    // call, and the values go straight into the solver's compressed storage through a map made
    // when the positions were declared. Triplets marked fixed keep their values from fill to
    // fill, so they are given once per map. A solver without this answers false to mapsFills()
    // and its caller puts instead. The pattern is still compared with the analysed one at every
    // factorisation, and the failure rules of put() hold.
    virtual bool mapsFills() const
    {
        return false;
    }

    // Declares the triplets of the following mapped fills: triplet k at (rows[k], cols[k]), in
    // put order (values at one position are summed in that order); fixed[k] != 0 marks a
    // triplet whose value comes from putFixed() and is kept. Returns the key of the new map,
    // which replaces the last one and is never 0 nor given out twice; 0 when the solver does not
    // map fills or a position is outside 0..n-1 (the caller then puts, and put() rejects it).
    // Triplets put() in the current fill stay; a putMapped() of the old map in it is dropped.
    virtual unsigned long long mapFill(const TIndex* rows, const TIndex* cols, const unsigned char* fixed,
                                       unsigned long long count)
    {
        (void)rows;
        (void)cols;
        (void)fixed;
        (void)count;
        return 0;
    }

    // The values of the fixed triplets of map `key`, in their put order; they are kept until the
    // next putFixed() or mapFill(). False, storing nothing, when key is not the solver's map.
    virtual bool putFixed(unsigned long long key, const T* values)
    {
        (void)key;
        (void)values;
        return false;
    }

    // One fill through map `key`: the values of its triplets that are not fixed, in their put
    // order; the fixed ones take their kept values. It stands for putting every triplet of the
    // map into the cleared solver. False, putting nothing, when key is not the solver's map. A
    // fill that mixes it with put() (between two clear()) makes the next factorise() fail.
    virtual bool putMapped(unsigned long long key, const T* values)
    {
        (void)key;
        (void)values;
        return false;
    }

    // ---- Mapped fills written in place ---------------------------------------------------------
    // For a caller that computes the values of a mapped fill itself: it stores each value where
    // the solver keeps it, instead of handing over an array that the solver then copies.
    //
    // The array of map `key` and, through places, the place in it of each triplet that is not
    // fixed (places[i] for the i-th of them in put order); both stay valid until the next
    // mapFill(). Null when key is not the solver's map or the solver does not offer this.
    virtual T* mappedValues(unsigned long long key, const TIndex*& places)
    {
        (void)key;
        places = nullptr;
        return nullptr;
    }

    // One fill through map `key` whose values the caller has stored: for the i-th triplet that
    // is not fixed, T() + its value (the value summed from zero, as an entry put once is held)
    // at mappedValues()[places[i]]; finite tells whether every stored value is finite. It
    // stands for putMapped() with those values and follows its rules: false when key is not
    // the solver's map, a fill that mixes it with put() or with another mapped fill makes the
    // next factorise() fail, and a value that is not finite makes it fail as well.
    virtual bool putMappedInPlace(unsigned long long key, bool finite)
    {
        (void)key;
        (void)finite;
        return false;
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
