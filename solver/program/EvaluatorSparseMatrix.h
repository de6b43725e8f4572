#pragma once
// The Jacobian of a model as evaluators: a list of entries {evaluator, row, column} that fills
// a sparse matrix or solver of the matrix layer with the values at the current point.
//
// An ordinary entry puts its value at (row, column). A conditional row (if/then/else or
// switch) is one entry with column -1: at each fill it evaluates its condition and puts the
// entries of the branch it takes, each at its own column, so the pattern of the matrix can
// change from one fill to the next. The matrix layer compares patterns on every factorisation.
//
// A sparse solver is filled through a fill map that it hands out (sparse::IFillMap): the
// positions of a fill are declared once per pattern (the ordinary entries, and the branch each
// conditional row takes), the entries whose value cannot change between fills are written
// once per pattern, and every fill writes the other values at the map's places and hands them
// over in one call. Such a fixed entry is a constant, a parameter, or a program that reads no
// variable and has no instruction with a state of its own or a value from elsewhere (lim(),
// rnd(), the statistics, symbols of the parent model, the time functions). The parameters the
// fixed entries read are compared with their values at the last writing at every fill, so that
// whatever changes a parameter (a setter, a statement group, a sub-model's copy of its parent's
// parameters, the result parameters) has them written again. A row that takes another branch
// makes a new pattern, and a new map. Without conditional rows the values are evaluated
// straight into the map's places, with no array of values in between. A solver that hands out
// no map (or refuses the positions) gets every entry put.
//
// The matrix owns its entries and its hold on the fill map (released when the entries change
// and at the end); the evaluators live in the solver's evaluator arena. A large model has millions
// of entries, most of them sharing a few evaluators (the constants and fixed programs) and coming
// row after row: an entry is kept as two words, the place of its evaluator in a table of the
// evaluators the entries use and its column, and the rows as runs of entries of one row. An
// entry is read as an Entry value. Once the solver holds a fill map, the fills read no entry:
// the two words of every entry are then packed into bytes (PackedEntries), and unpacked by the
// first reader of entries (the const readers too: a matrix is read by one thread at a time).
// The solver is seen through its view; the members that run the evaluation machine are
// defined beside it, in EvaluatorSparseMatrix.cpp. The entries' values
// come from their flat programs, built at the first evaluation after the entries last changed.
//
// The entries of one equation may share factors: subtrees of the equation that several of its
// derivatives would each copy (exp(s) in every entry of exp(s), s in every entry of s^2). Each
// factor is one program with a slot; every evaluation of the matrix first evaluates the factors,
// in the order they were set (a factor may read factors set before it), and then the entries,
// which read the factors' values through the machine (CU::PushShared). The values are those the
// copies would have had: the same program on the same values.

#include "foundation/Assert.h"
#include "solver/program/Evaluator.h"
#include "solver/program/FlatProgram.h"
#include "solver/program/PackedEntries.h"
#include "solver/program/SolverView.h"

#include <complex>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace dense
{
template <typename T>
class DiagMatrix;
template <typename T>
class Matrix;
}  // namespace dense

