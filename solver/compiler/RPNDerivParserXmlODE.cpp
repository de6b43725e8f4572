// Differential equations of an XML model document ("Eq" elements of "ODEqs") and the ODE body.
//
// An equation is "x' = f" (derivative form) or "x = g" with exactly one int() call in g
// (integral form), reached from the top of g through products and dividends only, the rest of g
// free of the model's variables and of the time. The ODE body compiles one right-hand side per
// equation, with the equation's state in the solver's equation-to-state map.

#include "solver/compiler/RPNDerivParserXml.h"

#include "solver/expr/ExpressionTree.h"
#include "solver/program/EvaluatorVect.h"
#include "solver/program/SolverData.h"

#include <cstring>
#include <string>
#include <vector>

namespace sl
{
namespace
{
// Longest left side of a differential equation that fits the name buffer (a 32-byte name and
// its prime).
constexpr std::size_t MaxLeftSide = 33;
} // namespace

// Counts the "Eq" children of an equation group through the first child's getCounter and leaves
// first on that child. An empty group, or one with no "Eq", gives 0 and an empty first, so a
// caller's loop that starts at first runs no times.
template <typename T>
template <typename NodeIt>
unsigned RPNDerivParser<T>::getNoOfODEqs(const NodeIt& odeqs, NodeIt& first)
{
    first = odeqs.isEmpty() ? NodeIt() : odeqs.getChildNode("Eq");
    return first.isEmpty() ? 0u : static_cast<unsigned>(first.getCounter());
}

// Counts a transfer-function group by the same rules as getNoOfODEqs and drops the first "Eq" it
// finds.
template <typename T>
template <typename NodeIt>
unsigned RPNDerivParser<T>::getNoOfTFEqs(const NodeIt& tfs)
{
    NodeIt first;
    return getNoOfODEqs(tfs, first);
}

// Splits fx at its first '=' and copies the trimmed left side, without a trailing prime, into
// name. A prime marks the derivative form, and no prime sets integral. Example: fx = " x' = -k*x"
// has '=' at offset 5 and the trimmed left side "x'", so name is "x" and integral is false; "y =
// 2*int(x)" gives "y" with integral true. eqPos gets the offset of '=', 0 when fx starts with it,
// and -1 when there is none. On every error an entry is written and nullptr is returned.
template <typename T>
template <typename NodeIt>
const char* RPNDerivParser<T>::getDiffEqVariableName(const NodeIt& eq, const char*& fx, char* name, int& eqPos,
                                                     bool& integral)
{
    SolverData<T>* data = this->_pSolverData;
    integral = false;
    fx = xmldoc::attrib(eq, "fx");
    if (!fx)
    {
        data->appendError("Missing fx in ODE equation!");
        return nullptr;
    }
    const char* equals = std::strchr(fx, '=');
    if (!equals || equals == fx)
    {
        eqPos = equals ? 0 : -1;
        data->appendError("Missing equation sign in ODE equation: @", fx);
        return nullptr;
    }
    eqPos = static_cast<int>(equals - fx);
    const char* begin = fx;
    const char* end = equals;
    while (begin < end && xmldoc::isBlank(*begin))
        ++begin;
    while (end > begin && xmldoc::isBlank(end[-1]))
        --end;
    if (begin == end)
    {
        data->appendError("Missing state variable name in ODE equation: @", fx);
        return nullptr;
    }
    // The limit counts the prime, which is removed only after this check. A derivative-form name
    // therefore holds at most 32 characters, while an integral-form name may hold 33.
    if (std::size_t(end - begin) > MaxLeftSide)
    {
        data->appendError("Variable name in ODE equation too long. Eq=@", fx);
        return nullptr;
    }
    if (end[-1] == '\'')
    {
        --end;
        if (begin == end)
        {
            data->appendError("Missing state variable name in ODE equation: @", fx);
            return nullptr;
        }
    }
    else
        integral = true;
    // name needs room for MaxLeftSide + 1 bytes; the caller in this file passes a 48-byte buffer.
    std::memcpy(name, begin, std::size_t(end - begin));
    name[end - begin] = 0;
    return name;
}

// Resolves the left-side name to its symbol index and returns the right side as a pointer into fx
// itself, past the '=' and its leading blanks. The name must already be in the string pool and
// must be a declared variable, so a parameter's name is rejected.
template <typename T>
template <typename NodeIt>
const char* RPNDerivParser<T>::getDiffEqVariableIndexAndFx(const NodeIt& eq, const char*& fx, char* name,
                                                           int& index, bool& integral)
{
    SolverData<T>* data = this->_pSolverData;
    int eqPos = -1;
    if (!getDiffEqVariableName(eq, fx, name, eqPos, integral))
        return nullptr;
    index = this->_pStringPool->getIndex(name);
    if (index < 0)
    {
        data->appendError("Undeclared state variable:@, found in ODE equation:@", name, fx);
        return nullptr;
    }
    if (!isDeclaredVariable(index))
    {
        data->appendError("State variable cannot be declared as a parameter! Variable name=@ in ODEeq=@", name, fx);
        return nullptr;
    }
    const char* right = xmldoc::skipBlanks(fx + eqPos + 1);
    if (*right == 0)
    {
        data->appendError("Right hand side of ODE equation @ is empty", fx);
        return nullptr;
    }
    return right;
}

template <typename T>
template <typename NodeIt>
int RPNDerivParser<T>::parseDifferentialEquation(const NodeIt& eq, ExpressionTree<T>& tree,
                                                 const ExpTreeNode<T>*& intNode, unsigned eqNo, bool odeModel,
                                                 std::uint8_t* stepShape)
{
    SolverData<T>* data = this->_pSolverData;
    TQ_ASSERT(data);
    intNode = nullptr;
    rewindPools();
    clearLastUsed(true);
    tree.init(*data, this->_nVars);

    const char* fx = nullptr;
    char name[48];
    int var = -1;
    bool integral = false;
    const char* right = getDiffEqVariableIndexAndFx(eq, fx, name, var, integral);
    if (!right)
        return -1;
    // Records which state equation eqNo drives; the entry is written only when eqNo lies inside
    // the map's current size.
    if (odeModel && data->pODEVarIndices && eqNo < data->pODEVarIndices->size())
        (*data->pODEVarIndices)[eqNo] = static_cast<std::uint32_t>(var);

    if (!this->parse(right))
    {
        data->appendError("Someting wrong in equation: @", fx);
        return -1;
    }
    const auto& list = this->getTokenList();
    // The number of int() calls must fit the form: none for "x' = f" and exactly one for "x = g".
    // Example: "x = int(a) + int(b)" counts 2 and fails.
    const std::uint64_t nInt = ExpressionTree<T>::countFunctions(list, Tok::FnInt);
    if (!integral && nInt > 0)
    {
        data->appendError("Cannot combine integrate with differentiate in a single ODE. Error in ODE eq:@", fx);
        return -1;
    }
    if (integral && nInt == 0)
    {
        data->appendError("Missing ' or 'int' in ODE equation:@", fx);
        return -1;
    }
    if (integral && nInt > 1)
    {
        data->appendError("More than one 'int' specified in ODE equation:@", fx);
        return -1;
    }
    // The expansions copy the right side for every evaluation point, while a lim() value is one
    // limit evaluated at the end of the step.
    if (ExpressionTree<T>::countFunctions(list, Tok::LIMIT) > 0)
    {
        data->appendError("lim() is not allowed in a differential equation: @", fx);
        return -1;
    }
    // The rows of a shape compiled before are made from it, without a tree.
    if (stepShape)
    {
        *stepShape = !integral && keyXmlStepRows(var) ? 1 : 0;
        // stepShape becomes 1 for a derivative-form equation whose state keyXmlStepRows accepts,
        // and 2 when findStepShapes also succeeds. With 2 the call returns the state at once, so
        // tree stays without a root and intNode stays nullptr.
        if (*stepShape == 1 && findStepShapes())
        {
            *stepShape = 2;
            return var;
        }
    }
    // A right side the expression parser stops short of (a carriage return, say) leaves no tree.
    if (!tree.makeExpressionTree(&this->getTokenList(), sc::ExpressionType::Ordinary) || !tree.hasRoot())
    {
        data->appendError("Cannot make expression for eq: @", fx);
        return -1;
    }
    if (!integral)
        return var;

    // takeIntegral checks the integral form and sets intNode; each fault it reports gets its own
    // message and a result of -1.
    switch (takeIntegral(tree, odeModel, intNode))
    {
        case IntegralFault::None:
            break;
        case IntegralFault::Operators:
            data->appendError("The integration (int) function can only be multiplied or divided by time-invariant "
                              "variables. Error in eq:@",
                              fx);
            return -1;
        case IntegralFault::Empty:
            data->appendError("Empty integration function in ODE equation:@", fx);
            return -1;
        case IntegralFault::OutsideInt:
            data->appendError(
                "Detected int (integrate) with time or state variables outside of 'int' function in ODE equation:@",
                fx);
            return -1;
    }
    return var;
}

// Compiles an ODE document: the equation count, the symbols, one evaluator per equation in
// document order, then the pre- and post-processing statements. modelKind must be 1 before
// parseVarsAndParams, whose count treats kinds 1 and 2 as time-domain documents and adds the dT
// and t parameters.
template <typename T>
template <typename NodeIt>
bool RPNDerivParser<T>::parseODEModel(NodeIt& root)
{
    SolverData<T>* data = this->_pSolverData;
    TQ_ASSERT(data && data->pFx && data->pMemMgrEvaluators && data->pODEVarIndices);
    if (!checkModelTypeAndDomain(root, "ODE"))
        return false;
    data->modelKind = 1;
    NodeIt eq;
    const unsigned nODE = getNoOfODEqs(root.getChildNode("ODEqs"), eq);
    if (!parseVarsAndParams(root.getChildNode("Vars"), root.getChildNode("Params")))
        return false;
    TQ_ASSERT(data->indexOfTParam >= 0 && data->indexOfDeltaTParam >= 0);
    // _nVars counts every variable slot, so in conjugate mode of the complex build two equations
    // are needed per declared variable.
    if (nODE != static_cast<unsigned>(this->_nVars))
    {
        data->appendError("Number of unknows and number of equations do not match");
        return false;
    }

    data->pODEVarIndices->reserve(nODE);
    this->setNumberOfEquations(nODE);
    data->pFx->reserve(nODE);
    data->location = SolutionLocation::ODEqs;
    // Adds the item entry that names the failing equation by its position, then leaves the ODE
    // place.
    auto fail = [data](unsigned i) {
        data->appendError("@#: @", SolverData<T>::getItemKindWord(data->location), i);
        data->location = SolutionLocation::Other;
        return false;
    };
    // One equation per state.
    std::vector<char> hasEquation(nODE, 0);
    // A second equation for a state is rejected. Example: "x' = 1" followed by "x' = 2" fails at
    // position 1 with "State variable already used!".
    for (unsigned i = 0; !eq.isEmpty(); ++eq, ++i)
    {
        ExpressionTree<T> tree(data, nullptr, this->_nVars, data->simplify != 0);
        const ExpTreeNode<T>* intNode = nullptr;
        // No stepShape is passed, so every equation is compiled to a full tree; intNode is not
        // used further here.
        const int x = parseDifferentialEquation(eq, tree, intNode, i, true);
        if (x < 0)
            return fail(i);
        if (hasEquation[std::size_t(x)])
        {
            data->appendError("State variable already used!");
            return fail(i);
        }
        hasEquation[std::size_t(x)] = 1;
        // pFx keeps the evaluators in document order, and pODEVarIndices, filled during parsing,
        // ties each position to its state.
        Evaluator<T>* f = data->pMemMgrEvaluators->getEntries(1);
        if (!tree.createPostFix(f))
        {
            data->appendError("Cannot make expression for eq: @", xmldoc::attrib(eq, "fx"));
            return fail(i);
        }
        data->pFx->addEvaluator(f);
    }
    data->location = SolutionLocation::Other;
    // Post-processing is read only when pre-processing succeeded.
    return parsePreProcData(root) && parsePostProcData(root);
}

// Maps the "method" attribute to daeMethod: Euler 0, RK2 and any text starting with "Trapez" 1,
// RK4 2, RK6 3. Matching is case-sensitive. An absent attribute, or an unknown text that only logs
// a warning, leaves daeMethod as it was.
template <typename T>
template <typename NodeIt>
void RPNDerivParser<T>::getIntegrationMethod(const NodeIt& root)
{
    SolverData<T>* data = this->_pSolverData;
    const td::PooledString* value = root.getAttribValueStrPtr("method");
    if (!value)
        return;
    const std::string text(value->c_str(), value->length());
    if (text == "RK4")
        data->daeMethod = 2;
    else if (text == "RK2")
        data->daeMethod = 1;
    else if (text == "RK6")
        data->daeMethod = 3;
    else if (text.size() >= 6 && text.compare(0, 6, "Trapez") == 0)
        data->daeMethod = 1;
    else if (text == "Euler")
        data->daeMethod = 0;
    else
        this->translateAndAddLog("@SC.WrongDAEMethod", 0, 0, sc::ILog::Warning);
}

// Instantiates each member template of this file for every pair of value and node types that
// SL_XML_INSTANTIATE applies it to.
#define SL_DIFF_EQUATIONS(T, NodeIt)                                                                             \
    template unsigned RPNDerivParser<T>::getNoOfODEqs<NodeIt>(const NodeIt&, NodeIt&);                           \
    template unsigned RPNDerivParser<T>::getNoOfTFEqs<NodeIt>(const NodeIt&);                                    \
    template const char* RPNDerivParser<T>::getDiffEqVariableName<NodeIt>(const NodeIt&, const char*&, char*,    \
                                                                          int&, bool&);                          \
    template const char* RPNDerivParser<T>::getDiffEqVariableIndexAndFx<NodeIt>(const NodeIt&, const char*&,     \
                                                                                char*, int&, bool&);             \
    template int RPNDerivParser<T>::parseDifferentialEquation<NodeIt>(const NodeIt&, ExpressionTree<T>&,         \
                                                                      const ExpTreeNode<T>*&, unsigned, bool,    \
                                                                      std::uint8_t*);                            \
    template bool RPNDerivParser<T>::parseODEModel<NodeIt>(NodeIt&);                                             \
    template void RPNDerivParser<T>::getIntegrationMethod<NodeIt>(const NodeIt&);
SL_XML_INSTANTIATE(SL_DIFF_EQUATIONS)
#undef SL_DIFF_EQUATIONS
} // namespace sl
