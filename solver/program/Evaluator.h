#pragma once
// One compiled expression, statement or branch of a model.
//
// A program evaluator holds a post-fix program for the evaluation machine: its constants, the
// indices of the variables and parameters it pushes, and its instructions (member operations of
// the machine), each array with its count. The arrays live in the solver's arenas, so the
// evaluator frees nothing. A packed program keeps its instructions as one byte each, the
// instruction's place in the machine's table, instead of the 16-byte member operations: it runs
// the same operations in the same order. Programs may read one copy of equal instruction and
// constant runs. Three shapes need no program: a constant holds its value in the count fields,
// a single variable or parameter holds its index in the first pointer field.
// The statement kinds reuse the three pointer fields: an if/then/else holds its condition, its
// then-array and its else part, a switch case its condition (none for the default case), its
// array of case evaluators and the next case.
//
// Evaluators are made in the solver's evaluator arena, which default-constructs them by the
// buffer and destroys them with the solver; they are referred to by pointer and never copied
// once compiled.
//
// The record and the evaluation machine that runs it live in one folder: its members that run
// the machine are defined in Evaluator.cpp beside it, and see the solver only through its view.

#include "foundation/Assert.h"
#include "solver/program/Scalar.h"

#include <complex>
#include <cstdint>
#include <cstring>

namespace sl
{
template <typename T>
class CU;
template <typename T>
struct Token;
template <typename T>
struct SolverData;
}  // namespace sl

namespace sparse
{
template <typename T, typename TIndex>
class ISolver;
template <typename TIndex, typename T>
class IMatrix;
}  // namespace sparse

namespace sl
{

// An instruction of the evaluation machine: one member operation without argument or result.
template <typename T>
using CUInstruction = void (CU<T>::*)();

template <typename T>
class Evaluator
{
public:
    using Instruction = CUInstruction<T>;
    static_assert(sizeof(Instruction) == 16, "an instruction is a 16-byte member-operation pointer");

    enum class Type : std::uint8_t
    {
        Program = 0,
        Constant = 1,
        Parameter = 2,
        Variable = 3,
        IfThenElse = 4,
        Switch = 5,
        List = 6,
        StatsSample = 7
    };

    // The target of an assignment. The part kinds (3 to 8) exist in the complex build only; the
    // repeat marker, which assigns nothing and makes the statement report false, is 3 in the
    // real build and 9 in the complex build.
    enum class AssignmentType : std::uint8_t
    {
        Variable = 0,
        Parameter = 1,
        ParentSymbol = 2,
        ParentReal = 3,
        ParentImag = 4,
        VariableReal = 5,
        VariableImag = 6,
        ParameterReal = 7,
        ParameterImag = 8,
        Repeat = isComplex<T> ? 9 : 3
    };

    // The signal byte's value for "no signal".
    static constexpr std::uint8_t noSignal = 6;

    Evaluator() noexcept;
    // A fresh evaluator that takes its arrays at once (alocateSpace).
    Evaluator(SolverData<T>* pData, unsigned nInstructions, unsigned nConsts, unsigned nVars, unsigned nParams);

    // Sizes the evaluator for a program of nInstructions instructions with nConsts constants,
    // nVars variable and nParams parameter pushes, taking the arrays from the record's arenas
    // (a count of 0 takes no array). A single instruction needs no program: the evaluator
    // becomes a direct constant when nConsts is 1, else a direct variable when nParams is not
    // 1, else a direct parameter, which keeps room for one push in case its token turns out
    // to be a symbol of the parent model (addToken then makes it a one-instruction program).
    // The arrays must not have been taken before.
    void alocateSpace(SolverData<T>* pData, unsigned nInstructions, unsigned nConsts, unsigned nVars,
                      unsigned nParams);

