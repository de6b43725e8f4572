#pragma once
// The limit functions of a solver: lim(expr, min, max) clamps an expression between two bounds
// and gives the Jacobian the expression's derivatives only while the value lies strictly
// between them.
//
// Every "lim" of a model becomes one FnLimit, registered here by the tree builder with its own
// compiled expression, its bounds (constants, or parameters whose current values are read at
// each evaluation) and, in the groups that need a Jacobian, one derivative evaluator per
// variable with a non-zero derivative. Limits are numbered from 1 in the order of
// registration; the lim leaf left in the equation's tree holds a 64-bit reference (see
// makeReference) that the machine's Limit instruction resolves through getValue.
//
// Both scalar builds share the design: the value and the bounds are real numbers (the complex
// build takes real parts), the stored derivative values are of the scalar type.
//
// FnLimits owns the record array and each record's derivative array; the evaluators belong to
// the solver's arena.

#include "foundation/Assert.h"
#include "foundation/containers/PushBackVector.h"
#include "solver/program/Token.h"
#include "solver/program/Scalar.h"
#include "solver/program/SolverView.h"

#include <bit>
#include <complex>
#include <cstdint>

namespace sl
{
template <typename T>
class CU;
template <typename T>
class Evaluator;
template <typename T>
class FnLimits;

template <typename T>
class FnLimit
{
public:
    // One derivative of the limited expression: its evaluator, its last value and the variable.
    struct _DerivEntry
    {
        Evaluator<T>* pEvaluator = nullptr;
        T value{};
        std::int32_t varIndex = -1;
    };

    // Transition codes of evaluate: the first three say that the value stayed in its region,
    // the others that it moved.
    enum Transition : int
    {
        StayedAtMin = 0,
        StayedInside = 1,
        StayedAtMax = 2,
        MinToInside = 3,
        MaxToInside = 4,
        InsideToMin = 5,
        InsideToMax = 6,
        MaxToMin = 7,
        MinToMax = 8
    };

    // Evaluates the limited expression on the machine, refreshes parameter bounds from the
    // machine's parameters, stores the clamped value and, when it lies strictly inside the
    // bounds, refreshes every derivative value. Returns the transition code from the old to the
    // new region. A NaN value is stored as it is (so it reaches the residual and the solver's
    // non-finite check); its code is the "stayed" code of the old region and the derivatives
    // keep their values.
    int evaluate(CU<T>& cu);

    double getValue() const noexcept { return _value; }
    double getMin() const noexcept { return _min; }
    double getMax() const noexcept { return _max; }
    std::int32_t getMinParam() const noexcept { return _minParam; }
    std::int32_t getMaxParam() const noexcept { return _maxParam; }
    Evaluator<T>* getFnEvaluator() const noexcept { return _pFnEvaluator; }
    const cnt::PushBackVector<_DerivEntry>& getDerivatives() const noexcept { return _derivEvaluators; }
    // The 1-based position of varIndex's entry in the derivative list; 0 when it has none.
    unsigned getDerivativePosition(int varIndex) const noexcept;

private:
    friend class FnLimits<T>;

    double _value = 0;
    double _min = 0;
    double _max = 0;
    Evaluator<T>* _pFnEvaluator = nullptr;
    cnt::PushBackVector<_DerivEntry> _derivEvaluators;
    std::int32_t _minParam = -1;
    std::int32_t _maxParam = -1;
};

template <typename T>
class FnLimits
{
public:
    using Tok = Token<T>;

    explicit FnLimits(SolverView<T>* pOwner = nullptr) noexcept
        : _pOwner(pOwner)
    {
    }
    FnLimits(const FnLimits&) = delete;
    FnLimits& operator=(const FnLimits&) = delete;
    ~FnLimits() = default;

    void setOwner(SolverView<T>* pOwner) noexcept { _pOwner = pOwner; }
    SolverView<T>* getOwner() const noexcept { return _pOwner; }

    // Forgets every limit (with its derivative list) and makes room for n, so that the next
    // registration gets ID 1 again. A load calls it with the number of "lim" uses it counted;
    // registering more than that is still safe (the list grows).
    void reserve(unsigned n);

    // Registers a limit: pMin is the tree node of the lower bound, its right node the upper
    // bound. A bound that is a symbol must be a parameter of this model (index at or above
    // nVars; the tree builder refuses anything else with a message); any other bound token is a
    // constant. Returns the new number of limits, which is the new limit's ID.
    template <typename Node>
    int appendFnLimitNodeAndEvaluator(Node* pMin, Evaluator<T>* pFnEvaluator, int nVars)
    {
        TQ_ASSERT(pMin);
        Node* pMax = pMin->pRightNode;
        TQ_ASSERT(pMax);
        return appendFnLimit(pMin->pToken, pMax->pToken, pFnEvaluator, nVars);
    }

    // The same with the two bound tokens.
    int appendFnLimit(const Tok* pMinToken, const Tok* pMaxToken, Evaluator<T>* pFnEvaluator, int nVars);

    // Prepares limit iLimit's derivative list for n entries and empties it: the same capacity
    // keeps the array, another one replaces it with exactly n entries (none for 0).
    void reserveDerivs(unsigned iLimit, unsigned n);
    // Appends {pDeriv, 0, varIndex} to limit iLimit's derivative list (doubling when full).
    void addDerivative(unsigned iLimit, Evaluator<T>* pDeriv, int varIndex);

    // What the Limit instruction pushes: derivIndex 0 is the limit's value; a derivative index
    // k reads entry k of the derivative list, but 0 while the value sits on a bound.
    void getValue(T& result, unsigned fnLimitID, unsigned derivIndex) const;

    unsigned size() const noexcept { return static_cast<unsigned>(_fnLimits.size()); }
    // The limit with a 1-based ID.
    FnLimit<T>& getFnLimit(unsigned fnLimitID);
    const FnLimit<T>& getFnLimit(unsigned fnLimitID) const;
    // The 1-based position of varIndex in the derivative list of a limit; 0 when absent.
    unsigned getDerivativePosition(unsigned fnLimitID, int varIndex) const;

    // The lim leaf's token value: the limit ID in the low 32 bits and the derivative index in
    // the high 32 bits of a 64-bit pattern, held in the bits of a double (the real part in the
    // complex build). It is only ever copied, never computed with.
    static T makeReference(std::uint32_t fnLimitID, std::uint32_t derivIndex) noexcept
    {
        const std::uint64_t bits = (std::uint64_t(derivIndex) << 32) | fnLimitID;
        return T(std::bit_cast<double>(bits));
    }
    static void splitReference(const T& ref, std::uint32_t& fnLimitID, std::uint32_t& derivIndex) noexcept
    {
        double d;
        if constexpr (isComplex<T>)
            d = ref.real();
        else
            d = ref;
        const std::uint64_t bits = std::bit_cast<std::uint64_t>(d);
        fnLimitID = static_cast<std::uint32_t>(bits & 0xFFFFFFFFu);
        derivIndex = static_cast<std::uint32_t>(bits >> 32);
    }

private:
    SolverView<T>* _pOwner;
    cnt::PushBackVector<FnLimit<T>> _fnLimits;
};
} // namespace sl

namespace slDbl
{
using FnLimit = sl::FnLimit<double>;
using FnLimits = sl::FnLimits<double>;
} // namespace slDbl

namespace slCmplx
{
using FnLimit = sl::FnLimit<std::complex<double>>;
using FnLimits = sl::FnLimits<std::complex<double>>;
} // namespace slCmplx
