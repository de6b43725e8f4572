#include "matrix/LdlFactor.h"

#include "matrix/Scalar.h"

#include <cholmod.h>

#include <cfloat>
#include <complex>
#include <type_traits>

namespace sparse
{
struct LdlHandles
{
    cholmod_common common;
    cholmod_factor* factor = nullptr;
    // The solution and the workspaces of cholmod_solve2, kept from one solve to the next.
    cholmod_dense* x = nullptr;
    cholmod_dense* y = nullptr;
    cholmod_dense* e = nullptr;
};

namespace
{
// Below this reciprocal condition estimate (smallest over largest |D|) the factors carry no
// reliable digit.
constexpr double tinyRcond = DBL_EPSILON;

template <typename T>
constexpr int xtypeOf()
{
    return std::is_same_v<T, double> ? CHOLMOD_REAL : CHOLMOD_COMPLEX;
}

// A CHOLMOD header over a caller's compressed columns (nothing is copied), upper triangle read.
template <typename T>
cholmod_sparse header(int n, const int* ap, const int* ai, const T* ax)
{
    cholmod_sparse a{};
    a.nrow = static_cast<size_t>(n);
    a.ncol = static_cast<size_t>(n);
    a.nzmax = static_cast<size_t>(ap[n]);
    a.p = const_cast<int*>(ap);
    a.i = const_cast<int*>(ai);
    a.x = const_cast<T*>(ax);
    a.stype = 1;
    a.itype = CHOLMOD_INT;
    a.xtype = ax != nullptr ? xtypeOf<T>() : CHOLMOD_PATTERN;
    a.dtype = CHOLMOD_DOUBLE;
    a.sorted = 1;
    a.packed = 1;
    return a;
}
}

template <typename T>
LdlFactor<T>::LdlFactor()
    : _h(std::make_unique<LdlHandles>())
{
    cholmod_common& c = _h->common;
    cholmod_start(&c);
    // Quiet; the given order (followed by a postorder of its elimination tree, which keeps its
    // fill and its pivots); a simplicial LDLᵀ left as it is.
    c.print = 0;
    c.nmethods = 1;
    c.method[0].ordering = CHOLMOD_GIVEN;
    c.postorder = 1;
    c.supernodal = CHOLMOD_SIMPLICIAL;
    c.final_ll = 0;
    c.final_asis = 1;
    c.quick_return_if_not_posdef = 1;
}

template <typename T>
LdlFactor<T>::~LdlFactor()
{
    release();
    cholmod_finish(&_h->common);
}

template <typename T>
bool LdlFactor<T>::analyse(int n, const int* ap, const int* ai, const int* perm)
{
    release();
    cholmod_sparse a = header<T>(n, ap, ai, nullptr);
    _h->factor = cholmod_analyze_p(&a, const_cast<int*>(perm), nullptr, 0, &_h->common);
    _n = n;
    return _h->factor != nullptr && _h->common.status == CHOLMOD_OK;
}

template <typename T>
bool LdlFactor<T>::factor(const int* ap, const int* ai, const T* ax)
{
    _factored = false;
    if (_h->factor == nullptr)
        return false;
    cholmod_common& c = _h->common;
    if constexpr (!std::is_same_v<T, double>)
    {
        // A Hermitian matrix has a real diagonal, and CHOLMOD takes no other; the imaginary
        // rounding left on it by the forming of the system is dropped here (the refinement
        // against the whole matrix answers for it).
        _values.assign(ax, ax + ap[_n]);
        for (int j = 0; j < _n; ++j)
        {
            for (int p = ap[j]; p < ap[j + 1]; ++p)
            {
                if (ai[p] == j)
                    _values[static_cast<size_t>(p)] = T(_values[static_cast<size_t>(p)].real());
            }
        }
        ax = _values.data();
    }
    cholmod_sparse a = header<T>(_n, ap, ai, ax);
    // A zero pivot stops the factorisation with L->minor at its column; a tiny one shows in the
    // estimate, a non-finite one in the estimate or in D.
    if (!cholmod_factorize(&a, _h->factor, &c) || c.status != CHOLMOD_OK ||
        _h->factor->minor < static_cast<size_t>(_n))
        return false;
    const double rcond = cholmod_rcond(_h->factor, &c);
    if (!(rcond >= tinyRcond))
        return false;
    const int* lp = static_cast<const int*>(_h->factor->p);
    const T* lx = static_cast<const T*>(_h->factor->x);
    for (int j = 0; j < _n; ++j)
    {
        if (!scalar::isFinite(lx[lp[j]]))
            return false;
    }
    _factored = true;
    return true;
}

template <typename T>
bool LdlFactor<T>::solve(T* b)
{
    if (!_factored)
        return false;
    cholmod_dense rhs{};
    rhs.nrow = static_cast<size_t>(_n);
    rhs.ncol = 1;
    rhs.nzmax = static_cast<size_t>(_n);
    rhs.d = static_cast<size_t>(_n);
    rhs.x = b;
    rhs.xtype = xtypeOf<T>();
    rhs.dtype = CHOLMOD_DOUBLE;
    if (!cholmod_solve2(CHOLMOD_A, _h->factor, &rhs, nullptr, &_h->x, nullptr, &_h->y, &_h->e, &_h->common))
        return false;
    const T* x = static_cast<const T*>(_h->x->x);
    for (int i = 0; i < _n; ++i)
        b[i] = x[i];
    return true;
}

template <typename T>
bool LdlFactor<T>::analysed() const
{
    return _h->factor != nullptr;
}

template <typename T>
bool LdlFactor<T>::factored() const
{
    return _factored;
}

template <typename T>
double LdlFactor<T>::entries() const
{
    if (!_factored)
        return -1;
    const int* nz = static_cast<const int*>(_h->factor->nz);
    double sum = 0;
    for (int j = 0; j < _n; ++j)
        sum += nz[j];
    return sum;
}

template <typename T>
void LdlFactor<T>::freeNumeric()
{
    // CHOLMOD keeps numeric values inside the symbolic object; the next factor() overwrites them.
    _factored = false;
}

template <typename T>
void LdlFactor<T>::release()
{
    _factored = false;
    cholmod_common& c = _h->common;
    if (_h->factor != nullptr)
        cholmod_free_factor(&_h->factor, &c);
    if (_h->x != nullptr)
        cholmod_free_dense(&_h->x, &c);
    if (_h->y != nullptr)
        cholmod_free_dense(&_h->y, &c);
    if (_h->e != nullptr)
        cholmod_free_dense(&_h->e, &c);
}

template class LdlFactor<double>;
template class LdlFactor<std::complex<double>>;
}
