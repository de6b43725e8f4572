#pragma once
// The programs of a list of evaluators, laid out one after the other in one contiguous array
// of 32-bit words, for the evaluation machine's flat loop (CU::runFlat).
//
// An instruction is one word: the opcode in its low 6 bits and its first operand in the high
// 26 bits (a variable or parameter index, a constant's place in the program's constant pool, a
// machine operation's place in CU::PInstructions). A push whose index does not fit 26 bits is
// one of the wide pushes, with the index in the next word, and is not fused. A second operand
// follows in the next word; an evaluator that is not a plain program (an if/then/else or a
// switch) is its address in the two words after its opcode. Every entry ends with End (an
// entry that is one constant is one ConstEntry), after which the next entry starts, so a loop
// over the entries reads the array once from start to end. Each constant is kept once in the
// pool.
//
// The array is built from the evaluators' own programs, packed or not (those stay as they are:
// single evaluators and the statements run them). A few frequent sequences are
// fused into one instruction; each fused instruction performs the same floating-point
// operations in the same order as the sequence it replaces, so its result is bit-identical:
//   push v, op            -> VarOp v        (op = + - * / and the reversed - and /)
//   push c, op            -> ConstOp c
//   push p, op            -> ParamOp p
//   push vi, push vj, -, + -> AddDiff i j    (a + (vi - vj))
//   push c, ^             -> PowInt n+64 (real build, c a whole number n of at most 64 in
//                            size) or PowConst c
//   push v, push c, ^     -> VarPowInt v n  (as PowInt)
// and an entry that is a single constant is one ConstEntry.

#include "foundation/Assert.h"
#include "solver/program/ConstantBits.h"
#include "solver/program/FlatBatches.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <unordered_map>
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
        Eval,
        // The pushes with their index in the next word.
        VarWide,
        ParamWide,
        ParentWide,
        ConstWide,
        // A factor shared by the Jacobian entries of an equation (CU::PushShared), by slot.
        Shared,
        SharedWide
    };

    static constexpr unsigned opBits = 6;
    static constexpr std::uint32_t opMask = (1u << opBits) - 1;
    // The largest operand an instruction word holds.
    static constexpr std::uint32_t maxOperand = 0xFFFFFFFFu >> opBits;
    // PowInt's operand: the exponent plus this.
    static constexpr std::int32_t powIntBias = 64;

    FlatProgram() = default;
    FlatProgram(const FlatProgram&) = delete;
    FlatProgram& operator=(const FlatProgram&) = delete;

    // Empties the array; the next evaluation builds it again.
    void clear() noexcept
    {
        // Nothing made yet (a compile appends entry after entry to a matrix and clears this
        // each time): nothing to clear.
        if (!_built && _nEntries == 0 && _code.empty())
            return;
        _code.clear();
        _consts.clear();
        _constIndex.clear();
        _statements.clear();
        _nEntries = 0;
        _built = false;
        _releaseWhenBatched = false;
        _codeReleased = false;
        _batches.clear();
    }
    void swap(FlatProgram& other) noexcept
    {
        _code.swap(other._code);
        _consts.swap(other._consts);
        _constIndex.swap(other._constIndex);
        _statements.swap(other._statements);
        std::swap(_nEntries, other._nEntries);
        std::swap(_built, other._built);
        std::swap(_releaseWhenBatched, other._releaseWhenBatched);
        std::swap(_codeReleased, other._codeReleased);
        std::swap(_batches, other._batches);
    }

    // Room for the instruction words of the entries about to be appended (an estimate: the
    // array grows past it as it would without it). A large list reserved once does not leave
    // the freed arrays of its growth behind.
    void reserve(std::size_t words) { _code.reserve(words); }
    // An estimate of the words the entry of e takes: a program one word per instruction (fused
    // sequences take fewer) and its End, any other kind the most its entry takes unless a push
    // is wide.
    static std::size_t estimateWords(const Evaluator<T>* e);
    // Appends the program of one evaluator as the next entry.
    void append(const Evaluator<T>* pEvaluator);
    // Marks the array complete (after the entries have been appended) and drops what only
    // the building needs.
    void setBuilt()
    {
        _code.shrink_to_fit();
        _consts.shrink_to_fit();
        ConstIndex().swap(_constIndex);
        _built = true;
    }
    bool isBuilt() const noexcept { return _built; }

    // The entries grouped by shape, for a run of the whole list (made at the first call after
    // the array was built).
    const FlatBatches<T>& batches()
    {
        TQ_ASSERT(_built);
        if (!_batches.isBuilt())
        {
            _batches.build(_code.data(), _nEntries);
            releaseGroupedCode();
        }
        return _batches;
    }
    // Lets the instruction words go as soon as the batches run every entry (no entry is left to
    // the flat loop), until the next clear(). For an owner that only runs the whole list once
    // the batches are made, and builds the array again when it needs the words
    // (codeReleased()).
    void releaseCodeWhenBatched() noexcept { _releaseWhenBatched = true; }
    // True when the instruction words were let go: code() is empty, the batches still run the
    // list.
    bool codeReleased() const noexcept { return _codeReleased; }

    std::size_t size() const noexcept { return _nEntries; }
    const std::uint32_t* code() const noexcept { return _code.data(); }
    std::size_t codeWords() const noexcept { return _code.size(); }
    // The constant pool the instructions refer to.
    const T* constants() const noexcept { return _consts.data(); }
    std::size_t constantCount() const noexcept { return _consts.size(); }
    // The indices of the statement entries (Eval), ascending: the runs between them can be
    // evaluated many entries at a time.
    const std::vector<std::size_t>& statementEntries() const noexcept { return _statements; }

    // True when the entry at p is a statement evaluator (Eval), which the caller may run its
    // own way; the evaluator is then returned and p moved past the entry.
    static bool takeStatement(const std::uint32_t*& p, const Evaluator<T>*& pEvaluator) noexcept
    {
        if ((*p & opMask) != static_cast<std::uint32_t>(Op::Eval))
            return false;
        std::memcpy(static_cast<void*>(&pEvaluator), p + 1, sizeof pEvaluator);
        p += 2 + sizeof pEvaluator / sizeof(std::uint32_t);
        return true;
    }

