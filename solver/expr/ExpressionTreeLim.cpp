// The "lim" call of an expression: lim(expr, min, max).
//
// The call's expression is built as a sub-expression tree of its own, compiled into an evaluator
// and registered with the solver's limit functions together with its bounds (constants or
// parameters of this model). What stays in the statement's tree is a leaf whose token value is a
// 64-bit reference to the limit (its ID in the low half, derivative index 0 in the high half);
// the program pushes it as a constant before the Limit instruction.
//
// Building the sub-tree: the lim entry goes on the sub-tree's bracket stack first, then the
// worker runs from the call's "(" with end ")". That "(" opens a plain bracket above the lim
// entry; the comma after the expression passes through it to the lim entry, whose bounds become
// two single-token argument leaves, and the ")" after them ends the sub-expression.
//
// In the groups that have a Jacobian (NLEqs, MeasEqs, ECs) the limit also gets its derivative
// list: the expression is differentiated by every variable it uses and each non-zero derivative
// is compiled into an evaluator of its own.

#include "foundation/Assert.h"
#include "sc/ILog.h"
#include "solver/program/CU.h"
#include "solver/expr/ExpressionTree.h"
#include "solver/program/FnLimits.h"
#include "solver/program/Evaluator.h"
#include "solver/program/SolverData.h"

namespace sl
{
template <typename T>
bool ExpressionTree<T>::processLimit(TokenList* list, TokenIterator& it, Node* limNode)
{
    // Limits are registered with the solver's limit functions and compiled into its arena.
    if (!_pFnLimits || !_pEvaluatorMgr)
    {
        logError("@ET.LimitFnNoLimits");
        return false;
    }
    if (_nesting + 1u >= MaxSubTreeNesting)
    {
        logError("@ET.ExpTooDeep");
        return false;
    }

    ExpressionTree sub(this);
    TokenIterator open = it;
    ++open;
    if (open == list->end())
    {
        logErrorNoPos("@ET.LimitFnFormatNotOk");
        return false;
    }
    if (open->type != Tok::OPEN_PARENTHESIS)
    {
        logErrorNoPos("@ET.LimiFnWo_(");
        return false;
    }
    it = open;
    sub._multiParamFnStack.push(_fnEntry<T> {limNode, 2, 0});
    if (!sub.makeExpressionTree(list, it, Tok::CLOSE_PARENTHESIS))
    {
        logErrorNoPos("@ET.LimitFnNeeds_)");
        return false;
    }
    // The worker also returns at the end of the list: then the call was never closed after its
    // bounds ("lim(x, 0, 1" or a "lim(x) ..." whose bracket closed early).
    if (it == list->end() || it->type != Tok::CLOSE_PARENTHESIS || !sub.hasRoot())
    {
        logErrorNoPos("@ET.LimitFnNeeds_)");
        return false;
    }
    Node* pMin = limNode->pRightNode;
    TQ_ASSERT(pMin);
    Node* pMax = pMin->pRightNode;
    TQ_ASSERT(pMax);

    Evaluator<T>* evaluator = newEvaluator();
    // The bounds live in the limit, not in its program.
    sub._nTokens -= 2;
    for (const Node* bound : {pMin, pMax})
    {
        if (bound->pToken->type == Tok::Symbol)
            --sub._nParamRefs;
        else
            --sub._nConsts;
    }
    if (sub.compile(evaluator) != Compiled::Ok)
        return false;

    const int id = _pFnLimits->appendFnLimitNodeAndEvaluator(pMin, evaluator, static_cast<int>(_nVars));
    TQ_ASSERT(id > 0);
    limNode->pToken->value = FnLimits<T>::makeReference(static_cast<std::uint32_t>(id), 0);
    limNode->pLeftNode = nullptr;
    limNode->pRightNode = nullptr;
    limNode->leftMark = 0;
    limNode->rightMark = 0;

    TQ_ASSERT(it->type == Tok::CLOSE_PARENTHESIS);
    // The reference is pushed as a constant before the Limit instruction.
    _nTokens += 2;
    ++_nConsts;
    _operandStack.push(limNode);

    createLimitDerivatives(sub, static_cast<unsigned>(id));
    sub.releaseStacks();
    return true;
}

// The derivative list of a limit, in the equation groups that have a Jacobian: one compiled
// derivative of the limited expression per variable it uses, in ascending order. A variable
// whose derivative is identically zero, or that cannot be differentiated, gets no entry; the
// lim leaf then counts as independent of it.
template <typename T>
void ExpressionTree<T>::createLimitDerivatives(ExpressionTree& sub, unsigned id)
{
    SolverData<T>* sd = _pSolverData;
    if (!sd || !sd->pLastUsedVars || sd->pLastUsedVars->isEmpty())
        return;
    cnt::FixNumSet<int>& used = sd->getLastUsedVarsForLimits();
    // A set smaller than the variables would refuse a member: size it to them.
    if (used.getSize() < static_cast<int>(_nVars))
        used.reserve(static_cast<int>(_nVars));
    else
        used.clear();
    sub.populateUsedVars(sub.getRoot(), used);
    unsigned n = 0;
    for (auto it = used.begin(); it != used.end(); ++it)
        ++n;
    if (n == 0)
        return;
    const SolutionLocation loc = sd->location;
    if (loc != SolutionLocation::NLEqs && loc != SolutionLocation::MeasEqs && loc != SolutionLocation::ECs)
        return;
    TQ_ASSERT(id > 0); // "iLimit > 0"
    _pFnLimits->reserveDerivs(id, n);
    for (auto it = used.begin(); it != used.end(); ++it)
    {
        const int v = *it;
        ExpressionTree derivative(sd, _pFnLimits, static_cast<int>(_nVars), _simplify != 0);
        if (sub.createDerivative2(derivative, v) && derivative.hasRoot())
        {
            Evaluator<T>* e = newEvaluator();
            if (derivative.compile(e) == Compiled::Ok)
                _pFnLimits->addDerivative(id, e, v);
        }
        derivative.releaseStacks();
    }
}

template bool ExpressionTree<double>::processLimit(TokenList*, TokenIterator&, Node*);
template void ExpressionTree<double>::createLimitDerivatives(ExpressionTree<double>&, unsigned);
template void ExpressionTree<std::complex<double>>::createLimitDerivatives(ExpressionTree<std::complex<double>>&,
                                                                             unsigned);
template bool ExpressionTree<std::complex<double>>::processLimit(TokenList*, TokenIterator&, Node*);
} // namespace sl
