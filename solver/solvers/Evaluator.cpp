#include "solver/solvers/Evaluator.h"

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
    if (n == 0)
        return nullptr;
    TQ_ASSERT(pArena);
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
    TQ_ASSERT(_pConstData == nullptr);
    TQ_ASSERT(_pIndVars == nullptr);
    TQ_ASSERT(_pIndParams == nullptr);
    TQ_ASSERT(_pInstructionLst == nullptr);
    _cnt = Counts();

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
    if (nInstructions == 0 && nConsts == 0 && nVars == 0 && nParams == 0)
        return;
    TQ_ASSERT(pData);
    _pConstData = takeRun(pData->pMemMgrConsts, nConsts);
    _pIndVars = takeRun(pData->pMemMgrIndices, nVars);
    _pIndParams = takeRun(pData->pMemMgrIndices, nParams);
    _pInstructionLst = takeRun(pData->pMemMgrInstructions, nInstructions);
}

template <typename T>
void Evaluator<T>::setIfThenElseEvaluators(Evaluator* pCondition, Evaluator* pThen, std::uint32_t nThen,
                                           Evaluator* pElse, std::uint32_t nElse)
{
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
    _cnt.n1 = n;
}

template <typename T>
void Evaluator<T>::setListEvaluators(Evaluator* pMembers, std::uint32_t nMembers)
{
    TQ_ASSERT(_type == Type::List);
    _pThen = pMembers;
    _cnt.n0 = nMembers;
}

template class Evaluator<double>;
template class Evaluator<std::complex<double>>;
}  // namespace sl