private:
    // The release asked by releaseCodeWhenBatched(), once the batches are made.
    void releaseGroupedCode()
    {
        if (!_releaseWhenBatched || !_batches.isUsable())
            return;
        for (const typename FlatBatches<T>::Step& step : _batches.steps())
            if (!step.grouped)
                return;
        std::vector<std::uint32_t>().swap(_code);
        _codeReleased = true;
    }

    // The pool's index: a constant's bits to its place.
    using ConstIndex = std::unordered_map<ConstantBits<T>, std::uint32_t, typename ConstantBits<T>::Hash>;

    void put(Op op) { _code.push_back(static_cast<std::uint32_t>(op)); }
    static bool fits(std::uint32_t a) noexcept { return a <= maxOperand; }
    // The opcode with its first operand, which fits.
    void put(Op op, std::uint32_t a)
    {
        TQ_ASSERT(fits(a));
        _code.push_back(static_cast<std::uint32_t>(op) | (a << opBits));
    }
    // A push of an index: packed, or the wide form when the index does not fit.
    void putPush(Op op, Op wide, std::uint32_t a)
    {
        if (fits(a))
            put(op, a);
        else
        {
            put(wide);
            _code.push_back(a);
        }
    }
    // The constant's place in the pool (added when new).
    std::uint32_t constIndexOf(const T& value);
    // The entry kinds: a single constant, a statement (its address), a program.
    void appendConstantEntry(const T& value);
    void appendStatement(const Evaluator<T>* pEvaluator);
    void appendProgram(const Evaluator<T>& evaluator);
    // The program's push at the source's place with what is fused into it, as one or two
    // instructions; the source moves past what was taken.
    struct Source;
    void appendVarPush(Source& s);
    void appendConstPush(Source& s);
    void appendParamPush(Source& s);

    std::vector<std::uint32_t> _code;
    std::vector<T> _consts;
    ConstIndex _constIndex;
    std::vector<std::size_t> _statements;
    std::size_t _nEntries = 0;
    bool _built = false;
    bool _releaseWhenBatched = false;
    bool _codeReleased = false;
    FlatBatches<T> _batches;
};
}  // namespace sl
