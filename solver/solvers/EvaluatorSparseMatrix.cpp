/*
 * Holds a sparse matrix's entries as evaluator, row and column in an array that grows, compiles
 * them lazily into one flat program, and runs that program through a CU bound to the solver. The
 * results either fill an output array, or go into a sparse solver or matrix. A conditional row
 * (if-then-else or switch) has column -1 and puts the entries of its taken branch itself; _nnz
 * counts the most entries each such row may put. Every append clears the flat program, so the next
 * use rebuilds it. isConstant tells whether the entries' values can change between evaluations.
 */
#include "solver/program/EvaluatorSparseMatrix.h"

#include "solver/expr/CU.h"
#include "solver/solvers/Solver.h"
#include "sparse/IMatrix.h"
#include "sparse/ISolver.h"

#include <algorithm>
#include <complex>
#include <vector>

namespace sl
{
template <typename T>
void EvaluatorSparseMatrix<T>::reserve(std::size_t n)
{
    // The array is only reallocated when the size differs, but the entries are discarded in either
    // case.
    if (n != _capacity)
    {
        delete[] _begin;
        _begin = n ? new Entry[n] : nullptr;
        _capacity = n;
    }
    _end = _begin;
    _flat.clear();
}

template <typename T>
void EvaluatorSparseMatrix<T>::append(const Entry& entry)
{
    if (_end == _begin + _capacity)
    {
        // Capacity doubles as entries are added (0, 1, 2, 4, ...), so appends cost amortised
        // constant time.
        const std::size_t capacity = _capacity ? _capacity * 2 : 1;
        Entry* data = new Entry[capacity];
        const std::size_t n = size();
        for (std::size_t i = 0; i < n; ++i)
            data[i] = _begin[i];
        delete[] _begin;
        _begin = data;
        _end = data + n;
        _capacity = capacity;
    }
    *_end++ = entry;
    // The flat program no longer matches the entries, so flatProgram rebuilds it on its next call.
    _flat.clear();
}

template <typename T>
const FlatProgram<T>& EvaluatorSparseMatrix<T>::flatProgram()
{
    // The program is built once for each set of entries and reused until an append or reserve
    // clears it.
    if (!_flat.isBuilt())
    {
        _flat.clear();
        for (const Entry* it = _begin; it != _end; ++it)
            _flat.append(it->pEvaluator);
        _flat.setBuilt();
    }
    return _flat;
}

template <typename T>
void EvaluatorSparseMatrix<T>::addEvaluator(int row, int col, Evaluator<T>* pEvaluator)
{
    TQ_ASSERT(pEvaluator);
    // An empty program is skipped and is not counted among the non-zeros.
    if (pEvaluator->getType() == Evaluator<T>::Type::Program && pEvaluator->getNoOfInstructions() == 0)
        return;
    append(Entry{pEvaluator, row, col});
    ++_nnz;
}

template <typename T>
void EvaluatorSparseMatrix<T>::addIfThenEvaluator(int row, Evaluator<T>* pEvaluator)
{
    TQ_ASSERT(pEvaluator);
    TQ_ASSERT(pEvaluator->getType() == Evaluator<T>::Type::IfThenElse);
    append(Entry{pEvaluator, row, -1});
    const std::uint32_t nThen = pEvaluator->getNoOfThenEvaluators();
    const std::uint32_t nElse = pEvaluator->getNoOfElseEvaluators();
    // The row counts its larger branch. Example: 3 then and 5 else entries add 5.
    _nnz += nThen > nElse ? nThen : nElse;
}

template <typename T>
void EvaluatorSparseMatrix<T>::addSwitchEvaluator(int row, Evaluator<T>* pEvaluator)
{
    TQ_ASSERT(pEvaluator);
    TQ_ASSERT(pEvaluator->getType() == Evaluator<T>::Type::Switch);
    append(Entry{pEvaluator, row, -1});
    _nnz += pEvaluator->getSwitchMaxNZEntries();
}

template <typename T>
void EvaluatorSparseMatrix<T>::evaluate(T* out)
{
    if (_end == _begin)
        return;
    TQ_ASSERT(_pSolver);
    CU<T> cu(_pSolver);
    const FlatProgram<T>& flat = flatProgram();
    // The program writes one value for each entry into out, in entry order, so out must hold
    // size() values.
    cu.runFlat(flat.code(), flat.constants(), out, size());
}

template <typename T>
template <typename Target>
void EvaluatorSparseMatrix<T>::insert(CU<T>& cu, Target* pTarget)
{
    using Type = typename Evaluator<T>::Type;
    const FlatProgram<T>& flat = flatProgram();
    const std::vector<std::size_t>& statements = flat.statementEntries();
    const std::uint32_t* p = flat.code();
    // The entries between two conditional rows are evaluated a chunk at a time, then put in
    // order; a conditional row puts the entries of its taken branch itself.
    constexpr std::size_t chunk = 128;
    T values[chunk];
    const std::size_t n = size();
    std::size_t i = 0;
    for (std::size_t next = 0; i < n; ++next)
    {
        // statements lists the positions of the statement entries. Example: with one statement at
        // 300 and n = 400, entries 0 to 299 run in chunks of 128, 128 and 44, then the statement
        // runs, then entries 301 to 399 run.
        const std::size_t stop = next < statements.size() ? statements[next] : n;
        while (i < stop)
        {
            const std::size_t k = std::min(chunk, stop - i);
            // runFlat returns the code position after k entries, so p advances through the program
            // across chunks and statements.
            p = cu.runFlat(p, flat.constants(), values, k);
            for (std::size_t j = 0; j < k; ++j, ++i)
                pTarget->put(_begin[i].row, _begin[i].col, &values[j]);
        }
        if (i == n)
            break;
        const Evaluator<T>* e = nullptr;
        // takeStatement moves p past the statement and hands out its evaluator.
        const bool isStatement = FlatProgram<T>::takeStatement(p, e);
        TQ_ASSERT(isStatement);
        const Entry& entry = _begin[i++];
        switch (e->getType())
        {
            case Type::Switch:
                e->addSwitchTripletsToSolver(cu, pTarget, entry.row);
                break;
            case Type::IfThenElse:
                e->addTripletsToSolver(cu, pTarget, entry.row);
                break;
            // A statement of another type is evaluated alone and put at its entry's row and
            // column.
            default:
            {
                const T value = e->evaluate(cu);
                pTarget->put(entry.row, entry.col, &value);
                break;
            }
        }
    }
}

template <typename T>
void EvaluatorSparseMatrix<T>::evaluateAndInsertToSolver(sparse::ISolver<T, int>* pSolver)
{
    TQ_ASSERT(pSolver);
    if (_end == _begin)
        return;
    TQ_ASSERT(_pSolver);
    CU<T> cu(_pSolver);
    insert(cu, pSolver);
}

template <typename T>
bool EvaluatorSparseMatrix<T>::evaluateWLSAndInsertToSolver(sparse::IMatrix<int, T>* H, dense::DiagMatrix<double>& W,
                                                            dense::Matrix<T>& r, sparse::ISolver<T, int>* s)
{
    TQ_ASSERT(H);
    TQ_ASSERT(s);
    // The values are cleared even when there are no entries, so formWeightedSystem works from a
    // cleared matrix.
    H->clearValues();
    if (_end != _begin)
    {
        TQ_ASSERT(_pSolver);
        CU<T> cu(_pSolver);
        insert(cu, H);
    }
    return H->formWeightedSystem(W, r, s);
}

template <typename T>
bool EvaluatorSparseMatrix<T>::evaluateECAndAddToSolver(int offset, sparse::IMatrix<int, T>* E, dense::Matrix<T>& e,
                                                        sparse::ISolver<T, int>* s)
{
    TQ_ASSERT(E);
    TQ_ASSERT(s);
    E->clearValues();
    if (_end != _begin)
    {
        TQ_ASSERT(_pSolver);
        CU<T> cu(_pSolver);
        insert(cu, E);
    }
    return E->addConstraintBlock(offset, e, s);
}

template <typename T>
bool EvaluatorSparseMatrix<T>::isConstant() const
{
    for (const Entry* it = _begin; it != _end; ++it)
    {
        // A conditional row takes another branch when its condition changes.
        const Evaluator<T>* e = it->pEvaluator;
        // A negative column marks a conditional row.
        if (it->col < 0 || e->getType() == Evaluator<T>::Type::IfThenElse || e->getType() == Evaluator<T>::Type::Switch)
            return false;
        if (!e->isConstant())
            return false;
        // A lim() value follows the variables of its expression.
        if (e->getType() == Evaluator<T>::Type::Program)
            for (std::uint32_t k = 0; k < e->getNoOfInstructions(); ++k)
                if (e->getInstructions()[k] == &CU<T>::Limit)
                    return false;
    }
    return true;
}

template class EvaluatorSparseMatrix<double>;
template class EvaluatorSparseMatrix<std::complex<double>>;
}  // namespace sl
