// The pre- and post-processing statements of an XML model element ("PreProc", "PostProc"):
// each "Eq" is an assignment ("fx": target, operator, expression), a statistics sample ("fx":
// name << expression << ...) or a conditional statement ("cond" with "Then" and an optional
// "Else" whose branches are assignments).
//
// Texts are cut only in copies: every message quotes the text as the document holds it.

#include "solver/compiler/RPNDerivParserXml.h"

#include "solver/expr/ExpressionTree.h"
#include "solver/program/Evaluator.h"
#include "solver/program/EvaluatorVect.h"
#include "solver/program/SolverData.h"
#include "solver/program/StatsManager.h"

#include <algorithm>
#include <string>

namespace sl
{
// Reads the statements of "PreProc". A document without the group, or a group without "Eq", adds
// nothing and succeeds.
template <typename T>
template <typename NodeIt>
bool RPNDerivParser<T>::parsePreProcData(NodeIt& model)
{
    const NodeIt group = model.getChildNode("PreProc");
    if (group.isEmpty())
        return true;
    NodeIt first = group.getChildNode("Eq");
    return parsePreOrPostProcData(first, false);
}

// Works the same way for "PostProc", whose evaluators go to the second statement group.
template <typename T>
template <typename NodeIt>
bool RPNDerivParser<T>::parsePostProcData(NodeIt& model)
{
    const NodeIt group = model.getChildNode("PostProc");
    if (group.isEmpty())
        return true;
    NodeIt first = group.getChildNode("Eq");
    return parsePreOrPostProcData(first, true);
}

// Compiles each "Eq" under first, in document order, to one evaluator appended to pXMLGroups[0]
// for pre-processing or pXMLGroups[1] for post-processing. An element without fx must have cond
// and becomes an if-then-else evaluator. One with fx is split into target, operator and
// expression: the operator '<' makes a statistics sample, and any other makes an assignment to a
// declared symbol. The first failure stops the loop and returns false.
template <typename T>
template <typename NodeIt>
bool RPNDerivParser<T>::parsePreOrPostProcData(NodeIt& first, bool post)
{
    SolverData<T>* data = this->_pSolverData;
    if (first.isEmpty())
        return true;
    EvaluatorVect<T>* target = data->pXMLGroups[post ? 1 : 0];
    TQ_ASSERT(target && data->pMemMgrEvaluators);
    data->location = post ? SolutionLocation::PostProc : SolutionLocation::PreProc;
    target->reserve(static_cast<std::size_t>(first.getCounter()));

    // k is the statement's position; it is used in item entries and passed to the name splitter.
    std::uint32_t k = 0;
    // The item entry of statement k after the entries of what failed.
    auto fail = [&]() {
        data->appendError("@#: @", SolverData<T>::getItemKindWord(data->location), k);
        data->location = SolutionLocation::Other;
        return false;
    };
    for (NodeIt eq = first; !eq.isEmpty(); ++eq, ++k)
    {
        const char* fx = xmldoc::attrib(eq, "fx");
        if (!fx)
        {
            if (!xmldoc::attrib(eq, "cond"))
            {
                data->appendError(
                    "Empty Equation (missing fx and cond)! Assignment equation requires either fx or cond attribute!");
                return fail();
            }
            rewindPools();
            clearLastUsed(true);
            ExpressionTree<T> tree(data, _pFnLimits, this->_nVars, data->simplify != 0);
            if (!parseIfEquation(eq, false, tree, true))
                return fail();
            tree.setType(ExpressionTree<T>::IfThenElse);
            Evaluator<T>* e = data->pMemMgrEvaluators->getEntries(1);
            if (!tree.createPostFix(e))
                return fail();
            target->addEvaluator(e);
            continue;
        }

        // name and expression point into this copy, so it must outlive the statement's
        // compilation, which it does by lasting the whole iteration.
        std::string copy(fx);
        int rightSide = 0;
        char op = 0;
        const char* name = getSymbolNameInAssignmentEq(static_cast<int>(k), copy.data(), rightSide, op);
        if (!name)
            return false; // it wrote its entries and left the place
        const char* expression = xmldoc::skipBlanks(copy.data() + rightSide);

        // op '<' comes from a target written as "name << a << b"; the statistics object is then
        // looked up by name instead of a variable.
        if (op == '<')
        {
            Evaluator<T>* e = data->pMemMgrEvaluators->getEntries(1);
            if (parseStatsAssignment(name, expression, e) < 0)
            {
                data->appendError("Canot parse stats assignment to stats object name=@", name);
                return fail();
            }
            target->addEvaluator(e);
            continue;
        }

        std::uint8_t parent = 0;
        std::uint8_t part = 0;
        // Besides the index, the name yields the parent flag and part that setTarget and
        // setTargetPart take below; a negative index means an undeclared name.
        const int index = parseAssignmentVariable(name, parent, part);
        if (index < 0)
        {
            data->appendError("Variable was not declared:@", name);
            return fail();
        }
        rewindPools();
        clearLastUsed(true);
        ExpressionTree<T> tree(data, _pFnLimits, this->_nVars, data->simplify != 0);
        // A leading minus is a subtraction from 0.
        std::string text(*expression == '-' ? "0" : "");
        // Example: "-a*b" is parsed as "0-a*b".
        text += expression;
        if (!this->parse(text.c_str()))
        {
            data->appendError("Error in assignment part: @", expression);
            return fail();
        }
        if (!tree.makeExpressionTree(&this->getTokenList(), sc::ExpressionType::Ordinary))
        {
            data->appendError("Cannot make expression for assignment part: @", expression);
            return fail();
        }
        // The target keeps the operator read from fx together with the index.
        tree.setTarget(index, parent != 0, op);
        tree.setTargetPart(static_cast<typename ExpressionTree<T>::TargetPart>(part));
        Evaluator<T>* e = data->pMemMgrEvaluators->getEntries(1);
        if (!tree.createPostFix(e))
        {
            data->appendError("Cannot make expression for assignment part: @", expression);
            return fail();
        }
        target->addEvaluator(e);
    }
    data->location = SolutionLocation::Other;
    return true;
}

// Compiles the sample text of a statistics statement into a run of m evaluators, one per
// "<<"-separated expression, and makes target a StatsSample for the named object. It returns the
// object's index, or -1 on failure. The '<' count q decides m: "a << b << c" has q = 4 and m = 3,
// "a < b" has q = 1 and stays one comparison, and an odd q of 3 or more, as in "a << b < c", is
// rejected.
template <typename T>
int RPNDerivParser<T>::parseStatsAssignment(const char* name, const char* text, Evaluator<T>* target)
{
    SolverData<T>* data = this->_pSolverData;
    TQ_ASSERT(data && target && data->pMemMgrEvaluators);
    const int index = name && data->pStatsManager ? data->pStatsManager->find(name) : -1;
    if (index < 0)
    {
        data->appendError("Cannot find stats object with name=@", name ? name : "");
        return -1;
    }
    const std::string all(text ? text : "");
    const std::size_t q = static_cast<std::size_t>(std::count(all.begin(), all.end(), '<'));
    if (q >= 2 && q % 2 == 1)
    {
        data->appendError("Badly formatted stats assignement part '@'", all.c_str());
        return -1;
    }
    // With a single '<' the text is one expression, in which it compares.
    const std::size_t m = q >= 2 ? q / 2 + 1 : 1;

    // Every sample statement keeps its own run of sample expressions.
    Evaluator<T>* run = data->pMemMgrEvaluators->getEntries(static_cast<int>(m));
    // start walks the text past each "<<". Every part but the last ends at the next '<', which
    // must be doubled, so "a<b<c<<d" fails at its first '<' even though q is even.
    std::size_t start = 0;
    for (std::size_t i = 0; i < m; ++i)
    {
        std::string partText;
        if (i + 1 < m)
        {
            const std::size_t lt = all.find('<', start);
            if (lt == std::string::npos || lt + 1 >= all.size() || all[lt + 1] != '<')
            {
                data->appendError("Badly formatted stats assignement part '@'",
                                  lt == std::string::npos ? "" : all.c_str() + lt);
                return -1;
            }
            partText = all.substr(start, lt - start);
            start = lt + 2;
        }
        else
            partText = all.substr(start);

        rewindPools();
        clearLastUsed(true);
        if (!this->parse(partText.c_str()))
        {
            data->appendError("Error in Stats assignment part: @", partText.c_str());
            return -1;
        }
        ExpressionTree<T> tree(data, _pFnLimits, this->_nVars, data->simplify != 0);
        if (!tree.makeExpressionTree(&this->getTokenList(), sc::ExpressionType::Ordinary))
        {
            data->appendError("Cannot make expression for stats assignment part: @", partText.c_str());
            return -1;
        }
        // Part i is compiled into run[i], so the run holds the parts in text order.
        if (!tree.createPostFix(&run[i]))
        {
            data->appendError("Cannot create evaluator for stats assignment part: @", partText.c_str());
            return -1;
        }
    }
    // The target is marked only after every part has compiled, so a failure returns -1 with target
    // as it was.
    target->setType(Evaluator<T>::Type::StatsSample);
    target->setVarIndex(index);
    target->setStatsSampleEvaluators(run, static_cast<std::uint32_t>(m));
    return index;
}

// Instantiates the statement readers for every pair of value and node types that
// SL_XML_INSTANTIATE applies it to.
#define SL_STATEMENTS(T, NodeIt)                                                                                 \
    template bool RPNDerivParser<T>::parsePreProcData<NodeIt>(NodeIt&);                                          \
    template bool RPNDerivParser<T>::parsePostProcData<NodeIt>(NodeIt&);                                         \
    template bool RPNDerivParser<T>::parsePreOrPostProcData<NodeIt>(NodeIt&, bool);
SL_XML_INSTANTIATE(SL_STATEMENTS)
#undef SL_STATEMENTS

template int RPNDerivParser<double>::parseStatsAssignment(const char*, const char*, Evaluator<double>*);
// Like the double instance above, this one is written out because parseStatsAssignment has no node
// type to instantiate it with.
template int RPNDerivParser<std::complex<double>>::parseStatsAssignment(const char*, const char*,
                                                                        Evaluator<std::complex<double>>*);
} // namespace sl
