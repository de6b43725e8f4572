#include "matrix/KluSolver.h"

#include "foundation/Assert.h"
#include "matrix/ConstrainedOrder.h"
#include "matrix/Scalar.h"

#include <klu.h>

#include <algorithm>
#include <cfloat>
#include <climits>
#include <complex>
#include <cstdint>
#include <cstring>
#include <new>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace sparse
{
struct KluHandles
{
    klu_common common;
    klu_symbolic* symbolic = nullptr;
    klu_numeric* numeric = nullptr;
};

namespace
{
// Below this reciprocal condition estimate (smallest over largest |U(k,k)| of the row-scaled
// matrix) the factors carry no reliable digit, and the matrix is reported as singular.
constexpr double singularRcond = DBL_EPSILON;

// Factors refactorised with the previous pivot sequence are kept while their reciprocal
// condition estimate stays above this fraction of that of the last full factorisation; below
// it the pivots have degraded and fresh pivoting is needed. (The estimate costs O(n); the
// reciprocal pivot growth would cost as much as a refactorisation of a sparse Jacobian.)
constexpr double degradedRatio = 1e-3;

// Threshold partial pivoting: the diagonal entry stays the pivot while it is at least this
// fraction of the largest candidate in its column. KLU's default (0.001) keeps more sparsity but
// lets element growth cost several digits on general unsymmetric Jacobians; 0.1 keeps random
// systems at a relative residual near machine precision and still prefers the diagonal of the
// well-scaled systems (normal equations, discretised operators).
constexpr double pivotTolerance = 0.1;

// The pivot threshold of KLU on the constrained order (where the symmetric factorisation cannot
// serve). That order puts each constraint right after the unknown it is paired with, so that its
// diagonal is filled in by the time it is reached, but that entry is small against the
// constraint's own (row-scaled) entries: under the threshold of other systems (0.1) most
// constraints pivot off the diagonal and the factors take three times the entries. KLU's default
// threshold keeps the diagonal (every pivot at 10 000 buses), and every solution is refined
// against the matrix.
constexpr double constrainedPivotTolerance = 1e-3;

// At most this many refinement steps follow a solve on the constrained order; each one stops
// the refinement when the backward error is at rounding level or no longer halves.
constexpr int maxRefinementSteps = 3;

// A solution of the symmetric factorisation is kept when its refined componentwise backward error
// is at most this. Rounding leaves a few units of it; a matrix whose upper triangle does not stand
// for it (not symmetric) leaves far more, and goes to KLU.
constexpr double ldlAcceptedError = 1e-12;

// An estimate of entries above this is not reserved up front (it is only a hint).
constexpr int maxReservedHint = 1 << 22;

// A system of at least this many entries takes tens of megabytes for its factors.
constexpr size_t largeSystemEntries = size_t(1) << 20;

// Gives the free pages of the heap back to the system. The allocator keeps the pages that the
// load and the compile of a large model freed resident, in holes that the factors (most of
// them from fresh pages) do not fill: they would count on top of them at the solve's peak. The
// call walks every free block of the heap, long in a heap of millions of them, so a solver
// makes it once, before its first analysis of a large system.
void returnFreePages()
{
#if defined(__GLIBC__)
    malloc_trim(0);
#endif
}

template <typename T>
struct Klu;

template <>
struct Klu<double>
{
    static double* raw(double* p)
    {
        return p;
    }

    static klu_numeric* factor(int* ap, int* ai, double* ax, klu_symbolic* s, klu_common* c)
    {
        return klu_factor(ap, ai, ax, s, c);
    }

    static int refactor(int* ap, int* ai, double* ax, klu_symbolic* s, klu_numeric* n, klu_common* c)
    {
        return klu_refactor(ap, ai, ax, s, n, c);
    }

    static int solve(klu_symbolic* s, klu_numeric* n, int dim, double* b, klu_common* c)
    {
        return klu_solve(s, n, dim, 1, b, c);
    }

    static int rcond(klu_symbolic* s, klu_numeric* n, klu_common* c)
    {
        return klu_rcond(s, n, c);
    }

    static void freeNumeric(klu_numeric** n, klu_common* c)
    {
        klu_free_numeric(n, c);
    }
};

// Complex values go to KLU as interleaved (real, imaginary) pairs, which is the layout of an
// array of std::complex<double>.
template <>
struct Klu<std::complex<double>>
{
    static double* raw(std::complex<double>* p)
    {
        return reinterpret_cast<double*>(p);
    }

    static klu_numeric* factor(int* ap, int* ai, std::complex<double>* ax, klu_symbolic* s, klu_common* c)
    {
        return klu_z_factor(ap, ai, raw(ax), s, c);
    }

    static int refactor(int* ap, int* ai, std::complex<double>* ax, klu_symbolic* s, klu_numeric* n,
                        klu_common* c)
    {
        return klu_z_refactor(ap, ai, raw(ax), s, n, c);
    }

    static int solve(klu_symbolic* s, klu_numeric* n, int dim, std::complex<double>* b, klu_common* c)
    {
        return klu_z_solve(s, n, dim, 1, raw(b), c);
    }

    static int rcond(klu_symbolic* s, klu_numeric* n, klu_common* c)
    {
        return klu_z_rcond(s, n, c);
    }

    static void freeNumeric(klu_numeric** n, klu_common* c)
    {
        klu_z_free_numeric(n, c);
    }
};
}

template <typename T>
KluSolver<T>::KluSolver(int n, int nnzHint, bool constrained)
    : _n(n)
    , _constrained(constrained)
    , _klu(std::make_unique<KluHandles>())
{
    TQ_ASSERT(n >= 0);
    if (constrained)
        _ldl = std::make_unique<LdlFactor<T>>();
    // AMD ordering after a block triangular form, row scaling, and a factorisation that stops at
    // the first zero pivot (KLU's defaults), with threshold partial pivoting.
    klu_defaults(&_klu->common);
    _klu->common.tol = pivotTolerance;
    if (nnzHint > 0)
    {
        // A hint beyond n² (a full matrix) or beyond the cap describes no real system.
        const size_t full = static_cast<size_t>(n) * static_cast<size_t>(n);
        _tReserve = std::min({static_cast<size_t>(nnzHint), full, static_cast<size_t>(maxReservedHint)});
    }
}

template <typename T>
void KluSolver<T>::reserveTriplets()
{
    // Taken at the first put, not at construction: a solver filled through a map never puts.
    _tPos.reserve(_tReserve);
    _tValues.reserve(_tReserve);
    _tReserve = 0;
}

template <typename T>
KluSolver<T>::~KluSolver()
{
    dropMap();
    freeNumeric();
    freeSymbolic();
}

template <typename T>
void KluSolver<T>::release()
{
    delete this;
}

template <typename T>
int KluSolver<T>::size() const
{
    return _n;
}

template <typename T>
void KluSolver<T>::put(int row, int col, const T* value)
{
    // The usual call repeats the position the last compressed fill had at this place: such a
    // position was in range then and is now, and the count cannot pass that fill's.
    // The value buffer keeps its length over clear(), so a refill of the same length writes
    // into it without growing it.
    const size_t k = _tCount;
    if (k < _replayEnd && _seqPos[k].row == row && _seqPos[k].col == col && value != nullptr)
    {
        _tValues[k] = *value;
        _tCount = k + 1;
        return;
    }
    putOther(row, col, value);
}

template <typename T>
[[gnu::noinline]] void KluSolver<T>::putOther(int row, int col, const T* value)
{
    // KLU counts entries in int, which bounds the number of triplets as well.
    const size_t k = _tCount;
    if (value == nullptr || static_cast<unsigned>(row) >= static_cast<unsigned>(_n) ||
        static_cast<unsigned>(col) >= static_cast<unsigned>(_n) || k >= static_cast<size_t>(INT_MAX) || _mappedFill)
    {
        _rejected = true;
        return;
    }
    if (_replay)
        stopReplay();
    if (_tReserve != 0)
        reserveTriplets();
    _tPos.push_back({row, col});
    if (k < _tValues.size())
        _tValues[k] = *value;
    else
        _tValues.push_back(*value);
    _tCount = k + 1;
}

template <typename T>
void KluSolver<T>::stopReplay()
{
    _tPos.assign(_seqPos.begin(), _seqPos.begin() + static_cast<std::ptrdiff_t>(_tCount));
    _replay = false;
    _replayEnd = 0;
}

template <typename T>
void KluSolver<T>::startReplay()
{
    _replay = true;
    _replayEnd = std::min(_seqPos.size(), _tValues.size());
}

template <typename T>
void KluSolver<T>::putRhs(int row, const T* value)
{
    if (value == nullptr || row < 0 || row >= _n)
    {
        _rejected = true;
        return;
    }
    if (_rhs.empty())
        _rhs.assign(static_cast<size_t>(_n), T());
    _rhs[static_cast<size_t>(row)] += *value;
}

template <typename T>
void KluSolver<T>::clear()
{
    _mappedFill = false;
    _tPos.clear();
    _tCount = 0;
    startReplay();
    std::fill(_rhs.begin(), _rhs.end(), T());
    _rejected = false;
    _factorised = false;
}

template <typename T>
void KluSolver<T>::invalidate()
{
    _rejected = true;
}

template <typename T>
bool KluSolver<T>::factorise()
{
    _factorised = false;
    _last = LastFactorisation::None;
    if (_rejected)
        return false;
    if (_n == 0)
    {
        _factorised = true;
        return true;
    }
    try
    {
        bool samePattern = false;
        // KLU must never see a NaN or an infinity: its pivot search and the factors would be
        // meaningless. Such a matrix cannot be solved, which is a failure to report.
        if (!(_mappedFill ? assembleMapped(samePattern) : assemble(samePattern)))
            return false;
        T* ax = _mappedFill ? _map->_values.data() : _ax.data();
        _factorised = (samePattern && hasFactors()) ? refactor(ax) : fullFactor(ax);
    }
    catch (const std::bad_alloc&)
    {
        _factorised = false;
    }
    if (!_factorised)
        _last = LastFactorisation::None;
    return _factorised;
}

template <typename T>
bool KluSolver<T>::assemble(bool& samePattern)
{
    const size_t m = _tCount;
    const bool sameSequence = _replay && _seqCurrent && m == _seqPos.size() && !_ap.empty();
    if (!sameSequence)
    {
        if (_replay)
            stopReplay();
        compress(_tPos.size(), [this](size_t k) { return _tPos[k]; });
        _ax.reserve(_newAi.size());
        // Nothing below allocates, so an allocation failure above leaves the previous state
        // whole: the held analysis always belongs to _ap/_ai, and _order/_entryStart to
        // _seqPos.
        const bool equal = _newAp == _ap && _newAi == _ai;
        samePattern = (_klu->symbolic != nullptr || ldlAnalysed()) && equal;
        if (!samePattern)
        {
            freeNumeric();
            freeSymbolic();
        }
        _seqCurrent = true;
        _ap.swap(_newAp);
        _ai.swap(_newAi);
        if (!equal)
        {
            // A map whose pattern was the analysed one keeps it.
            if (_map != nullptr && _map->_gen == _patternGen)
            {
                _map->_ap.swap(_newAp);
                _map->_ai.swap(_newAi);
            }
            ++_patternGen;
        }
        _order.swap(_newOrder);
        _entryStart.swap(_newEntryStart);
        _ax.resize(_ai.size());
        // The fill just compressed is the new reference, and it trivially replays it.
        _seqPos.swap(_tPos);
        _tPos.clear();
        startReplay();
    }
    else
    {
        samePattern = _klu->symbolic != nullptr || ldlAnalysed();
    }

    // Gathered in column order, each entry summed from zero in put order, and checked as it is
    // written.
    const size_t nnz = _ax.size();
    const T* values = _tValues.data();
    const int* order = _order.data();
    T* ax = _ax.data();
    bool finite = true;
    if (_entryStart.empty())
    {
        for (size_t e = 0; e < nnz; ++e)
        {
            const T v = T() + values[order[e]];
            ax[e] = v;
            finite &= scalar::isFinite(v);
        }
    }
    else
    {
        const int* start = _entryStart.data();
        for (size_t e = 0; e < nnz; ++e)
        {
            T v = T();
            for (int p = start[e]; p < start[e + 1]; ++p)
                v += values[order[p]];
            ax[e] = v;
            finite &= scalar::isFinite(v);
        }
    }
    return finite;
}

template <typename T>
template <typename At>
void KluSolver<T>::compress(size_t m, At at)
{
    const size_t n = static_cast<size_t>(_n);

    // Order the triplets by (column, row), triplets at one position kept in put order, so that
    // rows come out sorted within a column and equal patterns compare equal whatever the put
    // order. A stable counting sort by column does it alone when the triplets came row by row
    // (the usual fill, equation by equation); otherwise a stable sort by row goes first.
    bool byRows = true;
    for (size_t k = 1; k < m && byRows; ++k)
        byRows = at(k - 1).row <= at(k).row;
    if (!byRows)
    {
        _count.assign(n + 1, 0);
        for (size_t k = 0; k < m; ++k)
            ++_count[static_cast<size_t>(at(k).row) + 1];
        for (size_t i = 0; i < n; ++i)
            _count[i + 1] += _count[i];
        _byRow.resize(m);
        for (size_t k = 0; k < m; ++k)
            _byRow[static_cast<size_t>(_count[static_cast<size_t>(at(k).row)]++)] = static_cast<int>(k);
    }

    // After the placement _count[j] is where column j ends. The rows go to _newAi in the
    // sorted order, to be merged in place below.
    _count.assign(n + 1, 0);
    for (size_t k = 0; k < m; ++k)
        ++_count[static_cast<size_t>(at(k).col)];
    int sum = 0;
    for (size_t j = 0; j < n; ++j)
    {
        const int c = _count[j];
        _count[j] = sum;
        sum += c;
    }
    _newOrder.resize(m);
    _newAi.resize(m);
    for (size_t pos = 0; pos < m; ++pos)
    {
        const size_t k = byRows ? pos : static_cast<size_t>(_byRow[pos]);
        const Position p = at(k);
        const size_t at = static_cast<size_t>(_count[static_cast<size_t>(p.col)]++);
        _newOrder[at] = static_cast<int>(k);
        _newAi[at] = p.row;
    }

    // Merge triplets at one position into one entry. The entry starts are only recorded once
    // a repeat shows up; every entry before it is a single triplet.
    _newAp.resize(n + 1);
    _newAp[0] = 0;
    _newEntryStart.clear();
    bool repeats = false;
    size_t pos = 0;
    size_t written = 0;
    for (size_t j = 0; j < n; ++j)
    {
        const size_t end = static_cast<size_t>(_count[j]);
        int prevRow = -1;
        for (; pos < end; ++pos)
        {
            const int row = _newAi[pos];
            if (row == prevRow)
            {
                if (!repeats)
                {
                    repeats = true;
                    _newEntryStart.resize(written);
                    for (size_t e = 0; e < written; ++e)
                        _newEntryStart[e] = static_cast<int>(e);
                }
                continue;
            }
            if (repeats)
                _newEntryStart.push_back(static_cast<int>(pos));
            _newAi[written++] = row;
            prevRow = row;
        }
        _newAp[j + 1] = static_cast<int>(written);
    }
    _newAi.resize(written);
    if (repeats)
        _newEntryStart.push_back(static_cast<int>(m));
}

template <typename T>
bool KluSolver<T>::fullFactor(T* ax)
{
    KluHandles& k = *_klu;
    bool analysed = false;
    if (k.symbolic == nullptr && !ldlAnalysed())
    {
        if (!_pagesReturned && _ai.size() >= largeSystemEntries)
        {
            returnFreePages();
            _pagesReturned = true;
        }
        _constrainedOrder = false;
        if (_constrained && analyseConstrained(ax))
            _constrainedOrder = k.symbolic != nullptr;
        else
            k.symbolic = klu_analyze(_n, _ap.data(), _ai.data(), &k.common);
        if (k.symbolic == nullptr && !ldlAnalysed())
            return false;
        analysed = true;
    }
    if (ldlAnalysed())
    {
        if (factorLdl(ax))
        {
            _last = analysed ? LastFactorisation::Analysed : LastFactorisation::Factored;
            return true;
        }
        // KLU on the constrained order instead.
        _constrainedOrder = analyseConstrained(ax) && k.symbolic != nullptr;
        if (!_constrainedOrder)
            k.symbolic = klu_analyze(_n, _ap.data(), _ai.data(), &k.common);
        if (k.symbolic == nullptr)
            return false;
        analysed = true;
    }
    const auto factorNow = [&]() {
        freeNumeric();
        k.common.tol = _constrainedOrder ? constrainedPivotTolerance : pivotTolerance;
        // With the default halt_if_singular a zero pivot ends the factorisation without factors.
        k.numeric = Klu<T>::factor(_ap.data(), _ai.data(), ax, k.symbolic, &k.common);
        if (k.numeric == nullptr || k.common.status != KLU_OK || !Klu<T>::rcond(k.symbolic, k.numeric, &k.common) ||
            !(k.common.rcond >= singularRcond))
        {
            freeNumeric();
            return false;
        }
        return true;
    };
    bool ok = factorNow();
    if (!ok && _constrainedOrder)
    {
        // The constrained order met a zero pivot: the system is factorised as any other (which
        // fails as it always has for a singular system), on this pattern until it changes.
        freeSymbolic();
        _constrainedOrder = false;
        k.symbolic = klu_analyze(_n, _ap.data(), _ai.data(), &k.common);
        if (k.symbolic == nullptr)
            return false;
        analysed = true;
        ok = factorNow();
    }
    if (!ok)
        return false;
    if (_constrainedOrder && ax != _refineAx.data())
        _refineAx.assign(ax, ax + _ai.size());
    _rcondFull = k.common.rcond;
    _last = analysed ? LastFactorisation::Analysed : LastFactorisation::Factored;
    return true;
}

template <typename T>
bool KluSolver<T>::analyseConstrained(const T* ax)
{
    std::vector<int> perm;
    if (!constrainedOrder(_n, _ap.data(), _ai.data(), ax, perm))
        return false;
    if (!ldlRefused())
    {
        if (_ldl->analyse(_n, _ap.data(), _ai.data(), perm.data()))
            return true;
        _ldl->release();
        _ldlRefusedGen = _patternGen;
    }
    // The order is used as it is, without a block triangular form.
    KluHandles& k = *_klu;
    const int btf = k.common.btf;
    k.common.btf = 0;
    k.symbolic = klu_analyze_given(_n, _ap.data(), _ai.data(), perm.data(), perm.data(), &k.common);
    k.common.btf = btf;
    return k.symbolic != nullptr;
}

template <typename T>
bool KluSolver<T>::factorLdl(T* ax)
{
    if (_ldl->factor(_ap.data(), _ai.data(), ax))
    {
        if (ax != _refineAx.data())
            _refineAx.assign(ax, ax + _ai.size());
        return true;
    }
    _ldl->release();
    _ldlRefusedGen = _patternGen;
    return false;
}

template <typename T>
bool KluSolver<T>::hasFactors() const
{
    return _klu->numeric != nullptr || ldlFactored();
}

template <typename T>
bool KluSolver<T>::refactor(T* ax)
{
    if (ldlAnalysed())
    {
        // Static pivots: a factorisation on the analysis is the refactorisation.
        if (factorLdl(ax))
        {
            _last = LastFactorisation::Refactored;
            return true;
        }
        return fullFactor(ax);
    }
    KluHandles& k = *_klu;
    // klu_refactor reuses the pivot sequence of the last full factorisation. It fails on a zero
    // pivot; a tiny pivot it accepts, or the growth it causes, shows as a fallen estimate.
    if (Klu<T>::refactor(_ap.data(), _ai.data(), ax, k.symbolic, k.numeric, &k.common) &&
        k.common.status == KLU_OK && Klu<T>::rcond(k.symbolic, k.numeric, &k.common))
    {
        const double rcond = k.common.rcond;
        if (rcond >= singularRcond && rcond >= degradedRatio * _rcondFull)
        {
            if (_constrainedOrder)
                _refineAx.assign(ax, ax + _ai.size());
            _last = LastFactorisation::Refactored;
            return true;
        }
    }
    // Pivot anew on the same ordering; a failed refactorisation leaves partial factors, which
    // fullFactor() discards.
    return fullFactor(ax);
}

template <typename T>
bool KluSolver<T>::solve(const T* rhs, T* out)
{
    if (!_factorised)
        return false;
    if (_n == 0)
        return true;
    if (rhs == nullptr || out == nullptr)
        return false;
    const size_t n = static_cast<size_t>(_n);
    if (!_constrainedOrder && !ldlFactored())
    {
        if (out != rhs)
            std::memmove(static_cast<void*>(out), static_cast<const void*>(rhs), n * sizeof(T));
        KluHandles& k = *_klu;
        if (!Klu<T>::solve(k.symbolic, k.numeric, _n, out, &k.common))
            return false;
        for (size_t i = 0; i < n; ++i)
        {
            if (!scalar::isFinite(out[i]))
                return false;
        }
        return true;
    }
    try
    {
        _refineRhs.assign(rhs, rhs + n);
        double error = 0;
        if (!ldlFactored())
            return solveRefined(out, error);
        if (solveRefined(out, error) && error <= ldlAcceptedError)
            return true;
        // The symmetric factors do not solve this matrix: KLU on the constrained order, for this
        // pattern until it changes.
        _ldl->release();
        _ldlRefusedGen = _patternGen;
        if (fullFactor(_refineAx.data()))
            return solveRefined(out, error);
    }
    catch (const std::bad_alloc&)
    {
    }
    // Without factors of the current entries (the memory for them ran out, or the matrix is
    // singular after all).
    if (!hasFactors())
    {
        _factorised = false;
        _last = LastFactorisation::None;
    }
    return false;
}

template <typename T>
bool KluSolver<T>::solveHeld(T* b)
{
    if (ldlFactored())
        return _ldl->solve(b);
    KluHandles& k = *_klu;
    return Klu<T>::solve(k.symbolic, k.numeric, _n, b, &k.common) != 0;
}

template <typename T>
bool KluSolver<T>::solveRefined(T* out, double& backwardError)
{
    const size_t n = static_cast<size_t>(_n);
    std::copy(_refineRhs.begin(), _refineRhs.end(), out);
    if (!solveHeld(out))
        return false;
    for (size_t i = 0; i < n; ++i)
    {
        if (!scalar::isFinite(out[i]))
            return false;
    }
    return refine(out, backwardError);
}

template <typename T>
bool KluSolver<T>::refine(T* out, double& backwardError)
{
    const size_t n = static_cast<size_t>(_n);
    const int* ap = _ap.data();
    const int* ai = _ai.data();
    const T* ax = _refineAx.data();
    const T* b = _refineRhs.data();
    std::vector<T>& r = _refineR;
    std::vector<double> scale(n);
    r.resize(n);
    double lastError = DBL_MAX;
    for (int step = 0;; ++step)
    {
        // r = b - A·out, and the componentwise backward error max |r_i| / (|A|·|out| + |b|)_i.
        for (size_t i = 0; i < n; ++i)
        {
            r[i] = b[i];
            scale[i] = std::abs(b[i]);
        }
        for (size_t j = 0; j < n; ++j)
        {
            const T xj = out[j];
            const double ax_j = std::abs(xj);
            for (int p = ap[j]; p < ap[j + 1]; ++p)
            {
                const size_t i = static_cast<size_t>(ai[p]);
                r[i] -= ax[p] * xj;
                scale[i] += std::abs(ax[p]) * ax_j;
            }
        }
        double error = 0;
        for (size_t i = 0; i < n; ++i)
        {
            const double ri = std::abs(r[i]);
            if (ri > 0)
                error = std::max(error, scale[i] > 0 ? ri / scale[i] : DBL_MAX);
        }
        backwardError = error;
        if (!(error > DBL_EPSILON) || error > 0.5 * lastError || step == maxRefinementSteps)
            return true;
        if (!solveHeld(r.data()))
            return false;
        for (size_t i = 0; i < n; ++i)
        {
            out[i] += r[i];
            if (!scalar::isFinite(out[i]))
                return false;
        }
        lastError = error;
    }
}

template <typename T>
const T* KluSolver<T>::factoriseAndSolve()
{
    if (!factorise())
        return nullptr;
    if (_rhs.empty())
        _rhs.assign(static_cast<size_t>(_n), T());
    // At least one element, so that an empty system still answers with a non-null pointer.
    _solution.resize(std::max<size_t>(static_cast<size_t>(_n), 1));
    if (!solve(_rhs.data(), _solution.data()))
        return nullptr;
    return _solution.data();
}

template <typename T>
IFillMap<T, int>* KluSolver<T>::mapFill(const int* rows, const int* cols, const unsigned char* fixed,
                                        unsigned long long count)
{
    dropMap();
    if (count > static_cast<unsigned long long>(INT_MAX) ||
        (count > 0 && (rows == nullptr || cols == nullptr || fixed == nullptr)))
        return nullptr;
    const size_t m = static_cast<size_t>(count);
    for (size_t k = 0; k < m; ++k)
    {
        if (static_cast<unsigned>(rows[k]) >= static_cast<unsigned>(_n) ||
            static_cast<unsigned>(cols[k]) >= static_cast<unsigned>(_n))
            return nullptr;
    }
    KluFillMap<T>* map = nullptr;
    try
    {
        map = new KluFillMap<T>(*this);
        if (!buildMap(*map, rows, cols, fixed, m))
        {
            delete map;
            return nullptr;
        }
    }
    catch (const std::bad_alloc&)
    {
        delete map;
        return nullptr;
    }
    _map = map;
    return map;
}

template <typename T>
bool KluSolver<T>::buildMap(KluFillMap<T>& map, const int* rows, const int* cols, const unsigned char* fixed,
                            size_t m)
{
    bool rowOrder = true;
    for (size_t k = 1; k < m && rowOrder; ++k)
        rowOrder = rows[k - 1] < rows[k] || (rows[k - 1] == rows[k] && cols[k - 1] < cols[k]);
    if (rowOrder)
        placeRowOrder(map, rows, cols, fixed, m);
    else if (!placeTriplets(map, rows, cols, fixed, m))
        return false;
    // The compression workspace is not needed until the next compression; it goes before the
    // values take their memory.
    std::vector<int>().swap(_newOrder);
    std::vector<int>().swap(_newEntryStart);
    std::vector<int>().swap(_byRow);
    std::vector<int>().swap(_count);
    const size_t nnz = _newAi.size();
    map._values.assign(nnz + static_cast<size_t>(map._sumStart.back()), T());
    map._nnz = nnz;
    // The map keeps its own pattern only while it is not the analysed one.
    if (!_ap.empty() && _newAp == _ap && _newAi == _ai)
        map._gen = _patternGen;
    else
    {
        map._ap.swap(_newAp);
        map._ai.swap(_newAi);
        map._gen = 0;
    }
    return true;
}

template <typename T>
void KluSolver<T>::placeRowOrder(KluFillMap<T>& map, const int* rows, const int* cols, const unsigned char* fixed,
                                 size_t m)
{
    // Counted by column: each column gets its rows in put order, which is ascending, and no
    // position repeats. A triplet's place is where its row lands in its column.
    const size_t n = static_cast<size_t>(_n);
    _newAp.assign(n + 1, 0);
    for (size_t k = 0; k < m; ++k)
        ++_newAp[static_cast<size_t>(cols[k]) + 1];
    for (size_t j = 0; j < n; ++j)
        _newAp[j + 1] += _newAp[j];
    _count.assign(_newAp.begin(), _newAp.end() - 1);
    _newAi.resize(m);
    size_t nFixed = 0;
    for (size_t k = 0; k < m; ++k)
        nFixed += fixed[k] != 0 ? 1 : 0;
    map._otherPlace.reserve(m - nFixed);
    map._fixedBits.assign((m + 63) / 64, 0);
    for (size_t k = 0; k < m; ++k)
    {
        const int at = _count[static_cast<size_t>(cols[k])]++;
        _newAi[static_cast<size_t>(at)] = rows[k];
        if (fixed[k] != 0)
            map._fixedBits[static_cast<size_t>(at) >> 6] |= std::uint64_t(1) << (at & 63);
        else
            map._otherPlace.push_back(at);
    }
    map._sumStart.push_back(0);
    map._nFixed = nFixed;
    map._rowOrder = true;
}

template <typename T>
bool KluSolver<T>::placeTriplets(KluFillMap<T>& map, const int* rows, const int* cols, const unsigned char* fixed,
                                 size_t m)
{
    compress(m, [rows, cols](size_t k) { return Position{rows[k], cols[k]}; });

    // The place of each triplet: its entry, or its slot among the summed values.
    const size_t nnz = _newAi.size();
    std::vector<int> place(m);
    int nSummed = 0;
    if (_newEntryStart.empty())
    {
        for (size_t e = 0; e < nnz; ++e)
            place[static_cast<size_t>(_newOrder[e])] = static_cast<int>(e);
    }
    else
    {
        for (size_t e = 0; e < nnz; ++e)
        {
            const int first = _newEntryStart[e];
            const int end = _newEntryStart[e + 1];
            if (end - first == 1)
            {
                place[static_cast<size_t>(_newOrder[static_cast<size_t>(first)])] = static_cast<int>(e);
                continue;
            }
            // The summed values follow the entries, and their places are ints too.
            const size_t summedEnd = nnz + static_cast<size_t>(nSummed) + static_cast<size_t>(end - first);
            if (summedEnd > static_cast<size_t>(INT_MAX))
                return false;
            map._sumEntry.push_back(static_cast<int>(e));
            map._sumStart.push_back(nSummed);
            for (int p = first; p < end; ++p)
                place[static_cast<size_t>(_newOrder[static_cast<size_t>(p)])] = static_cast<int>(nnz) + nSummed++;
        }
    }
    map._sumStart.push_back(nSummed);
    // Both place lists are taken at their size: grown by doubling they would leave their freed
    // arrays behind at every size of a large system.
    size_t nFixed = 0;
    for (size_t k = 0; k < m; ++k)
        nFixed += fixed[k] != 0 ? 1 : 0;
    map._fixedPlace.reserve(nFixed);
    map._otherPlace.reserve(m - nFixed);
    for (size_t k = 0; k < m; ++k)
        (fixed[k] != 0 ? map._fixedPlace : map._otherPlace).push_back(place[k]);
    map._nFixed = nFixed;
    return true;
}

template <typename T>
void KluSolver<T>::dropMap()
{
    _mappedFill = false;
    if (_map == nullptr)
        return;
    KluFillMap<T>* map = _map;
    _map = nullptr;
    map->_solver = nullptr;
    if (map->_released)
        delete map;
}

template <typename T>
void KluSolver<T>::takeMappedFill(bool finite)
{
    // One fill is either put or mapped, and mapped once.
    if (_tCount > 0 || _mappedFill)
    {
        _rejected = true;
        return;
    }
    // The caller checked the values it wrote; a sum of several is checked at factorisation.
    _mappedFinite = finite;
    _mappedFill = true;
    // Every later put of this fill takes the slow path, which rejects it.
    _replayEnd = 0;
}

template <typename T>
bool KluSolver<T>::assembleMapped(bool& samePattern)
{
    KluFillMap<T>& map = *_map;
    // The map's pattern is compared with the analysed one once after either changed.
    if (map._gen != _patternGen)
    {
        if (!(map._ap == _ap && map._ai == _ai))
        {
            freeNumeric();
            freeSymbolic();
            _ap.swap(map._ap);
            _ai.swap(map._ai);
            ++_patternGen;
            // The last put fill's positions no longer describe the analysed pattern.
            _seqCurrent = false;
        }
        // From here on the map's pattern is the analysed one.
        std::vector<int>().swap(map._ap);
        std::vector<int>().swap(map._ai);
        map._gen = _patternGen;
    }
    samePattern = _klu->symbolic != nullptr || ldlAnalysed();
    const bool summedFinite = map.sumEntries();
    return map._fixedFinite && _mappedFinite && summedFinite;
}

template <typename T>
void KluSolver<T>::freeNumeric()
{
    if (_ldl)
        _ldl->freeNumeric();
    if (_klu->numeric != nullptr)
        Klu<T>::freeNumeric(&_klu->numeric, &_klu->common);
}

template <typename T>
void KluSolver<T>::freeSymbolic()
{
    if (_ldl)
        _ldl->release();
    if (_klu->symbolic != nullptr)
        klu_free_symbolic(&_klu->symbolic, &_klu->common);
}

template class KluSolver<double>;
template class KluSolver<std::complex<double>>;
}
