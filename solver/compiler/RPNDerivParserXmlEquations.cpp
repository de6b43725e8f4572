// The Newton-Raphson body of an XML model element and its equations: "NLEqs" holds one "Eq" per
// row, each an equation text ("fx") or a conditional equation ("cond" with "Then" and "Else").
//
// A conditional is one if/then/else tree whose branches are equations or, in the statement
// groups, assignments whose targets the branch trees carry. A branch is the "fx" of "Then" /
// "Else" or their first "Eq" child, which may be a conditional itself; the nesting is bounded
// by the depth the document reader accepts.
//
// An equation "fx" of a shape compiled before (ShapeKey, read from its parsed tokens) is made
// from the shape memo.

#include "solver/compiler/RPNDerivParserXml.h"

#include "solver/expr/ExpressionTree.h"
#include "solver/program/EvaluatorSparseMatrix.h"
#include "solver/program/EvaluatorVect.h"
#include "solver/program/SolverBuilder.h"
#include "solver/program/SolverData.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>

namespace sl
{
template <typename T>
template <typename NodeIt>
int RPNDerivParser<T>::parseNRModelFromNode(NodeIt& model)
{
    SolverData<T>* data = this->_pSolverData;
    TQ_ASSERT(data && data->pFx && data->pJacobian);
    if (!parseVarsAndParams(model.getChildNode("Vars"), model.getChildNode("Params")))
        return 0;

    const NodeIt equations = model.getChildNode("NLEqs");
    if (equations.isEmpty())
    {
        data->appendError("Missing NLEqs node!");
        return 0;
    }
    NodeIt eq = equations.getChildNode("Eq");
    if (eq.isEmpty())
    {
        data->appendError("Missing Eq node in NLEqs!");
        return 0;
    }
    const unsigned nEq = static_cast<unsigned>(eq.getCounter());
    this->setNumberOfEquations(nEq);
    const bool derivTest = data->pSolver && data->pSolver->builder().isDerivTestMode();
    if (!derivTest && nEq != static_cast<unsigned>(this->_nVars))
    {
        data->appendError("Detected @ variables and @ equations!", this->_nVars, nEq);
        return 0;
    }

    data->pFx->reserve(nEq);
    data->pJacobian->reserve(std::size_t(5) * nEq);
    data->location = SolutionLocation::NLEqs;
    unsigned nEntries = 0;
    for (unsigned k = 0; !eq.isEmpty(); ++eq, ++k)
    {
        if (!parseNLEquation(eq, k, nEntries, 'F'))
        {
            data->appendError("@#: @", SolverData<T>::getItemKindWord(data->location), k);
            data->location = SolutionLocation::Other;
            return 0;
        }
    }
    data->location = SolutionLocation::Other;

    if (!parsePreProcData(model) || !parseLimits(model) || !parsePostProcData(model))
        return 0;
    data->location = SolutionLocation::Init;
    const bool children = parseInitModels(model);
    data->location = SolutionLocation::Other;
    return children ? 1 : 0;
}

template <typename T>
template <typename NodeIt>
bool RPNDerivParser<T>::parseNLEquation(const NodeIt& eq, unsigned row, unsigned& nEntries, char kind)
{
    SolverData<T>* data = this->_pSolverData;
    rewindPools();
    clearLastUsed(true);
    ExpressionTree<T> tree(data, _pFnLimits, this->_nVars, data->simplify != 0);

    if (const char* fx = xmldoc::attrib(eq, "fx"))
    {
        // An equation of a shape compiled before is made from it; the first of a shape goes
        // the whole road and is remembered. Conjugate mode pairs every variable with the next
        // index, which a renaming does not keep.
        const bool memo = data->shapeMemo != 0 && !(isComplex<T> && this->isConjugateMode());
        EvaluatorVect<T>* fxs = kind == 'E' ? data->pECFx : data->pFx;
        EvaluatorSparseMatrix<T>* jacobian = kind == 'E' ? data->pECJacobian : data->pJacobian;
        std::uint8_t shape = 0;
        // Only a compile that logged nothing (tree, residual, derivatives) is a shape for others.
        const std::uint32_t loggerRequests = data->nLoggerRequests;
        const td::String text(fx);
        if (!parseEquation(&text, tree, false, memo && fxs && jacobian ? &shape : nullptr))
        {
            data->appendError("Cannot parse equation: @", fx);
            return false;
        }
        if (shape == 2)
        {
            // The used-variable set ends as the whole road leaves it.
            for (const std::uint32_t var : _shapeKey.variables())
                addLastUsedVar(static_cast<int>(var));
            clearLastUsed(false);
            _shapeMemo.instantiate(*_stepShapes[0], _shapeKey, data, fxs, jacobian, static_cast<int>(row), nEntries);
            fxs->setLineOfLast(data->lineNo);
            ++_shapeHits;
            return true;
        }
        const std::size_t firstEntry = shape == 1 ? jacobian->size() : 0;
        const unsigned entriesBefore = nEntries;
        if (!createNLJacAndFx(tree, row, nEntries, kind))
        {
            data->appendError("Cannot create Jacobian entry for equation: @", fx);
            return false;
        }
        if (shape == 1 && data->nLoggerRequests == loggerRequests && !fxs->isEmpty())
            _shapeMemo.remember(_shapeKey, (*fxs)[fxs->size() - 1], jacobian->begin() + std::ptrdiff_t(firstEntry),
                                jacobian->end(), nEntries - entriesBefore, _sharedPrograms, _sharedConstants,
                                _sharedFixedPrograms);
        return true;
    }
    if (const char* cond = xmldoc::attrib(eq, "cond"))
    {
        if (!parseIfEquation(eq, true, tree, false))
        {
            data->appendError("Cannot parse if-then-else equation with condition: @", cond);
            return false;
        }
        tree.setType(ExpressionTree<T>::IfThenElse);
        if (!createNLJacAndFx(tree, row, nEntries, kind))
        {
            data->appendError("Cannot create Jacobian entry for if-then-else equation with condition: @", cond);
            return false;
        }
        return true;
    }
    data->appendError("Equation is neither condition (missing cond) nor normal (missing fx)");
    return false;
}

template <typename T>
template <typename NodeIt>
bool RPNDerivParser<T>::parseIfEquation(const NodeIt& element, bool elseRequired, ExpressionTree<T>& tree,
                                        bool assignmentForm)
{
    SolverData<T>* data = this->_pSolverData;
    const char* cond = xmldoc::attrib(element, "cond");
    if (!cond)
        return false;
    const NodeIt thenNode = element.getChildNode("Then");
    if (thenNode.isEmpty())
    {
        data->appendError("Missing Then statement in conditional equation!");
        return false;
    }
    const NodeIt elseNode = element.getChildNode("Else");
    if (elseNode.isEmpty() && elseRequired)
    {
        data->appendError("Missing Else statement in conditional equation!");
        return false;
    }

    ExpressionTree<T>* condition = newPooledTree();
    if (!this->parse(cond))
    {
        data->appendError("Syntax error in equation: @", cond);
        data->appendError("Syntax error in conditition statement: @", cond);
        return false;
    }
    // A text that leaves no expression (a lone "+") builds no tree either.
    if (!condition->makeExpressionTree(&this->getTokenList(), sc::ExpressionType::If) || !condition->hasRoot())
    {
        data->appendError("Cannot make expression for: @", cond);
        data->appendError("Syntax error in conditition statement: @", cond);
        return false;
    }
    tree.setIfThenElse(condition, nullptr, nullptr);

    // One branch text into a new tree: an equation, or an assignment whose target the tree
    // carries. The text is cut only in a copy.
    auto branchText = [&](const char* text) -> ExpressionTree<T>* {
        ExpressionTree<T>* branch = newPooledTree();
        // A text that leaves no expression (a lone "+") gives a branch without a tree.
        auto rooted = [&](const char* message, const char* part) -> ExpressionTree<T>* {
            if (branch->hasRoot())
                return branch;
            data->appendError(message, part);
            return nullptr;
        };
        if (!assignmentForm)
        {
            const td::String equation(text);
            if (!parseEquation(&equation, *branch, false))
                return nullptr;
            return rooted("Cannot make expression for: @", text);
        }
        std::string copy(text);
        int rightSide = 0;
        char op = 0;
        const char* name = getSymbolNameInAssignmentEq(-1, copy.data(), rightSide, op);
        if (!name)
            return nullptr;
        if (op == '<')
        {
            data->appendError("Statistics sample is not allowed in a conditional branch: @", text);
            return nullptr;
        }
        const char* expression = xmldoc::skipBlanks(copy.data() + rightSide);
        if (!parseEquation(expression, *branch) || !rooted("Cannot make expression for equation part: @", expression))
            return nullptr;
        std::uint8_t parent = 0;
        std::uint8_t part = 0;
        const int index = parseAssignmentVariable(name, parent, part);
        if (index < 0)
        {
            data->appendError("Unknown variable or parameter=@", name);
            return nullptr;
        }
        branch->setTarget(index, parent != 0, op);
        branch->setTargetPart(static_cast<typename ExpressionTree<T>::TargetPart>(part));
        return branch;
    };
    // The branch that "Then" or "Else" holds.
    auto readBranch = [&](const NodeIt& node, bool isThen) -> ExpressionTree<T>* {
        if (const char* fx = xmldoc::attrib(node, "fx"))
        {
            ExpressionTree<T>* branch = branchText(fx);
            if (!branch)
                data->appendError(isThen ? "Syntax error in Then statement:@" : "Syntax error in Else statement:@", fx);
            return branch;
        }
        const NodeIt eq = node.getChildNode("Eq");
        if (eq.isEmpty())
        {
            data->appendError(isThen ? "Missing Then Equation for condition!" : "Missing Else Equation for condition!");
            return nullptr;
        }
        if (const char* fx = xmldoc::attrib(eq, "fx"))
            return branchText(fx);
        if (!xmldoc::attrib(eq, "cond"))
            return nullptr;
        ExpressionTree<T>* nested = newPooledTree();
        if (!parseIfEquation(eq, elseRequired, *nested, assignmentForm))
            return nullptr;
        nested->setType(ExpressionTree<T>::IfThenElse);
        return nested;
    };

    ExpressionTree<T>* thenTree = readBranch(thenNode, true);
    if (!thenTree)
        return false;
    tree.setIfThenElse(condition, thenTree, nullptr);
    if (elseNode.isEmpty())
        return true;
    ExpressionTree<T>* elseTree = readBranch(elseNode, false);
    if (!elseTree)
        return false;
    tree.setIfThenElse(condition, thenTree, elseTree);
    return true;
}

template <typename T>
std::uint8_t RPNDerivParser<T>::keyXmlEquation()
{
    const std::uint32_t nVars = static_cast<std::uint32_t>(std::max(0, this->_nVars));
    if (!_shapeKey.readParsed(this->getTokenList(), nVars))
        return 0;
    _shapeMemo.bind(this->_pSolverData, this->_nVars, this->_nParams);
    _stepShapes[0] = _shapeMemo.find(_shapeKey);
    return _stepShapes[0] ? 2 : 1;
}

template std::uint8_t RPNDerivParser<double>::keyXmlEquation();
template std::uint8_t RPNDerivParser<std::complex<double>>::keyXmlEquation();

#define SL_EQUATIONS(T, NodeIt)                                                                                  \
    template int RPNDerivParser<T>::parseNRModelFromNode<NodeIt>(NodeIt&);                                       \
    template bool RPNDerivParser<T>::parseNLEquation<NodeIt>(const NodeIt&, unsigned, unsigned&, char);          \
    template bool RPNDerivParser<T>::parseIfEquation<NodeIt>(const NodeIt&, bool, ExpressionTree<T>&, bool);
SL_XML_INSTANTIATE(SL_EQUATIONS)
#undef SL_EQUATIONS
} // namespace sl