    // Appends one token of the post-fix walk: a constant with PushF, a variable with PushVar,
    // a parameter (its index among the parameters) with PushParam, a symbol of the parent
    // model (its index unchanged) with PushParentValue, an operator or function with its
    // instruction, the statistics, limit and generator functions after a PushF of their
    // reference; a shared factor (origin Token::SharedFactorOrigin, index = its slot) with
    // PushShared, its slot among the parameter indices. A direct evaluator stores the value or
    // index itself. A token without an
    // instruction is a broken invariant: the compiler rejects such expressions first.
    void addToken(const Token<T>* pToken, unsigned nVars);
    // The value of the expression.
    T evaluate(CU<T>& cu) const;
    // Runs the statement: evaluates and stores the value in its target, or runs the taken
    // branch or case. False for the repeat marker or a failed member.
    bool evaluateAssignment(CU<T>& cu) const;

    // Makes this fresh evaluator (none of its arrays taken) an instance of the compiled
    // evaluator `shape`, as compiling the same expression with other variables makes it: the
    // same kind, counts, fields, constants, parameter indices and instructions, with the
    // variable indices `vars` (the program's variable pushes in order; a direct variable's
    // index first). A program reads the runs `codes` (packed programs) and `constants` when they
    // are given, else it copies the shape's runs into the record's arenas. A direct parameter
    // takes the room for one push that alocateSpace keeps for it. A program copies the parameter
    // indices `params` when they are given (as many as the shape has), else it reads the
    // shape's own run.
    void instantiate(const Evaluator& shape, SolverData<T>* pData, const std::uint32_t* vars,
                     const std::uint8_t* codes, T* constants, const std::uint32_t* params = nullptr);

    // Packs the program (kind Program, compiled) when its instruction array is the last run of
    // the record's instruction arena and the record has a code arena: the instructions move to
    // the code arena and the instruction arena takes their run back. False when it stays as it
    // is (another kind, already packed, no instructions, not the last run, no code arena).
    bool pack(SolverData<T>* pData);

    // True when the value cannot change with the variables. A conditional is constant only
    // when its conditions and every evaluator of every branch or case are: the branch a row
    // takes follows its condition, so a condition on a variable makes the row variable.
    bool isConstant() const;

    // ---- Jacobian rows of conditionals ------------------------------------------------------
    // The largest number of entries the then-branch can put (a nested if/then/else as the first
    // then-evaluator counts with its larger branch).
    std::uint32_t getNoOfThenEvaluators() const;
    // The largest number of entries an else-branch of the else-if chain can put.
    std::uint32_t getNoOfElseEvaluators() const;
    // Evaluates the condition (or the cases) and puts the entries of the taken branch into row
    // `row` of the target, each at its own column (_varIndex). A branch whose only evaluator is
    // itself a conditional is followed; a branch with nothing puts nothing.
    void addTripletsToSolver(CU<T>& cu, sparse::ISolver<T, int>* pTarget, int row) const;
    void addTripletsToSolver(CU<T>& cu, sparse::IMatrix<int, T>* pTarget, int row) const;
    void addSwitchTripletsToSolver(CU<T>& cu, sparse::ISolver<T, int>* pTarget, int row) const;
    void addSwitchTripletsToSolver(CU<T>& cu, sparse::IMatrix<int, T>* pTarget, int row) const;
    // The branch an if/then/else or switch takes now, as those put it: evaluates the conditions
    // (following a branch whose only evaluator is a conditional) and returns the number of
    // entries of the taken branch with pBranch at its first (0 and null when it puts nothing).
    // Each entry goes to the column of its _varIndex.
    std::uint32_t takenBranch(CU<T>& cu, const Evaluator*& pBranch) const;

    // ---- kind and assignment target -------------------------------------------------------
    Type getType() const noexcept { return _type; }
    // Makes this evaluator a statement node (if/then/else, switch case, list, statistics
    // sample); the setters below then fill it.
    void setType(Type type) noexcept { _type = type; }

