/*
 * Builds expression evaluators for the solver. alocateSpace picks an evaluator's form from its
 * counts of instructions, constants, variables and parameters, and takes the arrays it needs from
 * the solver's arenas. addToken then fills the evaluator one compiled token at a time: instruction
 * pointers into CU, with their constants and variable or parameter indices. A one-instruction
 * expression keeps a compact Constant, Variable or Parameter form with its value or index stored
 * directly. The setters link nested evaluators for if-then-else, switch and list forms, reusing
 * the condition, then and else pointers and the count fields. alocateSpace must run before any
 * addToken.
 */
#include "solver/solvers/Evaluator.h"

#include "solver/expr/CU.h"
#include "solver/expr/Token.h"
#include "solver/solvers/SolverData.h"

#include <climits>

namespace sl
{
namespace
{
// A run of n elements from one of the solver's arenas; null for n = 0.
template <typename E>
E* takeRun(mem::MemoryManager<E, false, 1>* pArena, unsigned n)
{
    // n = 0 takes nothing from the arena, so a program with no constants, for example, keeps a
    // null constant array.
    if (n == 0)
        return nullptr;
    TQ_ASSERT(pArena);
    // The arena counts in int, so n must fit in one.
    TQ_ASSERT(n <= unsigned(INT_MAX));
    return pArena->getEntries(static_cast<int>(n));
}
}  // namespace

template <typename T>
Evaluator<T>::Evaluator() noexcept
    : _pConstData(nullptr)
    , _pIndVars(nullptr)
    , _pIndParams(nullptr)
    , _pInstructionLst(nullptr)
    , _cnt()
    , _varIndex(-1)
    , _assignmentType(AssignmentType::Parameter)
    , _type(Type::Program)
    , _signal(noSignal)
    , _listFlag(1)
    , _opChar('=')
{
}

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
    // Space is taken only once per evaluator.
    TQ_ASSERT(_pConstData == nullptr);
    TQ_ASSERT(_pIndVars == nullptr);
    TQ_ASSERT(_pIndParams == nullptr);
    TQ_ASSERT(_pInstructionLst == nullptr);
    _cnt = Counts();

    // One instruction gets a compact form: one constant becomes Constant, one parameter Parameter,
    // and any other count of parameters Variable.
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
        return;
    }

    _type = Type::Program;
    // All counts zero give an empty Program without arrays, which
    // EvaluatorSparseMatrix::addEvaluator then skips.
    if (nInstructions == 0 && nConsts == 0 && nVars == 0 && nParams == 0)
        return;
    TQ_ASSERT(pData);
    // addToken writes into these arrays without bounds checks, so the counts must cover every
    // token that will be added.
    _pConstData = takeRun(pData->pMemMgrConsts, nConsts);
    _pIndVars = takeRun(pData->pMemMgrIndices, nVars);
    _pIndParams = takeRun(pData->pMemMgrIndices, nParams);
    _pInstructionLst = takeRun(pData->pMemMgrInstructions, nInstructions);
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
        // A Constant has no arrays, which is why its value is written over _cnt, and why _cnt
        // holds no counts for it.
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
        // Indices below nVars are the model's variables; higher indices are parameters offset by
        // nVars. Example: with nVars 5, index 7 is parameter 2.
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

    // Operators map from the token's type straight to their instruction, with no operands of their
    // own.
    const Instruction pInstr = M::instructionOf(type);
    TQ_ASSERT(pInstr);
    _pInstructionLst[_cnt.n3++] = pInstr;
}

template <typename T>
void Evaluator<T>::setIfThenElseEvaluators(Evaluator* pCondition, Evaluator* pThen, std::uint32_t nThen,
                                           Evaluator* pElse, std::uint32_t nElse)
{
    TQ_ASSERT(_type == Type::IfThenElse);
    _pCondition = pCondition;
    _pThen = pThen;
    // An if-then-else reuses n0 and n1 as its counts of then and else evaluators.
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
    TQ_ASSERT(_type == Type::Switch);
    _pCondition = pCondition;
    // A switch keeps its cases in _pThen with their count in n0, and the next case evaluator in
    // _pElse.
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
    // For a switch n1 holds the maximal count of non-zero entries, which the sparse matrix adds to
    // its count.
    _cnt.n1 = n;
}

template <typename T>
void Evaluator<T>::setListEvaluators(Evaluator* pMembers, std::uint32_t nMembers)
{
    TQ_ASSERT(_type == Type::List);
    // A list keeps its members in _pThen and their count in n0.
    _pThen = pMembers;
    _cnt.n0 = nMembers;
}

template class Evaluator<double>;
template class Evaluator<std::complex<double>>;
}  // namespace sl
