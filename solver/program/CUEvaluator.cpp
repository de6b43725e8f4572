// Evaluating an evaluator on the machine: a program runs on the machine's stack, the direct
// kinds read their value themselves, and the statement kinds pick a branch or a case and go on
// with it in the same loop (an "else if" chain or a case that is itself a conditional never
// recurses).

#include "foundation/Assert.h"
#include "solver/program/CU.h"
#include "solver/program/Evaluator.h"

#include <complex>

namespace sl
{

template <typename T>
T Evaluator<T>::evaluate(CU<T>& cu) const
{
    const Evaluator* e = this;
    for (;;)
    {
        switch (e->_type)
        {
            case Type::Program:
                return cu.evaluate(e);
            case Type::Constant:
                return e->getConstantValue();
            case Type::Parameter:
            {
                const T* pParams = cu.getParamValues();
                TQ_ASSERT(pParams);
                return pParams[e->getSymbolIndex()];
            }
            case Type::Variable:
            {
                const T* pVars = cu.getVariableValues();
                TQ_ASSERT(pVars);
                return pVars[e->getSymbolIndex()];
            }
            case Type::IfThenElse:
            {
                const Evaluator* pCondition = e->getCondition();
                TQ_ASSERT(pCondition);
                if (holds(pCondition->evaluate(cu)))
                {
                    const Evaluator* pThen = e->getThenEvaluators();
                    TQ_ASSERT(pThen);
                    e = pThen;
                }
                else
                {
                    const Evaluator* pElse = e->getElseEvaluators();
                    if (!pElse)
                        return T(0.0);
                    e = pElse;
                }
                break;
            }
            case Type::Switch:
            {
                const Evaluator* pTaken = nullptr;
                for (const Evaluator* pCase = e; pCase; pCase = pCase->getNextCase())
                {
                    TQ_ASSERT(pCase->_type == Type::Switch);
                    const Evaluator* pCondition = pCase->getCondition();
                    if (!pCondition || holds(pCondition->evaluate(cu)))
                    {
                        pTaken = pCase;
                        break;
                    }
                }
                if (!pTaken)
                    return T(0.0);
                const Evaluator* pFirst = pTaken->getCaseEvaluators();
                TQ_ASSERT(pFirst);
                e = pFirst;
                break;
            }
            default:
                TQ_ASSERT(e->_type <= Type::Switch);
                return T(0.0);
        }
    }
}

template double Evaluator<double>::evaluate(CU<double>&) const;
template std::complex<double> Evaluator<std::complex<double>>::evaluate(CU<std::complex<double>>&) const;
} // namespace sl
