// Transfer functions of a DAE model: the statements "y / u = G(s)" of the group TFs, the
// variables each adds to the layout and its rows in the DAE system.
//
// Layout (inside the symbol step, after the stage variables of the differential equations):
// per transfer function, in statement order, its state chains, each state "<name>'x<k>" of kind
// 4 followed by its stage variables, and in the improper case "<y>#div" of kind 2; one history
// parameter "<state>@_" per state after those of the differential equations.
//   denominator without s:  u'x1 .. u'xm
//   m <= n:                 y'x1 .. y'xn
//   m > n > 0:              y'x1 .. y'xn, u'x1 .. u'x(m-n), y#div
// Rows: the transfer functions come first, each with the S + 1 rows of every state equation,
// then its algebraic rows.

#include "solver/compiler/RPNDerivParser.h"

#include "solver/expr/ExpressionTree.h"
#include "solver/frontend/TokenizedModel.h"
#include "solver/program/EvaluatorSparseMatrix.h"
#include "solver/program/EvaluatorVect.h"
#include "solver/program/SolverData.h"

#include <complex>
#include <string>
#include <vector>

namespace sl
{
// Turns each "y / u = G(s)" statement of the TFs group of a DAE model into state variables,
// history parameters and residual rows. parseTFs runs before the symbol layout: it checks each
// statement's shape, stores the polynomial orders in _tfs and sums the extra variables and
// parameters into _nTFVars and _nTFParams, which the symbol step adds to its counts. During that
// layout addTFVariables2 names each state chain, registers it in the DAE variable map and then
// calls addTFHistoryParameters. compileTF later parses the same statement again, takes the
// coefficients, builds the state space and writes one Jacobian and function row per residual,
// advancing the shared row and entry counters.
template <typename T>
bool RPNDerivParser<T>::parseTFs(const sc::TokenizedModel* model, sc::ModelLevel level)
{
    SolverData<T>* data = this->_pSolverData;
    TQ_ASSERT(data && model);
    const unsigned nTF = model->getNumberOfExpressions(sc::Group::TFs, level);
    // One record per statement, in statement order; the counters restart at zero, so a rerun does
    // not add to an earlier parse.
    _tfs.assign(nTF, sTF {});
    _nTFVars = 0;
    _nTFParams = 0;
    // Every state takes this many stage slots after its own.
    const unsigned short nStages = stagesOf(data->daeMethod);
    const auto& tokens = model->getExpressionTokens();
    std::uint64_t nVars = 0;
    std::uint64_t nParams = 0;
    // The iterator and k advance together, so a group with fewer lines than counted expressions is
    // rejected as wrong format.
    sc::TokenizedModel::iterator it = model->getIterator(sc::Group::TFs, level);
    for (unsigned k = 0; k < nTF; ++k, ++it)
    {
        if (!it.isValid())
            return this->logError("@SC.TFsWrongFormat", 0, 0);
        const sc::_tl& stmt = it.getLine();
        const unsigned line = stmt.line;
        if (stmt.nTokens < 7)
            return this->logError("@SC.TFsWrongFormat", line, 1);
        // The first four tokens are fixed (output, slash, input, assignment); the expression G(s)
        // starts at token 4.
        const sc::_TokV& y = tokens[stmt.firstToken];
        const sc::_TokV& slash = tokens[stmt.firstToken + 1];
        const sc::_TokV& u = tokens[stmt.firstToken + 2];
        const sc::_TokV& assign = tokens[stmt.firstToken + 3];
        if (slash.kind != sc::Token::Div)
            return this->logError("@SC.TFsNoDiv1Operator", line, slash.column);
        if (assign.kind != sc::Token::Assign)
            return this->logError("@SC.TFsNoAssignOperator", line, assign.column);

        // Each statement is read from empty pools and an empty used-variable set.
        rewindPools();
        clearLastUsed(true);
        sc::ExpressionType type = sc::ExpressionType::NA;
        // Only the right-hand side from token 4 is listed; an expression of any other type than
        // Ordinary is refused.
        if (!this->createTokenList(tokens, it, 4, type, 0xFFFFFFFFu) || type != sc::ExpressionType::Ordinary)
            return this->logError("@SC.TFsWrongTokens", line, 1);
        // No function limits are passed here; the tree only classifies, and compileTFFromTokenList
        // builds it again with _pFnLimits.
        ExpressionTree<T> tree(data, nullptr, this->_nVars, data->simplify != 0);
        setPosition(line);
        if (!tree.makeExpressionTree(&this->getTokenList(), type))
        {
            clearPosition();
            return this->logError("@SC.TFsCannotMakeET", line, 1);
        }
        sTF& tf = _tfs[k];
        tf.line = line;
        // The orders found are written into tf; the position is cleared before the check so both
        // paths leave it cleared.
        const bool classified = tree.getTFNomAndDenomOrdersAndTypes(tf);
        clearPosition();
        if (!classified)
            return this->logError("@SC.TFBadFormat", line, 1);

        // Output and input: declared variables of this level.
        const auto symbol = [](const sc::_TokV& t) {
            return t.kind == sc::Token::Var || t.kind == sc::Token::Param || t.kind == sc::Token::EmbeddedParam;
        };
        // A token that is no symbol at all and a symbol of the wrong kind, attribute or index get
        // different messages.
        if (!symbol(y))
            return this->logError("@SC.WrongYInTF", line, y.column);
        // Only a declared variable of this level with attribute 0 passes; stage, history or
        // transfer-function slots have indices at or past _nDeclaredVars.
        if (y.kind != sc::Token::Var || y.attrib != 0 || y.id >= unsigned(_nDeclaredVars))
            return this->logError("@SC.TFYNotVariable", line, y.column);
        if (!symbol(u))
            return this->logError("@SC.WrongUInTF", line, u.column);
        if (u.kind != sc::Token::Var || u.attrib != 0 || u.id >= unsigned(_nDeclaredVars))
            return this->logError("@SC.TFUNotVarNorParam", line, u.column);
        tf.yIndex = std::int32_t(y.id);
        tf.uIndex = std::int32_t(u.id);

        // Example: two states with three stages in an improper function add 2 × 4 + 1 = 9
        // variables (the extra one is "<y>#div") and 2 history parameters.
        const std::uint64_t n = tf.numberOfStates();
        nVars += n * (nStages + 1u) + (tf.isImproper() ? 1u : 0u);
        nParams += n;
        // The limit is on the running total of all statements so far; 64-bit sums cannot wrap
        // before the check.
        if (nVars > MaxTFVariables)
            return this->logError("@SC.TFBadFormat", line, 1);
    }
    // Narrowed only after every statement passed the limit.
    _nTFVars = std::uint32_t(nVars);
    _nTFParams = std::uint32_t(nParams);
    return true;
}

template <typename T>
bool RPNDerivParser<T>::addTFVariables2(sTF& tf, int& nextVar, int& nextParam)
{
    SolverData<T>* data = this->_pSolverData;
    TQ_ASSERT(data && data->pSolver);
    cnt::SafeFullVector<_DAEVM>* map = data->pSolver->daeVarMap();
    TQ_ASSERT(map);
    // Stays -1 when the function has no states.
    tf.firstStateIndex = -1;
    const unsigned short nStages = stagesOf(data->daeMethod);
    const std::uint16_t m = tf.nomOrder;
    const std::uint16_t n = tf.denomOrder;
    // A function of orders 0 and 0 gets no states; returning here also skips
    // addTFHistoryParameters, which asserts a first state.
    if (m == 0 && n == 0)
        return true;
    sc::StringPool& pool = *this->_pStringPool;
    // The names are copied into strings before the chain below writes new names into the same
    // pool.
    const std::string yName = pool.getString(tf.yIndex).c_str();
    const std::string uName = pool.getString(tf.uIndex).c_str();

    // One chain of states named after its owner.
    auto chain = [&](const std::string& name, unsigned count) {
        for (unsigned k = 1; k <= count; ++k)
        {
            const int p = nextVar;
            TQ_ASSERT(p > 0 && p < this->_nVars && std::size_t(p) < map->size());
            const std::string state = name + "'x" + std::to_string(k);
            pool.setString(state.c_str(), p);
            // Only the first state of the first chain is kept; every later state is found from it
            // by the stride nStages + 1.
            if (tf.firstStateIndex < 0)
                tf.firstStateIndex = p;
            setStateSpaceVariableType(*map, p, nStages, sc::SymbolType::TFState);
            addKVariables2(*map, td::String(state.c_str()), p, p + 1, nStages);
            nextVar += nStages + 1;
        }
    };
    // The three layouts: no s in the denominator gives m input states; m <= n gives n output
    // states; m > n > 0 gives n output states, m - n input states and one "#div" slot.
    if (n == 0)
        chain(uName, m);
    else
    {
        chain(yName, n);
        if (m > n)
        {
            chain(uName, unsigned(m - n));
            const std::string div = yName + "#div";
            // The "#div" slot has no stage variables, so nextVar moves by one only.
            pool.setString(div.c_str(), nextVar);
            TQ_ASSERT(data->pSymbolInfo && std::size_t(nextVar) < data->pSymbolInfo->size());
            (*data->pSymbolInfo)[std::size_t(nextVar)].symbolType = sc::SymbolType::Auxiliary;
            ++nextVar;
        }
    }
    addTFHistoryParameters(tf, nextParam);
    return true;
}

template <typename T>
void RPNDerivParser<T>::addTFHistoryParameters(const sTF& tf, int& nextParam)
{
    SolverData<T>* data = this->_pSolverData;
    cnt::SafeFullVector<_DAEVM>* map = data->pSolver->daeVarMap();
    TQ_ASSERT(map && tf.firstStateIndex > 0);
    const unsigned short nStages = stagesOf(data->daeMethod);
    // Distance between two consecutive states: each state plus its stage slots.
    const int stride = nStages + 1;
    sc::StringPool& pool = *this->_pStringPool;
    const unsigned n = tf.numberOfStates();
    for (unsigned k = 0; k < n; ++k)
    {
        const int p = tf.firstStateIndex + int(k) * stride;
        TQ_ASSERT(std::size_t(p) + nStages < map->size());
        const std::string history = std::string(pool.getString(p).c_str()) + "@_";
        // Parameters follow the variables in the name pool, so the history parameter's name slot
        // is _nVars plus its parameter index, while the map stores the parameter index itself.
        pool.setString(history.c_str(), this->_nVars + nextParam);
        (*map)[std::size_t(p)].historyParam = nextParam++;
        if (nStages > 0)
            (*map)[std::size_t(p)].firstStageVar = p + 1;
    }
    // The first state made from the output and from the input.
    if (tf.denomOrder == 0)
        (*map)[std::size_t(tf.uIndex)].firstTFState = tf.firstStateIndex;
    else
    {
        (*map)[std::size_t(tf.yIndex)].firstTFState = tf.firstStateIndex;
        // Example: n = 2 and three stages put the input's first state at firstStateIndex + 8,
        // after both output chains.
        if (tf.isImproper())
            (*map)[std::size_t(tf.uIndex)].firstTFState = tf.firstStateIndex + int(tf.denomOrder) * stride;
    }
}

template <typename T>
void RPNDerivParser<T>::markTFVariablesForNRSolver(const sTF& tf, unsigned short n, unsigned short S)
{
    TQ_ASSERT(tf.firstStateIndex > 0);
    // The input, the S slots after it and every state with its S stage slots enter the
    // used-variable set.
    addLastUsedVar(tf.uIndex);
    for (unsigned short j = 1; j <= S; ++j)
        addLastUsedVar(tf.uIndex + j);
    for (unsigned k = 0; k < n; ++k)
    {
        // Example: first state 20 and S = 3 mark 20 to 23 for k = 0 and 24 to 27 for k = 1.
        const int first = tf.firstStateIndex + int(k) * (S + 1);
        for (unsigned short j = 0; j <= S; ++j)
            addLastUsedVar(first + j);
    }
}

template <typename T>
bool RPNDerivParser<T>::compileTF(const FrontEndTokens& tokens, const sc::TokenizedModel::iterator& it, sTF& tf,
                                  unsigned& row, unsigned& nEntries, matrix::Butcher<3>& tableau)
{
    const unsigned line = tf.line;
    // Same fresh start and same right-hand side as in parseTFs.
    rewindPools();
    clearLastUsed(true);
    sc::ExpressionType type = sc::ExpressionType::NA;
    if (!this->createTokenList(tokens, it, 4, type, 0xFFFFFFFFu) || type != sc::ExpressionType::Ordinary)
        return this->logError("@SCTFTokListError", line, 1);
    int position = 0;
    const char* rowKey = nullptr;
    // The result codes map to message keys; the three coefficient failures share one key, and a
    // row failure uses the key chosen where the row failed.
    switch (compileTFFromTokenList(tf, row, nEntries, tableau, position, rowKey))
    {
        case TFCompile::Ok:
            return true;
        case TFCompile::Tree:
            return this->logError("@SC.TFExprTreeErr", line, 1);
        case TFCompile::Coefficients:
        case TFCompile::SInDenominator:
        case TFCompile::SInNumerator:
            return this->logError("@SC.TFPolyCoefficent", line, 1);
        case TFCompile::StateSpace:
            return this->logError("@SC.TF2SSError", line, 1);
        case TFCompile::Rows:
            break;
    }
    return this->logError(rowKey, line, 1);
}

template <typename T>
typename RPNDerivParser<T>::TFCompile RPNDerivParser<T>::compileTFFromTokenList(sTF& tf, unsigned& row,
                                                                                unsigned& nEntries,
                                                                                matrix::Butcher<3>& tableau,
                                                                                int& position, const char*& rowKey)
{
    SolverData<T>* data = this->_pSolverData;
    TQ_ASSERT(data && data->pSolver);
    const unsigned line = tf.line;
    const unsigned short nStages = stagesOf(data->daeMethod);
    const bool simplify = data->simplify != 0;
    const bool noDenominator = tf.denomOrder == 0;

    // Unlike the tree in parseTFs, this one carries the function limits, as its rows go into the
    // system.
    ExpressionTree<T> tree(data, _pFnLimits, this->_nVars, simplify);
    setPosition(line);
    if (!tree.makeExpressionTree(&this->getTokenList(), sc::ExpressionType::Ordinary))
    {
        clearPosition();
        return TFCompile::Tree;
    }

    // Coefficients, normalised; the classification is made again on this tree.
    const std::uint16_t m = tf.nomOrder;
    const std::uint16_t n = tf.denomOrder;
    // One slot per coefficient, order + 1 each, filled by getTFCoefficients.
    std::vector<ExpTreeNode<T>*> D(std::size_t(n) + 1, nullptr);
    std::vector<ExpTreeNode<T>*> N(std::size_t(m) + 1, nullptr);
    // The classification is repeated on a copy, so only getTFCoefficients writes into tf.
    sTF shape = tf;
    if (!tree.getTFNomAndDenomOrdersAndTypes(shape) || !tree.getTFCoefficients(D.data(), N.data(), tf))
    {
        clearPosition();
        return TFCompile::Coefficients;
    }
    // A non-negative result is the position of a coefficient that still contains s.
    position = tree.findLapleOperatorInTFCoefficients(D.data(), n);
    if (position >= 0)
    {
        clearPosition();
        return TFCompile::SInDenominator;
    }
    position = tree.findLapleOperatorInTFCoefficients(N.data(), m);
    if (position >= 0)
    {
        clearPosition();
        return TFCompile::SInNumerator;
    }

    const unsigned nStates = tf.numberOfStates();
    // The first nStates entries are the state equations, the entries after them the algebraic
    // rows.
    std::vector<ExpTreeNode<T>*> out(std::size_t(nStates) + 2, nullptr);
    if (!tree.createStateSpace(out.data(), D.data(), N.data(), tf, nStages))
    {
        clearPosition();
        return TFCompile::StateSpace;
    }

    // The variables a row is differentiated by: those its tree reads. (Every other variable of
    // the transfer function has an identically zero derivative there, which gives no entry, so
    // differentiating by all of them in every row would only make the compile quadratic in the
    // order.)
    const auto collect = [&](ExpressionTree<T>& residual) {
        // The set is emptied first, so each row is differentiated only by the variables of its own
        // tree.
        clearLastUsed(true);
        residual.populateUsedVars(_lastUsedVars);
    };
    const auto fail = [&](const char* key) {
        clearPosition();
        rowKey = key;
        return TFCompile::Rows;
    };

    for (unsigned k = 0; k < nStates; ++k)
    {
        const int x = tf.firstStateIndex + int(k) * (nStages + 1);
        ExpressionTree<T> stateTree(data, _pFnLimits, this->_nVars, simplify);
        stateTree.setTreeNode(out[k]);
        // Without stages a state gives one row, expanded by the zero-stage method.
        if (nStages == 0)
        {
            if (!expandDAEIntegrationMethodWithZeroStages(stateTree, nullptr, x, int(row), 0))
                return fail(noDenominator ? "@SC.0Expansion" : "@SC.DAEExpandError");
            collect(stateTree);
            if (!createNLJacAndFx(stateTree, row, nEntries, 'F'))
                return fail(noDenominator ? "@SC.DAENLJack0Exp" : "@SC.DAEExpandError");
            ++row;
            continue;
        }
        typename ExpressionTree<T>::_timeVars tv = stepTimeVars(x);
        ExpTreeNode<T>* stages[4] = {};
        // Both expansions fill stages[0..nStages]; with no s in the denominator the first form is
        // used, otherwise the second.
        if (noDenominator)
            stateTree.expandDAEForImplicitRK(nullptr, tv, tableau, stages);
        else
            stateTree.expandDAEForImplicitRK2(nullptr, tv, tableau, stages);
        // Each state gives nStages + 1 rows, four for three stages, numbered on from the shared
        // row counter.
        for (unsigned short j = 0; j <= nStages; ++j)
        {
            ExpressionTree<T> residual(data, _pFnLimits, this->_nVars, simplify);
            residual.setTreeNode(stages[j]);
            collect(residual);
            if (!createNLJacAndFx(residual, row, nEntries, 'F'))
                return fail(noDenominator ? "@SC.DAENLJack3" : "@SC.DAENLDerivs");
            ++row;
        }
    }
    // The algebraic rows follow all state rows of this function.
    for (unsigned k = nStates; k < nStates + tf.numberOfAlgebraicRows(); ++k)
    {
        ExpressionTree<T> residual(data, _pFnLimits, this->_nVars, simplify);
        residual.setTreeNode(out[k]);
        collect(residual);
        if (!createNLJacAndFx(residual, row, nEntries, 'F'))
            return fail(noDenominator ? "@SC.DAENLJack3" : "@SC.DAENLJack2");
        ++row;
    }
    clearPosition();
    return TFCompile::Ok;
}

// Both the real and the complex build get every method of this file.
#define SL_INSTANTIATE_TF(T)                                                                                      \
    template bool RPNDerivParser<T>::parseTFs(const sc::TokenizedModel*, sc::ModelLevel);                         \
    template bool RPNDerivParser<T>::addTFVariables2(sTF&, int&, int&);                                           \
    template void RPNDerivParser<T>::addTFHistoryParameters(const sTF&, int&);                                    \
    template void RPNDerivParser<T>::markTFVariablesForNRSolver(const sTF&, unsigned short, unsigned short);      \
    template bool RPNDerivParser<T>::compileTF(const typename RPNParser<T>::FrontEndTokens&,                      \
                                               const sc::TokenizedModel::iterator&, sTF&, unsigned&, unsigned&,   \
                                               matrix::Butcher<3>&);                                              \
    template typename RPNDerivParser<T>::TFCompile RPNDerivParser<T>::compileTFFromTokenList(                     \
        sTF&, unsigned&, unsigned&, matrix::Butcher<3>&, int&, const char*&);

SL_INSTANTIATE_TF(double)
SL_INSTANTIATE_TF(std::complex<double>)
#undef SL_INSTANTIATE_TF
} // namespace sl
