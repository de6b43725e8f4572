#include "solver/program/EvaluatorVect.h"

#include "solver/program/CU.h"
#include "solver/program/StatsManager.h"
#include "sc/ISolver.h"

#include <algorithm>
#include <cmath>
#include <complex>

namespace sl
{
namespace
{

// Runs fn(i, cu) for every evaluator on a machine over the vector's solver, reading the
// variables from the alternative values when they are set.
template <typename T, typename Fn>
inline void forEachValue(SolverView<T>* pSolver, T* pVarValues, std::size_t n, Fn&& fn)
{
    if (n == 0)
        return;
    TQ_ASSERT(pSolver);
    if (pVarValues)
    {
        CU<T> cu(pVarValues, pSolver->solverInterface().getParamsPtr(), pSolver);
        for (std::size_t i = 0; i < n; ++i)
            fn(i, cu);
    }
    else
    {
        CU<T> cu(pSolver);
        for (std::size_t i = 0; i < n; ++i)
            fn(i, cu);
    }
}

// out[i] = value of entry i of the flat program, on a machine as forEachValue makes it.
template <typename T>
inline void runAll(SolverView<T>* pSolver, T* pVarValues, FlatProgram<T>& flat, T* out)
{
    const std::size_t n = flat.size();
    if (n == 0)
        return;
    TQ_ASSERT(pSolver);
    if (pVarValues)
    {
        CU<T> cu(pVarValues, pSolver->solverInterface().getParamsPtr(), pSolver);
        cu.runAllFlat(flat, out);
    }
    else
    {
        CU<T> cu(pSolver);
        cu.runAllFlat(flat, out);
    }
}
}  // namespace

template <typename T>
const FlatProgram<T>& EvaluatorVect<T>::flatProgram()
{
    // The words of a list that the batches run whole are let go once the batches are made; a
    // caller that runs entries one by one has them made again.
    if (_flat.codeReleased())
        _flat.clear();
    return buildFlat();
}

template <typename T>
const FlatProgram<T>& EvaluatorVect<T>::buildFlat()
{
    if (!_flat.isBuilt())
    {
        _flat.clear();
        std::size_t words = 0;
        for (Evaluator<T>* const* it = _begin; it != _end; ++it)
        {
            TQ_ASSERT(*it);
            words += FlatProgram<T>::estimateWords(*it);
        }
        _flat.reserve(words);
        for (Evaluator<T>* const* it = _begin; it != _end; ++it)
            _flat.append(*it);
        _flat.setBuilt();
        _flat.releaseCodeWhenBatched();
    }
    return _flat;
}

template <typename T>
void EvaluatorVect<T>::evaluate(T* out, T factor)
{
    const std::size_t n = size();
    buildFlat();
    runAll(_pSolver, _pVarValues, _flat, out);
    if (factor != T(1.0))
        for (std::size_t i = 0; i < n; ++i)
            out[i] = out[i] * factor;
}

template <typename T>
void EvaluatorVect<T>::evaluate(T* out, std::function<void(int)>& done)
{
    const FlatProgram<T>& flat = flatProgram();
    const std::uint32_t* p = flat.code();
    forEachValue(_pSolver, _pVarValues, size(), [&](std::size_t i, CU<T>& cu) {
        out[i] = cu.runFlat(p, flat.constants());
        done(static_cast<int>(i));
    });
}

template <typename T>
void EvaluatorVect<T>::evaluateScale(T* out, T factor, double& scale)
{
    const bool scaled = factor != T(1.0);
    double largest = 0;
    const std::size_t n = size();
    buildFlat();
    runAll(_pSolver, _pVarValues, _flat, out);
    for (std::size_t i = 0; i < n; ++i)
    {
        if (scaled)
            out[i] = out[i] * factor;
        // A NaN residual must not hide behind a smaller finite one: it makes the scale NaN,
        // which no convergence test passes.
        const double m = magnitude(out[i]);
        if (std::isnan(m) || m > largest)
            largest = m;
    }
    scale = largest;
}

template <typename T>
bool EvaluatorVect<T>::evaluateAssignments(SolverView<T>* pSolver)
{
    TQ_ASSERT(pSolver);
    if (_pSolver == nullptr)
        _pSolver = pSolver;
    TQ_ASSERT(_pSolver == pSolver);
    if (_end == _begin)
        return true;
    CU<T> cu(pSolver);
    cu.setParentSolver(pSolver->parent());
    for (Evaluator<T>* const* it = _begin; it != _end; ++it)
    {
        if (!*it || !(*it)->evaluateAssignment(cu))
            return false;
    }
    return true;
}

template <typename T>
void EvaluatorVect<T>::evaluateAndInsertToStats(CU<T>& cu, math::Stats<double>& stats)
{
    for (Evaluator<T>* const* it = _begin; it != _end; ++it)
    {
        TQ_ASSERT(*it);
        const double v = realOf((*it)->evaluate(cu));
        // Welford's update.
        if (v < stats.min)
            stats.min = v;
        if (v > stats.max)
            stats.max = v;
        stats.count += 1;
        const double mean = stats.mean + (v - stats.mean) / double(stats.count);
        stats.M2 += (v - mean) * (v - stats.mean);
        stats.mean = mean;
    }
}

template class EvaluatorVect<double>;
template class EvaluatorVect<std::complex<double>>;
}  // namespace sl
