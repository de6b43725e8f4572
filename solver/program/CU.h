#pragma once
// The evaluation machine ("computational unit"): runs one compiled expression, a post-fix
// program of member operations, on a fixed stack of 64 values.
//
// A program is four arrays that belong to its evaluator: constants, variable indices, parameter
// indices (shared by parameter pushes and parent-model pushes, in program order) and the
// instructions. The machine walks the instructions once; each instruction takes its operands
// from the stack (for two operands the value below the top is the left one) and the pushes
// read the next entry of their array through a cursor, so no instruction carries an argument.
//
// The machine sits in the innermost loop of every solver: it owns nothing, allocates nothing,
// takes no lock, and dispatch is one indirect call per instruction. A machine lives on the
// stack of one evaluation loop and runs any number of programs one after the other.
//
// The evaluator lists the solvers run every iteration (functions, Jacobian entries) are also
// translated into flat programs (FlatProgram): compact opcodes with their operands inline, all
// programs of the list in one array, run by runFlat's single switch loop; the pushes, the
// arithmetic and a few fused sequences run inline there, every other instruction is the same
// member operation called on the same stack.
//
// The instruction table `PInstructions` is indexed by Token::Type - 31: operators, functions
// and the constant pushes. Entries without an instruction are null ("%", "\", "^=", "diff");
// the symbol pushes are not in the table, the post-fix compiler picks them by the symbol's
// kind and origin.
//
// The Jacobian entries of one equation may read factors that the Jacobian evaluates before them
// (PushShared, by slot; see EvaluatorSparseMatrix): the machine reads them from the array that
// setSharedValues gives it.
//
// Logical and comparison results are 1 and 0; a value counts as true when it is not 0, so NaN
// is true. The complex build compares real parts, tests real parts for "or"/"and", counts a
// value as zero for "xor"/"not" only when both parts are 0, and adds six functions.

#include "foundation/Assert.h"
#include "solver/program/Token.h"
#include "solver/program/Scalar.h"
#include "solver/program/SolverView.h"

#include <array>
#include <complex>
#include <cstddef>
#include <cstdint>

namespace sc
{
class ISignal;
}

namespace math
{
template <typename T>
struct Stats;
}

namespace sl
{
template <typename T>
class Evaluator;
template <typename T>
class FlatProgram;

inline constexpr int CU_STACK_SIZE = 64;

template <typename T>
class CU
{
public:
    using Instruction = void (CU::*)();
    using Tok = Token<T>;

    // Types 31 (Add) to PushF: 62 entries in the real build, 68 in the complex build.
    static constexpr unsigned NumberOfInstructions = unsigned(Tok::PushF) - unsigned(Tok::Add) + 1;
    static const std::array<Instruction, NumberOfInstructions> PInstructions;
    // The instructions of packed programs: the table's places, then the variable, parameter,
    // parent-value and shared-factor pushes (which have no token type of their own).
    static constexpr unsigned NumberOfCodes = NumberOfInstructions + 4;
    static const std::array<Instruction, NumberOfCodes> PCodeInstructions;
    static_assert(NumberOfCodes <= 256, "a packed instruction is one byte");

    // The instruction of an operator or function type; null when the type has none or lies
    // outside the table.
    static Instruction instructionOf(unsigned type) noexcept
    {
        return (type >= Tok::Add && type <= Tok::PushF) ? PInstructions[type - Tok::Add] : nullptr;
    }

private:
    T _evalStack[CU_STACK_SIZE];
    const T* _pConstants = nullptr;
    const std::uint32_t* _pVarIndices = nullptr;
    const std::uint32_t* _pParamIndices = nullptr;
    T* _pVariableValues = nullptr;
    T* _paramValues = nullptr;
    T* _pParentValues = nullptr;
    SolverView<T>* _pParentSolver = nullptr;
    SolverView<T>* _pSolver = nullptr;
    const T* _pSharedValues = nullptr;
    sc::ISignal* _pSignal = nullptr;
    std::int32_t _stackPos = -1;
    std::int32_t _constPos = -1;
    std::int32_t _varPos = -1;
    std::int32_t _paramPos = -1;

public:
    // Over a solver: its symbol values (variables first, parameters after them), the symbol
    // values of its parent solver when it has one. A solver without variables is fine: the
    // variable and parameter arrays then start at the same place (or are both null when the
    // solver has no symbols at all) and no program of it pushes a variable.
    explicit CU(SolverView<T>* pSolver);

