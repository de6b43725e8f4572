// The Jacobian structure of a conditional equation.
//
// An if/else or switch equation has no single derivative per variable: its row depends on the
// branch that is active when the model is evaluated. Its derivative is therefore a structure of
// evaluators that mirrors the statement: the statement's own condition evaluators, and for every
// branch the contiguous list of that branch's derivatives, one per used variable the branch
// depends on (ascending), each tagged with its Jacobian column. The solver evaluates the
// conditions, picks the branch and enters that branch's list.
//
// An "else if" is a nested if in the else branch: the else list is then one if/else evaluator of
// its own (count 1) holding the nested structure. Else-if chains are walked by a loop, so a long
// chain costs no native stack; a failure deep in the chain logs "@ET.ElseCantDiff" once for every
// enclosing level, as the levels give up one after the other.
//
// A branch or case body that depends on none of the used variables is an error: its Jacobian
// row would be empty while that branch is active.

#include "foundation/Assert.h"
#include "sc/ILog.h"
#include "solver/expr/ExpressionTree.h"
#include "solver/program/Evaluator.h"
#include "solver/program/SolverData.h"

#include <complex>
#include <cstdint>
#include <utility>
#include <vector>

namespace sl
{
namespace
{
// The used variables of the statement, in ascending order; empty without a set.
std::vector<int> usedVariables(const cnt::FixNumSet<int>* set)
{
    std::vector<int> vars;
    if (!set)
        return vars;
    for (auto it = set->begin(); it != set->end(); ++it)
        vars.push_back(*it);
    return vars;
}
} // namespace

template <typename T>
bool ExpressionTree<T>::deriveBranch(ExpressionTree& branch, int var, Evaluator<T>* e)
{
    ExpressionTree scratch(_pSolverData, _pFnLimits, static_cast<int>(_nVars), _simplify != 0);
    bool ok = branch.createDerivative2(scratch, var);
    if (ok)
    {
        if (!scratch.hasRoot())
        {
            // A branch that depends on var has a derivative; should it vanish all the same, the
            // entry is a constant 0 rather than an evaluator without a program.
            Node* zero = scratch.createNode();
            zero->pToken->type = Tok::IntConst;
            scratch.setTreeNode(zero);
        }
        ok = scratch.compile(e) == Compiled::Ok;
        if (ok)
            e->setAssignment(var, Evaluator<T>::AssignmentType::Parameter, '=');
    }
    scratch.releaseStacks();
    return ok;
}

template <typename T>
Evaluator<T>* ExpressionTree<T>::conditionOfNested(ExpressionTree* nested)
{
    // The statement's compilation has left the nested if's evaluator in the nested tree; its
    // condition is the one the solver evaluates. Without it the nested if is compiled here.
    Evaluator<T>* compiled = nested->_pEvaluator;
    if (!compiled || compiled->getType() != Evaluator<T>::Type::IfThenElse)
    {
        compiled = newEvaluator();
        if (nested->compile(compiled) != Compiled::Ok)
            return nullptr;
    }
    Evaluator<T>* d = newEvaluator();
    d->setType(Evaluator<T>::Type::IfThenElse);
    d->setIfThenElseEvaluators(compiled->getCondition(), nullptr, 0, nullptr, 0);
    return d;
}

template <typename T>
bool ExpressionTree<T>::deriveIfLevel(Evaluator<T>* dst, bool thenNested, bool elseNested)
{
    using EType = typename Evaluator<T>::Type;
    const std::vector<int> vars = usedVariables(_pSolverData ? _pSolverData->pLastUsedVars : nullptr);
    ExpressionTree* thenTree = _pThenET;
    ExpressionTree* elseTree = _pElseET;

    // Which variables each branch depends on.
    std::vector<std::uint8_t> thenUses(vars.size(), 0), elseUses(vars.size(), 0);
    std::uint32_t nThen = 0, nElse = 0;
    for (std::size_t k = 0; k < vars.size(); ++k)
    {
        if (!thenNested && thenTree->dependsOn(vars[k]))
        {
            thenUses[k] = 1;
            ++nThen;
        }
        if (!elseNested && elseTree && elseTree->dependsOn(vars[k]))
        {
            elseUses[k] = 1;
            ++nElse;
        }
    }

    Evaluator<T>* thenList = nullptr;
    Evaluator<T>* elseList = nullptr;
    if (!thenNested)
    {
        if (nThen == 0)
        {
            logError("@ET.ZeroThenExps");
            return false;
        }
        thenList = _pEvaluatorMgr->getEntries(static_cast<int>(nThen));
    }
    if (!elseNested)
    {
        if (nElse == 0)
        {
            logError("@ET.ZeroElseExps");
            return false;
        }
        elseList = _pEvaluatorMgr->getEntries(static_cast<int>(nElse));
        if (!elseList)
        {
            logError("@ET.ElseDiffExp");
            return false;
        }
    }

    std::uint32_t iThen = 0, iElse = 0;
    for (std::size_t k = 0; k < vars.size(); ++k)
    {
        if (thenUses[k] && iThen < nThen)
        {
            if (!deriveBranch(*thenTree, vars[k], &thenList[iThen]))
            {
                logError("@ET.ThenCantDiff");
                return false;
            }
            ++iThen;
        }
        if (elseUses[k] && iElse < nElse)
        {
            if (!deriveBranch(*elseTree, vars[k], &elseList[iElse]))
            {
                logError("@ET.ElseCantDiff");
                return false;
            }
            ++iElse;
        }
    }

    if (thenNested)
    {
        _nElseDerivatives = nElse;
        dst->setElseEvaluators(elseList, nElse);
    }
    else if (elseNested)
    {
        _nThenDerivatives = nThen;
        dst->setThenEvaluators(thenList, nThen);
    }
    else
    {
        TQ_ASSERT(dst->getType() == EType::IfThenElse);
        _nThenDerivatives = nThen;
        _nElseDerivatives = nElse;
        dst->setIfThenElseEvaluators(dst->getCondition(), thenList, nThen, elseList, nElse);
    }
    return true;
}

template <typename T>
bool ExpressionTree<T>::createIfThenDerivative2(Evaluator<T>* dst)
{
    using EType = typename Evaluator<T>::Type;
    TQ_ASSERT(_type == IfThenElse || _type == SwitchCase);
    TQ_ASSERT(dst);

    // Down the else-if chain: each level's nested then branch is derived in place, a nested
    // else branch becomes the next level with its own derivative evaluator as target.
    std::vector<std::pair<ExpressionTree*, Evaluator<T>*>> levels;
    auto giveUp = [&](std::size_t level) {
        // Every enclosing level reports that its else branch could not be differentiated.
        for (std::size_t k = 0; k < level; ++k)
            levels[level - 1 - k].first->logError("@ET.ElseCantDiff");
        return false;
    };

    ExpressionTree* tree = this;
    Evaluator<T>* target = dst;
    for (;;)
    {
        tree->_nThenDerivatives = 0;
        tree->_nElseDerivatives = 0;
        levels.emplace_back(tree, target);
        const std::size_t level = levels.size() - 1;
        TQ_ASSERT(tree->_pThenET);
        ExpressionTree* thenTree = tree->_pThenET;
        if (thenTree->_type == IfThenElse)
        {
            Evaluator<T>* d = tree->conditionOfNested(thenTree);
            if (!d || !thenTree->createIfThenDerivative2(d))
            {
                tree->logError("@ET.ThenCantDiff");
                return giveUp(level);
            }
            target->setType(EType::IfThenElse);
            target->setThenEvaluators(d, 1);
            tree->_nThenDerivatives = 1;
        }
        ExpressionTree* elseTree = tree->_pElseET;
        if (elseTree && elseTree->_type == IfThenElse)
        {
            Evaluator<T>* d = tree->conditionOfNested(elseTree);
            if (!d)
            {
                tree->logError("@ET.ElseCantDiff");
                return giveUp(level);
            }
            target->setType(EType::IfThenElse);
            target->setElseEvaluators(d, 1);
            tree->_nElseDerivatives = 1;
            tree = elseTree;
            target = d;
            continue;
        }
        break;
    }

    // Up the chain: the branches that are plain expressions, innermost level first.
    for (std::size_t k = levels.size(); k-- > 0;)
    {
        ExpressionTree* t = levels[k].first;
        const bool thenNested = t->_pThenET->_type == IfThenElse;
        const bool elseNested = k + 1 < levels.size();
        if (thenNested && elseNested)
            continue;
        if (!t->deriveIfLevel(levels[k].second, thenNested, elseNested))
            return giveUp(k);
    }
    return true;
}

template <typename T>
bool ExpressionTree<T>::createSwitchDerivative2(Evaluator<T>* dst, Evaluator<T>* src)
{
    using EType = typename Evaluator<T>::Type;
    TQ_ASSERT(_type == SwitchCase);
    TQ_ASSERT(dst);
    _nThenDerivatives = 0;
    _nElseDerivatives = 0;
    const std::vector<int> vars = usedVariables(_pSolverData ? _pSolverData->pLastUsedVars : nullptr);
    std::uint32_t largest = 0;

    ExpressionTree* caseTree = this;
    Evaluator<T>* srcCase = src;
    Evaluator<T>* previous = nullptr;
    std::vector<std::uint8_t> uses(vars.size(), 0);
    while (caseTree)
    {
        TQ_ASSERT(srcCase); // the compiled statement has a case evaluator per case tree
        Evaluator<T>* derivCase = dst;
        if (previous)
        {
            derivCase = newEvaluator();
            previous->setNextCaseEvaluator(derivCase);
        }

        ExpressionTree* body = caseTree->_pThenET;
        std::uint32_t count = 0;
        if (body && body->_type == Plain)
        {
            for (std::size_t k = 0; k < vars.size(); ++k)
            {
                uses[k] = body->dependsOn(vars[k]) ? 1 : 0;
                count += uses[k];
            }
        }
        if (count == 0)
        {
            logError("@ET.CaseNoDiffVars");
            return false;
        }
        if (count > largest)
            largest = count;
        Evaluator<T>* list = _pEvaluatorMgr->getEntries(static_cast<int>(count));
        std::uint32_t filled = 0;
        for (std::size_t k = 0; k < vars.size() && filled < count; ++k)
        {
            if (!uses[k])
                continue;
            if (!deriveBranch(*body, vars[k], &list[filled]))
            {
                logError("@ET.CaseDiffError");
                return false;
            }
            ++filled;
        }
        derivCase->setType(EType::Switch);
        derivCase->setSwitchCaseEvaluators(srcCase->getCondition(), list, count);

        previous = derivCase;
        caseTree = caseTree->_pElseET;
        srcCase = srcCase->getNextCase();
    }
    TQ_ASSERT(dst->getType() == EType::Switch);
    dst->setSwitchMaxNZEntries(largest);
    return true;
}

template bool ExpressionTree<double>::createIfThenDerivative2(Evaluator<double>*);
template bool ExpressionTree<std::complex<double>>::createIfThenDerivative2(Evaluator<std::complex<double>>*);
template bool ExpressionTree<double>::createSwitchDerivative2(Evaluator<double>*, Evaluator<double>*);
template bool ExpressionTree<std::complex<double>>::createSwitchDerivative2(Evaluator<std::complex<double>>*,
                                                                            Evaluator<std::complex<double>>*);
} // namespace sl