namespace sparse
{
template <typename T, typename TIndex>
class IFillMap;
}  // namespace sparse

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

    // Reads the entries in order; what it points at is an Entry value made on reading.
    class Iterator
    {
    public:
        struct Arrow
        {
            Entry entry;
            const Entry* operator->() const noexcept { return &entry; }
        };

        Iterator() = default;
        Entry operator*() const { return _m->entryAt(_i, _run); }
        Arrow operator->() const { return Arrow{**this}; }
        Iterator& operator++()
        {
            ++_i;
            _run = _m->advanceRun(_i, _run);
            return *this;
        }
        Iterator operator+(std::ptrdiff_t n) const { return Iterator(_m, std::size_t(std::ptrdiff_t(_i) + n)); }
        std::ptrdiff_t operator-(const Iterator& other) const
        {
            return std::ptrdiff_t(_i) - std::ptrdiff_t(other._i);
        }
        bool operator==(const Iterator& other) const noexcept { return _i == other._i; }
        bool operator!=(const Iterator& other) const noexcept { return _i != other._i; }

    private:
        friend class EvaluatorSparseMatrix;
        // The entries are unpacked first: the row runs are packed with them.
        Iterator(const EvaluatorSparseMatrix* m, std::size_t i) : _m(m), _i(i), _run((m->thaw(), m->runOf(i))) {}

        const EvaluatorSparseMatrix* _m = nullptr;
        std::size_t _i = 0;
        // The row run of entry _i.
        std::size_t _run = 0;
    };

    // Empty; n > 0 makes room for n entries.
    explicit EvaluatorSparseMatrix(int n = 0)
    {
        if (n > 0)
            reserve(static_cast<std::size_t>(n));
    }
    EvaluatorSparseMatrix(const EvaluatorSparseMatrix&) = delete;
    EvaluatorSparseMatrix& operator=(const EvaluatorSparseMatrix&) = delete;
    ~EvaluatorSparseMatrix();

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

    // Takes n more factor slots and returns the first; their programs follow with setFactor.
    std::uint32_t reserveFactors(std::uint32_t n);
    // The program of factor slot `slot`, evaluated after the factors set before it.
    void setFactor(std::uint32_t slot, Evaluator<T>* pEvaluator);
    // Evaluates the factors on cu and lets cu read them: what a caller that evaluates entries one
    // by one does first (every evaluation of the whole matrix does it itself).
    void evaluateFactors(CU<T>& cu);
    std::uint32_t getNoOfFactorSlots() const noexcept { return static_cast<std::uint32_t>(_factorValues.size()); }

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
    // through the solver's fill map when it hands one out, else one put per entry. The fill is
    // a whole fill of the cleared solver: one through a map cannot be mixed with other puts.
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

    std::size_t size() const noexcept { return _size; }
    bool isEmpty() const noexcept { return _size == 0; }
    // The entries the arrays hold room for: 0 while the entries are packed (unpacked, exactly
    // as many as there are).
    std::size_t capacity() const noexcept { return _capacity; }
    std::uint32_t getNNZ() const noexcept { return _nnz; }
    // Entry i (a search among the row runs: a caller reading them all in order iterates).
    Entry operator[](std::size_t i) const
    {
        TQ_ASSERT(i < size());
        thaw();
        return entryAt(i, runOf(i));
    }
    Iterator begin() const { return Iterator(this, 0); }
    Iterator end() const { return Iterator(this, _size); }

    // The flat programs of the entries, in order (built here when they are not yet); a
    // conditional row is a statement entry of it.
    const FlatProgram<T>& flatProgram();

