// The evaluation machine: construction, the run loop, the pushes, the operators and the
// instruction table. The elementary functions are in CUFunctions.cpp, the instructions that
// read the solver's statistics, generators and limit functions in CUSolverLinks.cpp.

#include "solver/program/CU.h"

#include "foundation/Assert.h"
#include "solver/program/Evaluator.h"
#include "solver/program/FlatProgram.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>

namespace sl
{
// ---- construction ------------------------------------------------------------------------

template <typename T>
CU<T>::CU(SolverView<T>* pSolver)
    : _pSolver(pSolver)
{
    // The solver's value array holds the variable values first and the parameter values after
    // them. For example, with 3 variables the parameters start at values() + 3. The assertion only
    // requires a non-null array when there is at least one variable.
    TQ_ASSERT(_pSolver);
    _pVariableValues = _pSolver->values();
    const unsigned nVars = _pSolver->variableCount();
    // A solver with variables has its value array; one without variables (and possibly
    // without any symbol) gives two equal, possibly null, arrays.
    TQ_ASSERT(nVars == 0 || _pVariableValues);
    // A null value array gives null parameters as well, so both arrays are null for a solver
    // without any symbol, and no push may then run.
    _paramValues = _pVariableValues ? _pVariableValues + nVars : nullptr;
    // setParentValues reads _pSolver->parent(), so it needs the non-null solver asserted above.
    setParentValues();
}

// Takes the value arrays from the caller rather than from a solver. The solver is optional here:
// parent values are looked up only when one is given, so without a solver the parent pushes
// (PushParentValue, opParent) must not appear in the program.
template <typename T>
CU<T>::CU(T* pVariableValues, T* pParamValues, SolverView<T>* pSolver)
    : _pVariableValues(pVariableValues)
    , _paramValues(pParamValues)
    , _pSolver(pSolver)
{
    // setParentValues dereferences _pSolver, hence the guard.
    if (_pSolver)
        setParentValues();
}

template <typename T>
void CU<T>::setParentValues()
{
    // A solver without a parent leaves _pParentValues null, which PushParentValue and the flat
    // loop's parent handlers assert against.
    SolverView<T>* pParent = _pSolver->parent();
    _pParentValues = pParent ? pParent->values() : nullptr;
}

// ---- running a program -------------------------------------------------------------------

template <typename T>
T CU<T>::evaluate(const Evaluator<T>* pEvaluator)
{
    // The byte-coded form is used whenever the evaluator has one; otherwise its member-pointer
    // instructions run. Both receive the same constants and index lists.
    TQ_ASSERT(pEvaluator);
    if (const std::uint8_t* codes = pEvaluator->getInstructionCodes())
        return evaluatePacked(codes, pEvaluator->getNoOfInstructions(), pEvaluator->getConstants(),
                              pEvaluator->getVarIndices(), pEvaluator->getParamIndices());
    return evaluate(pEvaluator->getInstructions(), pEvaluator->getNoOfInstructions(), pEvaluator->getConstants(),
                    pEvaluator->getVarIndices(), pEvaluator->getParamIndices());
}

// Must run before every program. Each push pre-increments its cursor, so -1 makes the first push
// read element 0 of its array.
template <typename T>
void CU<T>::startProgram(const T* pConstants, const std::uint32_t* pVarIndices, const std::uint32_t* pParamIndices)
{
    // The constants, variable indices and parameter indices are each read strictly in program
    // order by their own cursor. Parent and shared pushes also advance the parameter cursor, so
    // their indices sit in the parameter index list in order.
    _pConstants = pConstants;
    _pVarIndices = pVarIndices;
    _pParamIndices = pParamIndices;
    // _stackPos is the index of the top value, so -1 is the empty stack.
    _stackPos = -1;
    _constPos = -1;
    _varPos = -1;
    _paramPos = -1;
}

template <typename T>
T CU<T>::evaluate(const Instruction* pInstructions, std::uint32_t nInstructions, const T* pConstants,
                  const std::uint32_t* pVarIndices, const std::uint32_t* pParamIndices)
{
    // The cursors are reset even for an empty program, so a later program never continues from
    // stale positions.
    startProgram(pConstants, pVarIndices, pParamIndices);
    // An empty program is the value zero: that is how an identically zero derivative is kept.
    if (nInstructions == 0)
        return T(0.0);
    // The instructions are member-function pointers applied to this machine one after another,
    // with no jumps.
    const Instruction* const pEnd = pInstructions + nInstructions;
    for (const Instruction* p = pInstructions; p != pEnd; ++p)
        (this->**p)();
    // A well-formed program leaves exactly one value, at slot 0, which is the result.
    TQ_ASSERT(_stackPos == 0);
    return _evalStack[0];
}

// Each byte of pCodes is an index into PCodeInstructions. The codes below NumberOfInstructions are
// the token instructions; the codes after them are the four variable, parameter, parent and shared
// pushes (see makeCodeTable).
template <typename T>
T CU<T>::evaluatePacked(const std::uint8_t* pCodes, std::uint32_t nInstructions, const T* pConstants,
                        const std::uint32_t* pVarIndices, const std::uint32_t* pParamIndices)
{
    startProgram(pConstants, pVarIndices, pParamIndices);
    if (nInstructions == 0)
        return T(0.0);
    const std::uint8_t* const pEnd = pCodes + nInstructions;
    for (const std::uint8_t* p = pCodes; p != pEnd; ++p)
    {
        // A byte outside the table, or naming a token without an instruction, is caught only by
        // the assertion.
        TQ_ASSERT(*p < NumberOfCodes && PCodeInstructions[*p]);
        (this->*PCodeInstructions[*p])();
    }
    TQ_ASSERT(_stackPos == 0);
    return _evalStack[0];
}

// Maps a member-function pointer back to its byte code, the inverse of PCodeInstructions. It is
// used when a program is packed into bytes.
template <typename T>
std::uint8_t CU<T>::instructionCode(Instruction ins)
{
    // The table's instructions in an open-addressed hash on their bits: this runs once per
    // instruction of a packed model.
    struct Slot
    {
        // The raw representation of an instruction, compared word by word.
        std::uint64_t bits[2];
        std::uint8_t code;
        bool used;
    };
    // The bit copy below relies on a member-function pointer being exactly two 64-bit words.
    static_assert(sizeof(Instruction) == sizeof(Slot::bits), "an instruction is two words");
    // With 256 slots and the assertion below, the table is at most half full, so linear probing
    // ends quickly at an empty slot.
    static constexpr unsigned nSlots = 256;
    static_assert(nSlots > 2 * NumberOfCodes, "the hash stays sparse");
    // The top 8 bits of the 64-bit product give a slot in 0..255, matching nSlots.
    auto slotOf = [](const std::uint64_t* bits) {
        return static_cast<unsigned>(((bits[0] ^ (bits[1] << 1)) * 0x9E3779B97F4A7C15ull) >> 56);
    };
    // Built once, as a function-local static, from every non-null entry of PCodeInstructions,
    // inserted in ascending code order.
    struct Index
    {
        std::array<Slot, nSlots> slots{};
        explicit Index(decltype(slotOf) hash)
        {
            for (unsigned k = 0; k < NumberOfCodes; ++k)
            {
                // Codes without an instruction are skipped, so they can never be returned by the
                // lookup.
                if (!PCodeInstructions[k])
                    continue;
                std::uint64_t bits[2];
                std::memcpy(bits, &PCodeInstructions[k], sizeof bits);
                unsigned h = hash(bits);
                // Linear probing with wrap-around. It always finds a free slot because the table
                // is never full.
                while (slots[h].used)
                    h = (h + 1) % nSlots;
                std::memcpy(slots[h].bits, bits, sizeof bits);
                slots[h].code = static_cast<std::uint8_t>(k);
                slots[h].used = true;
            }
        }
    };
    // Initialised on the first call only; later calls reuse the index.
    static const Index index(slotOf);
    std::uint64_t bits[2];
    std::memcpy(bits, &ins, sizeof bits);
    // Probing stops at the first unused slot. A hit needs equal bits and also equal member
    // pointers under ==.
    for (unsigned h = slotOf(bits); index.slots[h].used; h = (h + 1) % nSlots)
        if (index.slots[h].bits[0] == bits[0] && index.slots[h].bits[1] == bits[1] &&
            PCodeInstructions[index.slots[h].code] == ins)
            return index.slots[h].code;
    // A scan that compares with == only, so an instruction that is equal but whose bits differ
    // from the table's copy is still found.
    for (unsigned k = 0; k < NumberOfCodes; ++k)
        if (PCodeInstructions[k] && PCodeInstructions[k] == ins)
            return static_cast<std::uint8_t>(k);
    // An instruction that is in neither table asserts and maps to code 0.
    const bool isMachineInstruction = false;
    TQ_ASSERT(isMachineInstruction);
    return 0;
}

// ---- pushes --------------------------------------------------------------------------------

template <typename T>
void CU<T>::PushF()
{
    // Constants are consumed in order through _constPos, one per PushF.
    TQ_ASSERT(_stackPos+1 < CU_STACK_SIZE);
    _evalStack[++_stackPos] = _pConstants[++_constPos];
}

// Integer constants come from the same constants array and cursor as floating ones, so PushI
// behaves exactly like PushF.
template <typename T>
void CU<T>::PushI()
{
    PushF();
}

template <typename T>
void CU<T>::PushVar()
{
    TQ_ASSERT(_stackPos+1 < CU_STACK_SIZE);
    // The program's variable indices select the variable, so the same variable can be pushed many
    // times from one value array.
    _evalStack[++_stackPos] = _pVariableValues[_pVarIndices[++_varPos]];
}

template <typename T>
void CU<T>::PushParam()
{
    TQ_ASSERT(_stackPos+1 < CU_STACK_SIZE);
    // Same indirection as PushVar, through the parameter index list.
    _evalStack[++_stackPos] = _paramValues[_pParamIndices[++_paramPos]];
}

template <typename T>
void CU<T>::PushParentValue()
{
    TQ_ASSERT(_stackPos+1 < CU_STACK_SIZE);
    TQ_ASSERT(_pParentValues);
    // Uses the parameter index list and cursor, but reads the parent solver's values instead of
    // this solver's parameters.
    _evalStack[++_stackPos] = _pParentValues[_pParamIndices[++_paramPos]];
}

template <typename T>
void CU<T>::PushShared()
{
    TQ_ASSERT(_stackPos+1 < CU_STACK_SIZE);
    // The index is consumed even when there are no shared values, so the cursor stays aligned with
    // later parameter, parent and shared pushes.
    const std::uint32_t slot = _pParamIndices[++_paramPos];
    // Without a shared array the pushed value is NaN rather than a read through a null pointer.
    _evalStack[++_stackPos] = _pSharedValues ? _pSharedValues[slot] : T(std::numeric_limits<double>::quiet_NaN());
}

// ---- two-operand instructions --------------------------------------------------------------
// a is the value below the top, b the top; the result replaces a.

namespace
{
// a^n for a whole n of at most 64 in size, by repeated squaring.
template <typename T>
T wholePower(const T& a, int n)
{
    // A negative n computes a^|n| and inverts it at the end. n = 0 leaves the loop at once and
    // gives 1.
    const bool invert = n < 0;
    if (invert)
        n = -n;
    // Worked example, n = 5 (binary 101). Step one: result = a, base = a^2, n = 2. Step two: n =
    // 1, base = a^4. Step three: result = a·a^4 = a^5.
    T result(1.0);
    T base = a;
    while (n)
    {
        if (n & 1)
            result *= base;
        n >>= 1;
        // The base is not squared after the last bit, which saves one multiplication and an unused
        // square that could overflow.
        if (n)
            base *= base;
    }
    return invert ? T(1.0) / result : result;
}

// out[j] = get(j)^e for j < m; the common exponents 2 and 3 with the exponent known to the
// compiler, so that their loops carry no squaring loop.
template <typename T, typename Get>
inline void wholePowerRun(T* out, std::size_t m, int e, Get get)
{
    // The three loops do the same work. The separate branches let wholePower(…, 2) and
    // wholePower(…, 3) be expanded with a constant exponent.
    if (e == 2)
        for (std::size_t j = 0; j < m; ++j)
            out[j] = wholePower(get(j), 2);
    else if (e == 3)
        for (std::size_t j = 0; j < m; ++j)
            out[j] = wholePower(get(j), 3);
    else
        for (std::size_t j = 0; j < m; ++j)
            out[j] = wholePower(get(j), e);
}

// a^b. A whole exponent of at most 64 in size (real, or complex with no imaginary part) is
// computed by repeated squaring: models write x^2, x^3 and their derivatives everywhere, and a
// general power costs many times a few multiplications (for complex values it also goes through
// a logarithm and loses exactness).
template <typename T>
T power(const T& a, const T& b)
{
    // The whole-number exponent, read from b, that decides between repeated squaring and std::pow.
    double e;
    if constexpr (isComplex<T>)
    {
        // A zero base keeps the library's answers (0^0 is NaN for complex values there).
        if (b.imag() != 0.0 || a == T(0.0))
            return std::pow(a, b);
        // Only the real part is taken here, because a non-zero imaginary part has already returned
        // above.
        e = b.real();
    }
    else
        e = b;
    // NaN fails both comparisons, so it goes to std::pow as well, as do exponents beyond ±64 and
    // fractions. For example, e = 2.5 uses std::pow, while e = -3 gives 1 / a^3.
    if (!(e >= -64.0 && e <= 64.0) || e != static_cast<double>(static_cast<int>(e)))
        return std::pow(a, b);
    return wholePower(a, static_cast<int>(e));
}

// out[placeOf(j)] = T() + r[j] for the m values (the value summed from zero: a -0 becomes +0);
// true when every stored value is finite. The real build tests the exponent bits, without a
// branch: the exponent field plus one unit reaches the sign bit only when the field is all
// ones (infinity or NaN).
template <typename T, typename PlaceOf>
bool storeFromZero(T* out, const T* r, std::size_t m, PlaceOf placeOf) noexcept
{
    // For complex values, finiteness is checked per value with isFiniteValue; the bit trick below
    // is for real values only.
    if constexpr (isComplex<T>)
    {
        bool finite = true;
        for (std::size_t j = 0; j < m; ++j)
        {
            // T() is +0, and +0 + -0 is +0, so a stored -0 always becomes +0. Any other value is
            // unchanged.
            const T v = T() + r[j];
            out[placeOf(j)] = v;
            finite &= isFiniteValue(v);
        }
        return finite;
    }
    else
    {
        // The masks of a double's exponent field and of its lowest exponent unit. The sign bit is
        // masked off, so negative values test like positive ones.
        constexpr std::uint64_t exponent = 0x7FF0000000000000ull;
        constexpr std::uint64_t unit = 0x0010000000000000ull;
        std::uint64_t high = 0;
        for (std::size_t j = 0; j < m; ++j)
        {
            const T v = T() + r[j];
            out[placeOf(j)] = v;
            // Example: infinity and NaN have exponent 0x7FF0…, and adding the unit gives 0x8000…,
            // which sets bit 63. The largest finite exponent, 0x7FE0…, plus the unit stays at
            // 0x7FF0…. ORing the results lets any single non-finite value mark the whole block.
            high |= (std::bit_cast<std::uint64_t>(v) & exponent) + unit;
        }
        // Bit 63 is clear only if every value of the block had an exponent field below all ones.
        return (high >> 63) == 0;
    }
}
}  // namespace

// Defines a two-operand member instruction. The result is written into a's slot before the pop, so
// b's slot is left as dead space above the new top.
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

// The Rev forms take the operands in the other order: MinusRev is top minus the value below it.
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
    // A one-operand instruction: it rewrites the top in place and leaves the depth unchanged.
    T& x = top();
    x = truth<T>(!holds(x));
}

