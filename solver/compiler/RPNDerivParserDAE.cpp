// The compile of a DAE model level and the reading of differential equations, which the ODE
// entry shares.
//
// A DAE model becomes one nonlinear system per time step. Every differential equation (group
// "ODEs") is rewritten by the integration method into residuals of the step: one row for
// implicit Euler and the trapezoidal rule, 1 + S rows for a Gauss-Legendre method of S stages,
// whose stage values are extra variables. The value of a state at the start of the step is a
// history parameter "<name>@_", written by the solver before each step. The algebraic
// equations ("NLEs") follow as in a nonlinear model.
//
// Layout of the symbols (made inside the symbol step, parseVarsAndParams):
//   variables:  the declared ones, then S stage variables "<name>#k1" .. "<name>#kS" per state
//               in ascending state index;
//   parameters: the declared ones (t and dT among them), then one history parameter per state
//               in the same order.
// The stage variables' and history parameters' names are derived names of the name pool: made
// from the state's name when something asks for one, never stored for all.
// Rows: the differential equations in statement order (1 + S rows each), then the algebraic
// equations. The rows of a differential equation of a shape compiled before (ShapeKey, with the
// step's extension) are made from the shape memo, as the algebraic equations are.

#include "solver/compiler/RPNDerivParser.h"

