#pragma once
// The sparse matrix behind sparse::IMatrix: a set of positions with values, kept in the order
// in which they were first put. The pattern survives clearValues(); a refill that puts the same
// positions in the same order finds each entry by a linear replay of the last fill, and any
// other position through a hash lookup (adding it when it is new).

#include "sparse/IMatrix.h"

#include <cstddef>
#include <cstdint>
#include <unordered_map>
#include <vector>

namespace sparse
{
template <typename T>
class SparseMatrix final : public IMatrix<int, T>
{
public:
    SparseMatrix(int rows, int cols, int nnzHint);

    SparseMatrix(const SparseMatrix&) = delete;
    SparseMatrix& operator=(const SparseMatrix&) = delete;

    void put(int row, int col, const T* value) override;
    void clearValues() override;
    bool formWeightedSystem(const dense::DiagMatrix<double>& w, const dense::Matrix<T>& r,
                            ISolver<T, int>* solver) override;
    bool addConstraintBlock(int offset, const dense::Matrix<T>& e, ISolver<T, int>* solver) override;
    int rows() const override;
    int cols() const override;
    int nnz() const override;
    void release() override;

private:
    ~SparseMatrix() override = default;

    // Index of the entry at (row, col), added with the value zero when it is new; -1 when the
    // entry count would leave the int range.
    int findOrAdd(int row, int col);
    // Row-wise and column-wise lists of the entries, rebuilt after the pattern grew.
    void buildStructure();

    static uint64_t key(int row, int col)
    {
        return (static_cast<uint64_t>(static_cast<uint32_t>(row)) << 32) | static_cast<uint32_t>(col);
    }

    int _rows;
    int _cols;
    bool _rejected = false;  // a put fell outside the matrix since the last clearValues()

    std::vector<int> _eRows;
    std::vector<int> _eCols;
    std::vector<T> _eValues;
    std::unordered_map<uint64_t, int> _positions;

    std::vector<int> _putOrder;  // entry of the k-th put of the current (and last) fill
    size_t _cursor = 0;          // puts since the last clearValues()

    bool _structureValid = false;
    std::vector<int> _rowPtr;
    std::vector<int> _rowEntries;
    std::vector<int> _colPtr;
    std::vector<int> _colEntries;

    // Workspace of formWeightedSystem().
    std::vector<T> _acc;
    std::vector<int> _mark;
    std::vector<int> _touched;
};
}