// ---- the flat loop -------------------------------------------------------------------------
// The top of the stack is kept in a local (acc) and the values below it in _evalStack shifted up
// by one (value k of a stack of depth d, k < d - 1, at _evalStack[k + 1]), so that a push spills
// the old top without a test for an empty stack (slot 0 takes the spill of a stack of depth 0).
// The member operations that the loop calls see the usual layout: the stack is shifted down,
// run, and shifted back.

template <typename T>
T CU<T>::runFlat(const std::uint32_t*& p, const T* pConstants)
{
    // Runs a single entry and moves p, which is passed by reference, past that entry.
    T value;
    p = runFlat(p, pConstants, &value, 1);
    return value;
}

// Runs n entries of the word stream from p. Each entry ends with an End word or is a single
// ConstEntry. Value k goes to out[k], and the position after the last entry is returned for the
// caller's next run.
template <typename T>
const std::uint32_t* CU<T>::runFlat(const std::uint32_t* p, const T* pConstants, T* out, std::size_t n)
{
    using Flat = FlatProgram<T>;
    using Op = typename Flat::Op;
    // Nothing is read for n = 0, so p may point at the end of the code.
    if (n == 0)
        return p;
    // The arrays are copied into locals once, so the handlers do not reload members. Only opCall
    // and opEval go back to the member state.
    T* const stack = _evalStack;
    const T* const consts = pConstants;
    const T* const vars = _pVariableValues;
    const T* const params = _paramValues;
    const T* const parents = _pParentValues;
    const T* const shared = _pSharedValues;
    T* const outEnd = out + n;
    // depth counts the stack values including acc. At depth 0, acc holds no value.
    int depth = 0;
    T acc = T(0.0);
    std::uint32_t w = 0;
    std::uint32_t arg = 0;

    // Dispatch: every instruction ends with its own jump to the next one's handler (through a
    // table of label addresses), which lets the processor predict instruction pairs. The opcode
    // field indexes the table, whose spare places lead to the invalid-instruction exit.
    static_assert(Flat::opMask == 63 && static_cast<std::uint32_t>(Op::ConstWide) < 64, "the opcodes fit the table");
    // The table must list the handlers in Op order, since the opcode indexes it directly. The
    // spare entries up to 63 catch any opcode without a handler.
    static const void* const handlers[64] = {
        &&opEnd,           &&opConst,        &&opVar,          &&opParam,       &&opParent,
        &&opPlus,          &&opMinus,        &&opMinusRev,     &&opPuta,        &&opKroz,
        &&opKrozRev,       &&opStepen,       &&opStepenRev,    &&opVarPlus,     &&opVarMinus,
        &&opVarMinusRev,   &&opVarPuta,      &&opVarKroz,      &&opVarKrozRev,  &&opConstPlus,
        &&opConstMinus,    &&opConstMinusRev, &&opConstPuta,   &&opConstKroz,   &&opConstKrozRev,
        &&opParamPlus,     &&opParamMinus,   &&opParamMinusRev, &&opParamPuta,  &&opParamKroz,
        &&opParamKrozRev,  &&opAddDiff,      &&opPowInt,       &&opVarPowInt,   &&opPowConst,
        &&opConstEntry,    &&opCall,         &&opEval,         &&opVarWide,     &&opParamWide,
        &&opParentWide,    &&opConstWide,    &&opShared,       &&opSharedWide,
        &&opInvalid, &&opInvalid,
        &&opInvalid, &&opInvalid, &&opInvalid, &&opInvalid, &&opInvalid, &&opInvalid, &&opInvalid, &&opInvalid,
        &&opInvalid, &&opInvalid, &&opInvalid, &&opInvalid, &&opInvalid, &&opInvalid, &&opInvalid, &&opInvalid,
        &&opInvalid, &&opInvalid};
    // Spot checks that the entries at these positions match their opcodes.
    static_assert(static_cast<std::uint32_t>(Op::ParamPlus) == 25 && static_cast<std::uint32_t>(Op::AddDiff) == 31 &&
                      static_cast<std::uint32_t>(Op::Eval) == 37 && static_cast<std::uint32_t>(Op::ConstWide) == 41 &&
                      static_cast<std::uint32_t>(Op::SharedWide) == 43,
                  "the dispatch table follows the opcodes");

// Each handler ends by fetching the next word and jumping to its opcode's handler. So the loop has
// no central switch, and only opEnd, opConstEntry and opInvalid leave it.
#define CU_NEXT                                                                                   \
    w = *p++;                                                                                     \
    goto* handlers[w & Flat::opMask]
// The first operand, from the instruction word.
#define CU_OPERAND arg = w >> Flat::opBits
// The new value is computed before the spill, so VALUE may still read acc. Example: a push at
// depth 0 writes the empty acc to stack[0], and then x becomes acc. A second push moves x to
// stack[1], and y becomes acc at depth 2.
#define CU_PUSH(VALUE)                                                                            \
    {                                                                                             \
        TQ_ASSERT(depth < CU_STACK_SIZE);                                                         \
        const T pushed = (VALUE);                                                                 \
        stack[depth++] = acc;                                                                     \
        acc = pushed;                                                                             \
    }
// With the shifted layout, the value below the top is stack[depth - 1]. Example: at depth 2, the
// pre-decrement reads stack[1], the first pushed value, and the depth becomes 1.
#define CU_FLAT_BINARY(LABEL, EXPR)                                                               \
    LABEL:                                                                                        \
    {                                                                                             \
        TQ_ASSERT(depth >= 2);                                                                    \
        const T b = acc;                                                                          \
        const T a = stack[--depth];                                                               \
        acc = (EXPR);                                                                             \
        CU_NEXT;                                                                                  \
    }
// The top value a against the operand b that the instruction names.
#define CU_FLAT_OPERAND(LABEL, ARRAY, EXPR)                                                       \
    LABEL:                                                                                        \
    {                                                                                             \
        TQ_ASSERT(depth >= 1);                                                                    \
        CU_OPERAND;                                                                               \
        const T b = ARRAY[arg];                                                                   \
        const T a = acc;                                                                          \
        acc = (EXPR);                                                                             \
        CU_NEXT;                                                                                  \
    }
// Pushes ARRAY at the operand index packed in the instruction word itself.
#define CU_FLAT_PUSH(LABEL, ARRAY)                                                                \
    LABEL:                                                                                        \
    {                                                                                             \
        CU_OPERAND;                                                                               \
        CU_PUSH(ARRAY[arg]);                                                                      \
        CU_NEXT;                                                                                  \
    }

    // Starts the chain at the first word of the first entry.
    CU_NEXT;

// An entry must end with exactly one value on the stack.
opEnd:
    TQ_ASSERT(depth == 1);
    *out++ = acc;
    // The stack is reset for the next entry. Its first push will spill the finished acc into slot
    // 0, which is harmless.
    depth = 0;
    // p already points past the End word, so the returned position starts the next entry.
    if (out == outEnd)
        return p;
    CU_NEXT;
    CU_FLAT_PUSH(opConst, consts)
    CU_FLAT_PUSH(opVar, vars)
    CU_FLAT_PUSH(opParam, params)
opParent:
    TQ_ASSERT(parents);
    {
        CU_OPERAND;
        CU_PUSH(parents[arg]);
        CU_NEXT;
    }
    CU_FLAT_BINARY(opPlus, a + b)
    CU_FLAT_BINARY(opMinus, a - b)
    CU_FLAT_BINARY(opMinusRev, b - a)
    CU_FLAT_BINARY(opPuta, a * b)
    CU_FLAT_BINARY(opKroz, a / b)
    CU_FLAT_BINARY(opKrozRev, b / a)
    CU_FLAT_BINARY(opStepen, power(a, b))
    CU_FLAT_BINARY(opStepenRev, power(b, a))
    CU_FLAT_OPERAND(opVarPlus, vars, a + b)
    CU_FLAT_OPERAND(opVarMinus, vars, a - b)
    CU_FLAT_OPERAND(opVarMinusRev, vars, b - a)
    CU_FLAT_OPERAND(opVarPuta, vars, a * b)
    CU_FLAT_OPERAND(opVarKroz, vars, a / b)
    CU_FLAT_OPERAND(opVarKrozRev, vars, b / a)
    CU_FLAT_OPERAND(opConstPlus, consts, a + b)
    CU_FLAT_OPERAND(opConstMinus, consts, a - b)
    CU_FLAT_OPERAND(opConstMinusRev, consts, b - a)
    CU_FLAT_OPERAND(opConstPuta, consts, a * b)
    CU_FLAT_OPERAND(opConstKroz, consts, a / b)
    CU_FLAT_OPERAND(opConstKrozRev, consts, b / a)
    CU_FLAT_OPERAND(opParamPlus, params, a + b)
    CU_FLAT_OPERAND(opParamMinus, params, a - b)
    CU_FLAT_OPERAND(opParamMinusRev, params, b - a)
    CU_FLAT_OPERAND(opParamPuta, params, a * b)
    CU_FLAT_OPERAND(opParamKroz, params, a / b)
    CU_FLAT_OPERAND(opParamKrozRev, params, b / a)
    CU_FLAT_OPERAND(opPowConst, consts, power(a, b))
opAddDiff:
{
    // a + (vi - vj), as push vi, push vj, Minus, Plus compute it.
    TQ_ASSERT(depth >= 1);
    // The first variable index is in the word; the second is the following code word, consumed
    // here.
    CU_OPERAND;
    const T d = vars[arg] - vars[*p++];
    acc = acc + d;
    CU_NEXT;
}
opPowInt:
{
    TQ_ASSERT(depth >= 1);
    // The exponent is stored with a bias so that negative exponents fit the unsigned operand. For
    // example, an operand of powIntBias + 2 gives e = 2.
    const int e = static_cast<int>(w >> Flat::opBits) - Flat::powIntBias;
    // The common squares and cubes with the exponent known to the compiler.
    if (e == 2)
        acc = wholePower(acc, 2);
    else if (e == 3)
        acc = wholePower(acc, 3);
    else
        acc = wholePower(acc, e);
    CU_NEXT;
}
opVarPowInt:
{
    CU_OPERAND;
    const T x = vars[arg];
    // The exponent is the following code word read as a signed 32-bit value, so it may be
    // negative.
    const int e = static_cast<int>(static_cast<std::int32_t>(*p++));
    CU_PUSH(e == 2 ? wholePower(x, 2) : (e == 3 ? wholePower(x, 3) : wholePower(x, e)));
    CU_NEXT;
}
opConstEntry:
{
    // A constant entry is complete on its own: it needs an empty stack and has no End word after
    // it.
    TQ_ASSERT(depth == 0);
    CU_OPERAND;
    *out++ = consts[arg];
    if (out == outEnd)
        return p;
    CU_NEXT;
}
opCall:
{
    // The operand indexes PInstructions, the token table, so any member instruction can run inside
    // the flat loop.
    CU_OPERAND;
    TQ_ASSERT(arg < NumberOfInstructions && PInstructions[arg]);
    TQ_ASSERT(depth >= 1);
    // Converts to the layout the member instructions expect. Example at depth 3: stack[1] and
    // stack[2] move to stack[0] and stack[1], acc goes to stack[2], and _stackPos is 2.
    for (int i = 1; i < depth; ++i)
        stack[i - 1] = stack[i];
    stack[depth - 1] = acc;
    _stackPos = depth - 1;
    (this->*PInstructions[arg])();
    // The member may change the depth (a binary one removes a value), so the depth is read back
    // from _stackPos.
    depth = _stackPos + 1;
    TQ_ASSERT(depth >= 1);
    acc = stack[depth - 1];
    // The top goes back into acc, and the loop runs downward so that no value is overwritten
    // before it has moved up one slot.
    for (int i = depth - 1; i > 0; --i)
        stack[i] = stack[i - 1];
    CU_NEXT;
}
opEval:
{
    // A statement evaluator is a whole entry: the stack is empty, and the evaluator may run
    // programs of its own on it.
    TQ_ASSERT(depth == 0);
    // The evaluator's address is stored inline in the code words that follow, copied with memcpy
    // because the words need not be aligned for a pointer.
    const Evaluator<T>* e = nullptr;
    std::memcpy(static_cast<void*>(&e), p, sizeof e);
    // Skips the words that held the pointer, so the next fetch reads the instruction after it.
    p += sizeof e / sizeof(std::uint32_t);
    // The evaluator gets this machine, with its member cursors and _evalStack, for its own
    // programs. Because depth is 0 here, no value of this entry can be overwritten.
    acc = e->evaluate(*this);
    depth = 1;
    CU_NEXT;
}
// The wide forms take their index from the following code word instead of the instruction word's
// operand bits.
opVarWide:
    CU_PUSH(vars[*p]);
    ++p;
    CU_NEXT;
opParamWide:
    CU_PUSH(params[*p]);
    ++p;
    CU_NEXT;
opParentWide:
    TQ_ASSERT(parents);
    CU_PUSH(parents[*p]);
    ++p;
    CU_NEXT;
opConstWide:
    CU_PUSH(consts[*p]);
    ++p;
    CU_NEXT;
// Outside a Jacobian evaluation there are no factors: NaN, as PushShared pushes.
opShared:
{
    // Same as PushShared: NaN when no shared array is set.
    CU_OPERAND;
    CU_PUSH(shared ? shared[arg] : T(std::numeric_limits<double>::quiet_NaN()));
    CU_NEXT;
}
opSharedWide:
    CU_PUSH(shared ? shared[*p] : T(std::numeric_limits<double>::quiet_NaN()));
    ++p;
    CU_NEXT;
opInvalid:
{
    // An opcode without a handler stops the run at once. Only the values of the entries already
    // finished have been written to out.
    const bool isFlatInstruction = false;
    TQ_ASSERT(isFlatInstruction);
    return p;
}
#undef CU_NEXT
#undef CU_OPERAND
#undef CU_PUSH
#undef CU_FLAT_BINARY
#undef CU_FLAT_OPERAND
#undef CU_FLAT_PUSH
}