#include "sc/SymbolInfo.h"
#include "solver/expr/ExpressionTree.h"
#include "solver/frontend/Naming.h"
#include "solver/frontend/SCLib.h"
#include "solver/frontend/TokenizedModel.h"
#include "solver/program/EvaluatorSparseMatrix.h"
#include "solver/program/EvaluatorVect.h"
#include "solver/program/SolverData.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace sl
{
namespace
{
constexpr std::uint32_t intFunctionID = Token<double>::FnInt - Token<double>::FirstFunction;
} // namespace

// ---- the integration method ----------------------------------------------------------------

template <typename T>
void RPNDerivParser<T>::getIntegrationMethod(const sc::TokenizedModel* model, sc::ModelLevel level)
{
    // Reads the method label of the model or submodel level into daeMethod: 0 for "Euler", 1 for
    // "RK2" or any label starting with "Trapez", 2 for "RK4" and 3 for "RK6". initButcher,
    // stagesOf and the expansions below all branch on this value. An unknown label only logs a
    // warning and leaves daeMethod as it was.
    SolverData<T>* data = this->_pSolverData;
    TQ_ASSERT(data && model);
    const td::PooledString* label = model->getModelInfo(level).pMethod;
    // The group line is fetched only to give the warning a line number; without a valid line the
    // method returns before reading the label, so daeMethod keeps its earlier value.
    const sc::TokenizedModel::iterator line =
        model->getGroupLineIterator(level == sc::ModelLevel::MainModel ? sc::Group::Model : sc::Group::SubModel, level);
    if (!line.isValid())
        return;
    // No attribute: the method stays (the loader refuses a value that is not a label).
    if (!label)
        return;
    const std::string_view text(label->c_str(), label->length());
    // All tests are exact matches except "Trapez", which is a prefix test: "Trapezoidal" also
    // selects 1, while a lower-case "rk4" falls through to the warning.
    if (text.size() == 3 && text == "RK4")
        data->daeMethod = 2;
    else if (text.size() == 3 && text == "RK2")
        data->daeMethod = 1;
    else if (text.size() >= 6 && text.substr(0, 6) == "Trapez")
        data->daeMethod = 1;
    else if (text.size() == 3 && text == "RK6")
        data->daeMethod = 3;
    else if (text.size() == 5 && text == "Euler")
        data->daeMethod = 0;
    else
        this->translateAndAddLog(level == sc::ModelLevel::MainModel ? "@SC.WrongDAEMethod" : "@SC.WrongDAEMethodSM",
                                 line.getLine().line, 1, sc::ILog::Warning);
}

// Fills the tableau of the Gauss-Legendre method with two stages when daeMethod is 2, and with
// three stages otherwise. prepareDAERows calls it only when stagesOf gives stages, and the assert
// pins the else branch to method 3.
template <typename T>
void RPNDerivParser<T>::initButcher(matrix::Butcher<3>& tableau)
{
    SolverData<T>* data = this->_pSolverData;
    TQ_ASSERT(data);
    // Resetting first clears any rows and entries left from earlier use, since only the leading
    // 2x2 or 3x3 block and the first rows of b and c are written below.
    tableau = matrix::Butcher<3> {};
    if (data->daeMethod == 2)
    {
        const double r3 = std::sqrt(3.0);
        // Each c value is the row sum of A: 0.25 + 0.25 - sqrt(3)/6 = 0.5 - sqrt(3)/6 ≈ 0.2113,
        // which is c[0].
        tableau.A.rows = tableau.A.cols = 2;
        tableau.A(0, 0) = 0.25;
        tableau.A(0, 1) = 0.25 - r3 / 6;
        tableau.A(1, 0) = 0.25 + r3 / 6;
        tableau.A(1, 1) = 0.25;
        tableau.b.rows = tableau.c.rows = 2;
        tableau.b.values[0] = tableau.b.values[1] = 0.5;
        tableau.c.values[0] = 0.5 - r3 / 6;
        tableau.c.values[1] = 0.5 + r3 / 6;
    }
    else
    {
        TQ_ASSERT(data->daeMethod == 3);
        const double r15 = std::sqrt(15.0);
        tableau.A.rows = tableau.A.cols = 3;
        // Row sums match c here too: 5/36 + 2/9 - sqrt(15)/15 + 5/36 - sqrt(15)/30 = 1/2 -
        // sqrt(15)/10 ≈ 0.1127, which is c[0].
        const double a[3][3] = {{5.0 / 36, 2.0 / 9 - r15 / 15, 5.0 / 36 - r15 / 30},
                                {5.0 / 36 + r15 / 24, 2.0 / 9, 5.0 / 36 - r15 / 24},
                                {5.0 / 36 + r15 / 30, 2.0 / 9 + r15 / 15, 5.0 / 36}};
        for (unsigned i = 0; i < 3; ++i)
            for (unsigned j = 0; j < 3; ++j)
                tableau.A(i, j) = a[i][j];
        tableau.b.rows = tableau.c.rows = 3;
        // The weights 5/18 + 4/9 + 5/18 add up to one, as do the two weights of 0.5 above.
        tableau.b.values[0] = tableau.b.values[2] = 5.0 / 18;
        tableau.b.values[1] = 4.0 / 9;
        tableau.c.values[0] = 0.5 - r15 / 10;
        tableau.c.values[1] = 0.5;
        tableau.c.values[2] = 0.5 + r15 / 10;
    }
    // b and c are column vectors: their row counts are set per method above, and they have a
    // single column.
    tableau.b.cols = tableau.c.cols = 1;
}

// ---- the left side and the right side of a differential equation --------------------------

template <typename T>
unsigned RPNDerivParser<T>::getNumberOfIntegralFns(const FrontEndTokens& tokens, const sc::TokenizedModel::iterator& it)
{
    // Counts int() calls among the raw front-end tokens of the statement, before any token list is
    // built. getDiffEqVariableIndex uses this count to accept "x = ..." only when an integral
    // appears somewhere on the line.
    const sc::_tl& stmt = it.getLine();
    unsigned n = 0;
    for (std::uint32_t k = 0; k < stmt.nTokens; ++k)
    {
        const sc::_TokV& tok = tokens[stmt.firstToken + k];
        if (tok.kind == sc::Token::Function && tok.id == intFunctionID)
            ++n;
    }
    return n;
}

// Checks the left side of a differential statement and returns the declared index of its state, or
// -1 after logging. Two shapes pass. "x' = rhs" sets lastLeftToken to 2 (the '=' token) and
// refuses any int() on the right. "x = ... int(...) ..." sets lastLeftToken to 1 and integralForm.
// In both cases the right side starts at lastLeftToken + 1.
template <typename T>
int RPNDerivParser<T>::getDiffEqVariableIndex(const FrontEndTokens& tokens, const sc::TokenizedModel::iterator& it,
                                              unsigned& lastLeftToken, bool& integralForm)
{
    const sc::_tl& stmt = it.getLine();
    const unsigned line = stmt.line;
    integralForm = false;
    // Three tokens are the fewest either shape needs, and this check lets the third token be read
    // below without running past the statement.
    if (stmt.nTokens < 3)
        return this->logError("@SC.ODEWrongFormat", line, 1), -1;
    const sc::_TokV& first = tokens[stmt.firstToken];
    // Only a plain declared variable can be a state. A token with attributes, or an index at or
    // above _nDeclaredVars, is refused; collectDAEStates sets _nDeclaredVars to the declared count
    // just before calling.
    if (first.kind != sc::Token::Var || first.attrib != 0 || first.id >= unsigned(_nDeclaredVars))
        return this->logError("@SC.ODEExpectedVariable", line, first.column), -1;
    const sc::_TokV& second = tokens[stmt.firstToken + 1];
    if (second.kind == sc::Token::Assign)
    {
        if (getNumberOfIntegralFns(tokens, it) == 0)
            return this->logError("@SC.NoDerivNoInt", line, second.column), -1;
        integralForm = true;
        lastLeftToken = 1;
    }
    else if (second.kind == sc::Token::Prime)
    {
        const sc::_TokV& third = tokens[stmt.firstToken + 2];
        if (third.kind != sc::Token::Assign)
            return this->logError("@SC.ODEExpected=Token", line, third.column), -1;
        for (std::uint32_t k = 3; k < stmt.nTokens; ++k)
        {
            const sc::_TokV& tok = tokens[stmt.firstToken + k];
            if (tok.kind == sc::Token::Function && tok.id == intFunctionID)
                return this->logError("@SC.DerivAndIntAvailable", line, tok.column), -1;
        }
        lastLeftToken = 2;
    }
    else
        return this->logError("@SC.ODEExpected'or=", line, second.column), -1;
    return static_cast<int>(first.id);
}

// Builds the expression tree of one differential equation's right side and returns its state
// index, or -1 after logging. Pools and the used-variable set are reset first, so the tree and the
// row compile that follows see only this statement. With fillMap set, the integral is removed from
// the tree. Without it, the int() node is handed back in intNode for the step expansion.
template <typename T>
int RPNDerivParser<T>::parseDifferentialEquation(const FrontEndTokens& tokens, sc::TokenizedModel::iterator& it,
                                                 ExpressionTree<T>& tree, const ExpTreeNode<T>*& intNode,
                                                 unsigned equation, bool fillMap)
{
    SolverData<T>* data = this->_pSolverData;
    TQ_ASSERT(data);
    intNode = nullptr;
    rewindPools();
    clearLastUsed(true);
    tree.init(*data, this->_nVars);

    unsigned last = 0;
    bool integralForm = false;
    const int var = getDiffEqVariableIndex(tokens, it, last, integralForm);
    // This is written before the failure test, so a map being filled records a rejected equation
    // too: -1 cast to uint32 stores 0xFFFFFFFF at that position.
    if (fillMap && data->pODEVarIndices && equation < data->pODEVarIndices->size())
        (*data->pODEVarIndices)[equation] = static_cast<std::uint32_t>(var);
    if (var < 0)
        return -1;

    const unsigned line = it.getLine().line;
    sc::ExpressionType type = sc::ExpressionType::NA;
    // The token list starts after the left side's last token; only an ordinary expression type is
    // accepted, and any other type gets the same message as a failed build.
    if (!this->createTokenList(tokens, it, last + 1, type, 0xFFFFFFFFu) || type != sc::ExpressionType::Ordinary)
        return this->logError("@SC.WrongODEExp", line, 1), -1;

    const auto& list = this->getTokenList();
    // These counts come from the built token list: a derivative form must contain no int(), and an
    // integral form exactly one.
    const std::uint64_t nInt = ExpressionTree<T>::countFunctions(list, Tok::FnInt);
    if (!integralForm && nInt > 0)
        return this->logError("@SC.ODEWithDiffAndInt", line, 1), -1;
    if (integralForm && nInt == 0)
        return this->logError("@SC.ODEMissInt", line, 1), -1;
    if (integralForm && nInt > 1)
        return this->logError("@SC.ODEHasMultInts", line, 1), -1;
    // The expansions copy the right side for every evaluation point, while a lim() value is
    // one limit evaluated at the end of the step.
    if (ExpressionTree<T>::countFunctions(list, Tok::LIMIT) > 0)
        return this->logError("@SC.ODEWithLim", line, 1), -1;

    // The position is set only while the tree is built and is cleared on both exits, so it never
    // outlives this statement.
    setPosition(line);
    if (!tree.makeExpressionTree(&this->getTokenList(), type))
    {
        clearPosition();
        return this->logError("@SC.CannotCrODEExpTree", line, 1), -1;
    }
    clearPosition();
    // A derivative form is finished here, because its tree already is the right side.
    if (!integralForm)
        return var;

    switch (takeIntegral(tree, fillMap, intNode))
    {
        case IntegralFault::None:
            break;
        case IntegralFault::Operators:
            return this->logError("@SC.ODEIntWrongOperators", line, 1), -1;
        case IntegralFault::Empty:
            return this->logError("@SC.ODEEmptyInt", line, 1), -1;
        case IntegralFault::OutsideInt:
            return this->logError("@SC.ODEIntWithSS", line, 1), -1;
    }
    return var;
}

// Checks the int() node of the tree. A missing node gives Operators, a node without an argument
// gives Empty, and a node for which isVariableIndependent with the t parameter's index fails gives
// OutsideInt. On success, removeInt strips the integration from the tree and leaves intNode
// untouched. Otherwise the node is returned in intNode for the caller's expansion.
template <typename T>
typename RPNDerivParser<T>::IntegralFault RPNDerivParser<T>::takeIntegral(ExpressionTree<T>& tree, bool removeInt,
                                                                         const ExpTreeNode<T>*& intNode)
{
    ExpTreeNode<T>* node = tree.getIntNode();
    if (!node)
        return IntegralFault::Operators;
    if (!node->pLeftNode)
        return IntegralFault::Empty;
    if (!tree.isVariableIndependent(node, this->_pSolverData->indexOfTParam))
        return IntegralFault::OutsideInt;
    if (removeInt)
        tree.removeIntegration(node);
    else
        intNode = node;
    return IntegralFault::None;
}

// ---- the layout ----------------------------------------------------------------------------

template <typename T>
bool RPNDerivParser<T>::addKVariables2(cnt::SafeFullVector<_DAEVM>& map, const td::String& name, int iVar,
                                       int firstStage, unsigned short nStages)
{
    // Names the nStages stage variables of one state "<name>#k1" to "<name>#kS" at consecutive
    // pool indices starting at firstStage, and stores firstStage in the state's map entry. For
    // example, "x" with firstStage 6 and two stages gets "x#k1" at 6 and "x#k2" at 7. With zero
    // stages nothing is changed; the method always returns true.
    if (nStages == 0)
        return true;
    TQ_ASSERT(iVar >= 0 && std::size_t(iVar) < map.size());
    for (unsigned short k = 1; k <= nStages; ++k)
    {
        const std::string stage = std::string(name.c_str()) + "#k" + std::to_string(k);
        this->_pStringPool->setString(stage.c_str(), firstStage + k - 1);
    }
    map[std::size_t(iVar)].firstStageVar = firstStage;
    return true;
}

template <typename T>
void RPNDerivParser<T>::setStateSpaceVariableType(cnt::SafeFullVector<_DAEVM>&, int varID, unsigned short,
                                                  sc::SymbolType kind)
{
    // Sets the symbol type of variable varID. The kind must be State or a later type, because
    // stepStateOf and expandImplicitStages recognise states by comparing with State.
    SolverData<T>* data = this->_pSolverData;
    TQ_ASSERT(kind >= sc::SymbolType::State);
    TQ_ASSERT(data && data->pSymbolInfo);
    TQ_ASSERT(varID >= 0 && varID < this->_nVars && std::size_t(varID) < data->pSymbolInfo->size());
    (*data->pSymbolInfo)[std::size_t(varID)].symbolType = kind;
}

template <typename T>
bool RPNDerivParser<T>::layoutDAESymbols(unsigned nDeclaredVars, unsigned nDeclaredParams)
{
    // Gives each state, in ascending index, a block of stage variables after the declared
    // variables and a history parameter after the declared parameters, and marks it as a state.
    // Take 4 declared variables, 3 declared parameters, states {1, 3} and two stages. State 1 gets
    // stages 4 to 5 and history 3; state 3 gets stages 6 to 7 and history 4. Transfer functions
    // then start at variable 8 and parameter 5. The closing asserts need _nVars and _nParams to be
    // sized for exactly this layout.
    SolverData<T>* data = this->_pSolverData;
    TQ_ASSERT(data && data->pSolver);
    cnt::SafeFullVector<_DAEVM>* map = data->pSolver->daeVarMap();
    TQ_ASSERT(map);
    const unsigned short nStages = stagesOf(data->daeMethod);
    const std::size_t nVars = std::size_t(this->_nVars);
    if (map->size() != nVars)
        map->reserve(nVars);

    unsigned nextStage = nDeclaredVars;
    unsigned nextParam = nDeclaredParams;
    for (const int x : _odeVars)
    {
        setStateSpaceVariableType(*map, x, nStages, sc::SymbolType::State);
        TQ_ASSERT(x >= 0 && std::size_t(x) < map->size());
        if (nStages > 0)
            (*map)[std::size_t(x)].firstStageVar = int(nextStage);
        // With zero stages nextStage advances by nothing and firstStageVar is not written, so
        // stepStateOf falls back to the state's own index plus one.
        nextStage += nStages;
        (*map)[std::size_t(x)].historyParam = int(nextParam);
        ++nextParam;
    }
    nameStagesAndHistory(nDeclaredVars, nDeclaredParams, nStages);
    int nextVar = int(nextStage);
    int nextTFParam = int(nextParam);
    for (sTF& tf : _tfs)
        addTFVariables2(tf, nextVar, nextTFParam);
    nextStage = unsigned(nextVar);
    nextParam = unsigned(nextTFParam);
    TQ_ASSERT(nextStage == unsigned(this->_nVars));
    TQ_ASSERT(nextParam == unsigned(this->_nParams));
    return true;
}

template <typename T>
void RPNDerivParser<T>::nameStagesAndHistory(unsigned nDeclaredVars, unsigned nDeclaredParams, unsigned short nStages)
{
    // The names "<state>#k1" .. "<state>#kS" and "<state>@_" follow from the states' names:
    // the pool makes one when it is asked for, and none is stored before.
    sc::StringPool& pool = *this->_pStringPool;
    // The states are in ascending order because collectDAEStates sorted _odeVars, and that is the
    // order in which layoutDAESymbols handed out stage blocks and history parameters.
    const std::vector<std::int32_t> states(_odeVars.begin(), _odeVars.end());
    std::vector<std::string> stageSuffixes;
    for (unsigned short k = 1; k <= nStages; ++k)
        stageSuffixes.push_back("#k" + std::to_string(k));
    // History names use the shared symbol numbering, in which parameters follow the _nVars
    // variables. The first history name therefore sits at _nVars + nDeclaredParams; with 8
    // variables and 3 declared parameters that is 11.
    const int firstHistory = this->_nVars + int(nDeclaredParams);
    // With zero stages the stage derivation is skipped. If either derivation fails, the loop below
    // stores every name, including any the pool did derive.
    if ((nStages == 0 || pool.deriveNames(int(nDeclaredVars), states, stageSuffixes)) &&
        pool.deriveNames(firstHistory, states, {"@_"}))
        return;
    // Names the pool cannot derive (none today) are stored one by one.
    std::string symbol;
    for (std::size_t i = 0; i < states.size(); ++i)
    {
        const td::PooledString& name = pool.getString(states[i]);
        for (unsigned short k = 1; k <= nStages; ++k)
        {
            symbol.assign(name.c_str(), name.length());
            symbol += stageSuffixes[k - 1u];
            // The state at position i owns stage indices nDeclaredVars + i*S through nDeclaredVars
            // + i*S + S - 1. With 4 declared variables and S = 2, the second state (i = 1) gets
            // "#k1" at 6 and "#k2" at 7.
            pool.setString(symbol.c_str(), int(nDeclaredVars + i * nStages) + k - 1);
        }
        symbol.assign(name.c_str(), name.length());
        symbol += "@_";
        pool.setString(symbol.c_str(), firstHistory + int(i));
    }
}

// ---- expansion of one differential equation ------------------------------------------------

template <typename T>
typename ExpressionTree<T>::_timeVars RPNDerivParser<T>::stepTimeVars(int iVar) const
{
    // Packs the state index and the symbol indices of dT and t for the tree's step expansions;
    // parameter symbols are numbered after the _nVars variables.
    const SolverData<T>* data = this->_pSolverData;
    typename ExpressionTree<T>::_timeVars tv;
    tv.var = std::uint32_t(iVar);
    tv.dTSymbol = std::uint32_t(this->_nVars + data->indexOfDeltaTParam);
    tv.tSymbol = std::uint32_t(this->_nVars + data->indexOfTParam);
    return tv;
}

template <typename T>
void RPNDerivParser<T>::expandImplicitStages(ExpressionTree<T>& tree, const ExpTreeNode<T>* node, int iVar,
                                             matrix::Butcher<3>& tableau, unsigned short nStages,
                                             const cnt::SafeFullVector<_DAEVM>& map, ExpTreeNode<T>* (&out)[4])
{
    // The tree writes nStages + 1 residual trees into out, at most four for three stages;
    // compileDiffEqRows turns each into one row.
    typename ExpressionTree<T>::_timeVars tv = stepTimeVars(iVar);
    tree.expandDAEForImplicitRK2(node, tv, tableau, out);
    // The stage residuals read the stage variables of every state the right side uses.
    std::vector<int> states;
    // The states are copied out first, so the loop below that adds stage variables to the used set
    // does not also walk the variables it adds.
    for (const int v : _lastUsedVars)
        if ((*this->_pSolverData->pSymbolInfo)[std::size_t(v)].symbolType >= sc::SymbolType::State)
            states.push_back(v);
    for (const int v : states)
    {
        const int first = map[std::size_t(v)].firstStageVar;
        // A state has a positive firstStageVar whenever layoutDAESymbols ran with stages, because
        // its block follows the declared variables.
        TQ_ASSERT(first > 0);
        for (unsigned short j = 0; j < nStages; ++j)
            addLastUsedVar(first + j);
    }
}

template <typename T>
bool RPNDerivParser<T>::expandDAEIntegrationMethodWithZeroStages(ExpressionTree<T>& tree, const ExpTreeNode<T>* node,
                                                                 int iVar, int number, unsigned char)
{
    // Expands the tree for one of the two one-row methods. Euler rewrites the tree in place from
    // the state and the dT symbol. The trapezoid rule also needs the int() node and the time
    // symbols. A failed trapezoid expansion records an error against equation number and returns
    // false.
    SolverData<T>* data = this->_pSolverData;
    TQ_ASSERT(data && data->pSolver);
    const cnt::SafeFullVector<_DAEVM>* map = data->pSolver->daeVarMap();
    TQ_ASSERT(map && iVar >= 0 && std::size_t(iVar) < map->size());
    const int history = (*map)[std::size_t(iVar)].historyParam + this->_nVars;
    TQ_ASSERT(history >= this->_nVars && history < this->_nVars + this->_nParams);
    const int dT = this->_nVars + data->indexOfDeltaTParam;
    if (data->daeMethod == 0)
    {
        tree.expandDAEForEuler(iVar, dT);
        return true;
    }
    TQ_ASSERT(data->daeMethod == 1);
    typename ExpressionTree<T>::_timeVars tv = stepTimeVars(iVar);
    if (tree.expandDAEForTrapezoid(node, tv))
        return true;
    data->setEqErrorNo(unsigned(number), static_cast<SolutionLocation>(16));
    return false;
}

// ---- the rows shared by the model text and the document ----------------------------------

template <typename T>
void RPNDerivParser<T>::prepareDAERows(std::uint64_t nEq, matrix::Butcher<3>& tableau)
{
    // Reserves room for nEq residuals and, on average, five Jacobian entries each; this is a
    // reservation only. The tableau is filled only for methods with stages; the one-row expansions
    // do not read it.
    SolverData<T>* data = this->_pSolverData;
    TQ_ASSERT(data && data->pFx && data->pJacobian);
    data->pFx->reserve(std::size_t(nEq));
    data->pJacobian->reserve(std::size_t(5) * std::size_t(nEq));
    if (stagesOf(data->daeMethod) > 0)
        initButcher(tableau);
}

template <typename T>
typename RPNDerivParser<T>::DiffEqRows RPNDerivParser<T>::compileDiffEqRows(ExpressionTree<T>& tree,
                                                                           const ExpTreeNode<T>* intNode, int x,
                                                                           unsigned k, matrix::Butcher<3>& tableau,
                                                                           unsigned& row, unsigned& nEntries,
                                                                           unsigned line)
{
    // Compiles the residual rows of one differential equation from row onwards and advances row by
    // the number of rows made. The state is added to the used set first, so it counts as used even
    // when the right side never reads it. One-row methods make a single row from the expanded
    // tree. Staged methods make 1 + S rows; for RK4 that is rows r, r+1 and r+2.
    SolverData<T>* data = this->_pSolverData;
    addLastUsedVar(x);
    const unsigned short nStages = stagesOf(data->daeMethod);
    if (nStages == 0)
    {
        if (!expandDAEIntegrationMethodWithZeroStages(tree, intNode, x, int(k), 0))
            return DiffEqRows::Expansion;
        if (!createNLJacAndFx(tree, row, nEntries, 'F'))
            return DiffEqRows::Row;
        // A line of 0 leaves the rows untagged.
        if (line != 0)
            data->pFx->setLineOfLast(line);
        ++row;
        return DiffEqRows::Ok;
    }
    ExpTreeNode<T>* out[4] = {};
    expandImplicitStages(tree, intNode, x, tableau, nStages, *data->pSolver->daeVarMap(), out);
    for (unsigned short j = 0; j <= nStages; ++j)
    {
        // Each residual gets its own tree wrapping one node of out, so createNLJacAndFx compiles
        // exactly one residual per call.
        ExpressionTree<T> residual(data, _pFnLimits, this->_nVars, data->simplify != 0);
        residual.setTreeNode(out[j]);
        if (!createNLJacAndFx(residual, row, nEntries, 'F'))
            return DiffEqRows::StageRow;
        if (line != 0)
            data->pFx->setLineOfLast(line);
        ++row;
    }
    return DiffEqRows::Ok;
}

// ---- the entry and its phases --------------------------------------------------------------

template <typename T>
bool RPNDerivParser<T>::getFxAndJacEvaluatorsForDAE(const sc::Naming* naming, const sc::TokenizedModel* model,
                                                    SolverData<T>* data, sc::ModelLevel level)
{
    // Runs the phases in order: method, group counts, states, symbols, row count, tableau,
    // transfer-function rows, differential rows, algebraic rows, supplementary groups. It makes
    // two balance checks. The first compares statements with declared variables before the layout;
    // the second compares rows with all variables after it. For example, 3 declared variables, 2
    // differential and 1 algebraic equation under RK4 give 2*3 + 1 = 7 rows against 3 + 2*2 = 7
    // variables.
    TQ_ASSERT(naming && model && data);
    attachSolverData(data, model, level);
    data->modelKind = 2;
    getIntegrationMethod(model, level);

    const unsigned nTF = model->getNumberOfExpressions(sc::Group::TFs, level);
    const unsigned nODE = model->getNumberOfExpressions(sc::Group::ODEs, level);
    const unsigned nNL = model->getNumberOfExpressions(sc::Group::NLEs, level);
    // With neither transfer functions nor differential equations there is nothing to integrate.
    if (nTF == 0 && nODE == 0)
        return this->logError("@SC.NoDAEorTFEqs", 0, 0);
    if (std::uint64_t(nNL) + nODE + nTF != naming->getNumberOfVars(level))
        return this->logError("@SC.Vars!=#Eqs", 0, 0);
    // The complex build has no transfer functions.
    if constexpr (isComplex<T>)
    {
        if (nTF > 0)
            return this->logError("@SC.TFsInCmplxModel", 0, 0);
    }
    if (!collectDAEStates(naming, model, level, nODE) || !readDAESymbols(naming, model, level, nTF))
        return false;

    const std::uint64_t nEq = countDAERows(nODE, nNL);
    // The count is stored before the comparison, so it is set even when the check below fails.
    this->setNumberOfEquations(static_cast<std::uint32_t>(nEq));
    if (nEq != std::uint64_t(this->_nVars))
        return this->logError("@SC.DAE#Eq!=#Vars", 0, 0);
    TQ_ASSERT(data->pMemMgrEvaluators && data->pSymbolInfo);
    matrix::Butcher<3> tableau;
    prepareDAERows(nEq, tableau);

    // The transfer functions' rows come first.
    unsigned row = 0;
    unsigned nEntries = 0;
    if (!compileDAETFRows(model, level, row, nEntries, tableau) ||
        !compileDAEDiffRows(model, level, nODE, row, nEntries, tableau) ||
        !compileDAEAlgebraicRows(model, level, nNL, row, nEntries))
        return false;
    return parseSupplementaryGroups(naming, model, level);
}

template <typename T>
bool RPNDerivParser<T>::collectDAEStates(const sc::Naming* naming, const sc::TokenizedModel* model,
                                         sc::ModelLevel level, unsigned nODE)
{
    // Collects the state of each differential statement, refusing malformed statements and a state
    // claimed twice. Each refusal adds "@SC.ODENotOK" or "@SC.ODEDuplicateState" on top of any
    // message from getDiffEqVariableIndex. The isState vector has one slot per declared variable,
    // and getDiffEqVariableIndex keeps x below that count.
    SolverData<T>* data = this->_pSolverData;
    data->nDiffEquations = nODE;
    data->location = SolutionLocation::ODEqs;
    const auto& tokens = model->getExpressionTokens();
    _odeVars.clear();
    // Which declared variables already have an equation.
    std::vector<char> isState(naming->getNumberOfVars(level), 0);
    sc::TokenizedModel::iterator it = model->getIterator(sc::Group::ODEs, level);
    for (unsigned k = 0; k < nODE; ++k, ++it)
    {
        if (!it.isValid())
            return this->logError("@SC.ODENotOK", 0, 0);
        unsigned last = 0;
        bool integralForm = false;
        const unsigned line = it.getLine().line;
        _nDeclaredVars = std::int32_t(naming->getNumberOfVars(level));
        const int x = getDiffEqVariableIndex(tokens, it, last, integralForm);
        if (x < 0)
            return this->logError("@SC.ODENotOK", line, 1);
        if (isState[std::size_t(x)])
            return this->logError("@SC.ODEDuplicateState", line, 1);
        isState[std::size_t(x)] = 1;
        _odeVars.push_back(x);
    }
    // The ascending order is the layout order of stage variables and history parameters used by
    // layoutDAESymbols and nameStagesAndHistory.
    std::sort(_odeVars.begin(), _odeVars.end());
    return true;
}

template <typename T>
bool RPNDerivParser<T>::readDAESymbols(const sc::Naming* naming, const sc::TokenizedModel* model,
                                       sc::ModelLevel level, unsigned nTF)
{
    // Reads every symbol of the level. Transfer functions are parsed before parseVarsAndParams,
    // with only the declared counts in _nVars and _nParams, because their orders decide how many
    // variables the layout adds.
    SolverData<T>* data = this->_pSolverData;
    // The transfer functions: their orders decide how many variables the layout adds. They are
    // read over the declared symbols.
    if (nTF > 0)
    {
        _nDeclaredVars = std::int32_t(naming->getNumberOfVars(level));
        this->_nVars = _nDeclaredVars;
        this->_nParams = std::int32_t(naming->getNumberOfParams(level));
        data->location = SolutionLocation::TFs;
        if (!parseTFs(model, level))
            return false;
    }
    if (!parseVarsAndParams(naming, model, level))
        return false;
    if (!loadDistributions(naming, model, level))
        return false;
    loadStats(naming, model, level);
    // The loader declares t and dT in every time-domain model; a model of another type that
    // is loaded into this solver has neither.
    if (data->indexOfTParam < 0 || data->indexOfDeltaTParam < 0)
        return this->logError("@SC.NoDeltaTSpecified", 0, 0);
    return true;
}

template <typename T>
std::uint64_t RPNDerivParser<T>::countDAERows(unsigned nODE, unsigned nNL)
{
    // Counts all rows of the step and sets nTFStates as a side effect. Each differential state
    // gives S + 1 rows. Each transfer function gives that many per state, plus its algebraic rows.
    // For example, 2 differential equations and 1 algebraic equation under RK4, with a transfer
    // function of 2 states and 1 algebraic row, give 6 + 1 + 7 = 14.
    SolverData<T>* data = this->_pSolverData;
    const unsigned short nStages = stagesOf(data->daeMethod);
    std::uint64_t nTFRows = 0;
    data->nTFStates = 0;
    for (const sTF& tf : _tfs)
    {
        data->nTFStates += tf.numberOfStates();
        nTFRows += std::uint64_t(tf.numberOfStates()) * (nStages + 1u) + tf.numberOfAlgebraicRows();
    }
    return std::uint64_t(nODE) * (nStages + 1u) + nNL + nTFRows;
}

template <typename T>
bool RPNDerivParser<T>::compileDAETFRows(const sc::TokenizedModel* model, sc::ModelLevel level, unsigned& row,
                                         unsigned& nEntries, matrix::Butcher<3>& tableau)
{
    // Compiles each transfer function at the current row. The first invalid line or failed compile
    // stops it, with no message of its own added here.
    this->_pSolverData->location = SolutionLocation::TFs;
    const auto& tokens = model->getExpressionTokens();
    sc::TokenizedModel::iterator it = model->getIterator(sc::Group::TFs, level);
    for (std::size_t k = 0; k < _tfs.size(); ++k, ++it)
    {
        if (!it.isValid() || !compileTF(tokens, it, _tfs[k], row, nEntries, tableau))
            return false;
    }
    return true;
}

template <typename T>
bool RPNDerivParser<T>::compileDAEDiffRows(const sc::TokenizedModel* model, sc::ModelLevel level, unsigned nODE,
                                           unsigned& row, unsigned& nEntries, matrix::Butcher<3>& tableau)
{
    // Compiles the rows of each differential statement. When the statement's shape key finds every
    // row in the memo, the rows are built from it. Otherwise the whole road is taken, and a clean
    // result is remembered.
    SolverData<T>* data = this->_pSolverData;
    data->location = SolutionLocation::ODEqs;
    const auto& tokens = model->getExpressionTokens();
    sc::TokenizedModel::iterator it = model->getIterator(sc::Group::ODEs, level);
    const unsigned nRows = stagesOf(data->daeMethod) + 1u;
    // The rows of a statement of a shape compiled before are made from it; the first of a
    // shape goes the whole road and is remembered. Conjugate mode pairs every variable with the
    // next index, which a renaming does not keep.
    const bool memo = data->shapeMemo != 0 && !(isComplex<T> && this->isConjugateMode());
    bool laidOut = true;
    // stepStateOf clears laidOut when a state has no history parameter, and keyStepRows then
    // refuses the key.
    const auto stateOf = [&](std::uint32_t v) { return stepStateOf(v, laidOut); };
    const auto keyStepRows = [&]() {
        laidOut = true;
        // The key reads the statement with the variable count clamped at zero, then gains the
        // step's method, stage count and each state's symbols. Binding the memo to the current
        // counts happens only for a usable key.
        if (!_shapeKey.read(tokens, it.getLine(), static_cast<std::uint32_t>(std::max(0, this->_nVars)), true) ||
            !_shapeKey.extendForSteps(std::uint8_t(data->daeMethod), nRows - 1, stateOf) || !laidOut)
            return false;
        _shapeMemo.bind(data, this->_nVars, this->_nParams);
        return true;
    };
    for (unsigned k = 0; k < nODE; ++k, ++it)
    {
        // Every residual of the step comes from this statement's line.
        const unsigned odeLine = it.isValid() ? it.getLine().line : 0;
        // A statement without a valid line is never keyed.
        const bool keyed = memo && odeLine != 0 && keyStepRows();
        if (keyed && findStepShapes())
        {
            makeStepRows(row, nEntries, odeLine);
            clearPosition();
            continue;
        }
        // These snapshots mark where this statement's rows, residuals and Jacobian entries begin;
        // rememberStepRows and the check after the compile both need them.
        const unsigned firstRow = row;
        const std::size_t firstFx = data->pFx->size();
        const std::size_t firstEntry = data->pJacobian->size();
        const unsigned entriesBefore = nEntries;
        const std::uint32_t loggerRequests = data->nLoggerRequests;

        ExpressionTree<T> tree(data, _pFnLimits, this->_nVars, data->simplify != 0);
        const ExpTreeNode<T>* intNode = nullptr;
        // Passing fillMap false keeps the int() node for the expansion and leaves pODEVarIndices
        // untouched, so row here only serves as an unused position.
        const int x = parseDifferentialEquation(tokens, it, tree, intNode, row, false);
        if (x < 0)
            return this->logError("@SC.DAEEqError", 0, 0);
        switch (compileDiffEqRows(tree, intNode, x, k, tableau, row, nEntries, odeLine))
        {
            case DiffEqRows::Ok:
                break;
            case DiffEqRows::Expansion:
                return this->logError("@SC.DAEEqExp0Error", 0, 0);
            case DiffEqRows::Row:
                return this->logError("@SC.DAEEqExp0DiffError", 0, 0);
            case DiffEqRows::StageRow:
                return this->logError("@SC.DAEEqExpDiffError", 0, 0);
        }
        // Only a compile that logged nothing and kept every entry it counted is a shape for
        // others.
        if (keyed && data->nLoggerRequests == loggerRequests && data->pFx->size() == firstFx + nRows &&
            data->pJacobian->size() - firstEntry == nEntries - entriesBefore)
            rememberStepRows(firstRow, firstFx, firstEntry);
    }
    return true;
}

template <typename T>
std::pair<std::int32_t, std::int32_t> RPNDerivParser<T>::stepStateOf(std::uint32_t v, bool& laidOut) const
{
    // Returns a variable's first stage variable and history parameter, or {-1, -1} when it is not
    // a state. A firstStageVar that is not positive, as with one-row methods, becomes the
    // variable's own index plus one. For example, v = 3 with firstStageVar 6 and history 4 gives
    // {6, 4}, while v = 3 with firstStageVar 0 gives {4, 4}.
    const SolverData<T>* data = this->_pSolverData;
    const cnt::SafeFullVector<_DAEVM>& map = *data->pSolver->daeVarMap();
    if (v >= map.size() || (*data->pSymbolInfo)[v].symbolType < sc::SymbolType::State)
        return {-1, -1};
    const std::int32_t first = map[v].firstStageVar;
    const std::int32_t history = map[v].historyParam;
    laidOut = laidOut && history >= 0;
    return {first > 0 ? first : std::int32_t(v) + 1, history};
}

template <typename T>
bool RPNDerivParser<T>::findStepShapes()
{
    // Looks up every row of the step under the key. A single miss fails the whole statement, so
    // memo rows are never mixed with freshly compiled ones.
    const unsigned nRows = stagesOf(this->_pSolverData->daeMethod) + 1u;
    for (unsigned j = 0; j < nRows; ++j)
    {
        _shapeKey.setRow(std::uint8_t(j));
        _stepShapes[j] = _shapeMemo.find(_shapeKey);
        if (!_stepShapes[j])
            return false;
    }
    return true;
}

template <typename T>
void RPNDerivParser<T>::makeStepRows(unsigned& row, unsigned& nEntries, unsigned line)
{
    // Instantiates each remembered row with the current key's symbols at consecutive rows, tags
    // each residual with the statement's line and counts the hit. Row and nEntries advance as a
    // full compile would advance them.
    SolverData<T>* data = this->_pSolverData;
    const unsigned nRows = stagesOf(data->daeMethod) + 1u;
    // The used-variable set ends as the whole road leaves it: the statement's variables (its
    // state among them) and the stage variables of its states.
    rewindPools();
    clearLastUsed(true);
    for (const std::uint32_t var : _shapeKey.variables())
        addLastUsedVar(static_cast<int>(var));
    clearLastUsed(false);
    for (unsigned j = 0; j < nRows; ++j, ++row)
    {
        _shapeMemo.instantiate(*_stepShapes[j], _shapeKey, data, data->pFx, data->pJacobian, static_cast<int>(row),
                               nEntries);
        data->pFx->setLineOfLast(line);
    }
    ++_shapeHits;
}

template <typename T>
void RPNDerivParser<T>::rememberStepRows(unsigned firstRow, std::size_t firstFx, std::size_t firstEntry)
{
    // Stores each row of a freshly compiled statement under the key. Jacobian entries are appended
    // in row order, so the entries of row firstRow + j form the run that starts where the previous
    // row's run ended and ends at the first entry of another row.
    SolverData<T>* data = this->_pSolverData;
    const unsigned nRows = stagesOf(data->daeMethod) + 1u;
    auto entry = data->pJacobian->begin() + std::ptrdiff_t(firstEntry);
    const auto end = data->pJacobian->end();
    for (unsigned j = 0; j < nRows; ++j)
    {
        auto rowEnd = entry;
        while (rowEnd != end && rowEnd->row == static_cast<std::int32_t>(firstRow + j))
            ++rowEnd;
        _shapeKey.setRow(std::uint8_t(j));
        // A row remembered before, beside rows that were not, stays as it is.
        if (!_shapeMemo.find(_shapeKey))
            _shapeMemo.remember(_shapeKey, (*data->pFx)[firstFx + j], entry, rowEnd, std::uint32_t(rowEnd - entry),
                                _sharedPrograms, _sharedConstants, _sharedFixedPrograms);
        entry = rowEnd;
    }
}

template <typename T>
bool RPNDerivParser<T>::compileDAEAlgebraicRows(const sc::TokenizedModel* model, sc::ModelLevel level, unsigned nNL,
                                                unsigned& row, unsigned& nEntries)
{
    // Compiles the algebraic equations after all other rows. row advances in the loop header, once
    // per equation, and parseNLEquation places each equation at the current row.
    this->_pSolverData->location = SolutionLocation::NLEqs;
    const auto& tokens = model->getExpressionTokens();
    sc::TokenizedModel::iterator it = model->getIterator(sc::Group::NLEs, level);
    for (unsigned k = 0; k < nNL; ++k, ++it, ++row)
    {
        if (!it.isValid())
            return this->logError("@CS.NLEsError", 0, 0);
        const unsigned line = it.getLine().line;
        setPosition(line);
        if (!parseNLEquation(tokens, it, row, nEntries, 'F'))
        {
            clearPosition();
            return this->logError("@CS.NLEsError", line, 1);
        }
    }
    clearPosition();
    return true;
}

// Explicit instantiations of every method in this document, so the template definitions here serve
// other translation units.
#define SL_INSTANTIATE_DAE(T)                                                                                     \
    template void RPNDerivParser<T>::getIntegrationMethod(const sc::TokenizedModel*, sc::ModelLevel);             \
    template void RPNDerivParser<T>::initButcher(matrix::Butcher<3>&);                                            \
    template unsigned RPNDerivParser<T>::getNumberOfIntegralFns(const typename RPNParser<T>::FrontEndTokens&,     \
                                                                const sc::TokenizedModel::iterator&);             \
    template int RPNDerivParser<T>::getDiffEqVariableIndex(const typename RPNParser<T>::FrontEndTokens&,          \
                                                           const sc::TokenizedModel::iterator&, unsigned&, bool&); \
    template int RPNDerivParser<T>::parseDifferentialEquation(const typename RPNParser<T>::FrontEndTokens&,       \
                                                              sc::TokenizedModel::iterator&,                      \
                                                              ExpressionTree<T>&, const ExpTreeNode<T>*&, unsigned, \
                                                              bool);                                              \
    template typename RPNDerivParser<T>::IntegralFault RPNDerivParser<T>::takeIntegral(                          \
        ExpressionTree<T>&, bool, const ExpTreeNode<T>*&);                                                        \
    template bool RPNDerivParser<T>::addKVariables2(cnt::SafeFullVector<_DAEVM>&, const td::String&, int, int,   \
                                                    unsigned short);                                              \
    template void RPNDerivParser<T>::setStateSpaceVariableType(cnt::SafeFullVector<_DAEVM>&, int, unsigned short, \
                                                               sc::SymbolType);                                   \
    template bool RPNDerivParser<T>::layoutDAESymbols(unsigned, unsigned);                                        \
    template void RPNDerivParser<T>::nameStagesAndHistory(unsigned, unsigned, unsigned short);                     \
    template typename ExpressionTree<T>::_timeVars RPNDerivParser<T>::stepTimeVars(int) const;                      \
    template void RPNDerivParser<T>::expandImplicitStages(ExpressionTree<T>&, const ExpTreeNode<T>*, int,          \
                                                          matrix::Butcher<3>&, unsigned short,                     \
                                                          const cnt::SafeFullVector<_DAEVM>&, ExpTreeNode<T>*(&)[4]); \
    template bool RPNDerivParser<T>::expandDAEIntegrationMethodWithZeroStages(ExpressionTree<T>&,                 \
                                                                              const ExpTreeNode<T>*, int, int,    \
                                                                              unsigned char);                     \
    template void RPNDerivParser<T>::prepareDAERows(std::uint64_t, matrix::Butcher<3>&);                          \
    template typename RPNDerivParser<T>::DiffEqRows RPNDerivParser<T>::compileDiffEqRows(                       \
        ExpressionTree<T>&, const ExpTreeNode<T>*, int, unsigned, matrix::Butcher<3>&, unsigned&, unsigned&,      \
        unsigned);                                                                                                \
    template bool RPNDerivParser<T>::getFxAndJacEvaluatorsForDAE(const sc::Naming*, const sc::TokenizedModel*,    \
                                                                 SolverData<T>*, sc::ModelLevel);                 \
    template bool RPNDerivParser<T>::collectDAEStates(const sc::Naming*, const sc::TokenizedModel*,               \
                                                      sc::ModelLevel, unsigned);                                  \
    template bool RPNDerivParser<T>::readDAESymbols(const sc::Naming*, const sc::TokenizedModel*, sc::ModelLevel, \
                                                    unsigned);                                                    \
    template std::uint64_t RPNDerivParser<T>::countDAERows(unsigned, unsigned);                                   \
    template bool RPNDerivParser<T>::compileDAETFRows(const sc::TokenizedModel*, sc::ModelLevel, unsigned&,       \
                                                      unsigned&, matrix::Butcher<3>&);                            \
    template bool RPNDerivParser<T>::compileDAEDiffRows(const sc::TokenizedModel*, sc::ModelLevel, unsigned,      \
                                                        unsigned&, unsigned&, matrix::Butcher<3>&);               \
    template bool RPNDerivParser<T>::compileDAEAlgebraicRows(const sc::TokenizedModel*, sc::ModelLevel, unsigned, \
                                                             unsigned&, unsigned&);                               \
    template std::pair<std::int32_t, std::int32_t> RPNDerivParser<T>::stepStateOf(std::uint32_t, bool&) const;   \
    template bool RPNDerivParser<T>::findStepShapes();                                                           \
    template void RPNDerivParser<T>::makeStepRows(unsigned&, unsigned&, unsigned);                               \
    template void RPNDerivParser<T>::rememberStepRows(unsigned, std::size_t, std::size_t);

// Real and complex builds; isComplex<T> selects the checks and memo exclusion for the complex
// build.
SL_INSTANTIATE_DAE(double)
SL_INSTANTIATE_DAE(std::complex<double>)
#undef SL_INSTANTIATE_DAE
} // namespace sl
