#pragma once
// The Jacobian of a model as evaluators: a list of entries {evaluator, row, column} that fills
// a sparse matrix or solver of the matrix layer with the values at the current point.
//
// An ordinary entry puts its value at (row, column). A conditional row (if/then/else or
// switch) is one entry with column -1: at each fill it evaluates its condition and puts the
// entries of the branch it takes, each at its own column, so the pattern of the matrix can
// change from one fill to the next. The matrix layer compares patterns on every factorisation.
//
// A sparse solver that maps fills (sparse::ISolver::mapsFills) gets each fill in one call: the
// positions of a fill are declared once per pattern (the ordinary entries, and the branch each
// conditional row takes), and the entries whose value cannot change between fills are written
// once per pattern. Such a fixed entry is a constant, a parameter, or a program that reads no
// variable and has no instruction with a state of its own or a value from elsewhere (lim(),
// rnd(), the statistics, symbols of the parent model, the time functions). The parameters the
// fixed entries read are compared with their values at the last writing at every fill, so that
// whatever changes a parameter (a setter, a statement group, a sub-model's copy of its parent's
// parameters, the result parameters) has them written again. A row that takes another branch
// makes a new pattern, and the map is made again. Without conditional rows, and when the
// solver offers it (ISolver::mappedValues), the entries that are not fixed are evaluated
// straight into the solver's places for them, with no array of values in between.
//
// The matrix owns its entry array only; the evaluators live in the solver's evaluator arena.
// The solver is seen through its view; the members that run the evaluation machine are
// defined beside it, in EvaluatorSparseMatrix.cpp. The entries' values
// come from their flat programs, built at the first evaluation after the entries last changed.

#include "foundation/Assert.h"
#include "solver/program/Evaluator.h"
#include "solver/program/FlatProgram.h"
#include "solver/program/SolverView.h"

#include <complex>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace dense
{
template <typename T>
class DiagMatrix;
template <typename T>
class Matrix;
}  // namespace dense

namespace sl
{
template <typename T>
class EvaluatorSparseMatrix
{
public:
    struct Entry
    {
        Evaluator<T>* pEvaluator;
        std::int32_t row;
        // -1: a conditional row, whose columns come from the branch it takes.
        std::int32_t col;
    };

    // Empty; n > 0 makes room for n entries.
    explicit EvaluatorSparseMatrix(int n = 0)
    {
        if (n > 0)
            reserve(static_cast<std::size_t>(n));
    }
    EvaluatorSparseMatrix(const EvaluatorSparseMatrix&) = delete;
    EvaluatorSparseMatrix& operator=(const EvaluatorSparseMatrix&) = delete;
    ~EvaluatorSparseMatrix() { delete[] _begin; }

    // Capacity exactly n (another capacity reallocates); the matrix becomes empty. The
    // non-zero count is left as it is: a load that refills the matrix sets it again.
    void reserve(std::size_t n);

    // An ordinary entry. A program evaluator without instructions (an expression that
    // compiled to nothing) is dropped.
    void addEvaluator(int row, int col, Evaluator<T>* pEvaluator);
    // A conditional row: counts the larger of its then- and else-entries as non-zeros.
    void addIfThenEvaluator(int row, Evaluator<T>* pEvaluator);
    // A switch row: counts the largest number of entries of any case.
    void addSwitchEvaluator(int row, Evaluator<T>* pEvaluator);

    // Binds the matrix to its solver, whose values its entries read; a matrix bound to one
    // solver is never bound to another.
    void setSolver(SolverView<T>* pSolver)
    {
        TQ_ASSERT(_pSolver == nullptr || _pSolver == pSolver);
        _pSolver = pSolver;
    }
    SolverView<T>* getSolver() const noexcept { return _pSolver; }

    // out[i] = value of entry i (a conditional entry: the value of its taken branch's first
    // evaluator).
    void evaluate(T* out);
    // Puts every entry's value into the sparse solver (conditional rows: the taken branch):
    // through the solver's position map when it maps fills, else one put per entry. The fill
    // is a whole fill of the cleared solver: a mapped one cannot be mixed with other puts.
    void evaluateAndInsertToSolver(sparse::ISolver<T, int>* pSolver);
    // Clears H's values (keeping its pattern), puts every entry into H and lets H form the
    // weighted least-squares system from W and r in s. False when H rejects the system (the
    // solver is then invalid as well).
    bool evaluateWLSAndInsertToSolver(sparse::IMatrix<int, T>* H, dense::DiagMatrix<double>& W, dense::Matrix<T>& r,
                                      sparse::ISolver<T, int>* s);
    // Clears E's values, puts every entry into E and lets E add the constraint block at the
    // offset with the constraint residuals e. False when E rejects the block.
    bool evaluateECAndAddToSolver(int offset, sparse::IMatrix<int, T>* E, dense::Matrix<T>& e,
                                  sparse::ISolver<T, int>* s);

