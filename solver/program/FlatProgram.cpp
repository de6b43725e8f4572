// Translating an evaluator's program (member operations of the machine with its constant and
// index arrays) into the flat words of FlatProgram, fusing the frequent sequences.

#include "solver/program/FlatProgram.h"

#include "foundation/Assert.h"
#include "solver/program/CU.h"
#include "solver/program/Evaluator.h"

#include <complex>
#include <cstdint>

namespace sl
{
namespace
{
template <typename T>
using FlatOp = typename FlatProgram<T>::Op;

// The flat opcode of an instruction that the flat loop runs inline; Call for the others.
template <typename T>
FlatOp<T> inlineOpOf(const typename CU<T>::Instruction ins)
{
    using M = CU<T>;
    using Op = FlatOp<T>;
    struct Pair
    {
        typename M::Instruction ins;
        Op op;
    };
    // The most frequent first: this runs once per instruction of the model.
    static const Pair pairs[] = {{&M::PushVar, Op::Var},       {&M::PushF, Op::Const},       {&M::Plus, Op::Plus},
                                 {&M::Puta, Op::Puta},         {&M::Minus, Op::Minus},       {&M::PushParam, Op::Param},
                                 {&M::MinusRev, Op::MinusRev}, {&M::Stepen, Op::Stepen},     {&M::Kroz, Op::Kroz},
                                 {&M::KrozRev, Op::KrozRev},   {&M::StepenRev, Op::StepenRev}, {&M::PushI, Op::Const},
                                 {&M::PushParentValue, Op::Parent}, {&M::PushShared, Op::Shared}};
    for (const Pair& p : pairs)
        if (p.ins == ins)
            return p.op;
    return Op::Call;
}

// The place of an instruction in the machine's table.
template <typename T>
std::uint32_t tableIndexOf(const typename CU<T>::Instruction ins)
{
    const auto& table = CU<T>::PInstructions;
    for (std::uint32_t k = 0; k < table.size(); ++k)
        if (table[k] != nullptr && table[k] == ins)
            return k;
    const bool isMachineInstruction = false;
    TQ_ASSERT(isMachineInstruction);
    return 0;
}

// The fused form of "push operand, op" for the two-operand operations that have one.
// The operand forms follow in the order Plus, Minus, MinusRev, Puta, Kroz, KrozRev from their
// first opcode (VarPlus, ConstPlus, ParamPlus).
template <typename T>
bool fusedWithOperand(FlatOp<T> op, FlatOp<T> first, FlatOp<T>& fused)
{
    using Op = FlatOp<T>;
    std::uint32_t k = 0;
    switch (op)
    {
        case Op::Plus:
            k = 0;
            break;
        case Op::Minus:
            k = 1;
            break;
        case Op::MinusRev:
            k = 2;
            break;
        case Op::Puta:
            k = 3;
            break;
        case Op::Kroz:
            k = 4;
            break;
        case Op::KrozRev:
            k = 5;
            break;
        default:
            return false;
    }
    fused = static_cast<Op>(static_cast<std::uint32_t>(first) + k);
    return true;
}

// A real whole exponent of at most 64 in size, which the machine's power takes by repeated
// squaring.
inline bool isSmallWholeExponent(double e, std::int32_t& n)
{
    if (!(e >= -64.0 && e <= 64.0) || e != static_cast<double>(static_cast<int>(e)))
        return false;
    n = static_cast<std::int32_t>(e);
    return true;
}
}  // namespace

template <typename T>
std::uint32_t FlatProgram<T>::constIndexOf(const T& value)
{
    const auto [it, added] = _constIndex.try_emplace(ConstantBits<T>(value), static_cast<std::uint32_t>(_consts.size()));
    if (added)
    {
        TQ_ASSERT(_consts.size() < 0xFFFFFFFFu);
        _consts.push_back(value);
    }
    return it->second;
}

// One evaluator's program being read while it is appended: its arrays, and how far the
// instructions (k), constants (c), variable indices (v) and parameter indices (q) are taken.
template <typename T>
struct FlatProgram<T>::Source
{
    const typename CU<T>::Instruction* ins;
    // A packed program gives the table places itself (a call is never one of the pushes).
    const std::uint8_t* codes;
    const T* consts;
    const std::uint32_t* vars;
    const std::uint32_t* params;
    std::uint32_t n;
    std::uint32_t k = 0, c = 0, v = 0, q = 0;

