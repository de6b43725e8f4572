// The evaluation machine's instructions that read the solver: the statistics functions, the
// random generators and the limit functions. Each finds its argument on the top of the stack,
// pushed there as a constant by the post-fix compiler (a statistic's or generator's index, or
// a packed limit reference), and replaces it with the value.

#include "solver/program/CU.h"

#include "foundation/Assert.h"
#include "solver/program/FnLimits.h"
#include "solver/program/RndGenManager.h"
#include "solver/program/StatsManager.h"

#include <climits>
#include <cmath>

namespace sl
{
namespace
{

// Replaces the value by a statistic: the real part in the complex build.
template <typename T>
inline void setStatistic(T& x, double v) noexcept
{
    if constexpr (isComplex<T>)
        x.real(v);
    else
        x = v;
}
} // namespace

template <typename T>
int CU<T>::indexOnTop()
{
    const double v = realOf(top());
    if (!(v >= 0))
        return -1;
    if (v >= double(INT_MAX))
        return INT_MAX;
    return static_cast<int>(v);
}

template <typename T>
const math::Stats<double>& CU<T>::statisticOnTop()
{
    TQ_ASSERT(_pSolver);
    const int iStat = indexOnTop();
    TQ_ASSERT(iStat >= 0);
    const math::StatsManager<double>& stats = _pSolver->statistics();
    TQ_ASSERT(std::size_t(iStat) < stats.size());
    return stats[std::size_t(iStat)];
}

template <typename T>
void CU<T>::Smin()
{
    const math::Stats<double>& s = statisticOnTop();
    setStatistic(top(), s.min);
}

template <typename T>
void CU<T>::Smax()
{
    const math::Stats<double>& s = statisticOnTop();
    setStatistic(top(), s.max);
}

template <typename T>
void CU<T>::Avg()
{
    const math::Stats<double>& s = statisticOnTop();
    setStatistic(top(), s.mean);
}

// Population variance: M2 / count.
template <typename T>
void CU<T>::Var()
{
    const math::Stats<double>& s = statisticOnTop();
    setStatistic(top(), s.count == 0 ? 0.0 : s.M2 / double(s.count));
}

// Sample deviation: sqrt(M2 / (count - 1)); sqrt(M2) (which is 0) for one sample.
template <typename T>
void CU<T>::Dev()
{
    const math::Stats<double>& s = statisticOnTop();
    double v = 0;
    if (s.count == 1)
        v = std::sqrt(s.M2);
    else if (s.count > 1)
        v = std::sqrt(s.M2 / double(s.count - 1));
    setStatistic(top(), v);
}

// A new draw of the generator whose index is on the top; the complex build draws twice, for
// the real and then the imaginary part.
template <typename T>
void CU<T>::Rnd()
{
    TQ_ASSERT(_pSolver);
    const int iGen = indexOnTop();
    TQ_ASSERT(iGen >= 0);
    RndGenManager<T>& gens = _pSolver->generators();
    double re = 0;
    gens.next(static_cast<unsigned long>(iGen), re);
    if constexpr (isComplex<T>)
    {
        double im = 0;
        gens.next(static_cast<unsigned long>(iGen), im);
        top() = T(re, im);
    }
    else
        top() = re;
}

// The value or a derivative of a limit function, by the packed reference on the top.
template <typename T>
void CU<T>::Limit()
{
    TQ_ASSERT(_pSolver);
    T& x = top();
    std::uint32_t fnLimitID = 0;
    std::uint32_t derivIndex = 0;
    FnLimits<T>::splitReference(x, fnLimitID, derivIndex);
    _pSolver->limitFunctions().getValue(x, fnLimitID, derivIndex);
}

#define CU_INSTANTIATE(T)                                                                         \
    template int CU<T>::indexOnTop();                                                             \
    template const math::Stats<double>& CU<T>::statisticOnTop();                                  \
    template void CU<T>::Smin();                                                                  \
    template void CU<T>::Smax();                                                                  \
    template void CU<T>::Avg();                                                                   \
    template void CU<T>::Var();                                                                   \
    template void CU<T>::Dev();                                                                   \
    template void CU<T>::Rnd();                                                                   \
    template void CU<T>::Limit();

CU_INSTANTIATE(double)
CU_INSTANTIATE(std::complex<double>)

#undef CU_INSTANTIATE
} // namespace sl