    // True when no entry can change while the parameters stay: no entry reads a variable or a
    // lim() value, and no row is conditional (an empty matrix is constant).
    bool isConstant() const;

    std::size_t size() const noexcept { return static_cast<std::size_t>(_end - _begin); }
    bool isEmpty() const noexcept { return _end == _begin; }
    std::size_t capacity() const noexcept { return _capacity; }
    std::uint32_t getNNZ() const noexcept { return _nnz; }
    const Entry& operator[](std::size_t i) const
    {
        TQ_ASSERT(i < size());
        return _begin[i];
    }
    const Entry* begin() const noexcept { return _begin; }
    const Entry* end() const noexcept { return _end; }

    // The flat programs of the entries, in order (built here when they are not yet); a
    // conditional row is a statement entry of it.
    const FlatProgram<T>& flatProgram();

private:
    void append(const Entry& entry);
    template <typename Target>
    void insert(CU<T>& cu, Target* pTarget);
    // The fill of a solver that maps fills.
    void fillMapped(CU<T>& cu, sparse::ISolver<T, int>* pSolver);
    // Finds the fixed entries and the parameters they read (once per load).
    void classifyEntries();
    // The fill of a map whose pattern stays (no conditional rows): the entries that are not
    // fixed are evaluated straight into the solver's places for them. False, having done
    // nothing, when the solver gives no places for the map.
    bool fillInPlace(CU<T>& cu, sparse::ISolver<T, int>* pSolver);
    // Evaluates the entries that are not fixed into _fillValues, in put order (conditional
    // rows: the entries of the branch they take). True when a conditional row took another
    // branch than at the map.
    bool evaluateChanging(CU<T>& cu);
    // Declares the positions of the current fill to pSolver and writes the fixed values; puts
    // every entry when the solver makes no map of them.
    void remap(CU<T>& cu, sparse::ISolver<T, int>* pSolver);
    // Evaluates the fixed entries into _fixedValues and notes the parameters they read.
    void evaluateFixed(CU<T>& cu);
    // The fixed values are the solver's once handed over.
    void releaseFixedValues();
    // True when a parameter a fixed entry reads has changed since evaluateFixed().
    bool fixedParamsChanged(const CU<T>& cu) const;
    // Forgets the classification and the map (the entries changed).
    void forgetMap();

    SolverView<T>* _pSolver = nullptr;
    Entry* _begin = nullptr;
    Entry* _end = nullptr;
    std::uint64_t _capacity = 0;
    std::uint32_t _nnz = 0;
    FlatProgram<T> _flat;

    // The mapped fill: the solver and key of the map, the branch each conditional row took
    // when it was made (in entry order; null for no entry), which entries are fixed, the values
    // of the other triplets of the current fill, the fixed values, and the parameters the
    // fixed values read with their values then.
    const sparse::ISolver<T, int>* _pMapSolver = nullptr;
    unsigned long long _mapKey = 0;
    bool _classified = false;
    std::vector<const Evaluator<T>*> _takenBranch;
    std::vector<std::uint32_t> _takenCount;
    std::vector<std::uint8_t> _fixed;
    std::vector<const Evaluator<T>*> _changing;  // the entries that are not fixed, in order
    std::vector<T> _fillValues;
    std::vector<T> _fixedValues;
    std::vector<std::uint32_t> _fixedParams;
    std::vector<T> _fixedParamValues;
    // The flat programs of the entries that are not fixed, made with the classification.
    FlatProgram<T> _flatChanging;
};
}  // namespace sl

namespace slDbl
{
using EvaluatorSparseMatrix = sl::EvaluatorSparseMatrix<double>;
}

namespace slCmplx
{
using EvaluatorSparseMatrix = sl::EvaluatorSparseMatrix<std::complex<double>>;
}
