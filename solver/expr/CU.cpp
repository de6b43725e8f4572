// The evaluation machine: construction, the run loop, the pushes, the operators and the
// instruction table. The elementary functions are in CUFunctions.cpp, the instructions that
// read the solver's statistics, generators and limit functions in CUSolverLinks.cpp.

#include "solver/expr/CU.h"

#include "foundation/Assert.h"
#include "solver/program/Evaluator.h"
#include "solver/program/FlatProgram.h"

#include <cmath>
#include <cstring>

namespace sl
{
// ---- construction ------------------------------------------------------------------------

template <typename T>
CU<T>::CU(SolverView<T>* pSolver)
    : _pSolver(pSolver)
{
    TQ_ASSERT(_pSolver);
    _pVariableValues = _pSolver->values();
    const unsigned nVars = _pSolver->variableCount();
    // A solver with variables has its value array; one without variables (and possibly
    // without any symbol) gives two equal, possibly null, arrays.
    TQ_ASSERT(nVars == 0 || _pVariableValues);
    _paramValues = _pVariableValues ? _pVariableValues + nVars : nullptr;
    setParentValues();
}

template <typename T>
CU<T>::CU(T* pVariableValues, T* pParamValues, SolverView<T>* pSolver)
    : _pVariableValues(pVariableValues)
    , _paramValues(pParamValues)
    , _pSolver(pSolver)
{
    if (_pSolver)
        setParentValues();
}

template <typename T>
void CU<T>::setParentValues()
{
    SolverView<T>* pParent = _pSolver->parent();
    _pParentValues = pParent ? pParent->values() : nullptr;
}

// ---- running a program -------------------------------------------------------------------

template <typename T>
T CU<T>::evaluate(const Evaluator<T>* pEvaluator)
{
    TQ_ASSERT(pEvaluator);
    return evaluate(pEvaluator->getInstructions(), pEvaluator->getNoOfInstructions(), pEvaluator->getConstants(),
                    pEvaluator->getVarIndices(), pEvaluator->getParamIndices());
}

template <typename T>
T CU<T>::evaluate(const Instruction* pInstructions, std::uint32_t nInstructions, const T* pConstants,
                  const std::uint32_t* pVarIndices, const std::uint32_t* pParamIndices)
{
    _pConstants = pConstants;
    _pVarIndices = pVarIndices;
    _pParamIndices = pParamIndices;
    _stackPos = -1;
    _constPos = -1;
    _varPos = -1;
    _paramPos = -1;
    // An empty program is the value zero: that is how an identically zero derivative is kept.
    if (nInstructions == 0)
        return T(0.0);
    const Instruction* const pEnd = pInstructions + nInstructions;
    for (const Instruction* p = pInstructions; p != pEnd; ++p)
        (this->**p)();
    TQ_ASSERT(_stackPos == 0);
    return _evalStack[0];
}

// ---- pushes --------------------------------------------------------------------------------

template <typename T>
void CU<T>::PushF()
{
    TQ_ASSERT(_stackPos+1 < CU_STACK_SIZE);
    _evalStack[++_stackPos] = _pConstants[++_constPos];
}

template <typename T>
void CU<T>::PushI()
{
    PushF();
}

template <typename T>
void CU<T>::PushVar()
{
    TQ_ASSERT(_stackPos+1 < CU_STACK_SIZE);
    _evalStack[++_stackPos] = _pVariableValues[_pVarIndices[++_varPos]];
}

template <typename T>
void CU<T>::PushParam()
{
    TQ_ASSERT(_stackPos+1 < CU_STACK_SIZE);
    _evalStack[++_stackPos] = _paramValues[_pParamIndices[++_paramPos]];
}

template <typename T>
void CU<T>::PushParentValue()
{
    TQ_ASSERT(_stackPos+1 < CU_STACK_SIZE);
    TQ_ASSERT(_pParentValues);
    _evalStack[++_stackPos] = _pParentValues[_pParamIndices[++_paramPos]];
}

// ---- two-operand instructions --------------------------------------------------------------
// a is the value below the top, b the top; the result replaces a.

namespace
{
// a^n for a whole n of at most 64 in size, by repeated squaring.
template <typename T>
T wholePower(const T& a, int n)
{
    const bool invert = n < 0;
    if (invert)
        n = -n;
    T result(1.0);
    T base = a;
    while (n)
    {
        if (n & 1)
            result *= base;
        n >>= 1;
        if (n)
            base *= base;
    }
    return invert ? T(1.0) / result : result;
}

// a^b. A whole exponent of at most 64 in size (real, or complex with no imaginary part) is
// computed by repeated squaring: models write x^2, x^3 and their derivatives everywhere, and a
// general power costs many times a few multiplications (for complex values it also goes through
// a logarithm and loses exactness).
template <typename T>
T power(const T& a, const T& b)
{
    double e;
    if constexpr (isComplex<T>)
    {
        // A zero base keeps the library's answers (0^0 is NaN for complex values there).
        if (b.imag() != 0.0 || a == T(0.0))
            return std::pow(a, b);
        e = b.real();
    }
    else
        e = b;
    if (!(e >= -64.0 && e <= 64.0) || e != static_cast<double>(static_cast<int>(e)))
        return std::pow(a, b);
    return wholePower(a, static_cast<int>(e));
}
}  // namespace

#define CU_BINARY(NAME, EXPR)                                                                     \
    template <typename T>                                                                         \
    void CU<T>::NAME()                                                                            \
    {                                                                                             \
        TQ_ASSERT(_stackPos >= 1);                                                                \
        const T& b = _evalStack[_stackPos];                                                       \
        T& a = _evalStack[_stackPos - 1];                                                         \
        a = (EXPR);                                                                               \
        --_stackPos;                                                                              \
    }

CU_BINARY(Plus, a + b)
CU_BINARY(Minus, a - b)
CU_BINARY(MinusRev, b - a)
CU_BINARY(Puta, a * b)
// Divisions give the IEEE result for a zero divisor (infinity or NaN); the solvers treat a
// non-finite value as a failure of the iteration.
CU_BINARY(Kroz, a / b)
CU_BINARY(KrozRev, b / a)
CU_BINARY(Stepen, power(a, b))
CU_BINARY(StepenRev, power(b, a))

CU_BINARY(Or, truth<T>(realOf(a) != 0 || realOf(b) != 0))
CU_BINARY(And, truth<T>(realOf(a) != 0 && realOf(b) != 0))
CU_BINARY(Xor, truth<T>(holds(a) != holds(b)))
CU_BINARY(GT, truth<T>(realOf(a) > realOf(b)))
CU_BINARY(GTE, truth<T>(realOf(a) >= realOf(b)))
CU_BINARY(LT, truth<T>(realOf(a) < realOf(b)))
CU_BINARY(LTE, truth<T>(realOf(a) <= realOf(b)))
CU_BINARY(IsEqual, truth<T>(a == b))
CU_BINARY(IsNotEqual, truth<T>(!(a == b)))

CU_BINARY(Assign, b)
CU_BINARY(PlusEq, a + b)
CU_BINARY(MinusEq, b - a)
CU_BINARY(TimesEq, a * b)
CU_BINARY(DivEq, b / a)

#undef CU_BINARY

template <typename T>
void CU<T>::Negate()
{
    T& x = top();
    x = truth<T>(!holds(x));
}

// ---- the flat loop -------------------------------------------------------------------------
// The stack top is kept in a local index; the instructions that run as member operations see
// it through _stackPos, which is set before and read back after each of them.

template <typename T>
T CU<T>::runFlat(const std::uint32_t*& pCode)
{
    using Flat = FlatProgram<T>;
    using Op = typename Flat::Op;
    constexpr std::size_t constWords = Flat::constWords;
    T* const stack = _evalStack;
    const std::uint32_t* p = pCode;
    int sp = -1;

#define CU_PUSH(VALUE)                                                                            \
    TQ_ASSERT(sp + 1 < CU_STACK_SIZE);                                                            \
    stack[++sp] = (VALUE)
#define CU_FLAT_BINARY(EXPR)                                                                      \
    {                                                                                             \
        TQ_ASSERT(sp >= 1);                                                                       \
        const T& b = stack[sp];                                                                   \
        T& a = stack[sp - 1];                                                                     \
        a = (EXPR);                                                                               \
        --sp;                                                                                     \
        break;                                                                                    \
    }
// The top value a against an operand b that the instruction carries.
#define CU_FLAT_OPERAND(OPERAND, WORDS, EXPR)                                                     \
    {                                                                                             \
        TQ_ASSERT(sp >= 0);                                                                       \
        const T b = (OPERAND);                                                                    \
        T& a = stack[sp];                                                                         \
        a = (EXPR);                                                                               \
        p += (WORDS);                                                                             \
        break;                                                                                    \
    }

    for (;;)
    {
        switch (static_cast<Op>(*p++))
        {
            case Op::End:
                TQ_ASSERT(sp == 0);
                pCode = p;
                return stack[0];
            case Op::Const:
                CU_PUSH(Flat::constAt(p));
                p += constWords;
                break;
            case Op::Var:
                CU_PUSH(_pVariableValues[*p++]);
                break;
            case Op::Param:
                CU_PUSH(_paramValues[*p++]);
                break;
            case Op::Parent:
                TQ_ASSERT(_pParentValues);
                CU_PUSH(_pParentValues[*p++]);
                break;
            case Op::Plus:
                CU_FLAT_BINARY(a + b)
            case Op::Minus:
                CU_FLAT_BINARY(a - b)
            case Op::MinusRev:
                CU_FLAT_BINARY(b - a)
            case Op::Puta:
                CU_FLAT_BINARY(a * b)
            case Op::Kroz:
                CU_FLAT_BINARY(a / b)
            case Op::KrozRev:
                CU_FLAT_BINARY(b / a)
            case Op::Stepen:
                CU_FLAT_BINARY(power(a, b))
            case Op::StepenRev:
                CU_FLAT_BINARY(power(b, a))
            case Op::VarPlus:
                CU_FLAT_OPERAND(_pVariableValues[*p], 1, a + b)
            case Op::VarMinus:
                CU_FLAT_OPERAND(_pVariableValues[*p], 1, a - b)
            case Op::VarMinusRev:
                CU_FLAT_OPERAND(_pVariableValues[*p], 1, b - a)
            case Op::VarPuta:
                CU_FLAT_OPERAND(_pVariableValues[*p], 1, a * b)
            case Op::VarKroz:
                CU_FLAT_OPERAND(_pVariableValues[*p], 1, a / b)
            case Op::VarKrozRev:
                CU_FLAT_OPERAND(_pVariableValues[*p], 1, b / a)
            case Op::ConstPlus:
                CU_FLAT_OPERAND(Flat::constAt(p), constWords, a + b)
            case Op::ConstMinus:
                CU_FLAT_OPERAND(Flat::constAt(p), constWords, a - b)
            case Op::ConstMinusRev:
                CU_FLAT_OPERAND(Flat::constAt(p), constWords, b - a)
            case Op::ConstPuta:
                CU_FLAT_OPERAND(Flat::constAt(p), constWords, a * b)
            case Op::ConstKroz:
                CU_FLAT_OPERAND(Flat::constAt(p), constWords, a / b)
            case Op::ConstKrozRev:
                CU_FLAT_OPERAND(Flat::constAt(p), constWords, b / a)
            case Op::PowConst:
                CU_FLAT_OPERAND(Flat::constAt(p), constWords, power(a, b))
            case Op::AddDiff:
            {
                // a + (vi - vj), as push vi, push vj, Minus, Plus compute it.
                TQ_ASSERT(sp >= 0);
                const T d = _pVariableValues[p[0]] - _pVariableValues[p[1]];
                stack[sp] = stack[sp] + d;
                p += 2;
                break;
            }
            case Op::PowInt:
            {
                TQ_ASSERT(sp >= 0);
                stack[sp] = wholePower(stack[sp], static_cast<int>(static_cast<std::int32_t>(*p++)));
                break;
            }
            case Op::Call:
            {
                const std::uint32_t k = *p++;
                TQ_ASSERT(k < NumberOfInstructions && PInstructions[k]);
                _stackPos = sp;
                (this->*PInstructions[k])();
                sp = _stackPos;
                break;
            }
            case Op::Eval:
            {
                // A statement evaluator is a whole entry: the stack is empty, and the evaluator
                // may run programs of its own on it.
                TQ_ASSERT(sp == -1);
                const Evaluator<T>* e = nullptr;
                std::memcpy(static_cast<void*>(&e), p, sizeof e);
                p += sizeof e / sizeof(std::uint32_t);
                const T value = e->evaluate(*this);
                CU_PUSH(value);
                break;
            }
            default:
            {
                const bool isFlatInstruction = false;
                TQ_ASSERT(isFlatInstruction);
                pCode = p;
                return T(0.0);
            }
        }
    }
#undef CU_PUSH
#undef CU_FLAT_BINARY
#undef CU_FLAT_OPERAND
}

// ---- instructions without evaluation -------------------------------------------------------
// The post-fix compiler refuses these functions, so a program never holds them.

template <typename T>
void CU<T>::Integrate()
{
    TQ_ASSERT(!"int() has no evaluation");
}

template <typename T>
void CU<T>::DiscretizeWithNSteps()
{
    TQ_ASSERT(!"disn() has no evaluation");
}

template <typename T>
void CU<T>::Diff()
{
    TQ_ASSERT(!"diff() has no evaluation");
}

// ---- the instruction table ---------------------------------------------------------------

template <typename T>
constexpr std::array<typename CU<T>::Instruction, CU<T>::NumberOfInstructions> CU<T>::makeInstructionTable()
{
    std::array<Instruction, NumberOfInstructions> t{};
    auto set = [&t](unsigned type, Instruction instr) { t[type - Tok::Add] = instr; };
    set(Tok::Add, &CU::Plus);
    set(Tok::Sub, &CU::Minus);
    set(Tok::Mult, &CU::Puta);
    set(Tok::Div, &CU::Kroz);
    // Tok::Mod and Tok::Backslash: none.
    set(Tok::Pow, &CU::Stepen);
    set(Tok::Or, &CU::Or);
    set(Tok::And, &CU::And);
    set(Tok::Xor, &CU::Xor);
    set(Tok::Greater, &CU::GT);
    set(Tok::GreaterEq, &CU::GTE);
    set(Tok::Less, &CU::LT);
    set(Tok::LessEq, &CU::LTE);
    set(Tok::Equal, &CU::IsEqual);
    set(Tok::NotEqual, &CU::IsNotEqual);
    set(Tok::Not, &CU::Negate);
    set(Tok::Assign, &CU::Assign);
    set(Tok::AddAssign, &CU::PlusEq);
    set(Tok::SubAssign, &CU::MinusEq);
    set(Tok::MultAssign, &CU::TimesEq);
    set(Tok::DivAssign, &CU::DivEq);
    set(Tok::RevSub, &CU::MinusRev);
    set(Tok::RevDiv, &CU::KrozRev);
    set(Tok::RevPow, &CU::StepenRev);
    // Tok::PowAssign: none.
    set(Tok::FnAbs, &CU::Abs);
    set(Tok::FnAcos, &CU::ACos);
    set(Tok::FnAsin, &CU::ASin);
    set(Tok::FnAtg, &CU::ATg);
    set(Tok::FnCos, &CU::Cosinus);
    set(Tok::FnExp, &CU::Exp);
    set(Tok::FnSqrt, &CU::Sqrt);
    set(Tok::FnLn, &CU::Ln);
    set(Tok::FnLog, &CU::Log);
    set(Tok::FnSin, &CU::Sinus);
    set(Tok::FnTg, &CU::Tg);
    set(Tok::FnSqr, &CU::Sqr);
    set(Tok::FnAtg2, &CU::ATg2);
    set(Tok::FnMin, &CU::Min);
    set(Tok::FnMax, &CU::Max);
    set(Tok::FnSmin, &CU::Smin);
    set(Tok::FnSmax, &CU::Smax);
    set(Tok::FnAvg, &CU::Avg);
    set(Tok::FnVar, &CU::Var);
    set(Tok::FnDev, &CU::Dev);
    // Tok::FnDiff: none.
    set(Tok::FnSign, &CU::Sign);
    set(Tok::FnSinh, &CU::Sinh);
    set(Tok::FnCosh, &CU::Cosh);
    set(Tok::FnTgh, &CU::Tgh);
    set(Tok::FnAsnh, &CU::ASinh);
    set(Tok::FnAcsh, &CU::ACosh);
    set(Tok::FnAtgh, &CU::ATgh);
    set(Tok::FnInt, &CU::Integrate);
    set(Tok::LIMIT, &CU::Limit);
    set(Tok::FnRnd, &CU::Rnd);
    set(Tok::FnDisn, &CU::DiscretizeWithNSteps);
    set(Tok::FnDisc, &CU::Discretize);
    set(Tok::FnRound, &CU::Round);
    if constexpr (isComplex<T>)
    {
        set(Tok::FnConj, &CU::Conj);
        set(Tok::FnCabs, &CU::CmplxAbs);
        set(Tok::FnRtop, &CU::RToP);
        set(Tok::FnPtor, &CU::PToR);
        set(Tok::FnReal, &CU::Real);
        set(Tok::FnImag, &CU::Imag);
    }
    set(Tok::PushI, &CU::PushI);
    set(Tok::PushF, &CU::PushF);
    return t;
}

template <typename T>
const std::array<typename CU<T>::Instruction, CU<T>::NumberOfInstructions> CU<T>::PInstructions =
    CU<T>::makeInstructionTable();

template class CU<double>;
template class CU<std::complex<double>>;
} // namespace sl
