#include "solver/program/EvaluatorSparseMatrix.h"

#include "solver/program/CU.h"
#include "solver/program/Scalar.h"
#include "sc/ISolver.h"
#include "sparse/IFillMap.h"
#include "sparse/IMatrix.h"
#include "sparse/ISolver.h"

#include <algorithm>
#include <complex>
#include <cstdlib>
#include <cstring>
#include <new>
#include <type_traits>
#include <vector>

namespace sl
{
namespace
{
// Instructions whose value depends on more than their operands (a state of their own, a value
// kept elsewhere) or that change something: an entry with one of them is never fixed. Entries
// share few distinct instructions, so the verdicts are kept in a small table by address.
template <typename T>
class InstructionVerdicts
{
public:
    using Instruction = typename Evaluator<T>::Instruction;

    bool changesOnItsOwn(Instruction instruction)
    {
        Slot& slot = _slots[slotOf(instruction)];
        if (!slot.used || slot.instruction != instruction)
        {
            static constexpr Instruction kinds[] = {
                &CU<T>::PushVar, &CU<T>::PushParentValue, &CU<T>::PushShared, &CU<T>::Smin, &CU<T>::Smax, &CU<T>::Avg,
                &CU<T>::Var, &CU<T>::Dev, &CU<T>::Rnd, &CU<T>::Limit, &CU<T>::Integrate,
                &CU<T>::DiscretizeWithNSteps, &CU<T>::Diff, &CU<T>::Assign, &CU<T>::PlusEq,
                &CU<T>::MinusEq, &CU<T>::TimesEq, &CU<T>::DivEq};
            slot.instruction = instruction;
            slot.changes = std::find(std::begin(kinds), std::end(kinds), instruction) != std::end(kinds);
            slot.used = true;
        }
        return slot.changes;
    }

private:
    struct Slot
    {
        Instruction instruction = nullptr;
        bool changes = false;
        bool used = false;
    };

    static std::size_t slotOf(Instruction instruction)
    {
        unsigned char bytes[sizeof(Instruction)];
        std::memcpy(bytes, &instruction, sizeof(Instruction));
        std::size_t h = 0;
        for (unsigned char b : bytes)
            h = h * 31 + b;
        return h % 61;
    }

