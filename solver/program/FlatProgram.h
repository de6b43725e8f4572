#pragma once
// The programs of a list of evaluators, laid out one after the other in one contiguous array
// of 32-bit words, for the evaluation machine's flat loop (CU::runFlat).
//
// An instruction is one opcode word followed by its operands: a variable or parameter index is
// one word, a constant its value (two words for a real, four for a complex value), a machine
// operation its place in CU::PInstructions, an evaluator that is not a plain program (an
// if/then/else or a switch) its address in two words. Every entry ends with End, after which
// the next entry starts, so a loop over the entries reads the array once from start to end.
//
// The array is built from the evaluators' own programs (their member-operation arrays stay
// as they are: single evaluators and the statements run those). A few frequent sequences are
// fused into one instruction; each fused instruction performs the same floating-point
// operations in the same order as the sequence it replaces, so its result is bit-identical:
//   push v, op            -> VarOp v        (op = + - * / and the reversed - and /)
//   push c, op            -> ConstOp c
//   push p, op            -> ParamOp p
//   push vi, push vj, -, + -> AddDiff i j    (a + (vi - vj))
//   push c, ^             -> PowInt n (real build, c a whole number of at most 64 in size)
//                            or PowConst c
//   push v, push c, ^     -> VarPowInt v n  (as PowInt)
// and an entry that is a single constant is one ConstEntry.

#include "foundation/Assert.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

namespace sl
{
template <typename T>
class Evaluator;

template <typename T>
class FlatProgram
{
public:
    enum class Op : std::uint32_t
    {
        End = 0,
        Const,
        Var,
        Param,
        Parent,
        Plus,
        Minus,
        MinusRev,
        Puta,
        Kroz,
        KrozRev,
        Stepen,
        StepenRev,
        VarPlus,
        VarMinus,
        VarMinusRev,
        VarPuta,
        VarKroz,
        VarKrozRev,
        ConstPlus,
        ConstMinus,
        ConstMinusRev,
        ConstPuta,
        ConstKroz,
        ConstKrozRev,
        ParamPlus,
        ParamMinus,
        ParamMinusRev,
        ParamPuta,
        ParamKroz,
        ParamKrozRev,
        AddDiff,
        PowInt,
        VarPowInt,
        PowConst,
        // An entry that is one constant: its value is the entry's value (no End follows).
        ConstEntry,
        // Any other operation of the machine, by its place in CU::PInstructions.
        Call,
        // An evaluator that is not a plain program, run by Evaluator::evaluate.
        Eval
    };

    // Words a value of T takes inline.
    static constexpr std::size_t constWords = sizeof(T) / sizeof(std::uint32_t);
    static_assert(sizeof(T) % sizeof(std::uint32_t) == 0, "a constant fills whole words");

    FlatProgram() = default;
    FlatProgram(const FlatProgram&) = delete;
    FlatProgram& operator=(const FlatProgram&) = delete;

    // Empties the array; the next evaluation builds it again.
    void clear() noexcept
    {
        _code.clear();
        _nEntries = 0;
        _built = false;
    }
    void swap(FlatProgram& other) noexcept
    {
        _code.swap(other._code);
        std::swap(_nEntries, other._nEntries);
        std::swap(_built, other._built);
    }

    // Appends the program of one evaluator as the next entry.
    void append(const Evaluator<T>* pEvaluator);
    // Marks the array complete (after the entries have been appended).
    void setBuilt() noexcept
    {
        _code.shrink_to_fit();
        _built = true;
    }
    bool isBuilt() const noexcept { return _built; }

    std::size_t size() const noexcept { return _nEntries; }
    const std::uint32_t* code() const noexcept { return _code.data(); }
    std::size_t codeWords() const noexcept { return _code.size(); }

    // True when the entry at p is a statement evaluator (Eval), which the caller may run its
    // own way; the evaluator is then returned and p moved past the entry.
    static bool takeStatement(const std::uint32_t*& p, const Evaluator<T>*& pEvaluator) noexcept
    {
        if (static_cast<Op>(*p) != Op::Eval)
            return false;
        std::memcpy(static_cast<void*>(&pEvaluator), p + 1, sizeof pEvaluator);
        p += 2 + sizeof pEvaluator / sizeof(std::uint32_t);
        return true;
    }

    // Reads a constant written inline at p.
    static T constAt(const std::uint32_t* p) noexcept
    {
        T value;
        std::memcpy(static_cast<void*>(&value), p, sizeof(T));
        return value;
    }

private:
    void put(Op op) { _code.push_back(static_cast<std::uint32_t>(op)); }
    void put(Op op, std::uint32_t a)
    {
        put(op);
        _code.push_back(a);
    }
    void putConst(Op op, const T& value);

    std::vector<std::uint32_t> _code;
    std::size_t _nEntries = 0;
    bool _built = false;
};
}  // namespace sl