    int getVarIndex() const noexcept { return _varIndex; }
    void setVarIndex(int varIndex) noexcept { _varIndex = varIndex; }
    AssignmentType getAssignmentType() const noexcept { return static_cast<AssignmentType>(_assignmentType); }
    void setAssignmentType(AssignmentType type) noexcept { _assignmentType = static_cast<std::uint8_t>(type) & 15u; }
    char getOpChar() const noexcept { return _opChar; }
    void setOpChar(char op) noexcept { _opChar = op; }
    void setAssignment(int varIndex, AssignmentType type, char op) noexcept
    {
        _varIndex = varIndex;
        setAssignmentType(type);
        _opChar = op;
    }
    // Complex build: the target from its three flags. isVariable picks a variable (else a
    // parameter), part 0 the whole value, 1 the real and 2 the imaginary part, isParent a
    // symbol of the parent model (which then ignores isVariable).
    void setVariableIndex(int index, std::uint8_t isVariable, std::uint8_t part, std::uint8_t isParent, char op)
        requires isComplex<T>;
    std::uint8_t getSignal() const noexcept { return _signal; }
    // A signal is below 16 (noSignal and the signal types).
    void setSignal(std::uint8_t signal) noexcept { _signal = signal & 15u; }
    bool getListFlag() const noexcept { return _listFlag != 0; }
    void setListFlag(bool on) noexcept { _listFlag = on ? 1 : 0; }

    // ---- program (kind Program) ----------------------------------------------------------
    const T* getConstants() const noexcept { return _pConstData; }
    const std::uint32_t* getVarIndices() const noexcept { return _pIndVars; }
    const std::uint32_t* getParamIndices() const noexcept { return _pIndParams; }
    // The member-operation array; null once the program is packed.
    const Instruction* getInstructions() const noexcept { return _packed ? nullptr : _pInstructionLst; }
    // The packed instructions (places in the machine's table); null while the program is not
    // packed.
    const std::uint8_t* getInstructionCodes() const noexcept { return _packed ? _pCodes : nullptr; }
    bool isPacked() const noexcept { return _packed != 0; }
    // Instruction k of the program, packed or not (k below getNoOfInstructions()).
    Instruction getInstruction(std::uint32_t k) const;
    // A compiled program reads equal runs kept elsewhere from now on: the same instruction
    // codes (packed programs only) or the same constants, as many as it has. The caller gives
    // the program's own runs back.
    void useInstructionCodes(const std::uint8_t* pCodes) noexcept
    {
        TQ_ASSERT(_packed && _type == Type::Program && pCodes);
        _pCodes = pCodes;
    }
    void useConstants(T* pConstants) noexcept
    {
        TQ_ASSERT(_type == Type::Program && pConstants);
        _pConstData = pConstants;
    }
    std::uint32_t getNoOfConsts() const noexcept { return _cnt.n0; }
    std::uint32_t getNoOfVarIndices() const noexcept { return _cnt.n1; }
    std::uint32_t getNoOfParamIndices() const noexcept { return _cnt.n2; }
    std::uint32_t getNoOfInstructions() const noexcept { return _cnt.n3; }
    // True when the program pushes a factor shared by the Jacobian entries of its equation
    // (CU::PushShared): it runs only where the Jacobian has evaluated its factors.
    bool readsSharedFactors() const noexcept { return _readsShared != 0; }

    // ---- direct evaluators (kinds Constant, Parameter, Variable) -----------------------------
    // The constant's value, kept in the count fields.
    T getConstantValue() const noexcept
    {
        T value;
        std::memcpy(static_cast<void*>(&value), &_cnt, sizeof(T));
        return value;
    }
    // The variable's index, or the parameter's index among the parameters.
    std::uint32_t getSymbolIndex() const noexcept { return _symIndex; }

    // ---- if/then/else (kind IfThenElse) -----------------------------------------------------
    // The condition, the then-array (contiguous) and the else part (a contiguous array, or one
    // nested if/then/else for "else if"; null when there is none), with their counts.
    void setIfThenElseEvaluators(Evaluator* pCondition, Evaluator* pThen, std::uint32_t nThen, Evaluator* pElse,
                                 std::uint32_t nElse);
    void setThenEvaluators(Evaluator* pThen, std::uint32_t nThen);
    void setElseEvaluators(Evaluator* pElse, std::uint32_t nElse);
    Evaluator* getCondition() const noexcept { return _pCondition; }
    Evaluator* getThenEvaluators() const noexcept { return _pThen; }
    Evaluator* getElseEvaluators() const noexcept { return _pElse; }
    std::uint32_t getThenCount() const noexcept { return _cnt.n0; }
    std::uint32_t getElseCount() const noexcept { return _cnt.n1; }

