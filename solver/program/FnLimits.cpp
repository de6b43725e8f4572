#include "solver/program/FnLimits.h"

#include "solver/program/CU.h"
#include "solver/program/Evaluator.h"

namespace sl
{
namespace
{
template <typename T>
inline double realPart(const T& v) noexcept
{
    if constexpr (isComplex<T>)
        return v.real();
    else
        return v;
}

// Region of a value against the bounds, tested in the order of the clamp (the lower bound
// first, so that with min >= max a value at or below min counts as at min): 0 at min, 1
// inside, 2 at max. NaN fails both tests and counts as inside, as the clamp stores it.
inline int regionOf(double v, double min, double max) noexcept
{
    if (min >= v)
        return 0;
    if (v >= max)
        return 2;
    return 1;
}

// Transition code by old region (row) and new region (column).
constexpr int transitionCodes[3][3] = {
    {0, 3, 8}, // at min -> at min, inside, at max
    {5, 1, 6}, // inside -> ...
    {7, 4, 2}  // at max -> ...
};
} // namespace

// ---- FnLimit -------------------------------------------------------------------------------

template <typename T>
int FnLimit<T>::evaluate(CU<T>& cu)
{
    TQ_ASSERT(_pFnEvaluator);
    const double v = realPart(_pFnEvaluator->evaluate(cu));

    // Parameter bounds follow the parameters' current values.
    if (_minParam >= 0 || _maxParam >= 0)
    {
        const T* pParams = cu.getParamValues();
        TQ_ASSERT(pParams);
        if (_minParam >= 0)
            _min = realPart(pParams[_minParam]);
        if (_maxParam >= 0)
            _max = realPart(pParams[_maxParam]);
    }

    const int oldRegion = regionOf(_value, _min, _max);
    if (v != v)
    {
        // NaN: stored, so it reaches the residual; nothing crossed a bound and the
        // derivatives keep their last values.
        _value = v;
        return transitionCodes[oldRegion][oldRegion];
    }

    const int newRegion = regionOf(v, _min, _max);
    _value = newRegion == 0 ? _min : (newRegion == 2 ? _max : v);

    if (newRegion == 1)
    {
        for (_DerivEntry& e : _derivEvaluators)
            e.value = e.pEvaluator->evaluate(cu);
    }
    return transitionCodes[oldRegion][newRegion];
}

template <typename T>
unsigned FnLimit<T>::getDerivativePosition(int varIndex) const noexcept
{
    unsigned pos = 0;
    for (const _DerivEntry& e : _derivEvaluators)
    {
        ++pos;
        if (e.varIndex == varIndex)
            return pos;
    }
    return 0;
}

// ---- FnLimits ------------------------------------------------------------------------------

template <typename T>
void FnLimits<T>::reserve(unsigned n)
{
    // Records that stay in their slots (the same capacity keeps the array) must not carry the
    // previous load's derivative lists into the next registration.
    for (FnLimit<T>& limit : _fnLimits)
        limit = FnLimit<T>();
    _fnLimits.reserve(n);
}

template <typename T>
int FnLimits<T>::appendFnLimit(const Tok* pMinToken, const Tok* pMaxToken, Evaluator<T>* pFnEvaluator, int nVars)
{
    TQ_ASSERT(pMinToken);
    TQ_ASSERT(pMaxToken);
    FnLimit<T> limit;
    limit._pFnEvaluator = pFnEvaluator;
    if (pMinToken->type == Tok::Symbol)
    {
        // Only a parameter of this model can bound a limit: the tree builder refuses
        // variables and parent-model symbols.
        TQ_ASSERT(pMinToken->symbolOrigin == 0);
        TQ_ASSERT(std::int64_t(pMinToken->index) >= nVars);
        limit._minParam = static_cast<std::int32_t>(pMinToken->index - static_cast<unsigned>(nVars));
    }
    else
        limit._min = realPart(pMinToken->value);
    if (pMaxToken->type == Tok::Symbol)
    {
        TQ_ASSERT(pMaxToken->symbolOrigin == 0);
        TQ_ASSERT(std::int64_t(pMaxToken->index) >= nVars);
        limit._maxParam = static_cast<std::int32_t>(pMaxToken->index - static_cast<unsigned>(nVars));
    }
    else
        limit._max = realPart(pMaxToken->value);
    _fnLimits.push_back(std::move(limit));
    return static_cast<int>(_fnLimits.size());
}

template <typename T>
FnLimit<T>& FnLimits<T>::getFnLimit(unsigned fnLimitID)
{
    TQ_ASSERT(fnLimitID > 0);
    TQ_ASSERT(fnLimitID <= _fnLimits.size());
    return _fnLimits.begin()[fnLimitID - 1];
}

template <typename T>
const FnLimit<T>& FnLimits<T>::getFnLimit(unsigned fnLimitID) const
{
    TQ_ASSERT(fnLimitID > 0);
    TQ_ASSERT(fnLimitID <= _fnLimits.size());
    return _fnLimits.begin()[fnLimitID - 1];
}

template <typename T>
void FnLimits<T>::reserveDerivs(unsigned iLimit, unsigned n)
{
    TQ_ASSERT(iLimit > 0);
    TQ_ASSERT(iLimit <= _fnLimits.size());
    _fnLimits.begin()[iLimit - 1]._derivEvaluators.reserve(n);
}

template <typename T>
void FnLimits<T>::addDerivative(unsigned iLimit, Evaluator<T>* pDeriv, int varIndex)
{
    TQ_ASSERT(iLimit > 0);
    TQ_ASSERT(iLimit <= _fnLimits.size());
    typename FnLimit<T>::_DerivEntry& e = _fnLimits.begin()[iLimit - 1]._derivEvaluators.push_back();
    e.pEvaluator = pDeriv;
    e.value = T(0.0);
    e.varIndex = varIndex;
}

template <typename T>
void FnLimits<T>::getValue(T& result, unsigned fnLimitID, unsigned derivIndex) const
{
    TQ_ASSERT(fnLimitID > 0);
    TQ_ASSERT(fnLimitID <= _fnLimits.size());
    const FnLimit<T>& limit = _fnLimits.begin()[fnLimitID - 1];
    if (derivIndex == 0)
    {
        result = T(limit._value);
        return;
    }
    // On a bound the expression's derivative does not pass through the clamp.
    if (limit._min >= limit._value || limit._value >= limit._max)
    {
        result = T(0.0);
        return;
    }
    const unsigned derivEvaluator = derivIndex - 1;
    const auto& _derivEvaluators = limit._derivEvaluators;
    TQ_ASSERT(derivEvaluator < _derivEvaluators.size());
    result = _derivEvaluators.begin()[derivEvaluator].value;
}

template <typename T>
unsigned FnLimits<T>::getDerivativePosition(unsigned fnLimitID, int varIndex) const
{
    return getFnLimit(fnLimitID).getDerivativePosition(varIndex);
}

template class FnLimit<double>;
template class FnLimit<std::complex<double>>;
template class FnLimits<double>;
template class FnLimits<std::complex<double>>;
} // namespace sl