// ---- instructions without evaluation -------------------------------------------------------
// The post-fix compiler refuses these functions, so a program never holds them.

template <typename T>
void CU<T>::Integrate()
{
    // The instruction only asserts and leaves the stack as it is.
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
    // The table is indexed by token minus Tok::Add. Tokens that are not set here stay null, which
    // instructionCode skips and the run loops assert against.
    std::array<Instruction, NumberOfInstructions> t{};
    // Each token's slot is its offset from Tok::Add, so the tokens from Tok::Add to Tok::PushF
    // must stay contiguous for these indices to fit the array.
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
    // The complex-only functions are set only for a complex T, so in the real table their tokens
    // stay null.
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

// Built once per value type from the constexpr table.
template <typename T>
const std::array<typename CU<T>::Instruction, CU<T>::NumberOfInstructions> CU<T>::PInstructions =
    CU<T>::makeInstructionTable();

template <typename T>
constexpr std::array<typename CU<T>::Instruction, CU<T>::NumberOfCodes> CU<T>::makeCodeTable()
{
    // The code table starts with the instruction table, so a token instruction's byte code equals
    // its index in PInstructions.
    std::array<Instruction, NumberOfCodes> t{};
    const std::array<Instruction, NumberOfInstructions> table = makeInstructionTable();
    for (unsigned k = 0; k < NumberOfInstructions; ++k)
        t[k] = table[k];
    // The four pushes without a token of their own get the next four codes. The assertion in
    // instructionCode keeps NumberOfCodes below 128, so every code fits a byte.
    t[NumberOfInstructions] = &CU::PushVar;
    t[NumberOfInstructions + 1] = &CU::PushParam;
    t[NumberOfInstructions + 2] = &CU::PushParentValue;
    t[NumberOfInstructions + 3] = &CU::PushShared;
    return t;
}

// The table that evaluatePacked and instructionCode index by byte code.
template <typename T>
const std::array<typename CU<T>::Instruction, CU<T>::NumberOfCodes> CU<T>::PCodeInstructions = CU<T>::makeCodeTable();

// ---- the grouped run ------------------------------------------------------------------------
// A group's entries run a block at a time: for each instruction of the shape, one loop over the
// block. The stack is one row of values per depth; the top of the stack is row depth - 1.

template <typename T>
void CU<T>::runAllFlat(FlatProgram<T>& flat, T* out)
{
    // Writes the value of entry k to out[k]. The finiteness result of runAll is not used here.
    runAll<false>(flat, out, nullptr);
}

// Writes the value of entry k to base[places[k]], with -0 stored as +0, and returns false if any
// stored value is not finite.
template <typename T>
bool CU<T>::runAllFlatInto(FlatProgram<T>& flat, T* base, const int* places)
{
    return runAll<true>(flat, base, places);
}

template <typename T>
const std::uint32_t* CU<T>::runFlatInto(const std::uint32_t* p, const T* pConstants, T* base, const int* places,
                                        std::size_t first, std::size_t n, bool& finite)
{
    // A block at a time through a small buffer, then to the places.
    constexpr std::size_t block = 64;
    // 64 values are computed into a local buffer first, then scattered through the places.
    T values[block];
    bool ok = true;
    for (std::size_t done = 0; done < n;)
    {
        // The last block takes the remainder. For example, n = 150 gives blocks of 64, 64 and 22.
        const std::size_t m = std::min(block, n - done);
        p = runFlat(p, pConstants, values, m);
        const int* const to = places + first + done;
        // The store is evaluated before && ok, so every block is stored even after a non-finite
        // one.
        ok = storeFromZero(base, values, m, [to](std::size_t j) { return to[j]; }) && ok;
        done += m;
    }
    // Only clears the caller's flag, never sets it, so finiteness accumulates over several calls.
    finite = finite && ok;
    return p;
}

template <typename T>
template <bool Scatter>
bool CU<T>::runAll(FlatProgram<T>& flat, T* out, const int* places)
{
    using Flat = FlatProgram<T>;
    using Op = typename Flat::Op;
    using Batches = FlatBatches<T>;
    // An empty program writes nothing and counts as finite.
    const std::size_t nEntries = flat.size();
    if (nEntries == 0)
        return true;
    bool finite = true;
    const Batches& batches = flat.batches();
    // Without usable batches, the whole program runs entry by entry in the flat loop. Without
    // Scatter, finite stays true because nothing is checked.
    if (!batches.isUsable())
    {
        if constexpr (Scatter)
            runFlatInto(flat.code(), flat.constants(), out, places, 0, nEntries, finite);
        else
            runFlat(flat.code(), flat.constants(), out, nEntries);
        return finite;
    }
    const T* const consts = flat.constants();
    const T* const vars = _pVariableValues;
    const T* const params = _paramValues;
    // The complex block is half as many entries as the real one, so a row takes the same number of
    // bytes for either type.
    constexpr std::size_t block = isComplex<T> ? 128 : 256;
    T rowSpace[Batches::maxDepth][block];
    // Two index rows, because AddDiff can need two counting columns written out at the same time.
    std::uint32_t seqIndex[2][block];
    // The rows of the stack; the bottom one is the values' own place when the entries of a
    // group have consecutive places (and are not stored elsewhere).
    T* rows[Batches::maxDepth];
    for (int d = 0; d < Batches::maxDepth; ++d)
        rows[d] = rowSpace[d];

    // A step is either an ungrouped run of count entries starting at code offset first, or a range
    // of count groups starting at group index first.
    for (const typename Batches::Step& step : batches.steps())
    {
        if (!step.grouped)
        {
            // The entries of an ungrouped step go through the flat loop, starting at their output
            // index step.outIndex.
            if constexpr (Scatter)
                runFlatInto(flat.code() + step.first, consts, out, places, step.outIndex, step.count, finite);
            else
                runFlat(flat.code() + step.first, consts, out + step.outIndex, step.count);
            continue;
        }
        // Every entry of a group has the same shape and differs only in its operands, so each
        // shape operation runs over a whole block of entries.
        for (std::size_t gi = step.first; gi < step.first + step.count; ++gi)
        {
            const typename Batches::Group& g = batches.groups()[gi];
            const typename Batches::ShapeOp* const shapeBegin = batches.shape() + g.shapeBegin;
            const typename Batches::ShapeOp* const shapeEnd = batches.shape() + g.shapeEnd;
            const std::size_t count = g.count;
            for (std::size_t b0 = 0; b0 < count; b0 += block)
            {
                // The last block of a group takes the remainder, for example 300 entries with
                // block 256 give 256 and 44.
                const std::size_t m = std::min(block, count - b0);
                // The operand columns are reread from the group's first column for each block;
                // next() moves through them in shape order.
                const std::uint32_t* column = batches.operands() + g.operandBegin;
                // The entries of the block: from entries[0] + b0 on when consecutive, else entries[j].
                const std::uint32_t* const entries = batches.outIndex() + g.outBegin + (g.consecutive ? 0 : b0);
                // When the outputs are consecutive and not scattered, the bottom row is the output
                // itself, so the values are computed in place and End copies nothing.
                rows[0] = (g.consecutive && !Scatter) ? out + entries[0] + b0 : rowSpace[0];
                // Stores the block's values r (Scatter): r[j] is entry j of the block's.
                [[maybe_unused]] auto store = [&](const T* r) {
                    bool ok;
                    if (g.consecutive)
                    {
                        const int* const to = places + entries[0] + b0;
                        ok = storeFromZero(out, r, m, [to](std::size_t j) { return to[j]; });
                    }
                    else
                        ok = storeFromZero(out, r, m, [&](std::size_t j) { return places[entries[j]]; });
                    finite = ok && finite;
                };
                int depth = 0;
                // The operands of the block in the next column of the shape, and whether the
                // column is one operand for all (same) or counts up from seqFirst (seq); a
                // one-word column gives that word.
                std::uint32_t uniform = g.uniform;
                std::uint32_t sequential = g.sequential;
                bool same = false;
                bool seq = false;
                std::uint32_t seqFirst = 0;
                // Example: count = 1000 and b0 = 256. A full column gives column + 256 and then
                // advances by 1000. A counting column whose word is 10 gives seqFirst = 266, so
                // the block's operands are 266, 267, and so on.
                auto next = [&]() {
                    same = (uniform & 1u) != 0;
                    seq = (sequential & 1u) != 0;
                    uniform >>= 1;
                    sequential >>= 1;
                    const bool oneWord = same || seq;
                    const std::uint32_t* c = oneWord ? column : column + b0;
                    column += oneWord ? 1 : count;
                    if (seq)
                        seqFirst = c[0] + static_cast<std::uint32_t>(b0);
                    return c;
                };
                // The operands of the column next() gave as one per entry of the block: a
                // counting column is written out into seqIndex[k].
                auto listed = [&](const std::uint32_t* c, int k) -> const std::uint32_t* {
                    if (!seq)
                        return c;
                    for (std::size_t j = 0; j < m; ++j)
                        seqIndex[k][j] = seqFirst + static_cast<std::uint32_t>(j);
                    return seqIndex[k];
                };
// Each macro ends with a break, so each of them is the complete body of its case.
#define CU_ROWS_PUSH(ARRAY)                                                                       \
    {                                                                                             \
        TQ_ASSERT(depth < Batches::maxDepth);                                                     \
        const std::uint32_t* o = next();                                                          \
        T* r = rows[depth++];                                                                     \
        if (same)                                                                                 \
            std::fill(r, r + m, ARRAY[o[0]]);                                                     \
        else if (seq)                                                                             \
            std::copy(ARRAY + seqFirst, ARRAY + seqFirst + m, r);                                 \
        else                                                                                      \
            for (std::size_t j = 0; j < m; ++j)                                                   \
                r[j] = ARRAY[o[j]];                                                               \
        break;                                                                                    \
    }
// Row a (written) and row b, entry by entry: a = EXPR of a and b.
#define CU_ROWS_EACH(RA, RB, EXPR)                                                                \
    for (std::size_t j = 0; j < m; ++j)                                                           \
    {                                                                                             \
        const T a = (RA)[j];                                                                      \
        const T b = (RB)[j];                                                                      \
        (RA)[j] = (EXPR);                                                                         \
    }
// The result goes into the row below the top, and the top row becomes free.
#define CU_ROWS_BINARY(EXPR)                                                                      \
    {                                                                                             \
        TQ_ASSERT(depth >= 2);                                                                    \
        T* ra = rows[depth - 2];                                                                  \
        const T* rb = rows[depth - 1];                                                            \
        CU_ROWS_EACH(ra, rb, EXPR)                                                                \
        --depth;                                                                                  \
        break;                                                                                    \
    }
// The top row meets a value from ARRAY: one value for all entries, a contiguous run from seqFirst,
// or one listed index per entry.
#define CU_ROWS_OPERAND(ARRAY, EXPR)                                                              \
    {                                                                                             \
        TQ_ASSERT(depth >= 1);                                                                    \
        const std::uint32_t* o = next();                                                          \
        T* ra = rows[depth - 1];                                                                  \
        if (same)                                                                                 \
        {                                                                                         \
            const T b = ARRAY[o[0]];                                                              \
            for (std::size_t j = 0; j < m; ++j)                                                   \
            {                                                                                     \
                const T a = ra[j];                                                                \
                ra[j] = (EXPR);                                                                   \
            }                                                                                     \
        }                                                                                         \
        else if (seq)                                                                             \
        {                                                                                         \
            const T* rb = ARRAY + seqFirst;                                                       \
            CU_ROWS_EACH(ra, rb, EXPR)                                                            \
        }                                                                                         \
        else                                                                                      \
            for (std::size_t j = 0; j < m; ++j)                                                   \
            {                                                                                     \
                const T a = ra[j];                                                                \
                const T b = ARRAY[o[j]];                                                          \
                ra[j] = (EXPR);                                                                   \
            }                                                                                     \
        break;                                                                                    \
    }
                // Shape operations run in program order. Each one finishes across all m entries of
                // the block before the next one starts.
                for (const typename Batches::ShapeOp* s = shapeBegin; s != shapeEnd; ++s)
                {
                    switch (static_cast<Op>(s->op))
                    {
                        case Op::Const:
                            CU_ROWS_PUSH(consts)
                        case Op::Var:
                            CU_ROWS_PUSH(vars)
                        case Op::Param:
                            CU_ROWS_PUSH(params)
                        case Op::Plus:
                            CU_ROWS_BINARY(a + b)
                        case Op::Minus:
                            CU_ROWS_BINARY(a - b)
                        case Op::MinusRev:
                            CU_ROWS_BINARY(b - a)
                        case Op::Puta:
                            CU_ROWS_BINARY(a * b)
                        case Op::Kroz:
                            CU_ROWS_BINARY(a / b)
                        case Op::KrozRev:
                            CU_ROWS_BINARY(b / a)
                        case Op::Stepen:
                            CU_ROWS_BINARY(power(a, b))
                        case Op::StepenRev:
                            CU_ROWS_BINARY(power(b, a))
                        case Op::VarPlus:
                            CU_ROWS_OPERAND(vars, a + b)
                        case Op::VarMinus:
                            CU_ROWS_OPERAND(vars, a - b)
                        case Op::VarMinusRev:
                            CU_ROWS_OPERAND(vars, b - a)
                        case Op::VarPuta:
                            CU_ROWS_OPERAND(vars, a * b)
                        case Op::VarKroz:
                            CU_ROWS_OPERAND(vars, a / b)
                        case Op::VarKrozRev:
                            CU_ROWS_OPERAND(vars, b / a)
                        case Op::ConstPlus:
                            CU_ROWS_OPERAND(consts, a + b)
                        case Op::ConstMinus:
                            CU_ROWS_OPERAND(consts, a - b)
                        case Op::ConstMinusRev:
                            CU_ROWS_OPERAND(consts, b - a)
                        case Op::ConstPuta:
                            CU_ROWS_OPERAND(consts, a * b)
                        case Op::ConstKroz:
                            CU_ROWS_OPERAND(consts, a / b)
                        case Op::ConstKrozRev:
                            CU_ROWS_OPERAND(consts, b / a)
                        case Op::ParamPlus:
                            CU_ROWS_OPERAND(params, a + b)
                        case Op::ParamMinus:
                            CU_ROWS_OPERAND(params, a - b)
                        case Op::ParamMinusRev:
                            CU_ROWS_OPERAND(params, b - a)
                        case Op::ParamPuta:
                            CU_ROWS_OPERAND(params, a * b)
                        case Op::ParamKroz:
                            CU_ROWS_OPERAND(params, a / b)
                        case Op::ParamKrozRev:
                            CU_ROWS_OPERAND(params, b / a)
                        case Op::PowConst:
                            CU_ROWS_OPERAND(consts, power(a, b))
                        case Op::AddDiff:
                        {
                            // a + (vi - vj), as the flat loop computes it.
                            TQ_ASSERT(depth >= 1);
                            // listed runs right after its own next(), so a counting column fills
                            // seqIndex before the second column's next() moves on.
                            const std::uint32_t* oi = listed(next(), 0);
                            // A single-operand column gets stride 0, so oi[0] is used for every
                            // entry. A counting column has already been expanded, so it has stride
                            // 1.
                            const std::size_t si = same ? 0 : 1;
                            const std::uint32_t* oj = listed(next(), 1);
                            const std::size_t sj = same ? 0 : 1;
                            T* ra = rows[depth - 1];
                            // The common case where both columns list one index per entry gets its
                            // own loop without the strides.
                            if (si == 1 && sj == 1)
                                for (std::size_t j = 0; j < m; ++j)
                                {
                                    const T d = vars[oi[j]] - vars[oj[j]];
                                    ra[j] = ra[j] + d;
                                }
                            else
                                for (std::size_t j = 0; j < m; ++j)
                                {
                                    const T d = vars[oi[j * si]] - vars[oj[j * sj]];
                                    ra[j] = ra[j] + d;
                                }
                            break;
                        }
                        case Op::PowInt:
                        {
                            TQ_ASSERT(depth >= 1);
                            T* ra = rows[depth - 1];
                            // The exponent s->imm is the same for the whole group and is applied
                            // in place to the top row.
                            wholePowerRun(ra, m, s->imm, [ra](std::size_t j) { return ra[j]; });
                            break;
                        }
                        case Op::VarPowInt:
                        {
                            TQ_ASSERT(depth < Batches::maxDepth);
                            const std::uint32_t* o = next();
                            T* r = rows[depth++];
                            const int e = s->imm;
                            // A single operand is raised to the power only once, and the result is
                            // filled across the row.
                            if (same)
                                std::fill(r, r + m, wholePower(vars[o[0]], e));
                            else if (seq)
                            {
                                const T* x = vars + seqFirst;
                                wholePowerRun(r, m, e, [x](std::size_t j) { return x[j]; });
                            }
                            else
                                wholePowerRun(r, m, e, [vars, o](std::size_t j) { return vars[o[j]]; });
                            break;
                        }
                        case Op::End:
                        {
                            // At End, the only row left is row 0, holding the block's values.
                            TQ_ASSERT(depth == 1);
                            T* r = rows[0];
                            if constexpr (Scatter)
                                store(r);
                            else if (!g.consecutive)
                                for (std::size_t j = 0; j < m; ++j)
                                    out[entries[j]] = r[j];
                            break;
                        }
                        case Op::ConstEntry:
                        {
                            // Constant entries have no stack: the values go straight to their
                            // outputs, and a counting column is expanded into seqIndex[0] first.
                            const std::uint32_t* o = listed(next(), 0);
                            if constexpr (Scatter)
                            {
                                // With Scatter, the constants are gathered into rowSpace[0] first
                                // so that store can check finiteness and place them.
                                T* r = rowSpace[0];
                                if (same)
                                    std::fill(r, r + m, consts[o[0]]);
                                else
                                    for (std::size_t j = 0; j < m; ++j)
                                        r[j] = consts[o[j]];
                                store(r);
                            }
                            else if (g.consecutive)
                            {
                                T* r = out + entries[0] + b0;
                                if (same)
                                    std::fill(r, r + m, consts[o[0]]);
                                else
                                    for (std::size_t j = 0; j < m; ++j)
                                        r[j] = consts[o[j]];
                            }
                            else if (same)
                            {
                                const T value = consts[o[0]];
                                for (std::size_t j = 0; j < m; ++j)
                                    out[entries[j]] = value;
                            }
                            else
                                for (std::size_t j = 0; j < m; ++j)
                                    out[entries[j]] = consts[o[j]];
                            break;
                        }
                        // Other opcodes, such as Parent, Call, Eval, Shared and the wide forms,
                        // have no grouped case: they only assert and are skipped.
                        default:
                        {
                            const bool groupedInstruction = false;
                            TQ_ASSERT(groupedInstruction);
                            break;
                        }
                    }
                }
#undef CU_ROWS_PUSH
#undef CU_ROWS_BINARY
#undef CU_ROWS_OPERAND
#undef CU_ROWS_EACH
            }
        }
    }
    // True only if every value stored with Scatter was finite. Without Scatter, nothing clears the
    // flag.
    return finite;
}

// The members defined in this file exist only for these two value types: double and
// std::complex<double>.
template class CU<double>;
template class CU<std::complex<double>>;
} // namespace sl
