#pragma once
// A rectangular sparse matrix filled from triplets, used for the Jacobians of weighted least
// squares: H (measurements x variables) and E (constraints x variables). It keeps its pattern
// when its values are cleared, so that refilling it every iteration costs no allocation, and
// it assembles the linear systems of a Gauss-Newton step into an ISolver:
//   without constraints   (HᴴWH)·dx = HᴴW·r
//   with constraints      [HᴴWH  Eᴴ] [dx]   [HᴴW·r]
//                         [E     0 ]·[λ ] = [e    ]
// (Hᴴ is the transpose for double and the conjugate transpose for complex values.)

#include "dense/DiagMatrix.h"
#include "dense/Matrix.h"
#include "sparse/ISolver.h"

#include <complex>

namespace sparse
{
template <typename TIndex, typename T>
class IMatrix
{
public:
    // Adds *value to entry (row, col), 0-based. Entries put more than once are summed; an entry
    // put with the value zero stays part of the pattern. A position outside the matrix stores
    // nothing, and the next system formed from this matrix fails (until clearValues()).
    virtual void put(TIndex row, TIndex col, const T* value) = 0;

    // Sets every value to zero and keeps the pattern; later puts at new positions are accepted.
    virtual void clearValues() = 0;

    // This matrix is H (m x n): adds HᴴWH to rows and columns 0..n-1 of solver and HᴴW·r to
    // components 0..n-1 of its right-hand side. w holds m weights, r is m x 1; the solver has
    // at least n rows and is normally empty. Every product position is put, also where its
    // value is zero, so the solver sees the same pattern in every iteration. Inconsistent
    // sizes or a rejected put invalidate the solver and give false.
    virtual bool formWeightedSystem(const dense::DiagMatrix<double>& w, const dense::Matrix<T>& r,
                                    ISolver<T, TIndex>* solver) = 0;

    // This matrix is E (p x n): adds E at rows offset..offset+p-1, columns 0..n-1 of solver,
    // Eᴴ at rows 0..n-1, columns offset..offset+p-1, and e (p x 1) to components
    // offset..offset+p-1 of its right-hand side. Needs n <= offset and offset + p <= the
    // solver's size; inconsistent sizes or a rejected put invalidate the solver and give false.
    virtual bool addConstraintBlock(TIndex offset, const dense::Matrix<T>& e,
                                    ISolver<T, TIndex>* solver) = 0;

    virtual TIndex rows() const = 0;
    virtual TIndex cols() const = 0;
    // Number of positions in the pattern.
    virtual TIndex nnz() const = 0;

    virtual void release() = 0;

protected:
    virtual ~IMatrix() = default;
};

// Factories: a rows x cols matrix with an estimate of nnz entries (it grows past it). format is
// accepted with any value (there is one storage). Negative sizes give null.
IMatrix<int, double>* createDblMatrix(int rows, int cols, int nnz, int format);
IMatrix<int, std::complex<double>>* createCmplxMatrix(int rows, int cols, int nnz, int format);
}
