// The limit groups of an XML model element: "Limits" holds "Group" elements (attribute
// "enabled"), each a list of "Eq" statements: an assignment ("fx") or a conditional ("cond")
// whose "Then" and optional "Else" hold their branch as one "fx" or as a list of "Eq"
// statements, and may name the signal the branch raises ("signal").
//
// The statements of a group, and of each branch, are one contiguous run of evaluators.

#include "solver/compiler/RPNDerivParserXml.h"

#include "solver/frontend/SCLib.h"
#include "solver/program/Evaluator.h"
#include "solver/program/SolutionLimits.h"
#include "solver/program/SolverData.h"

#include <string>

namespace sl
{
namespace
{
// The signal value of a branch that raises none.
constexpr std::uint8_t NoSignal = 6;
} // namespace

// Reads the optional "Limits" element into the solution-limit table. A model without it passes,
// but one with it and no "Group" fails. Each group holding statements fills the table record at
// its document position, and every exit resets the place of the compile to Other.
template <typename T>
template <typename NodeIt>
bool RPNDerivParser<T>::parseLimits(NodeIt& model)
{
    SolverData<T>* data = this->_pSolverData;
    const NodeIt limits = model.getChildNode("Limits");
    if (limits.isEmpty())
        return true;
    NodeIt group = limits.getChildNode("Group");
    // Set before the Group check, so even the missing-group error is reported under the limits
    // place.
    data->location = SolutionLocation::Limits;
    if (group.isEmpty())
    {
        data->appendError("Limits have to be grouped! Missing Group node in Limits section!");
        data->location = SolutionLocation::Other;
        return false;
    }
    TQ_ASSERT(data->pSolutionLimits && data->pMemMgrEvaluators);
    SolutionLimits<T>& table = *data->pSolutionLimits;
    // Reserves room for as many records as the Group counter reports, before the loop indexes them
    // by g.
    table.reserve(static_cast<std::size_t>(group.getCounter()));

    for (std::uint32_t g = 0; !group.isEmpty(); ++group, ++g)
    {
        // A group without an "enabled" attribute is enabled; one with it takes that attribute's
        // flag value.
        const bool enabled = !group.getAttribValueStrPtr("enabled") || xmldoc::flag(group, "enabled");
        NodeIt eq = group.getChildNode("Eq");
        // An empty group leaves its record untouched but still advances g, so records follow
        // document position. With an empty first group and a filled second one, the second fills
        // record 1.
        if (eq.isEmpty())
            continue;
        const std::uint32_t n = static_cast<std::uint32_t>(eq.getCounter());
        // All of a group's statements get one contiguous run, taken at once for the counted n.
        // Each statement is then parsed in place into run[i].
        Evaluator<T>* run = data->pMemMgrEvaluators->getEntries(static_cast<int>(n));
        typename SolutionLimits<T>::Group& record = table[g];
        record.evaluators = run;
        record.count = n;
        record.enabled = enabled ? 1 : 0;
        for (std::uint32_t i = 0; !eq.isEmpty(); ++eq, ++i)
        {
            if (!parseAssignmentEq(eq, &run[i]))
            {
                // With g = 1 and i = 2, this adds "Group#: 1; Eq#: 2" after the statement's own
                // error.
                data->appendError("Group#: @; @#: @", g, "Eq", i);
                data->location = SolutionLocation::Other;
                return false;
            }
        }
    }
    data->location = SolutionLocation::Other;
    return true;
}

// Compiles one statement into the given evaluator: a conditional when "cond" is present, otherwise
// an assignment from "fx". Branches recurse back into this method for each of their statements.
template <typename T>
template <typename NodeIt>
bool RPNDerivParser<T>::parseAssignmentEq(const NodeIt& statement, Evaluator<T>* evaluator)
{
    SolverData<T>* data = this->_pSolverData;
    // An element with no attributes at all is rejected before "cond" or "fx" is looked up.
    if (!xmldoc::hasAttribs(statement))
    {
        data->appendError("Empty Equation (fx) in assignment part");
        return false;
    }

    if (const char* cond = xmldoc::attrib(statement, "cond"))
    {
        const NodeIt thenNode = statement.getChildNode("Then");
        if (thenNode.isEmpty())
        {
            data->appendError("Missing Then in condition eq: @", cond);
            return false;
        }
        // The condition gets its own evaluator. The statement's evaluator turns into an
        // if/then/else with empty branches, which are filled once read.
        Equation condition{td::String(cond)};
        Evaluator<T>* conditionEvaluator = createEvaluator(condition);
        if (!conditionEvaluator)
        {
            data->appendError("Cannot create evaluator for condition eq: @", cond);
            return false;
        }
        evaluator->setType(Evaluator<T>::Type::IfThenElse);
        evaluator->setIfThenElseEvaluators(conditionEvaluator, nullptr, 0, nullptr, 0);

        // The signal of a branch (NoSignal without one); false for a text that names none.
        auto readSignal = [&](const NodeIt& node, std::uint8_t& signal) {
            // Without a "signal" attribute the branch keeps NoSignal. A named signal must map
            // below NoSignal, or the statement fails.
            signal = NoSignal;
            const td::PooledString* text = node.getAttribValueStrPtr("signal");
            if (!text)
                return true;
            signal = sc::getSignalType(text);
            if (signal < NoSignal)
                return true;
            data->appendError("Wrong signal for Then equations for condition: @. Signal=@", cond, text->c_str());
            return false;
        };
        // The statements of a branch: its own "fx", or its "Eq" children.
        auto readBranch = [&](const NodeIt& node, bool isThen, Evaluator<T>*& run, std::uint32_t& count) {
            std::uint8_t signal = NoSignal;
            if (!readSignal(node, signal))
                return false;
            NodeIt eq = node.getChildNode("Eq");
            // A branch may give its statement either as its own "fx" or as "Eq" children, not
            // both.
            if (xmldoc::attrib(node, "fx"))
            {
                if (!eq.isEmpty())
                {
                    data->appendError(isThen ? "If-then equation for condition: @ has specified fx in Then and Eq as "
                                               "child of Then!!"
                                             : "If-then equation for condition: @ has specified fx in Else and Eq as "
                                               "child of Else!!",
                                      cond);
                    return false;
                }
                count = 1;
                run = data->pMemMgrEvaluators->getEntries(1);
                // The Then or Else element itself is parsed as the statement, so its "fx" takes
                // the same assignment path as any "Eq".
                if (!parseAssignmentEq(node, run))
                    return false;
            }
            else
            {
                if (eq.isEmpty())
                {
                    data->appendError(isThen ? "Missing Then equations for condition: @"
                                             : "Missing Else equations for condition: @",
                                      cond);
                    return false;
                }
                count = static_cast<std::uint32_t>(eq.getCounter());
                run = data->pMemMgrEvaluators->getEntries(static_cast<int>(count));
                for (std::uint32_t i = 0; !eq.isEmpty(); ++eq, ++i)
                    if (!parseAssignmentEq(eq, &run[i]))
                        return false;
            }
            // The signal is stored only on the first evaluator of the branch run.
            run[0].setSignal(signal);
            return true;
        };

        Evaluator<T>* thenRun = nullptr;
        std::uint32_t nThen = 0;
        if (!readBranch(thenNode, true, thenRun, nThen))
            return false;
        evaluator->setThenEvaluators(thenRun, nThen);
        const NodeIt elseNode = statement.getChildNode("Else");
        // Else is optional. Without it, the else run stays null with count 0, as set when the
        // condition was attached.
        if (elseNode.isEmpty())
            return true;
        Evaluator<T>* elseRun = nullptr;
        std::uint32_t nElse = 0;
        if (!readBranch(elseNode, false, elseRun, nElse))
            return false;
        evaluator->setElseEvaluators(elseRun, nElse);
        return true;
    }

    const char* fx = xmldoc::attrib(statement, "fx");
    if (!fx)
    {
        data->appendError("Empty Equation (fx) in assignment part");
        return false;
    }
    // The split of target and right side works on a writable copy, so the attribute text stays
    // unchanged.
    std::string copy(fx);
    int rightSide = 0;
    char op = 0;
    const char* name = getSymbolNameInAssignmentEq(-1, copy.data(), rightSide, op);
    if (!name)
        return false;
    const char* expression = xmldoc::skipBlanks(copy.data() + rightSide);
    // The '<' operator makes a statistics sample assignment, which succeeds on any non-negative
    // result.
    if (op == '<')
        return parseStatsAssignment(name, expression, evaluator) >= 0;

    std::uint8_t parent = 0;
    std::uint8_t part = 0;
    const int index = parseAssignmentVariable(name, parent, part);
    if (index < 0)
    {
        data->appendError("Assignment parameter name wasn't declared:@, fx=@", name, expression);
        return false;
    }
    Equation equation{td::String(expression)};
    if (!initEvaluator(evaluator, equation))
    {
        data->appendError("Cannot init assignment evaluator for fx=@", expression);
        return false;
    }
    // Indices below _nVars are variables. Higher ones are parameters, renumbered from zero: with 3
    // variables, index 5 is parameter 2. Parent symbols keep their index as given.
    const bool isVariable = !parent && index < this->_nVars;
    const int varIndex = parent || isVariable ? index : index - this->_nVars;
    // Complex evaluators take the index with variable, part and parent flags. Real ones take only
    // an assignment kind, so the part read from the name is not passed on.
    if constexpr (isComplex<T>)
        evaluator->setVariableIndex(varIndex, isVariable ? 1 : 0, part, parent, op);
    else
        evaluator->setAssignment(varIndex,
                                 parent       ? Evaluator<T>::AssignmentType::ParentSymbol
                                 : isVariable ? Evaluator<T>::AssignmentType::Variable
                                              : Evaluator<T>::AssignmentType::Parameter,
                                 op);
    return true;
}

// Instantiates both limit readers for each value type and node pair that SL_XML_INSTANTIATE
// expands.
#define SL_LIMITS(T, NodeIt)                                                                                     \
    template bool RPNDerivParser<T>::parseLimits<NodeIt>(NodeIt&);                                               \
    template bool RPNDerivParser<T>::parseAssignmentEq<NodeIt>(const NodeIt&, Evaluator<T>*);
SL_XML_INSTANTIATE(SL_LIMITS)
#undef SL_LIMITS
} // namespace sl
