/*
 * Builds, copies and runs the solver's compiled records, each either an expression in one of four
 * forms (Program, Constant, Variable, Parameter) or a statement (IfThenElse, Switch, List,
 * StatsSample). Building needs alocateSpace, or the constructor that calls it, before addToken:
 * addToken writes constants, indices and instructions into arena runs at the running counts n0 to
 * n3. pack may then shrink a Program's instruction list to byte codes. instantiate copies a
 * finished shape into a new record. Statements reuse the counts and pointer fields for their
 * branch sizes and arrays; evaluateAssignment runs them and assign writes the results to
 * variables, parameters or a parent's symbols. isConstant, the width getters and the triplet
 * functions serve the solvers.
 */
#include "solver/program/Evaluator.h"

#include "sc/ISignal.h"
#include "solver/program/CU.h"
#include "solver/program/ProcessAssignment.h"
#include "solver/program/Token.h"
#include "solver/program/EvaluatorVect.h"
#include "solver/program/SolverData.h"
#include "sc/ISolver.h"
#include "sparse/IMatrix.h"
#include "sparse/ISolver.h"

#include <algorithm>
#include <climits>

namespace sl
{
namespace
{
// A run of n elements from one of the solver's arenas; null for n = 0.
template <typename E>
E* takeRun(mem::MemoryManager<E, false, 1>* pArena, unsigned n)
{
    // An empty run reads no arena, so a record with no constants or indices keeps a null pointer,
    // and a null arena is accepted for it.
    if (n == 0)
        return nullptr;
    TQ_ASSERT(pArena);
    // The arena counts entries in int; the assert keeps the conversion below from turning a huge
    // count negative.
    TQ_ASSERT(n <= unsigned(INT_MAX));
    return pArena->getEntries(static_cast<int>(n));
}


// Adds the samples of statistic i: the solver's statistics keep one sample list per record.
template <typename T, typename Stats>
void addSamplesOf(Stats& stats, CU<T>& cu, std::size_t i)
{
    TQ_ASSERT(i < stats.size());
    // The requires-expression chooses at compile time: statistics types that have addSamples(cu,
    // i) use it, and any other type compiles to the failing assert.
    if constexpr (requires { stats.addSamples(cu, i); })
        stats.addSamples(cu, i);
    else
    {
        // Statistics without sample lists cannot take a sample statement.
        const bool hasSampleLists = false;
        TQ_ASSERT(hasSampleLists);
    }
}

// Applies an assignment to a symbol of a parent solver.
template <typename T>
void setParentSymbol(SolverView<T>& parent, const T& value, int index, typename Evaluator<T>::AssignmentType type,
                     char op)
{
    // Only the complex build's setSymbolValue takes the assignment type; the real build drops it
    // and passes the value, the index and the operator.
    if constexpr (isComplex<T>)
        parent.setSymbolValue(value, index, type, op);
    else
    {
        (void)type;
        parent.setSymbolValue(value, index, op);
    }
}
}  // namespace

// A large model keeps millions of records: four words, the counts, the target and four bytes.
static_assert(sizeof(Evaluator<double>) == 56);
static_assert(sizeof(Evaluator<std::complex<double>>) == 56);

// Starts as an empty Program: no runs, no target index (-1), a plain '=' to a parameter, no
// signal, the list flag set and instructions unpacked. alocateSpace and instantiate both assert
// that these pointers are still null.
template <typename T>
Evaluator<T>::Evaluator() noexcept
    : _pConstData(nullptr)
    , _pIndVars(nullptr)
    , _pIndParams(nullptr)
    , _pInstructionLst(nullptr)
    , _cnt()
    , _varIndex(-1)
    , _type(Type::Program)
    , _opChar('=')
    , _assignmentType(static_cast<std::uint8_t>(AssignmentType::Parameter))
    , _signal(noSignal)
    , _listFlag(1)
    , _packed(0)
{
}

// Delegating first leaves every run pointer null, which alocateSpace asserts before it takes any
// space.
template <typename T>
Evaluator<T>::Evaluator(SolverData<T>* pData, unsigned nInstructions, unsigned nConsts, unsigned nVars,
                        unsigned nParams)
    : Evaluator()
{
    alocateSpace(pData, nInstructions, nConsts, nVars, nParams);
}

template <typename T>
void Evaluator<T>::alocateSpace(SolverData<T>* pData, unsigned nInstructions, unsigned nConsts, unsigned nVars,
                                unsigned nParams)
{
    // Runs are taken once per record; the asserts reject a second call, whose earlier runs would
    // otherwise be lost to the arena.
    TQ_ASSERT(_pConstData == nullptr);
    TQ_ASSERT(_pIndVars == nullptr);
    TQ_ASSERT(_pIndParams == nullptr);
    TQ_ASSERT(_pInstructionLst == nullptr);
    _cnt = Counts();

    // A one-instruction program takes a direct form decided by the counts alone. For example,
    // counts (1 instruction, 1 constant) give Constant, (1, 0 constants, 1 variable, 0 parameters)
    // give Variable, and (1, 0, 0, 1) give Parameter; any other single instruction also gives
    // Variable.
    if (nInstructions == 1)
    {
        if (nConsts == 1)
            _type = Type::Constant;
        else if (nParams != 1)
            _type = Type::Variable;
        else
        {
            // A lone parameter push may read a symbol of the parent model, which has no direct
            // form: its value lives in another solver's array. The one-instruction program it
            // then needs is taken here, while the arenas are at hand; addToken decides which
            // form the evaluator keeps.
            TQ_ASSERT(pData);
            _type = Type::Parameter;
            _pIndParams = takeRun(pData->pMemMgrIndices, 1);
            _pInstructionLst = takeRun(pData->pMemMgrInstructions, 1);
        }
        // Constant and Variable take no arena space: addToken keeps the value over the counts or
        // the index in _symIndex.
        return;
    }

    _type = Type::Program;
    // An all-zero program takes nothing and needs no solver data.
    if (nInstructions == 0 && nConsts == 0 && nVars == 0 && nParams == 0)
        return;
    TQ_ASSERT(pData);
    // Each run is sized to its count and filled by addToken without bound checks, so nConsts must
    // also include the index or reference that addToken pushes before each statistics, limit and
    // random function.
    _pConstData = takeRun(pData->pMemMgrConsts, nConsts);
    _pIndVars = takeRun(pData->pMemMgrIndices, nVars);
    _pIndParams = takeRun(pData->pMemMgrIndices, nParams);
    _pInstructionLst = takeRun(pData->pMemMgrInstructions, nInstructions);
}

// Makes this record a copy of a compiled shape, taking its own runs from the arenas. Given vars,
// codes, constants or params replace the shape's arrays, and the direct forms copy only what they
// read.
template <typename T>
void Evaluator<T>::instantiate(const Evaluator& shape, SolverData<T>* pData, const std::uint32_t* vars,
                               const std::uint8_t* codes, T* constants, const std::uint32_t* params)
{
    TQ_ASSERT(_pConstData == nullptr);
    TQ_ASSERT(_pIndVars == nullptr);
    TQ_ASSERT(_pIndParams == nullptr);
    TQ_ASSERT(_pInstructionLst == nullptr);
    TQ_ASSERT(pData);
    // The header is copied before any run is taken; a Constant's value comes along with the
    // counts.
    _cnt = shape._cnt;
    _varIndex = shape._varIndex;
    _assignmentType = shape._assignmentType;
    _type = shape._type;
    _signal = shape._signal;
    _listFlag = shape._listFlag;
    _opChar = shape._opChar;
    _packed = shape._packed;
    _readsShared = shape._readsShared;

    switch (_type)
    {
    case Type::Constant:
        return; // the value is in the counts
    case Type::Variable:
        TQ_ASSERT(vars);
        // A Variable's index comes from vars and not from the shape, so each instance names its
        // own variable.
        _symIndex = vars[0];
        return;
    case Type::Parameter:
        _pIndParams = takeRun(pData->pMemMgrIndices, 1);
        _pInstructionLst = takeRun(pData->pMemMgrInstructions, 1);
        _symIndex = shape._symIndex;
        return;
    default:
        TQ_ASSERT(_type == Type::Program);
        break;
    }

    // copyRun takes n entries and copies them from the source; for n = 0 it returns null without
    // reading the source, which may then be null.
    const auto copyRun = [](auto* pArena, const auto* from, std::uint32_t n) {
        auto* run = takeRun(pArena, n);
        if (n != 0)
            std::copy(from, from + n, run);
        return run;
    };
    // Given constants are used in place rather than copied, so this record reads the caller's
    // array.
    _pConstData = constants ? constants : copyRun(pData->pMemMgrConsts, shape._pConstData, _cnt.n0);
    // Variable indices are never taken from the shape: a Program that pushes variables needs vars.
    TQ_ASSERT(_cnt.n1 == 0 || vars);
    _pIndVars = copyRun(pData->pMemMgrIndices, vars, _cnt.n1);
    // Parameter indices equal to the shape's are read where the shape keeps them: a compiled
    // program's indices never change, and a large model has millions of instances.
    _pIndParams = params ? copyRun(pData->pMemMgrIndices, params, _cnt.n2) : shape._pIndParams;
    // A packed shape has byte codes instead of instruction pointers; given codes are used in
    // place, like given constants.
    if (_packed)
        _pCodes = codes ? codes : copyRun(pData->pMemMgrCodes, shape._pCodes, _cnt.n3);
    else
        _pInstructionLst = copyRun(pData->pMemMgrInstructions, shape._pInstructionLst, _cnt.n3);
}

template <typename T>
void Evaluator<T>::addToken(const Token<T>* pToken, unsigned nVars)
{
    using Tok = Token<T>;
    using M = CU<T>;
    TQ_ASSERT(pToken);
    const unsigned type = pToken->type;

    if (Tok::isConstantType(type))
    {
        // A Constant record has no constant run: the token's sizeof(T) bytes are copied over the
        // counts, so this form has no counts left.
        if (_type == Type::Constant)
        {
            // A lone constant keeps its value over the count fields.
            std::memcpy(static_cast<void*>(&_cnt), &pToken->value, sizeof(T));
            return;
        }
        _pConstData[_cnt.n0++] = pToken->value;
        _pInstructionLst[_cnt.n3++] = &M::PushF;
        return;
    }

    if (type == Tok::Symbol)
    {
        const std::uint32_t index = pToken->index;
        const std::uint8_t origin = pToken->symbolOrigin;
        // A shared factor keeps its index as given and always needs a program, since only
        // PushShared reads it; _readsShared later makes isConstant treat the record as varying.
        if (origin == Tok::SharedFactorOrigin)
        {
            // Alone it becomes the one-instruction program prepared by alocateSpace, as a symbol
            // of the parent model does.
            if (_type == Type::Parameter)
                _type = Type::Program;
            TQ_ASSERT(_type == Type::Program);
            _pIndParams[_cnt.n2++] = index;
            _pInstructionLst[_cnt.n3++] = &M::PushShared;
            _readsShared = 1;
            return;
        }
        // A symbol below nVars is a variable unless its origin is 1. For example, with nVars = 5,
        // index 3 of origin 0 is variable 3 and index 7 of origin 0 is parameter 2. Any origin
        // other than 0 falls through to the parent case.
        if (index < nVars && origin != 1)
        {
            TQ_ASSERT(origin == 0);
            if (_type == Type::Variable)
            {
                _symIndex = index;
                return;
            }
            _pIndVars[_cnt.n1++] = index;
            _pInstructionLst[_cnt.n3++] = &M::PushVar;
            return;
        }
        if (origin == 0)
        {
            if (_type == Type::Parameter)
            {
                // Parameters are numbered after the variables, so the parameter index is the
                // symbol index less nVars.
                _symIndex = index - nVars;
                return;
            }
            _pIndParams[_cnt.n2++] = index - nVars;
            _pInstructionLst[_cnt.n3++] = &M::PushParam;
            return;
        }
        // A symbol of the parent model keeps the parent's index; its value is read from the
        // parent's array. Alone it becomes the one-instruction program prepared by
        // alocateSpace.
        if (_type == Type::Parameter)
            _type = Type::Program;
        TQ_ASSERT(_type == Type::Program);
        _pIndParams[_cnt.n2++] = index;
        _pInstructionLst[_cnt.n3++] = &M::PushParentValue;
        return;
    }

    if (type == Tok::Function)
    {
        // The tokens listed below first get their constant pushed, so that their instruction finds
        // the index or reference on the top of the stack.
        const unsigned fn = pToken->functionID();
        const Instruction pInstr = M::instructionOf(fn);
        TQ_ASSERT(pInstr);
        switch (fn)
        {
        case Tok::FnSmin:
        case Tok::FnSmax:
        case Tok::FnAvg:
        case Tok::FnVar:
        case Tok::FnDev:
        case Tok::LIMIT:
        case Tok::FnRnd:
            // The statistic's or generator's index, or the limit reference, is pushed first.
            _pConstData[_cnt.n0++] = pToken->value;
            _pInstructionLst[_cnt.n3++] = &M::PushF;
            break;
        default:
            break;
        }
        _pInstructionLst[_cnt.n3++] = pInstr;
        return;
    }

    // Any other token type maps straight to its instruction by the type number.
    const Instruction pInstr = M::instructionOf(type);
    TQ_ASSERT(pInstr);
    _pInstructionLst[_cnt.n3++] = pInstr;
}

template <typename T>
typename Evaluator<T>::Instruction Evaluator<T>::getInstruction(std::uint32_t k) const
{
    // k counts instructions; a packed program translates its byte k through CU's instruction
    // table.
    TQ_ASSERT(_type == Type::Program && k < _cnt.n3);
    if (_packed)
        return CU<T>::PCodeInstructions[_pCodes[k]];
    return _pInstructionLst[k];
}

// Replaces the instruction pointers by one byte each and gives the pointer run back to its arena.
// The call returns false and changes nothing for a non-program, an already packed or empty
// program, missing arenas, or a run that is not the instruction arena's last one.
template <typename T>
bool Evaluator<T>::pack(SolverData<T>* pData)
{
    if (_type != Type::Program || _packed || _cnt.n3 == 0 || !pData || !pData->pMemMgrCodes ||
        !pData->pMemMgrInstructions)
        return false;
    // Only the last run can be given back: packing any other would add bytes and free nothing.
    if (!pData->pMemMgrInstructions->isLastRun(_pInstructionLst, _cnt.n3))
        return false;
    // The codes come from their own arena, so taking them does not change which run is last in the
    // instruction arena.
    std::uint8_t* codes = takeRun(pData->pMemMgrCodes, _cnt.n3);
    for (std::uint32_t k = 0; k < _cnt.n3; ++k)
        codes[k] = CU<T>::instructionCode(_pInstructionLst[k]);
    // This holds because isLastRun passed above and nothing has been taken from the instruction
    // arena since.
    const bool givenBack = pData->pMemMgrInstructions->giveBackLast(_pInstructionLst, _cnt.n3);
    TQ_ASSERT(givenBack);
    (void)givenBack;
    _pCodes = codes;
    _packed = 1;
    return true;
}

template <typename T>
void Evaluator<T>::setIfThenElseEvaluators(Evaluator* pCondition, Evaluator* pThen, std::uint32_t nThen,
                                           Evaluator* pElse, std::uint32_t nElse)
{
    // An IfThenElse reuses the counts: n0 holds the number of then-statements and n1 the number of
    // else-statements.
    TQ_ASSERT(_type == Type::IfThenElse);
    _pCondition = pCondition;
    _pThen = pThen;
    _cnt.n0 = nThen;
    _pElse = pElse;
    _cnt.n1 = nElse;
}

template <typename T>
void Evaluator<T>::setThenEvaluators(Evaluator* pThen, std::uint32_t nThen)
{
    TQ_ASSERT(_type == Type::IfThenElse);
    _pThen = pThen;
    _cnt.n0 = nThen;
}

template <typename T>
void Evaluator<T>::setElseEvaluators(Evaluator* pElse, std::uint32_t nElse)
{
    TQ_ASSERT(_type == Type::IfThenElse);
    _pElse = pElse;
    _cnt.n1 = nElse;
}

template <typename T>
void Evaluator<T>::setSwitchCaseEvaluators(Evaluator* pCondition, Evaluator* pCase, std::uint32_t nCase)
{
    // Each case is its own Switch record, holding its condition, its statements with their number
    // in n0 and, through setNextCaseEvaluator, the next case; takenCase walks that chain.
    TQ_ASSERT(_type == Type::Switch);
    _pCondition = pCondition;
    _pThen = pCase;
    _cnt.n0 = nCase;
}

template <typename T>
void Evaluator<T>::setNextCaseEvaluator(Evaluator* pNext)
{
    TQ_ASSERT(_type == Type::Switch);
    _pElse = pNext;
}

template <typename T>
void Evaluator<T>::setSwitchMaxNZEntries(std::uint32_t n)
{
    TQ_ASSERT(_type == Type::Switch);
    // A Switch keeps this number in n1, which its cases do not use for statements.
    _cnt.n1 = n;
}

template <typename T>
void Evaluator<T>::setStatsSampleEvaluators(Evaluator* pSamples, std::uint32_t nSamples)
{
    TQ_ASSERT(_type == Type::StatsSample);
    // With no sample records, evaluateAssignment adds the statistic's own sample lists instead.
    TQ_ASSERT(nSamples == 0 || pSamples);
    _pThen = pSamples;
    _cnt.n0 = nSamples;
}

template <typename T>
void Evaluator<T>::setListEvaluators(Evaluator* pMembers, std::uint32_t nMembers)
{
    TQ_ASSERT(_type == Type::List);
    _pThen = pMembers;
    _cnt.n0 = nMembers;
}

// Picks the assignment type from the tables by the kind of target and the part (0 whole, 1 real, 2
// imaginary); a parent symbol takes precedence over the variable flag. For example, isParent = 0,
// isVariable = 1, part = 2 gives VariableImag.
template <typename T>
void Evaluator<T>::setVariableIndex(int index, std::uint8_t isVariable, std::uint8_t part, std::uint8_t isParent, char op)
    requires isComplex<T>
{
    static constexpr AssignmentType parent[] = {AssignmentType::ParentSymbol, AssignmentType::ParentReal,
                                                AssignmentType::ParentImag};
    static constexpr AssignmentType variable[] = {AssignmentType::Variable, AssignmentType::VariableReal,
                                                  AssignmentType::VariableImag};
    static constexpr AssignmentType parameter[] = {AssignmentType::Parameter, AssignmentType::ParameterReal,
                                                   AssignmentType::ParameterImag};
    TQ_ASSERT(part <= 2);
    _varIndex = index;
    setAssignmentType(isParent ? parent[part] : (isVariable ? variable[part] : parameter[part]));
    _opChar = op;
}

// ---- statements --------------------------------------------------------------------------

template <typename T>
void Evaluator<T>::raise(CU<T>& cu, std::uint8_t signal)
{
    // noSignal raises nothing, and a signal is dropped when the unit has no handler.
    if (signal == noSignal)
        return;
    if (sc::ISignal* pHandler = cu.getSignalHandler())
        pHandler->handle(static_cast<sc::ISignal::Type>(signal));
}

template <typename T>
void Evaluator<T>::assign(CU<T>& cu, const T& value) const
{
    using AT = AssignmentType;
    // The target index must be set and the operator must be one that processAssingment applies.
    TQ_ASSERT(_varIndex >= 0);
    TQ_ASSERT(_opChar == '=' || _opChar == '+' || _opChar == '-' || _opChar == '*' || _opChar == '/' ||
              _opChar == '^');
    const std::size_t index = std::size_t(_varIndex);
    switch (getAssignmentType())
    {
        case AT::Variable:
        case AT::VariableReal:
        case AT::VariableImag:
        {
            // The real build applies only whole-value assignments; a part assignment there returns
            // without writing.
            if constexpr (!isComplex<T>)
            {
                if (getAssignmentType() != AT::Variable)
                    return;
            }
            T* pVars = cu.getVariableValues();
            TQ_ASSERT(pVars);
            if (getAssignmentType() == AT::Variable)
                processAssingment(pVars[index], value, _opChar);
            else if constexpr (isComplex<T>)
                processAssingmentCmplxPart(pVars[index], value, getAssignmentType(), _opChar);
            if constexpr (isComplex<T>)
            {
                // A declared variable (2k) and its conjugate (2k + 1) stay conjugates of each
                // other, whatever part the statement changed.
                SolverView<T>* pSolver = cu.getSolver();
                if (pSolver && pSolver->solverInterface().requiresConjugateVars())
                {
                    // For example, index 4 has partner 5 and index 5 has partner 4. The partner is
                    // written only when it exists, so the last variable of an odd count is left
                    // alone.
                    const std::size_t partner = (index % 2 == 0) ? index + 1 : index - 1;
                    if (partner < pSolver->variableCount())
                        pVars[partner] = std::conj(pVars[index]);
                }
            }
            return;
        }
        case AT::Parameter:
        case AT::ParameterReal:
        case AT::ParameterImag:
        {
            if constexpr (!isComplex<T>)
            {
                if (getAssignmentType() != AT::Parameter)
                    return;
            }
            T* pParams = cu.getParamValues();
            TQ_ASSERT(pParams);
            if (getAssignmentType() == AT::Parameter)
                processAssingment(pParams[index], value, _opChar);
            else if constexpr (isComplex<T>)
                processAssingmentCmplxPart(pParams[index], value, getAssignmentType(), _opChar);
            return;
        }
        case AT::ParentSymbol:
        case AT::ParentReal:
        case AT::ParentImag:
        {
            if constexpr (!isComplex<T>)
            {
                if (getAssignmentType() != AT::ParentSymbol)
                    return;
            }
            SolverView<T>* parentSolver = cu.getParentSolver();
            TQ_ASSERT(parentSolver);
            if constexpr (isComplex<T>)
            {
                // In a parent with conjugate variables the statement names the declared
                // variable k, which lives at 2k with its conjugate at 2k + 1.
                const std::uint64_t conjIndex = 2 * std::uint64_t(index) + 1;
                // For example, declared variable 3 is written at 6 and its conjugate at 7.
                // conjIndex is computed in 64 bits so that a large index cannot wrap.
                if (parentSolver->solverInterface().requiresConjugateVars() &&
                    conjIndex < parentSolver->variableCount())
                {
                    const int k = int(2 * index);
                    setParentSymbol(*parentSolver, value, k, getAssignmentType(), _opChar);
                    T* pValues = parentSolver->values();
                    // The conjugate is taken from the value just stored and set with '=', so a
                    // compound operator such as '+' acts once and the partner follows the result.
                    setParentSymbol(*parentSolver, std::conj(pValues[k]), k + 1, AT::ParentSymbol, '=');
                    return;
                }
            }
            // Without conjugate variables, or when 2k + 1 lies past the parent's variables, the
            // index is used as it stands.
            setParentSymbol(*parentSolver, value, _varIndex, getAssignmentType(), _opChar);
            return;
        }
        default:
            return;
    }
}

// Returns the first case in the chain whose condition holds; a case without a condition is taken
// whenever it is reached, and null comes back when no case is taken.
template <typename T>
const Evaluator<T>* Evaluator<T>::takenCase(CU<T>& cu) const
{
    // Bounded by the number of cases the compiler linked.
    for (const Evaluator* pCase = this; pCase; pCase = pCase->getNextCase())
    {
        TQ_ASSERT(pCase->_type == Type::Switch);
        const Evaluator* pCondition = pCase->getCondition();
        if (!pCondition || holds(pCondition->evaluate(cu)))
            return pCase;
    }
    return nullptr;
}

// Runs one statement. It returns false on a Repeat assignment or an unhandled type, and every
// enclosing list stops on that; otherwise it returns true.
template <typename T>
bool Evaluator<T>::evaluateAssignment(CU<T>& cu) const
{
    const Evaluator* e = this;
    // An "else if" chain is followed in this loop; other nested statements recurse as deep as
    // the model nests them.
    for (;;)
    {
        switch (e->_type)
        {
            case Type::Program:
            case Type::Constant:
            case Type::Parameter:
            case Type::Variable:
            {
                // The value is computed before the Repeat check, so a Repeat statement's
                // expression still runs.
                const T value = e->evaluate(cu);
                if (e->getAssignmentType() == AssignmentType::Repeat)
                    return false;
                e->assign(cu, value);
                return true;
            }
            case Type::IfThenElse:
            {
                const Evaluator* pCondition = e->getCondition();
                TQ_ASSERT(pCondition);
                const Evaluator* pBranch = nullptr;
                std::uint32_t n = 0;
                if (holds(pCondition->evaluate(cu)))
                {
                    pBranch = e->getThenEvaluators();
                    TQ_ASSERT(pBranch);
                    n = e->getThenCount();
                }
                else
                {
                    pBranch = e->getElseEvaluators();
                    if (!pBranch)
                        return true;
                    n = e->getElseCount();
                    // An else that consists of one IfThenElse has its signal raised here and is
                    // then run by the loop instead of by recursion.
                    if (n == 1 && pBranch->_type == Type::IfThenElse)
                    {
                        raise(cu, pBranch->_signal);
                        e = pBranch;
                        continue;
                    }
                }
                if (n == 0)
                    return true;
                // A branch's signal is the one on its first statement, raised before any of its
                // statements runs.
                raise(cu, pBranch->_signal);
                for (std::uint32_t k = 0; k < n; ++k)
                    if (!pBranch[k].evaluateAssignment(cu))
                        return false;
                return true;
            }
            case Type::Switch:
            {
                const Evaluator* pCase = e->takenCase(cu);
                if (!pCase)
                    return true;
                raise(cu, pCase->_signal);
                const std::uint32_t n = pCase->getCaseCount();
                const Evaluator* pMembers = pCase->getCaseEvaluators();
                TQ_ASSERT(n == 0 || pMembers);
                for (std::uint32_t k = 0; k < n; ++k)
                    if (!pMembers[k].evaluateAssignment(cu))
                        return false;
                return true;
            }
            case Type::List:
            {
                // With _listFlag cleared the list does nothing. Otherwise each member is evaluated
                // and its value dropped; no assignment is made.
                if (e->_listFlag)
                {
                    const Evaluator* pMembers = e->getListEvaluators();
                    const std::uint32_t n = e->getListCount();
                    TQ_ASSERT(n == 0 || pMembers);
                    for (std::uint32_t k = 0; k < n; ++k)
                        (void)pMembers[k].evaluate(cu);
                }
                return true;
            }
            case Type::StatsSample:
            {
                SolverView<T>* pSolver = cu.getSolver();
                TQ_ASSERT(pSolver);
                TQ_ASSERT(e->_varIndex >= 0);
                const std::size_t i = std::size_t(e->_varIndex);
                // Given sample expressions each add the real part of their value to statistic i;
                // without them the statistics' own sample lists for i are added.
                if (e->getStatsSampleCount() > 0)
                {
                    auto& statistics = pSolver->statistics();
                    TQ_ASSERT(i < statistics.size());
                    const Evaluator* pSamples = e->getStatsSampleEvaluators();
                    for (std::uint32_t k = 0; k < e->getStatsSampleCount(); ++k)
                        statistics[i].addSample(std::real(pSamples[k].evaluate(cu)));
                    return true;
                }
                addSamplesOf(pSolver->statistics(), cu, i);
                return true;
            }
            default:
                // Other types return false and end the enclosing lists, as a Repeat does.
                TQ_ASSERT(e->_type <= Type::StatsSample);
                return false;
        }
    }
}

// ---- properties for the solvers ----------------------------------------------------------

template <typename T>
bool Evaluator<T>::isConstant() const
{
    // A Program is constant when it pushes no variable and reads no shared factor, so parameters
    // and parent symbols count as constant. A Variable is never constant. A conditional is
    // constant only when every condition and statement in it is, and the remaining forms always
    // are.
    switch (_type)
    {
        case Type::Variable:
            return false;
        case Type::Program:
            return _cnt.n1 == 0 && !_readsShared;
        case Type::IfThenElse:
        {
            const Evaluator* e = this;
            while (e)
            {
                if (e->_type != Type::IfThenElse)
                    return e->isConstant();
                if (e->getCondition() && !e->getCondition()->isConstant())
                    return false;
                for (std::uint32_t k = 0; k < e->getThenCount(); ++k)
                    if (!e->getThenEvaluators()[k].isConstant())
                        return false;
                const Evaluator* pElse = e->getElseEvaluators();
                const std::uint32_t nElse = e->getElseCount();
                // An else-if chain is followed in the loop rather than by recursion.
                if (pElse && nElse == 1 && pElse->_type == Type::IfThenElse)
                {
                    e = pElse;
                    continue;
                }
                for (std::uint32_t k = 0; pElse && k < nElse; ++k)
                    if (!pElse[k].isConstant())
                        return false;
                return true;
            }
            return true;
        }
        case Type::Switch:
            for (const Evaluator* pCase = this; pCase; pCase = pCase->getNextCase())
            {
                if (pCase->getCondition() && !pCase->getCondition()->isConstant())
                    return false;
                for (std::uint32_t k = 0; k < pCase->getCaseCount(); ++k)
                    if (!pCase->getCaseEvaluators()[k].isConstant())
                        return false;
            }
            return true;
        default:
            return true;
    }
}

// Gives the widest then-list. A then-branch whose first entry is an IfThenElse is measured by the
// larger of that entry's then and else widths. For example, a then-branch starting with an if
// whose then holds 2 entries and whose else holds 3 gives 3.
template <typename T>
std::uint32_t Evaluator<T>::getNoOfThenEvaluators() const
{
    TQ_ASSERT(_type == Type::IfThenElse);
    const Evaluator* pThen = getThenEvaluators();
    if (pThen && getThenCount() > 0 && pThen->_type == Type::IfThenElse)
        return std::max(pThen->getNoOfThenEvaluators(), pThen->getNoOfElseEvaluators());
    return getThenCount();
}

// Walks the else-if chain and keeps the maximum of each link's then width and the final else
// count; the chain counts 0 for a final link without else. For example, one else-if with then
// width 2 followed by an else of 4 gives 4.
template <typename T>
std::uint32_t Evaluator<T>::getNoOfElseEvaluators() const
{
    TQ_ASSERT(_type == Type::IfThenElse);
    std::uint32_t n = 0;
    const Evaluator* e = this;
    for (;;)
    {
        const Evaluator* pElse = e->getElseEvaluators();
        if (pElse && e->getElseCount() == 1 && pElse->_type == Type::IfThenElse)
        {
            n = std::max(n, pElse->getNoOfThenEvaluators());
            e = pElse;
            continue;
        }
        return std::max(n, pElse ? e->getElseCount() : 0u);
    }
}

// ---- Jacobian rows -------------------------------------------------------------------------

template <typename T>
std::uint32_t Evaluator<T>::takenBranch(CU<T>& cu, const Evaluator*& pBranch) const
{
    // Returns the statements the current values select and their count; pBranch is null and the
    // count is 0 when the branch is empty or no case is taken.
    pBranch = nullptr;
    const Evaluator* e = this;
    // A branch whose only entry is itself a conditional is followed in this loop.
    for (;;)
    {
        const Evaluator* pTaken = nullptr;
        std::uint32_t n = 0;
        if (e->_type == Type::IfThenElse)
        {
            const Evaluator* pCondition = e->getCondition();
            TQ_ASSERT(pCondition);
            if (holds(pCondition->evaluate(cu)))
            {
                pTaken = e->getThenEvaluators();
                n = e->getThenCount();
            }
            else
            {
                pTaken = e->getElseEvaluators();
                n = e->getElseCount();
            }
        }
        else
        {
            TQ_ASSERT(e->_type == Type::Switch);
            const Evaluator* pCase = e->takenCase(cu);
            if (!pCase)
                return 0;
            pTaken = pCase->getCaseEvaluators();
            n = pCase->getCaseCount();
        }
        if (n == 0 || !pTaken)
            return 0;
        // A taken branch that holds one conditional is descended into, whether an if or a switch;
        // only a branch of plain statements reaches the row.
        if (n == 1 && (pTaken->_type == Type::IfThenElse || pTaken->_type == Type::Switch))
        {
            e = pTaken;
            continue;
        }
        pBranch = pTaken;
        return n;
    }
}

template <typename T>
template <typename Target>
void Evaluator<T>::putTaken(CU<T>& cu, Target* pTarget, int row) const
{
    TQ_ASSERT(pTarget);
    const Evaluator* pBranch = nullptr;
    const std::uint32_t n = takenBranch(cu, pBranch);
    for (std::uint32_t k = 0; k < n; ++k)
    {
        // Each statement of the taken branch is evaluated in turn, and its value goes into the row
        // at the column named by its _varIndex.
        const T value = pBranch[k].evaluate(cu);
        pTarget->put(row, pBranch[k]._varIndex, &value);
    }
}

template <typename T>
void Evaluator<T>::addTripletsToSolver(CU<T>& cu, sparse::ISolver<T, int>* pTarget, int row) const
{
    TQ_ASSERT(_type == Type::IfThenElse);
    // Both targets share putTaken; the asserts only check that the caller called the function that
    // matches the record's type.
    putTaken(cu, pTarget, row);
}

template <typename T>
void Evaluator<T>::addTripletsToSolver(CU<T>& cu, sparse::IMatrix<int, T>* pTarget, int row) const
{
    TQ_ASSERT(_type == Type::IfThenElse);
    putTaken(cu, pTarget, row);
}

template <typename T>
void Evaluator<T>::addSwitchTripletsToSolver(CU<T>& cu, sparse::ISolver<T, int>* pTarget, int row) const
{
    TQ_ASSERT(_type == Type::Switch);
    putTaken(cu, pTarget, row);
}

template <typename T>
void Evaluator<T>::addSwitchTripletsToSolver(CU<T>& cu, sparse::IMatrix<int, T>* pTarget, int row) const
{
    TQ_ASSERT(_type == Type::Switch);
    putTaken(cu, pTarget, row);
}

// Both builds are instantiated here, so the members defined in this file link for double and for
// complex values.
template class Evaluator<double>;
template class Evaluator<std::complex<double>>;
}  // namespace sl