private:
    // A run of entries of one row, from entry `first` to the next run's first.
    using RowRun = PackedEntries::RowRun;
    // A slot of the table that finds the place of an evaluator the entries already use.
    struct UseSlot
    {
        const Evaluator<T>* pEvaluator;
        std::uint32_t place;
    };

    void append(const Entry& entry);
    // The place of the evaluator in _evaluators (added when the slot of the table of uses does
    // not know it: an evaluator may have more than one place).
    std::uint32_t placeOf(Evaluator<T>* pEvaluator);
    Evaluator<T>* evaluatorAt(std::size_t i) const
    {
        thaw();
        return _evaluators[_words[i].place];
    }
    Entry entryAt(std::size_t i, std::size_t run) const
    {
        return Entry{evaluatorAt(i), _rows[run].row, _words[i].col};
    }
    // Packs the entries (a matrix of at least packedMinimum entries whose fills go through a map);
    // unpacks them, when they are packed.
    static constexpr std::size_t packedMinimum = 1024;
    void freeze();
    void thaw() const
    {
        if (_frozen)
            unpackEntries();
    }
    void unpackEntries() const;
    // The run of entry i (by search), and of entry i when entry i - 1 is in run `run`.
    std::size_t runOf(std::size_t i) const noexcept;
    std::size_t advanceRun(std::size_t i, std::size_t run) const noexcept
    {
        return run + 1 < _rows.size() && i >= _rows[run + 1].first ? run + 1 : run;
    }
    // Lets go of the table of uses, which only appending needs.
    void releaseUses();

    template <typename Target>
    void insert(CU<T>& cu, Target* pTarget);
    // Finds the fixed entries and the parameters they read (once per load).
    void classifyEntries();
    // A fill through the map, when it still serves: the entries that are not fixed are written
    // at its places (evaluated straight into them without conditional rows), the fixed values
    // are written again when their parameters changed, and the map fills the solver. False when
    // the map does not serve (a conditional row took another branch than at the map, or the map
    // is stale); the values of the fill are then in _fillValues.
    bool fillThroughMap(CU<T>& cu);
    // Evaluates the entries that are not fixed into _fillValues, in put order (conditional
    // rows: the entries of the branch they take, noted in _takenBranch).
    void evaluateChanging(CU<T>& cu);
    // Writes _fillValues at the places of the map, each summed from zero; true when every one
    // is finite.
    bool storeFillValues();
    // The fill of pSolver with _fillValues: a new map of the current positions, through which
    // the fixed values and the fill go; every triplet is put when the solver makes no map (the
    // map of another solver is then kept).
    void remap(CU<T>& cu, sparse::ISolver<T, int>* pSolver);
    // Evaluates the fixed entries into _fixedValues.
    void evaluateFixed(CU<T>& cu);
    // Evaluates the fixed entries into the map and notes the parameters they read; false when
    // the map refuses them.
    bool writeFixed(CU<T>& cu);
    // The fixed values are the solver's once handed over.
    void releaseFixedValues();
    // True when a parameter a fixed entry reads has changed since evaluateFixed().
    bool fixedParamsChanged(const CU<T>& cu) const;
    // Lets go of the map.
    void releaseMap();
    // Forgets the classification and the map (the entries changed).
    void forgetMap();

    SolverView<T>* _pSolver = nullptr;
    // Per entry: the place of its evaluator in _evaluators and its column (one malloc'd array,
    // grown with realloc); the evaluators the entries use; the row runs. While the entries are
    // packed (_frozen), the array and the runs are let go.
    using Word = PackedEntries::Word;
    mutable Word* _words = nullptr;
    std::size_t _size = 0;
    mutable std::uint64_t _capacity = 0;
    mutable bool _frozen = false;
    mutable PackedEntries _packedEntries;
    std::vector<Evaluator<T>*> _evaluators;
    mutable std::vector<RowRun> _rows;
    std::vector<UseSlot> _uses;
    std::uint32_t _nnz = 0;
    FlatProgram<T> _flat;
    // The factors in evaluation order with their slots, and the values by slot.
    std::vector<std::pair<std::uint32_t, Evaluator<T>*>> _factors;
    std::vector<T> _factorValues;

    // The fill through a map: the map and the solver it was asked of, the branch each
    // conditional row takes in the current fill and took when the map was made (in entry
    // order; null for no entry), which entries are fixed, the values of the other triplets of
    // the current fill, the fixed values, and the parameters the map's fixed values read with
    // their values then.
    sparse::IFillMap<T, int>* _pMap = nullptr;
    const sparse::ISolver<T, int>* _pMapSolver = nullptr;
    bool _classified = false;
    std::vector<const Evaluator<T>*> _takenBranch;
    std::vector<std::uint32_t> _takenCount;
    std::vector<const Evaluator<T>*> _mapBranch;
    std::vector<std::uint32_t> _mapCount;
    std::vector<bool> _fixed;  // by entry, one bit each
    std::size_t _nChanging = 0;  // the entries that are not fixed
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
