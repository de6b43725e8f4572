// Post-fix compilation: an expression tree becomes the flat program that the evaluation machine
// runs (constants, variable indices, parameter indices, instructions), or the small structure of
// evaluators of an if/else or switch statement.
//
// Operand order: at every operator the heavier operand (by the subtree heights the builder
// recorded as marks) is computed first, so the stack holds one value fewer while the deeper side
// runs; "-", "/" and "^" then use their reversed instructions. Comparisons keep their written
// order and function arguments always run first to last.
//
// The walk is iterative (a long sum is a tree as deep as it has terms). Before anything is
// written the program is checked against what the machine can run: a function without
// evaluation, a token without an instruction or a program needing more than the machine's 64
// stack values is rejected with a message, and the evaluator stays untouched.

#include "foundation/Assert.h"
#include "sc/ILog.h"
#include "solver/program/CU.h"
#include "solver/expr/ExpressionTree.h"
#include "solver/expr/WalkStack.h"
#include "solver/program/Evaluator.h"
#include "solver/program/SolverData.h"

#include <cstdio>
#include <cstring>
#include <vector>

namespace sl
{
static_assert(EvalStackSize == unsigned(CU_STACK_SIZE), "the depth check uses the machine's stack size");

namespace
{
template <typename T>
struct PostFixStep
{
    const ExpTreeNode<T>* node; // a subtree to walk, or null
    const Token<T>* token;      // a token to emit when node is null
};

// The tokens of the program of the subtree at root, in post-fix order.
template <typename T>
void collectPostFix(const ExpTreeNode<T>* root, WalkStack<const Token<T>*>& out)
{
    using Tok = Token<T>;
    using Step = PostFixStep<T>;
    WalkStack<Step> work;
    work.push_back(Step {root, nullptr});
    while (!work.empty())
    {
        const Step step = work.back();
        work.pop_back();
        if (!step.node)
        {
            out.push_back(step.token);
            continue;
        }
        const ExpTreeNode<T>* node = step.node;
        const Tok* token = node->pToken;
        const ExpTreeNode<T>* left = node->pLeftNode;
        const ExpTreeNode<T>* right = node->pRightNode;
        const std::uint8_t type = token->type;
        const bool isOperator = type >= Tok::Add && type <= Tok::PowAssign;
        const bool isComparison = type >= Tok::Greater && type <= Tok::LessEq;

        // Steps are pushed in reverse: the last pushed runs first.
        if (node->rightMark > node->leftMark && isOperator && !isComparison && left && right)
        {
            // The heavier right operand first; the reversed instruction keeps the value.
            const Tok* reversed = ExpressionTree<T>::getReverseOperator(static_cast<typename Tok::Type>(type));
            work.push_back(Step {nullptr, reversed ? reversed : token});
            work.push_back(Step {left, nullptr});
            work.push_back(Step {right, nullptr});
            continue;
        }

        work.push_back(Step {nullptr, token});
        if (right)
        {
            if (type != Tok::Function)
                work.push_back(Step {right, nullptr});
            else
            {
                switch (token->functionID())
                {
                    case Tok::FnAtg2:
                    case Tok::FnMin:
                    case Tok::FnMax:
                        work.push_back(Step {right, nullptr}); // the second argument's program
                        break;
                    case Tok::FnDiff:
                    case Tok::FnRound:
                        work.push_back(Step {nullptr, right->pToken});
                        break;
                    case Tok::LIMIT:
                    case Tok::FnDisn:
                    case Tok::FnDisc:
                        TQ_ASSERT(right->pRightNode);
                        work.push_back(Step {nullptr, right->pRightNode->pToken});
                        work.push_back(Step {nullptr, right->pToken});
                        break;
                    default:
                        break; // a one-argument function: the right side is not emitted
                }
            }
        }
        if (left)
            work.push_back(Step {left, nullptr});
    }
}

template <typename T>
bool isStatRndOrLimit(std::uint8_t fnID) noexcept
{
    return fnID == Token<T>::LIMIT || isStatOrRndFunction<T>(fnID);
}
} // namespace

template <typename T>
const Token<T>* ExpressionTree<T>::getReverseOperator(TokenType t) noexcept
{
    if (t < Tok::Sub || t > Tok::Pow)
        return nullptr;
    return g_cReverseTokens<T>[t - Tok::Sub];
}

template <typename T>
Evaluator<T>* ExpressionTree<T>::newEvaluator()
{
    TQ_ASSERT(_pEvaluatorMgr);
    return _pEvaluatorMgr->getEntries(1);
}

template <typename T>
bool ExpressionTree<T>::createPostFix(Evaluator<T>* e)
{
    return compile(e) == Compiled::Ok;
}

template <typename T>
void ExpressionTree<T>::makePostFix(Node* node)
{
    TQ_ASSERT(_pEvaluator);
    if (!node)
        return;
    WalkStack<const Tok*> program;
    program.reserve(_nTokens);
    collectPostFix<T>(node, program);
    for (const Tok* t : program)
        _pEvaluator->addToken(t, _nVars);
}

template <typename T>
typename ExpressionTree<T>::Compiled ExpressionTree<T>::compilePlain(Evaluator<T>* e)
{
    _pEvaluator = e;
    if (!hasRoot())
        return Compiled::Empty;

    WalkStack<const Tok*> program;
    program.reserve(_nTokens);
    collectPostFix<T>(getRoot(), program);

    // What the machine can run, and how deep its stack gets.
    unsigned depth = 0;
    unsigned maxDepth = 0;
    std::uint32_t nInstructions = static_cast<std::uint32_t>(program.size());
    std::uint32_t nConsts = 0, nVarRefs = 0, nParamRefs = 0;
    for (const Tok* t : program)
    {
        const std::uint8_t type = t->type;
        if (t->isConstant())
        {
            ++nConsts;
            ++depth;
        }
        else if (type == Tok::Symbol)
        {
            if (t->symbolOrigin != 0 || t->index >= _nVars)
                ++nParamRefs;
            else
                ++nVarRefs;
            ++depth;
        }
        else if (type == Tok::Function)
        {
            const std::uint8_t id = t->functionID();
            bool evaluable = Tok::isFunctionID(id) && id != Tok::FnDiff && id != Tok::FnInt && id != Tok::FnDisn &&
                             CU<T>::instructionOf(id) != nullptr;
            if constexpr (isComplex<T>)
                evaluable = evaluable && id != Tok::FnDisc;
            if (!evaluable)
            {
                // Differential equations hold "int" until the model compiler removes or expands
                // it; anything else left here has no evaluation.
                logError("@ET.FnNotEvaluable", Tok::isFunctionID(id) ? g_cFuncNames<T>[id - Tok::FirstFunction] : "");
                return Compiled::Rejected;
            }
            if (isStatRndOrLimit<T>(id))
            {
                ++nInstructions; // the push of the reference
                ++nConsts;
                ++depth; // the reference, replaced by the instruction's value
            }
            else
            {
                const unsigned operands = (id == Tok::FnDisc) ? 3u : functionArgKind<T>(id) == 1 ? 2u : 1u;
                TQ_ASSERT(depth >= operands);
                depth -= operands - 1;
            }
        }
        else if (type >= Tok::Add && type <= Tok::RevPow && CU<T>::instructionOf(type) != nullptr)
        {
            if (type != Tok::Not)
            {
                TQ_ASSERT(depth >= 2);
                --depth;
            }
            else
                TQ_ASSERT(depth >= 1);
        }
        else
        {
            char number[8];
            std::snprintf(number, sizeof(number), "%d", int(type));
            logError("@ET.UnexpTokenID", number, getSpecialTokenName(type));
            return Compiled::Rejected;
        }
        if (depth > maxDepth)
            maxDepth = depth;
    }
    TQ_ASSERT(depth == 1);
    if (maxDepth > EvalStackSize)
    {
        logError("@ET.ExpTooDeep");
        return Compiled::Rejected;
    }
    // The counters the arrays are sized from must describe exactly this program.
    TQ_ASSERT(nInstructions == _nTokens);
    TQ_ASSERT(nConsts == _nConsts);
    TQ_ASSERT(nVarRefs == _nVarRefs);
    TQ_ASSERT(nParamRefs == _nParamRefs);

    e->alocateSpace(_pSolverData, _nTokens, _nConsts, _nVarRefs, _nParamRefs);
    for (const Tok* t : program)
        e->addToken(t, _nVars);

    if (_targetIndex >= 0)
    {
        using AT = typename Evaluator<T>::AssignmentType;
        // A parent-model target keeps the parent's own symbol index.
        int varIndex = _targetIndex;
        int kind = 0; // 0 variable, 1 parameter, 2 parent-model symbol
        if (_targetInParent)
            kind = 2;
        else if (static_cast<std::uint32_t>(_targetIndex) >= _nVars)
        {
            kind = 1;
            varIndex -= static_cast<int>(_nVars);
        }
        AT type = static_cast<AT>(kind);
        if constexpr (isComplex<T>)
        {
            if (_targetPart != Whole)
            {
                const bool imag = _targetPart == ImagPart;
                static constexpr AT parts[3][2] = {{AT::VariableReal, AT::VariableImag},
                                                   {AT::ParameterReal, AT::ParameterImag},
                                                   {AT::ParentReal, AT::ParentImag}};
                type = parts[kind][imag ? 1 : 0];
            }
        }
        e->setAssignment(varIndex, type, _assignOp);
    }
    return Compiled::Ok;
}

template <typename T>
typename ExpressionTree<T>::Compiled ExpressionTree<T>::compile(Evaluator<T>* e)
{
    using EType = typename Evaluator<T>::Type;
    _pEvaluator = e;
    switch (_type)
    {
        case Plain:
            return compilePlain(e);

        case IfThenElse:
        {
            // An else-if chain is walked here rather than by recursion.
            ExpressionTree* tree = this;
            Evaluator<T>* target = e;
            for (;;)
            {
                TQ_ASSERT(tree->_pCondET);
                TQ_ASSERT(tree->_pThenET);
                Evaluator<T>* cond = newEvaluator();
                if (tree->_pCondET->compile(cond) == Compiled::Rejected)
                    return Compiled::Rejected;
                Evaluator<T>* thenEval = newEvaluator();
                if (tree->_pThenET->compile(thenEval) == Compiled::Rejected)
                    return Compiled::Rejected;
                ExpressionTree* elseTree = tree->_pElseET;
                Evaluator<T>* elseEval = elseTree ? newEvaluator() : nullptr;
                target->setType(EType::IfThenElse);
                target->setIfThenElseEvaluators(cond, thenEval, 1, elseEval, elseEval ? 1 : 0);
                if (!elseTree)
                    return Compiled::Ok;
                if (elseTree->_type == IfThenElse)
                {
                    elseTree->_pEvaluator = elseEval;
                    tree = elseTree;
                    target = elseEval;
                    continue;
                }
                return elseTree->compile(elseEval) == Compiled::Rejected ? Compiled::Rejected : Compiled::Ok;
            }
        }

        case SwitchCase:
        {
            ExpressionTree* caseTree = this;
            Evaluator<T>* caseEval = e;
            for (;;)
            {
                Evaluator<T>* cond = nullptr;
                if (caseTree->_pCondET)
                {
                    cond = newEvaluator();
                    if (caseTree->_pCondET->compile(cond) == Compiled::Rejected)
                        return Compiled::Rejected;
                }
                TQ_ASSERT(caseTree->_pThenET);
                Evaluator<T>* expr = newEvaluator();
                if (caseTree->_pThenET->compile(expr) == Compiled::Rejected)
                    return Compiled::Rejected;
                caseEval->setType(EType::Switch);
                caseEval->setSwitchCaseEvaluators(cond, expr, 1);
                ExpressionTree* next = caseTree->_pElseET;
                if (!next)
                    return Compiled::Ok;
                Evaluator<T>* nextEval = newEvaluator();
                caseEval->setNextCaseEvaluator(nextEval);
                next->_pEvaluator = nextEval;
                caseTree = next;
                caseEval = nextEval;
            }
        }
    }
    TQ_ASSERT(false);
    return Compiled::Rejected;
}

template bool ExpressionTree<double>::createPostFix(Evaluator<double>*);
template bool ExpressionTree<std::complex<double>>::createPostFix(Evaluator<std::complex<double>>*);
template void ExpressionTree<double>::makePostFix(ExpTreeNode<double>*);
template void ExpressionTree<std::complex<double>>::makePostFix(ExpTreeNode<std::complex<double>>*);
template const Token<double>* ExpressionTree<double>::getReverseOperator(Token<double>::Type) noexcept;
template const Token<std::complex<double>>*
ExpressionTree<std::complex<double>>::getReverseOperator(Token<std::complex<double>>::Type) noexcept;
template ExpressionTree<double>::Compiled ExpressionTree<double>::compile(Evaluator<double>*);
template ExpressionTree<std::complex<double>>::Compiled
ExpressionTree<std::complex<double>>::compile(Evaluator<std::complex<double>>*);
template Evaluator<double>* ExpressionTree<double>::newEvaluator();
template Evaluator<std::complex<double>>* ExpressionTree<std::complex<double>>::newEvaluator();
} // namespace sl