    // Over caller-given arrays (initial values, plots); parent values come from the solver's
    // parent. Without a solver the statistics, generator and limit instructions are unusable.
    CU(T* pVariableValues, T* pParamValues, SolverView<T>* pSolver);

    CU(const CU&) = delete;
    CU& operator=(const CU&) = delete;

    // Runs a program evaluator and returns its value; a program without instructions is 0.
    T evaluate(const Evaluator<T>* pEvaluator);

    // Runs a program given by its arrays (what evaluate() does with the evaluator's arrays).
    T evaluate(const Instruction* pInstructions, std::uint32_t nInstructions, const T* pConstants,
               const std::uint32_t* pVarIndices, const std::uint32_t* pParamIndices);
    // The same for a packed program: its instructions by their places in PCodeInstructions.
    T evaluatePacked(const std::uint8_t* pCodes, std::uint32_t nInstructions, const T* pConstants,
                     const std::uint32_t* pVarIndices, const std::uint32_t* pParamIndices);

    // The place of an instruction in PCodeInstructions, which must hold it.
    static std::uint8_t instructionCode(Instruction ins);

    // Runs the entry of a flat program (FlatProgram) that starts at p and returns its value;
    // p then points past the entry. The instructions the flat loop does not run inline are the
    // same member operations evaluate() calls, on the same stack.
    // pConstants is the program's constant pool.
    T runFlat(const std::uint32_t*& p, const T* pConstants);
    // Runs the n entries that start at p, out[i] = value of entry i; returns the word past
    // the last entry.
    const std::uint32_t* runFlat(const std::uint32_t* p, const T* pConstants, T* out, std::size_t n);
    // Runs every entry of the flat program, out[i] = value of entry i, through its grouping by
    // shape when that is usable (the same values as runFlat).
    void runAllFlat(FlatProgram<T>& flat, T* out);
    // Runs every entry as runAllFlat does and stores the value of entry i, summed from zero
    // (T() + value, the value a sparse solver holds for an entry put once), at base[places[i]].
    // True when every stored value is finite.
    bool runAllFlatInto(FlatProgram<T>& flat, T* base, const int* places);

    void setParentSolver(SolverView<T>* pParent) noexcept { _pParentSolver = pParent; }
    SolverView<T>* getParentSolver() const noexcept { return _pParentSolver; }
    SolverView<T>* getSolver() const noexcept { return _pSolver; }

    // The handler that conditional assignments notify when a branch with a signal is taken.
    void setSignalHandler(sc::ISignal* pSignal) noexcept { _pSignal = pSignal; }
    sc::ISignal* getSignalHandler() const noexcept { return _pSignal; }

    T* getVariableValues() const noexcept { return _pVariableValues; }
    T* getParamValues() const noexcept { return _paramValues; }
    T* getParentValues() const noexcept { return _pParentValues; }

    // The factors that the Jacobian entries of an equation share, by slot (PushShared reads
    // them); null outside a Jacobian evaluation, where PushShared pushes NaN.
    void setSharedValues(const T* pValues) noexcept { _pSharedValues = pValues; }

    // Current depth (number of values on the stack).
    int getStackDepth() const noexcept { return _stackPos + 1; }