    // ---- switch case (kind Switch) ---------------------------------------------------------
    // The case's condition (null: the default case) and its contiguous array of evaluators.
    void setSwitchCaseEvaluators(Evaluator* pCondition, Evaluator* pCase, std::uint32_t nCase);
    void setNextCaseEvaluator(Evaluator* pNext);
    // On the first case: the largest number of Jacobian entries of any case.
    void setSwitchMaxNZEntries(std::uint32_t n);
    Evaluator* getCaseEvaluators() const noexcept { return _pThen; }
    std::uint32_t getCaseCount() const noexcept { return _cnt.n0; }
    Evaluator* getNextCase() const noexcept { return _pElse; }
    std::uint32_t getSwitchMaxNZEntries() const noexcept { return _cnt.n1; }

    // ---- statistics sample (kind StatsSample) -----------------------------------------------
    // The statement's own sample expressions (a contiguous run): each statement that feeds a
    // statistic keeps its samples, so two statements for one statistic never share a list.
    // Without them the statistic's sample list of the solver is used.
    void setStatsSampleEvaluators(Evaluator* pSamples, std::uint32_t nSamples);
    Evaluator* getStatsSampleEvaluators() const noexcept { return _pThen; }
    std::uint32_t getStatsSampleCount() const noexcept { return _cnt.n0; }

    // ---- list (kind List) -------------------------------------------------------------------
    void setListEvaluators(Evaluator* pMembers, std::uint32_t nMembers);
    Evaluator* getListEvaluators() const noexcept { return _pThen; }
    std::uint32_t getListCount() const noexcept { return _cnt.n0; }

private:
    template <typename Target>
    void putTaken(CU<T>& cu, Target* pTarget, int row) const;
    // The case a switch takes (null: none), walking the cases from this one.
    const Evaluator* takenCase(CU<T>& cu) const;
    // Stores a value into the statement's target.
    void assign(CU<T>& cu, const T& value) const;
    // Raises the signal of a taken branch, when it has one and the machine has a handler.
    static void raise(CU<T>& cu, std::uint8_t signal);

    // The four counts: constants, variable indices, parameter indices, instructions. A direct
    // constant keeps its value over them (two of them in the real build, all four in the
    // complex build); the statement kinds keep their list counts in the first two.
    struct Counts
    {
        std::uint32_t n0 = 0;
        std::uint32_t n1 = 0;
        std::uint32_t n2 = 0;
        std::uint32_t n3 = 0;
    };
    static_assert(sizeof(T) <= sizeof(Counts), "a constant's value fits the count fields");

    union
    {
        T* _pConstData;
        Evaluator* _pCondition;
        std::uint32_t _symIndex;
    };
    union
    {
        std::uint32_t* _pIndVars;
        Evaluator* _pThen;
    };
    union
    {
        std::uint32_t* _pIndParams;
        Evaluator* _pElse;
    };
    union
    {
        Instruction* _pInstructionLst;
        const std::uint8_t* _pCodes;
    };
    Counts _cnt;
    std::int32_t _varIndex;
    Type _type;
    char _opChar;
    // The target's kind (an AssignmentType) and the signal of a taken branch share a byte, the
    // three flags another: a record of a large model is one of millions.
    std::uint8_t _assignmentType : 4;
    std::uint8_t _signal : 4;
    std::uint8_t _listFlag : 1;
    // 1 when the program is packed (_pCodes holds its instructions).
    std::uint8_t _packed : 1;
    // 1 when the program pushes a shared factor.
    std::uint8_t _readsShared : 1 = 0;
};

}  // namespace sl

namespace slDbl
{
using Evaluator = sl::Evaluator<double>;
}

namespace slCmplx
{
using Evaluator = sl::Evaluator<std::complex<double>>;
}
