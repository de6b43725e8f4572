/*
 * Holds a sparse matrix as a list of positioned entries and hands it to an ISolver. put() adds
 * values into entries, replaying the order of the last fill so that a repeated pattern skips the
 * hash lookup; clearValues() zeroes the values but keeps the pattern and that order.
 * formWeightedSystem() builds row and column lists of the entries when the pattern has grown, then
 * puts HᴴWH and HᴴW·r into the solver. addConstraintBlock() puts H below the unknowns at an
 * offset, with its conjugate transpose mirrored above, and e as the right-hand side. A rejected
 * put makes both forming methods invalidate the solver until clearValues().
 */
#include "matrix/SparseMatrix.h"

#include "foundation/Assert.h"
#include "matrix/Scalar.h"

#include <algorithm>
#include <climits>
#include <complex>

namespace sparse
{
namespace
{
// An estimate of entries above this is not reserved up front (it is only a hint).
constexpr int maxReservedHint = 1 << 22;
}

template <typename T>
SparseMatrix<T>::SparseMatrix(int rows, int cols, int nnzHint)
    : _rows(rows)
    , _cols(cols)
{
    TQ_ASSERT(rows >= 0 && cols >= 0);
    if (nnzHint > 0)
    {
        // A hint beyond rows x cols (a full matrix) or beyond the cap describes no real matrix.
        const size_t full = static_cast<size_t>(rows) * static_cast<size_t>(cols);
        // For example, rows 10, cols 5 and a hint of 100 reserve 50 entries, the size of the full
        // matrix.
        const size_t reserved =
            std::min({static_cast<size_t>(nnzHint), full, static_cast<size_t>(maxReservedHint)});
        _eRows.reserve(reserved);
        _eCols.reserve(reserved);
        _eValues.reserve(reserved);
        _putOrder.reserve(reserved);
        _positions.reserve(reserved);
    }
}

template <typename T>
void SparseMatrix<T>::release()
{
    // The destructor is private, so this is the only way to free the object; nothing may use it
    // afterwards.
    delete this;
}

template <typename T>
int SparseMatrix<T>::rows() const
{
    return _rows;
}

template <typename T>
int SparseMatrix<T>::cols() const
{
    return _cols;
}

template <typename T>
int SparseMatrix<T>::nnz() const
{
    return static_cast<int>(_eRows.size());
}

template <typename T>
int SparseMatrix<T>::findOrAdd(int row, int col)
{
    const auto found = _positions.find(key(row, col));
    if (found != _positions.end())
        return found->second;
    // Entry indices are ints, so the list stops at INT_MAX entries.
    if (_eRows.size() >= static_cast<size_t>(INT_MAX))
        return -1;
    const int entry = static_cast<int>(_eRows.size());
    _eRows.push_back(row);
    _eCols.push_back(col);
    _eValues.push_back(T());
    _positions.emplace(key(row, col), entry);
    _structureValid = false;
    return entry;
}

template <typename T>
void SparseMatrix<T>::put(int row, int col, const T* value)
{
    if (value == nullptr || row < 0 || row >= _rows || col < 0 || col >= _cols)
    {
        _rejected = true;
        return;
    }
    int entry = -1;
    // While the fill follows the last one, the k-th put is checked against the entry the k-th put
    // found last time. On a mismatch the position is looked up (or added) and recorded in that
    // slot, so the next fill replays the new order.
    if (_cursor < _putOrder.size())
    {
        const int expected = _putOrder[_cursor];
        const size_t e = static_cast<size_t>(expected);
        entry = (_eRows[e] == row && _eCols[e] == col) ? expected : findOrAdd(row, col);
        if (entry >= 0)
            _putOrder[_cursor] = entry;
    }
    else
    {
        entry = findOrAdd(row, col);
        if (entry >= 0)
            _putOrder.push_back(entry);
    }
    if (entry < 0)
    {
        _rejected = true;
        return;
    }
    ++_cursor;
    // Puts to the same position within one fill add up.
    _eValues[static_cast<size_t>(entry)] += *value;
}

template <typename T>
void SparseMatrix<T>::clearValues()
{
    // The pattern, the positions map and the put order all survive; only values, cursor and the
    // rejected flag reset.
    std::fill(_eValues.begin(), _eValues.end(), T());
    _cursor = 0;
    _rejected = false;
}

template <typename T>
void SparseMatrix<T>::buildStructure()
{
    // The lists go stale only when findOrAdd adds an entry.
    if (_structureValid)
        return;
    const size_t m = _eRows.size();

    // A counting sort by row: entries in rows 0, 2, 2 of a 3-row matrix give counts [0,1,0,2], and
    // the prefix sums [0,1,1,3] give each row's start.
    _rowPtr.assign(static_cast<size_t>(_rows) + 1, 0);
    for (size_t e = 0; e < m; ++e)
        ++_rowPtr[static_cast<size_t>(_eRows[e]) + 1];
    for (size_t i = 0; i < static_cast<size_t>(_rows); ++i)
        _rowPtr[i + 1] += _rowPtr[i];
    _rowEntries.resize(m);
    {
        // Entries are placed in increasing index, so each row's list keeps entry order.
        std::vector<int> next(_rowPtr.begin(), _rowPtr.end() - 1);
        for (size_t e = 0; e < m; ++e)
            _rowEntries[static_cast<size_t>(next[static_cast<size_t>(_eRows[e])]++)] = static_cast<int>(e);
    }

    _colPtr.assign(static_cast<size_t>(_cols) + 1, 0);
    for (size_t e = 0; e < m; ++e)
        ++_colPtr[static_cast<size_t>(_eCols[e]) + 1];
    for (size_t j = 0; j < static_cast<size_t>(_cols); ++j)
        _colPtr[j + 1] += _colPtr[j];
    _colEntries.resize(m);
    {
        std::vector<int> next(_colPtr.begin(), _colPtr.end() - 1);
        for (size_t e = 0; e < m; ++e)
            _colEntries[static_cast<size_t>(next[static_cast<size_t>(_eCols[e])]++)] = static_cast<int>(e);
    }
    _structureValid = true;
}

template <typename T>
bool SparseMatrix<T>::formWeightedSystem(const dense::DiagMatrix<double>& w, const dense::Matrix<T>& r,
                                         ISolver<T, int>* solver)
{
    if (solver == nullptr)
        return false;
    const size_t m = static_cast<size_t>(_rows);
    // The solver must have room for every column of H as an unknown.
    if (_rejected || w.size() != m || r.rows() != m || r.cols() < 1 || _cols > solver->size())
    {
        solver->invalidate();
        return false;
    }
    buildStructure();
    const size_t n = static_cast<size_t>(_cols);

    // Column j of HᴴWH: every row k with an entry in column j contributes
    // conj(H(k,i))·w_k·H(k,j) to row i, for every entry (k, i) of that row. Positions are put
    // even when their value is zero, so the solver sees one pattern for one pattern of H.
    _acc.assign(n, T());
    // _mark[i] == j means _acc[i] was already started for column j, which saves clearing all n
    // sums for each column.
    _mark.assign(n, -1);
    for (size_t j = 0; j < n; ++j)
    {
        _touched.clear();
        for (int p = _colPtr[j]; p < _colPtr[j + 1]; ++p)
        {
            const size_t e = static_cast<size_t>(_colEntries[static_cast<size_t>(p)]);
            const size_t k = static_cast<size_t>(_eRows[e]);
            const T factor = w[k] * _eValues[e];
            for (int q = _rowPtr[k]; q < _rowPtr[k + 1]; ++q)
            {
                const size_t e2 = static_cast<size_t>(_rowEntries[static_cast<size_t>(q)]);
                const int i = _eCols[e2];
                if (_mark[static_cast<size_t>(i)] != static_cast<int>(j))
                {
                    _mark[static_cast<size_t>(i)] = static_cast<int>(j);
                    _acc[static_cast<size_t>(i)] = T();
                    _touched.push_back(i);
                }
                _acc[static_cast<size_t>(i)] += scalar::conjugate(_eValues[e2]) * factor;
            }
        }
        // Every reached position is put, even when its sum is zero.
        for (const int i : _touched)
            solver->put(i, static_cast<int>(j), &_acc[static_cast<size_t>(i)]);
    }

    // HᴴW·r.
    std::fill(_acc.begin(), _acc.end(), T());
    const T* rv = r.data();
    for (size_t e = 0; e < _eRows.size(); ++e)
    {
        const size_t k = static_cast<size_t>(_eRows[e]);
        // Each entry (k, i) adds conj(H(k,i))·w_k·r_k to row i; only the first column of r is
        // read.
        _acc[static_cast<size_t>(_eCols[e])] += scalar::conjugate(_eValues[e]) * (w[k] * rv[k]);
    }
    for (size_t i = 0; i < n; ++i)
        solver->putRhs(static_cast<int>(i), &_acc[i]);
    return true;
}

template <typename T>
bool SparseMatrix<T>::addConstraintBlock(int offset, const dense::Matrix<T>& e, ISolver<T, int>* solver)
{
    if (solver == nullptr)
        return false;
    // The constraint rows must start at or after the last unknown column and end within the
    // solver's size.
    if (_rejected || offset < 0 || _cols > offset || offset > solver->size() - _rows ||
        e.rows() != static_cast<size_t>(_rows) || e.cols() < 1)
    {
        solver->invalidate();
        return false;
    }
    for (size_t k = 0; k < _eRows.size(); ++k)
    {
        const int row = offset + _eRows[k];
        const int col = _eCols[k];
        const T value = _eValues[k];
        const T mirrored = scalar::conjugate(value);
        solver->put(row, col, &value);
        // The mirrored conjugate entry keeps the system Hermitian, so an upper-triangle
        // factorisation can stand for it.
        solver->put(col, row, &mirrored);
    }
    const T* ev = e.data();
    // Only the first _rows values of e are read, one for each constraint row.
    for (int k = 0; k < _rows; ++k)
        solver->putRhs(offset + k, &ev[k]);
    return true;
}

template class SparseMatrix<double>;
template class SparseMatrix<std::complex<double>>;
}
