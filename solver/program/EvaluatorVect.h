#pragma once
// An ordered list of evaluators: the model's functions (residuals, right-hand sides,
// measurement functions) and every statement group. The vector owns its pointer array only;
// the evaluators live in the solver's evaluator arena. Once bound to a solver it stays bound.
// The solver is seen through its view; the members that run the evaluation machine are
// defined beside it, in EvaluatorVect.cpp. The value loops run the
// evaluators' flat programs, built at the first of them after the list last changed: the
// evaluators must be compiled before the list is evaluated.

#include "foundation/Assert.h"
#include "solver/program/Evaluator.h"
#include "solver/program/FlatProgram.h"
#include "solver/program/SolverView.h"

#include <complex>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

namespace math
{
template <typename T>
struct Stats;
}

namespace sl
{
template <typename T>
class EvaluatorVect
{
public:
    // Empty; n > 0 makes room for n evaluators.
    explicit EvaluatorVect(int n = 0)
    {
        if (n > 0)
            reserve(static_cast<std::size_t>(n));
    }
    EvaluatorVect(const EvaluatorVect&) = delete;
    EvaluatorVect& operator=(const EvaluatorVect&) = delete;
    ~EvaluatorVect() { delete[] _begin; }

    // Exchanges the whole content (pointer array, binding, alternative values, lines) with
    // another vector; this is how a record that holds vectors hands them over.
    void swap(EvaluatorVect& other) noexcept
    {
        std::swap(_pSolver, other._pSolver);
        std::swap(_pVarValues, other._pVarValues);
        std::swap(_begin, other._begin);
        std::swap(_end, other._end);
        std::swap(_capacity, other._capacity);
        _lines.swap(other._lines);
        _flat.swap(other._flat);
    }

    // Capacity exactly n (another capacity reallocates); the vector becomes empty.
    void reserve(std::size_t n)
    {
        if (n != _capacity)
        {
            delete[] _begin;
            _begin = n ? new Evaluator<T>*[n] : nullptr;
            _capacity = n;
        }
        _end = _begin;
        _lines.clear();
        _flat.clear();
    }

    // Appends; a full array doubles (1 when it has none).
    void addEvaluator(Evaluator<T>* pEvaluator)
    {
        if (_end == _begin + _capacity)
        {
            const std::size_t capacity = _capacity ? _capacity * 2 : 1;
            Evaluator<T>** data = new Evaluator<T>*[capacity];
            const std::size_t n = size();
            for (std::size_t i = 0; i < n; ++i)
                data[i] = _begin[i];
            delete[] _begin;
            _begin = data;
            _end = data + n;
            _capacity = capacity;
        }
        *_end++ = pEvaluator;
        _flat.clear();
    }

    // The model-text line of the statement that made the last evaluator added, so that a
    // failure at solve time can say where its value comes from.
    void setLineOfLast(std::uint32_t line)
    {
        if (isEmpty())
            return;
        _lines.resize(size(), 0);
        _lines.back() = line;
    }
    // The line of evaluator i; 0 when none was recorded.
    std::uint32_t getLine(std::size_t i) const noexcept { return i < _lines.size() ? _lines[i] : 0; }

    // Variable values that evaluate reads instead of the solver's (null: the solver's).
    void setVariableValues(T* pValues) noexcept { _pVarValues = pValues; }
    T* getVariableValues() const noexcept { return _pVarValues; }

    // Binds the vector to its solver; a vector bound to one solver is never bound to another.
    void setSolver(SolverView<T>* pSolver)
    {
        TQ_ASSERT(_pSolver == nullptr || _pSolver == pSolver);
        _pSolver = pSolver;
    }
    SolverView<T>* getSolver() const noexcept { return _pSolver; }

    std::size_t size() const noexcept { return static_cast<std::size_t>(_end - _begin); }
    bool isEmpty() const noexcept { return _end == _begin; }
    std::size_t capacity() const noexcept { return _capacity; }
    Evaluator<T>* operator[](std::size_t i) const
    {
        TQ_ASSERT(i < size());
        return _begin[i];
    }
    Evaluator<T>* const* begin() const noexcept { return _begin; }
    Evaluator<T>* const* end() const noexcept { return _end; }

    // out[i] = value of evaluator i, times factor unless factor is 1.
    void evaluate(T* out, T factor);
    // out[i] = value of evaluator i, then done(i).
    void evaluate(T* out, std::function<void(int)>& done);
    // As evaluate; scale = the largest magnitude written (complex build: the largest of the
    // absolute real and imaginary parts), 0 for an empty vector.
    void evaluateScale(T* out, T factor, double& scale);
    // Runs every evaluator as a statement in order; false at the first null entry or failure.
    bool evaluateAssignments(SolverView<T>* pSolver);
    // Adds each evaluator's value (its real part in the complex build) to one statistic.
    void evaluateAndInsertToStats(CU<T>& cu, math::Stats<double>& stats);

    // The flat programs of the evaluators, in order (built here when they are not yet, or when
    // their words were let go after a run of the whole list made its batches: the words are
    // valid until the next evaluation of the whole list).
    const FlatProgram<T>& flatProgram();

private:
    // The flat programs as they are, built when they are not yet: what a run of the whole list
    // needs (words or batches).
    const FlatProgram<T>& buildFlat();

    SolverView<T>* _pSolver = nullptr;
    T* _pVarValues = nullptr;
    Evaluator<T>** _begin = nullptr;
    Evaluator<T>** _end = nullptr;
    std::uint64_t _capacity = 0;
    std::vector<std::uint32_t> _lines;
    FlatProgram<T> _flat;
};
}  // namespace sl

namespace slDbl
{
using EvaluatorVect = sl::EvaluatorVect<double>;
}

namespace slCmplx
{
using EvaluatorVect = sl::EvaluatorVect<std::complex<double>>;
}