    Slot _slots[61];
};

// Whether an ordinary entry keeps its value while the parameters stay; adds the parameters it
// reads to params when it does.
template <typename T>
bool isFixedEntry(const Evaluator<T>* e, InstructionVerdicts<T>& verdicts, std::vector<std::uint32_t>& params)
{
    using Type = typename Evaluator<T>::Type;
    switch (e->getType())
    {
        case Type::Constant:
            return true;
        case Type::Parameter:
            params.push_back(e->getSymbolIndex());
            return true;
        case Type::Program:
        {
            if (e->getNoOfVarIndices() != 0)
                return false;
            for (std::uint32_t k = 0; k < e->getNoOfInstructions(); ++k)
                if (verdicts.changesOnItsOwn(e->getInstruction(k)))
                    return false;
            const std::uint32_t* indices = e->getParamIndices();
            params.insert(params.end(), indices, indices + e->getNoOfParamIndices());
            return true;
        }
        default:
            return false;
    }
}
}  // namespace

namespace
{
// The slots of the table of uses: enough for the evaluators many entries share.
constexpr std::size_t useSlots = 1024;

// Reallocates the array to n elements (plain words: a large array grows in place or by remapping
// its pages, without a copy that touches both arrays).
template <typename W>
W* resized(W* p, std::size_t n)
{
    static_assert(std::is_trivially_copyable_v<W>);
    W* data = static_cast<W*>(std::realloc(p, n * sizeof(W)));
    if (!data)
        throw std::bad_alloc();
    return data;
}
}  // namespace

template <typename T>
EvaluatorSparseMatrix<T>::~EvaluatorSparseMatrix()
{
    releaseMap();
    std::free(_words);
}

template <typename T>
std::size_t EvaluatorSparseMatrix<T>::runOf(std::size_t i) const noexcept
{
    // The last run that starts at or before i (the first run starts at 0).
    const auto after = std::upper_bound(_rows.begin(), _rows.end(), i,
                                        [](std::size_t k, const RowRun& run) { return k < run.first; });
    return after == _rows.begin() ? 0 : std::size_t(after - _rows.begin()) - 1;
}

template <typename T>
std::uint32_t EvaluatorSparseMatrix<T>::placeOf(Evaluator<T>* pEvaluator)
{
    if (_uses.empty())
        _uses.assign(useSlots, UseSlot{nullptr, 0});
    const auto bits = reinterpret_cast<std::uintptr_t>(pEvaluator);
    UseSlot& slot = _uses[((bits >> 3) * 0x9E3779B97F4A7C15ull) >> 54];
    if (slot.pEvaluator == pEvaluator)
        return slot.place;
    if (_evaluators.size() >= 0xFFFFFFFFu)
        throw std::bad_alloc();
    slot = UseSlot{pEvaluator, static_cast<std::uint32_t>(_evaluators.size())};
    _evaluators.push_back(pEvaluator);
    return slot.place;
}

template <typename T>
void EvaluatorSparseMatrix<T>::freeze()
{
    if (_frozen || _size < packedMinimum)
        return;
    _packedEntries.pack(_words, _size, _rows.data(), _rows.size());
    std::free(_words);
    _words = nullptr;
    _capacity = 0;
    std::vector<RowRun>().swap(_rows);
    _frozen = true;
}

template <typename T>
void EvaluatorSparseMatrix<T>::unpackEntries() const
{
    _words = resized<Word>(nullptr, _size);
    _capacity = _size;
    _packedEntries.unpack(_words, _rows);
    _packedEntries.clear();
    _frozen = false;
}

template <typename T>
void EvaluatorSparseMatrix<T>::releaseUses()
{
    std::vector<UseSlot>().swap(_uses);
    // The table of evaluators stops growing: its slack goes.
    _evaluators.shrink_to_fit();
    _rows.shrink_to_fit();
}

template <typename T>
void EvaluatorSparseMatrix<T>::releaseMap()
{
    if (_pMap != nullptr)
        _pMap->release();
    _pMap = nullptr;
    _pMapSolver = nullptr;
}

template <typename T>
void EvaluatorSparseMatrix<T>::forgetMap()
{
    _classified = false;
    releaseMap();
    _flatChanging.clear();
}

template <typename T>
void EvaluatorSparseMatrix<T>::reserve(std::size_t n)
{
    forgetMap();
    _flat.clear();
    _factors.clear();
    _factorValues.clear();
    // Packed entries are dropped with the others.
    _packedEntries.clear();
    _frozen = false;
    if (n != _capacity)
    {
        std::free(_words);
        _words = nullptr;
        _capacity = 0;
        if (n)
        {
            _words = resized<Word>(nullptr, n);
            _capacity = n;
        }
    }
    _size = 0;
    _evaluators.clear();
    _rows.clear();
    std::vector<UseSlot>().swap(_uses);
}

template <typename T>
void EvaluatorSparseMatrix<T>::append(const Entry& entry)
{
    thaw();
    forgetMap();
    _flat.clear();
    if (_size >= 0xFFFFFFFFu)
        throw std::bad_alloc();
    if (_size == _capacity)
    {
        const std::size_t capacity = _capacity ? _capacity * 2 : 1;
        _words = resized(_words, capacity);
        _capacity = capacity;
    }
    if (_rows.empty() || _rows.back().row != entry.row)
        _rows.push_back(RowRun{static_cast<std::uint32_t>(_size), entry.row});
    _words[_size] = Word{placeOf(entry.pEvaluator), entry.col};
    ++_size;
}

template <typename T>
std::uint32_t EvaluatorSparseMatrix<T>::reserveFactors(std::uint32_t n)
{
    const std::size_t first = _factorValues.size();
    _factorValues.resize(first + n, T(0.0));
    return static_cast<std::uint32_t>(first);
}

template <typename T>
void EvaluatorSparseMatrix<T>::setFactor(std::uint32_t slot, Evaluator<T>* pEvaluator)
{
    TQ_ASSERT(pEvaluator && slot < _factorValues.size());
    _factors.emplace_back(slot, pEvaluator);
}

template <typename T>
void EvaluatorSparseMatrix<T>::evaluateFactors(CU<T>& cu)
{
    if (_factors.empty())
        return;
    cu.setSharedValues(_factorValues.data());
    for (const auto& [slot, e] : _factors)
        _factorValues[slot] = e->evaluate(cu);
}

template <typename T>
const FlatProgram<T>& EvaluatorSparseMatrix<T>::flatProgram()
{
    if (!_flat.isBuilt())
    {
        releaseUses();
        _flat.clear();
        for (std::size_t i = 0; i < _size; ++i)
            _flat.append(evaluatorAt(i));
        _flat.setBuilt();
    }
    return _flat;
}

template <typename T>
void EvaluatorSparseMatrix<T>::addEvaluator(int row, int col, Evaluator<T>* pEvaluator)
{
    TQ_ASSERT(pEvaluator);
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
    if (_size == 0)
        return;
    TQ_ASSERT(_pSolver);
    CU<T> cu(_pSolver);
    evaluateFactors(cu);
    flatProgram();
    cu.runAllFlat(_flat, out);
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
    Iterator it = begin();
    std::size_t i = 0;
    for (std::size_t next = 0; i < n; ++next)
    {
        const std::size_t stop = next < statements.size() ? statements[next] : n;
        while (i < stop)
        {
            const std::size_t k = std::min(chunk, stop - i);
            p = cu.runFlat(p, flat.constants(), values, k);
            for (std::size_t j = 0; j < k; ++j, ++i, ++it)
                pTarget->put(it->row, it->col, &values[j]);
        }
        if (i == n)
            break;
        const Evaluator<T>* e = nullptr;
        const bool isStatement = FlatProgram<T>::takeStatement(p, e);
        TQ_ASSERT(isStatement);
        const Entry entry = *it;
        ++it;
        ++i;
        switch (e->getType())
        {
            case Type::Switch:
                e->addSwitchTripletsToSolver(cu, pTarget, entry.row);
                break;
            case Type::IfThenElse:
                e->addTripletsToSolver(cu, pTarget, entry.row);
                break;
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
    if (_size == 0)
        return;
    TQ_ASSERT(_pSolver);
    CU<T> cu(_pSolver);
    evaluateFactors(cu);
    if (!_classified)
        classifyEntries();
    // A map serves its own solver only; another solver gets the values through a map of its own,
    // or put.
    if (_pMap == nullptr || pSolver != _pMapSolver)
        evaluateChanging(cu);
    else if (fillThroughMap(cu))
        return;
    remap(cu, pSolver);
}

template <typename T>
void EvaluatorSparseMatrix<T>::classifyEntries()
{
    using Type = typename Evaluator<T>::Type;
    releaseUses();
    const std::size_t n = size();
    _fixed.assign(n, false);
    _fixedParams.clear();
    std::size_t nConditional = 0;
    InstructionVerdicts<T> verdicts;
    std::vector<std::uint32_t> params;
    std::vector<std::uint8_t> seen;  // by parameter: already in _fixedParams
    for (std::size_t i = 0; i < n; ++i)
    {
        const Evaluator<T>* e = evaluatorAt(i);
        if (e->getType() == Type::IfThenElse || e->getType() == Type::Switch)
        {
            ++nConditional;
            continue;
        }
        params.clear();
        if (!isFixedEntry(e, verdicts, params))
            continue;
        _fixed[i] = true;
        for (const std::uint32_t k : params)
        {
            if (k >= seen.size())
                seen.resize(std::size_t(k) + 1, 0);
            if (!seen[k])
            {
                seen[k] = 1;
                _fixedParams.push_back(k);
            }
        }
    }
    _flatChanging.clear();
    // The fill runs the program of the changing entries alone: the program of every entry is
    // let go (an evaluate() that needs it again builds it again).
    FlatProgram<T>().swap(_flat);
    std::size_t nChanging = 0;
    std::size_t words = 0;
    for (std::size_t i = 0; i < n; ++i)
        if (!_fixed[i])
        {
            ++nChanging;
            words += FlatProgram<T>::estimateWords(evaluatorAt(i));
        }
    _nChanging = nChanging;
    _flatChanging.reserve(words);
    for (std::size_t i = 0; i < n; ++i)
        if (!_fixed[i])
            _flatChanging.append(evaluatorAt(i));
    _flatChanging.setBuilt();
    // A fill reads the words only to evaluate around a conditional row, which the batches never
    // take in: once they run every changing entry, the words can go.
    _flatChanging.releaseCodeWhenBatched();
    _takenBranch.assign(nConditional, nullptr);
    _takenCount.assign(nConditional, 0);
    _mapBranch.clear();
    _mapCount.clear();
    _classified = true;
}

template <typename T>
void EvaluatorSparseMatrix<T>::evaluateFixed(CU<T>& cu)
{
    _fixedValues.clear();
    if (_frozen)
    {
        // A parameter of a fixed entry changed: the places are read from the packed entries,
        // which stay packed.
        _packedEntries.forEachPlace([&](std::size_t i, std::uint32_t place) {
            if (_fixed[i])
                _fixedValues.push_back(_evaluators[place]->evaluate(cu));
        });
        return;
    }
    for (std::size_t i = 0; i < _size; ++i)
        if (_fixed[i])
            _fixedValues.push_back(evaluatorAt(i)->evaluate(cu));
}

template <typename T>
bool EvaluatorSparseMatrix<T>::writeFixed(CU<T>& cu)
{
    evaluateFixed(cu);
    const bool taken = _pMap->setFixed(_fixedValues.data());
    releaseFixedValues();
    if (!taken)
        return false;
    const T* params = cu.getParamValues();
    _fixedParamValues.resize(_fixedParams.size());
    for (std::size_t k = 0; k < _fixedParams.size(); ++k)
        _fixedParamValues[k] = params[_fixedParams[k]];
    return true;
}

template <typename T>
bool EvaluatorSparseMatrix<T>::fixedParamsChanged(const CU<T>& cu) const
{
    // Bit by bit: a NaN that stays is no change, a zero that changes its sign is one.
    const T* params = cu.getParamValues();
    for (std::size_t k = 0; k < _fixedParams.size(); ++k)
        if (std::memcmp(static_cast<const void*>(&params[_fixedParams[k]]),
                        static_cast<const void*>(&_fixedParamValues[k]), sizeof(T)) != 0)
            return true;
    return false;
}

template <typename T>
bool EvaluatorSparseMatrix<T>::fillThroughMap(CU<T>& cu)
{
    T* values = _pMap->values();
    const int* places = _pMap->places();
    // Without conditional rows the pattern stays that of the map, and the values go straight to
    // their places. A conditional row that takes another branch than at the map makes a new
    // pattern.
    const bool inPlace = _flatChanging.statementEntries().empty();
    bool finite = true;
    if (inPlace)
    {
        finite = cu.runAllFlatInto(_flatChanging, values, places);
    }
    else
    {
        evaluateChanging(cu);
        if (_takenBranch != _mapBranch || _takenCount != _mapCount)
            return false;
        finite = storeFillValues();
    }
    // The fixed entries are compared with their parameters after the others are evaluated.
    const bool kept = !fixedParamsChanged(cu) || writeFixed(cu);
    if (kept && _pMap->fill(finite))
        return true;
    // A map the solver no longer serves (it made another one, or it is a new solver at the same
    // place): the values written in place are taken back for a new map (the solver sums a put
    // value from zero as well, so the stored form puts the same matrix).
    if (inPlace)
    {
        const std::size_t n = _nChanging;
        _fillValues.resize(n);
        for (std::size_t i = 0; i < n; ++i)
            _fillValues[i] = values[places[i]];
    }
    return false;
}

template <typename T>
bool EvaluatorSparseMatrix<T>::storeFillValues()
{
    T* values = _pMap->values();
    const int* places = _pMap->places();
    bool finite = true;
    const std::size_t n = _fillValues.size();
    for (std::size_t i = 0; i < n; ++i)
    {
        const T v = T() + _fillValues[i];
        values[places[i]] = v;
        finite &= isFiniteValue(v);
    }
    return finite;
}

template <typename T>
void EvaluatorSparseMatrix<T>::evaluateChanging(CU<T>& cu)
{
    // A fixed entry has no effect when it is evaluated, so leaving it out changes nothing else.
    // The ordinary entries between two conditional rows run as one stretch of the flat program,
    // straight into the fill values; a conditional row adds the values of its taken branch.
    const std::vector<std::size_t>& statements = _flatChanging.statementEntries();
    const std::uint32_t* p = _flatChanging.code();
    const std::size_t n = _nChanging;
    if (statements.empty())
    {
        _fillValues.resize(n);
        cu.runAllFlat(_flatChanging, _fillValues.data());
        return;
    }
    _fillValues.resize(n - statements.size());
    std::size_t nValues = 0;
    std::size_t i = 0;
    std::size_t c = 0;
    for (std::size_t next = 0; i < n; ++next)
    {
        const std::size_t stop = next < statements.size() ? statements[next] : n;
        if (stop > i)
        {
            if (_fillValues.size() < nValues + (stop - i))
                _fillValues.resize(nValues + (stop - i));
            p = cu.runFlat(p, _flatChanging.constants(), _fillValues.data() + nValues, stop - i);
            nValues += stop - i;
            i = stop;
        }
        if (i == n)
            break;
        const Evaluator<T>* e = nullptr;
        const bool isStatement = FlatProgram<T>::takeStatement(p, e);
        TQ_ASSERT(isStatement);
        ++i;
        if (e->getType() != Evaluator<T>::Type::IfThenElse && e->getType() != Evaluator<T>::Type::Switch)
        {
            // Another statement kind is an ordinary entry of its own value.
            if (_fillValues.size() < nValues + 1)
                _fillValues.resize(nValues + 1);
            _fillValues[nValues++] = e->evaluate(cu);
            continue;
        }
        const Evaluator<T>* pBranch = nullptr;
        const std::uint32_t nBranch = e->takenBranch(cu, pBranch);
        _takenBranch[c] = pBranch;
        _takenCount[c] = nBranch;
        ++c;
        if (_fillValues.size() < nValues + nBranch)
            _fillValues.resize(nValues + nBranch);
        for (std::uint32_t k = 0; k < nBranch; ++k)
            _fillValues[nValues++] = pBranch[k].evaluate(cu);
    }
    _fillValues.resize(nValues);
}

template <typename T>
void EvaluatorSparseMatrix<T>::remap(CU<T>& cu, sparse::ISolver<T, int>* pSolver)
{
    using Type = typename Evaluator<T>::Type;
    thaw();
    // The positions of this fill, in put order.
    std::vector<int> rows;
    std::vector<int> cols;
    std::vector<unsigned char> fixed;
    const std::size_t count = size() - _nChanging + _fillValues.size();
    rows.reserve(count);
    cols.reserve(count);
    fixed.reserve(count);
    std::size_t i = 0;
    std::size_t c = 0;
    for (Iterator it = begin(); i < _size; ++it, ++i)
    {
        const Evaluator<T>* e = it->pEvaluator;
        if (e->getType() != Type::IfThenElse && e->getType() != Type::Switch)
        {
            rows.push_back(it->row);
            cols.push_back(it->col);
            fixed.push_back(_fixed[i] ? 1 : 0);
            continue;
        }
        const Evaluator<T>* pBranch = _takenBranch[c];
        for (std::uint32_t k = 0; k < _takenCount[c]; ++k)
        {
            rows.push_back(it->row);
            cols.push_back(pBranch[k].getVarIndex());
            fixed.push_back(0);
        }
        ++c;
    }

    // The last map of this solver is stale from here on; that of another solver stays, for the
    // next fill of that one.
    if (pSolver == _pMapSolver)
        releaseMap();
    sparse::IFillMap<T, int>* pMap = pSolver->mapFill(rows.data(), cols.data(), fixed.data(), rows.size());
    if (pMap != nullptr)
    {
        releaseMap();
        _pMap = pMap;
        _pMapSolver = pSolver;
        _mapBranch = _takenBranch;
        _mapCount = _takenCount;
        // The positions are the solver's now; the values follow.
        std::vector<int>().swap(rows);
        std::vector<int>().swap(cols);
        std::vector<unsigned char>().swap(fixed);
        const bool finite = storeFillValues();
        // Without conditional rows the later fills evaluate straight into the map: the values
        // of this one are not needed again.
        if (_flatChanging.statementEntries().empty())
            std::vector<T>().swap(_fillValues);
        if (!(writeFixed(cu) && _pMap->fill(finite)))
            releaseMap();
        // The fills through the map read no entry until the pattern changes.
        if (_pMap != nullptr)
            freeze();
        return;
    }
    // No map (a solver that hands none out, or a position it rejects): every triplet is put,
    // and put() reports.
    evaluateFixed(cu);
    std::size_t nFixed = 0;
    std::size_t nOther = 0;
    for (std::size_t k = 0; k < rows.size(); ++k)
    {
        const T& value = fixed[k] ? _fixedValues[nFixed++] : _fillValues[nOther++];
        pSolver->put(rows[k], cols[k], &value);
    }
    releaseFixedValues();
}

template <typename T>
void EvaluatorSparseMatrix<T>::releaseFixedValues()
{
    std::vector<T>().swap(_fixedValues);
}

template <typename T>
bool EvaluatorSparseMatrix<T>::evaluateWLSAndInsertToSolver(sparse::IMatrix<int, T>* H, dense::DiagMatrix<double>& W,
                                                            dense::Matrix<T>& r, sparse::ISolver<T, int>* s)
{
    TQ_ASSERT(H);
    TQ_ASSERT(s);
    H->clearValues();
    if (_size != 0)
    {
        TQ_ASSERT(_pSolver);
        CU<T> cu(_pSolver);
        evaluateFactors(cu);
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
    if (_size != 0)
    {
        TQ_ASSERT(_pSolver);
        CU<T> cu(_pSolver);
        evaluateFactors(cu);
        insert(cu, E);
    }
    return E->addConstraintBlock(offset, e, s);
}

template <typename T>
bool EvaluatorSparseMatrix<T>::isConstant() const
{
    // The cheap tests of every entry first: a Jacobian that is not constant usually shows it
    // at an entry that reads a variable, which the scan for lim() below need not reach.
    thaw();
    for (std::size_t i = 0; i < _size; ++i)
    {
        // A conditional row takes another branch when its condition changes.
        const Evaluator<T>* e = evaluatorAt(i);
        if (_words[i].col < 0 || e->getType() == Evaluator<T>::Type::IfThenElse || e->getType() == Evaluator<T>::Type::Switch)
            return false;
        if (!e->isConstant())
            return false;
    }
    // A lim() value follows the variables of its expression. Entries that share one evaluator
    // one after the other are scanned once.
    const Evaluator<T>* last = nullptr;
    for (std::size_t i = 0; i < _size; ++i)
    {
        const Evaluator<T>* e = evaluatorAt(i);
        if (e == last || e->getType() != Evaluator<T>::Type::Program)
            continue;
        last = e;
        for (std::uint32_t k = 0; k < e->getNoOfInstructions(); ++k)
            if (e->getInstruction(k) == &CU<T>::Limit)
                return false;
    }
    return true;
}

template class EvaluatorSparseMatrix<double>;
template class EvaluatorSparseMatrix<std::complex<double>>;
}  // namespace sl