    // ---- instructions -------------------------------------------------------------------
    // Arithmetic and powers.
    void Plus();
    void Minus();
    void MinusRev();
    void Puta();
    void Kroz();
    void KrozRev();
    void Stepen();
    void StepenRev();
    // Logic and comparisons.
    void Or();
    void And();
    void Xor();
    void GT();
    void GTE();
    void LT();
    void LTE();
    void IsEqual();
    void IsNotEqual();
    void Negate();
    // Assignment operators inside an expression.
    void Assign();
    void PlusEq();
    void MinusEq();
    void TimesEq();
    void DivEq();
    // Pushes.
    void PushI();
    void PushF();
    void PushVar();
    void PushParam();
    void PushParentValue();
    // The shared factor whose slot is the next parameter index.
    void PushShared();
    // Elementary functions.
    void Abs();
    void ACos();
    void ASin();
    void ATg();
    void Cosinus();
    void Exp();
    void Sqrt();
    void Ln();
    void Log();
    void Sinus();
    void Tg();
    void Sqr();
    void ATg2();
    void Min();
    void Max();
    void Sign();
    void Sinh();
    void Cosh();
    void Tgh();
    void ASinh();
    void ACosh();
    void ATgh();
    void Round();
    void Discretize();
    // Statistics, generators and limit functions of the solver.
    void Smin();
    void Smax();
    void Avg();
    void Var();
    void Dev();
    void Rnd();
    void Limit();
    // No evaluation: the post-fix compiler rejects "int", "disn" and "diff" (and "disc" in the
    // complex build), so reaching one of these is a broken invariant.
    void Integrate();
    void DiscretizeWithNSteps();
    void Diff();
    // Complex build only.
    void Conj()
        requires isComplex<T>;
    void CmplxAbs()
        requires isComplex<T>;
    void RToP()
        requires isComplex<T>;
    void PToR()
        requires isComplex<T>;
    void Real()
        requires isComplex<T>;
    void Imag()
        requires isComplex<T>;

private:
    // Points the machine at a program's arrays and empties its stack and positions.
    void startProgram(const T* pConstants, const std::uint32_t* pVarIndices, const std::uint32_t* pParamIndices);

    static constexpr std::array<Instruction, NumberOfInstructions> makeInstructionTable();
    static constexpr std::array<Instruction, NumberOfCodes> makeCodeTable();

    // The body of runAllFlat (Scatter false: out[i] = value) and of runAllFlatInto (Scatter
    // true: out[places[i]] = T() + value); the result tells whether every stored value is finite
    // (always true without Scatter, where nothing is checked).
    template <bool Scatter>
    bool runAll(FlatProgram<T>& flat, T* out, const int* places);
    // Runs the n entries that start at p and stores them as runAllFlatInto does, entry i being
    // entry first + i of the list; returns the word past the last entry.
    const std::uint32_t* runFlatInto(const std::uint32_t* p, const T* pConstants, T* base, const int* places,
                                     std::size_t first, std::size_t n, bool& finite);

    void setParentValues();
    // The top value, for the one-operand instructions.
    T& top()
    {
        TQ_ASSERT(_stackPos >= 0);
        return _evalStack[_stackPos];
    }
    // The statistics record whose index is on the top of the stack.
    const math::Stats<double>& statisticOnTop();
    // The top value as a 32-bit integer index (truncated toward zero); -1 when it is negative
    // or not a number, a value too large for 32 bits saturates.
    int indexOnTop();
};

// The instruction tables are defined beside the operations (CU.cpp), for both builds.
extern template const std::array<CU<double>::Instruction, CU<double>::NumberOfInstructions> CU<double>::PInstructions;
extern template const std::array<CU<double>::Instruction, CU<double>::NumberOfCodes> CU<double>::PCodeInstructions;
extern template const std::array<CU<std::complex<double>>::Instruction, CU<std::complex<double>>::NumberOfInstructions>
    CU<std::complex<double>>::PInstructions;
extern template const std::array<CU<std::complex<double>>::Instruction, CU<std::complex<double>>::NumberOfCodes>
    CU<std::complex<double>>::PCodeInstructions;
} // namespace sl

namespace slDbl
{
using CU = sl::CU<double>;
using sl::CU_STACK_SIZE;
} // namespace slDbl

namespace slCmplx
{
using CU = sl::CU<std::complex<double>>;
using sl::CU_STACK_SIZE;
} // namespace slCmplx