    typename CU<T>::Instruction instructionAt(std::uint32_t i) const
    {
        if (codes)
            return CU<T>::PCodeInstructions[codes[i]];
        return ins[i];
    }
    // The flat opcode of instruction i; End past the program.
    Op opAt(std::uint32_t i) const { return i < n ? inlineOpOf<T>(instructionAt(i)) : Op::End; }
};

template <typename T>
std::size_t FlatProgram<T>::estimateWords(const Evaluator<T>* e)
{
    if (e->getType() == Evaluator<T>::Type::Program)
        return std::size_t(e->getNoOfInstructions()) + 1;
    // An Eval with its address and an End, or a push with its End.
    return 2 + sizeof(const Evaluator<T>*) / sizeof(std::uint32_t);
}

template <typename T>
void FlatProgram<T>::append(const Evaluator<T>* e)
{
    using Type = typename Evaluator<T>::Type;
    TQ_ASSERT(e);
    TQ_ASSERT(!_built);
    ++_nEntries;
    switch (e->getType())
    {
        case Type::Constant:
            appendConstantEntry(e->getConstantValue());
            return;
        case Type::Variable:
            putPush(Op::Var, Op::VarWide, e->getSymbolIndex());
            put(Op::End);
            return;
        case Type::Parameter:
            putPush(Op::Param, Op::ParamWide, e->getSymbolIndex());
            put(Op::End);
            return;
        case Type::Program:
            appendProgram(*e);
            return;
        default:
            appendStatement(e);
            return;
    }
}

template <typename T>
void FlatProgram<T>::appendConstantEntry(const T& value)
{
    const std::uint32_t at = constIndexOf(value);
    if (fits(at))
        put(Op::ConstEntry, at);
    else
    {
        putPush(Op::Const, Op::ConstWide, at);
        put(Op::End);
    }
}

template <typename T>
void FlatProgram<T>::appendStatement(const Evaluator<T>* e)
{
    // A statement kind: the evaluator runs it (and checks its kind) itself.
    static_assert(sizeof(const Evaluator<T>*) == 2 * sizeof(std::uint32_t), "an address fills two words");
    _statements.push_back(_nEntries - 1);
    put(Op::Eval);
    const std::size_t at = _code.size();
    _code.resize(at + 2);
    std::memcpy(_code.data() + at, &e, sizeof e);
    put(Op::End);
}

template <typename T>
inline void FlatProgram<T>::appendProgram(const Evaluator<T>& e)
{
    const std::uint32_t n = e.getNoOfInstructions();
    if (n == 0)
    {
        // An empty program is the value zero.
        putPush(Op::Const, Op::ConstWide, constIndexOf(T(0.0)));
        put(Op::End);
        return;
    }
    Source s {e.getInstructions(), e.getInstructionCodes(), e.getConstants(), e.getVarIndices(),
              e.getParamIndices(), n};
    while (s.k < n)
    {
        const Op op = s.opAt(s.k);
        switch (op)
        {
            case Op::Var:
                appendVarPush(s);
                break;
            case Op::Const:
                appendConstPush(s);
                break;
            case Op::Param:
                appendParamPush(s);
                break;
            case Op::Parent:
                putPush(Op::Parent, Op::ParentWide, s.params[s.q++]);
                ++s.k;
                break;
            case Op::Shared:
                putPush(Op::Shared, Op::SharedWide, s.params[s.q++]);
                ++s.k;
                break;
            case Op::Call:
                put(Op::Call, s.codes ? std::uint32_t(s.codes[s.k]) : tableIndexOf<T>(s.ins[s.k]));
                ++s.k;
                break;
            default:
                put(op);
                ++s.k;
                break;
        }
    }
    TQ_ASSERT(s.c == e.getNoOfConsts() && s.v == e.getNoOfVarIndices() && s.q == e.getNoOfParamIndices());
    put(Op::End);
}

template <typename T>
inline void FlatProgram<T>::appendVarPush(Source& s)
{
    const Op next = s.opAt(s.k + 1);
    const std::uint32_t at = s.vars[s.v];
    if (!fits(at))
    {
        putPush(Op::Var, Op::VarWide, at);
        ++s.v;
        ++s.k;
        return;
    }
    if (next == Op::Var && s.opAt(s.k + 2) == Op::Minus && s.opAt(s.k + 3) == Op::Plus)
    {
        put(Op::AddDiff, at);
        _code.push_back(s.vars[s.v + 1]);
        s.v += 2;
        s.k += 4;
        return;
    }
    Op fused;
    if (fusedWithOperand<T>(next, Op::VarPlus, fused))
    {
        put(fused, at);
        ++s.v;
        s.k += 2;
        return;
    }
    if constexpr (!isComplex<T>)
    {
        std::int32_t whole = 0;
        if (next == Op::Const && s.opAt(s.k + 2) == Op::Stepen && isSmallWholeExponent(s.consts[s.c], whole))
        {
            put(Op::VarPowInt, at);
            _code.push_back(static_cast<std::uint32_t>(whole));
            ++s.v;
            ++s.c;
            s.k += 3;
            return;
        }
    }
    put(Op::Var, at);
    ++s.v;
    ++s.k;
}

template <typename T>
inline void FlatProgram<T>::appendConstPush(Source& s)
{
    const T value = s.consts[s.c++];
    const Op next = s.opAt(s.k + 1);
    if constexpr (!isComplex<T>)
    {
        std::int32_t whole = 0;
        if (next == Op::Stepen && isSmallWholeExponent(value, whole))
        {
            put(Op::PowInt, static_cast<std::uint32_t>(whole + powIntBias));
            s.k += 2;
            return;
        }
    }
    const std::uint32_t at = constIndexOf(value);
    Op fused;
    if (fits(at) && fusedWithOperand<T>(next, Op::ConstPlus, fused))
    {
        put(fused, at);
        s.k += 2;
        return;
    }
    if (fits(at) && next == Op::Stepen)
    {
        put(Op::PowConst, at);
        s.k += 2;
        return;
    }
    putPush(Op::Const, Op::ConstWide, at);
    ++s.k;
}

template <typename T>
inline void FlatProgram<T>::appendParamPush(Source& s)
{
    const std::uint32_t at = s.params[s.q++];
    Op fused;
    if (fits(at) && fusedWithOperand<T>(s.opAt(s.k + 1), Op::ParamPlus, fused))
    {
        put(fused, at);
        s.k += 2;
        return;
    }
    putPush(Op::Param, Op::ParamWide, at);
    ++s.k;
}

template class FlatProgram<double>;
template class FlatProgram<std::complex<double>>;
}  // namespace sl
