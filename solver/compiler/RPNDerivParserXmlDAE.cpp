// The DAE body of an XML model document: differential equations ("ODEqs"), transfer functions
// ("TFs", real build only) and algebraic equations ("NLEqs"), discretised by the document's
// integration method into one nonlinear system per time step.
//
// The variables are the declared ones in document order, each state followed by its stage
// variables "<x>#k1" .. "<x>#kS", then per transfer function its state chains (each state
// followed by its stage variables) and its "<y>#div"; the DAE variable map records where the
// stages and history parameters of every state are. The parameters are the declared ones, then
// "dT" and "t" when they are not declared, then one history parameter "<x>@_" per state. Rows:
// the transfer functions, the differential equations (S + 1 rows each), the algebraic equations.
//
// The body runs in phases, one handler each: the transfer functions, the state names, the
// symbols, the row count, then the rows of each group. The rows of a differential equation of a
// shape compiled before (ShapeKey, read from the parsed right side behind its state, with the
// step's extension) are made from the shape memo.

#include "solver/compiler/RPNDerivParserXml.h"

#include "sc/SymbolInfo.h"
#include "solver/expr/ExpressionTree.h"
#include "solver/program/EvaluatorSparseMatrix.h"
#include "solver/program/EvaluatorVect.h"
#include "solver/program/SolverBuilder.h"
#include "solver/program/SolverData.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

namespace sl
{
namespace
{
// The entry that names the failing item of the current place ("Eq#: 2"); the place is Other
// again. False.
template <typename T>
bool failAtItem(SolverData<T>* data, unsigned i)
{
    // The kind word is read from data->location before the place is reset to Other, so callers
    // must set the place first.
    data->appendError("@#: @", SolverData<T>::getItemKindWord(data->location), i);
    data->location = SolutionLocation::Other;
    return false;
}

// A name that is taken already cannot be generated: true after its entry.
template <typename T>
bool isReservedName(sc::StringPool& pool, SolverData<T>* data, const std::string& name)
{
    // A negative pool index means the name is still free; only a taken name gets an error entry.
    if (pool.getIndex(name.c_str()) < 0)
        return false;
    data->appendError("Name @ is reserved for a generated symbol!", name.c_str());
    return true;
}
} // namespace

template <typename T>
void RPNDerivParser<T>::getNumberOfODEAndNLEquationsFromTFs(unsigned& odeCount, unsigned& nlCount) const
{
    // Both counts start from zero, so with no transfer functions they stay 0 and 0.
    odeCount = 0;
    nlCount = 0;
    for (const sTF& tf : _tfs)
    {
        // parseTFs rejects a transfer function with no states, so every stored one has at least
        // one.
        TQ_ASSERT(tf.numberOfStates() > 0);
        odeCount += tf.numberOfStates();
        nlCount += tf.numberOfAlgebraicRows();
    }
}

template <typename T>
template <typename NodeIt>
bool RPNDerivParser<T>::parseTFs(const NodeIt& tfs)
{
    SolverData<T>* data = this->_pSolverData;
    // Setting the place to TFs first makes every error entry from fail name the transfer function.
    data->location = SolutionLocation::TFs;
    // The symbols are not declared yet: a name in G(s) is read as an unknown symbol.
    this->registerLaplaceOperator();
    this->setAcceptUnknown(true);
    // done runs on every exit, success or failure, so acceptance of unknown symbols and the
    // special names never outlive this pass.
    auto done = [&](bool result) {
        this->setAcceptUnknown(false);
        this->clearSpecialNames();
        data->location = SolutionLocation::Other;
        return result;
    };
    // The item entry is written while the place is still TFs; done then resets it.
    auto fail = [&](unsigned k) {
        data->appendError("@#: @", SolverData<T>::getItemKindWord(data->location), k);
        return done(false);
    };
    const unsigned short nStages = stagesOf(data->daeMethod);
    // Both arrays are sized to the counted Eq children, and the loop index k indexes them, so the
    // count and the iteration must agree.
    _tfs.assign(getNoOfTFEqs(tfs), sTF{});
    _tfTexts.assign(_tfs.size(), TFText{});
    // The totals are cleared here and stored only after every transfer function has passed, so on
    // failure they stay 0.
    _nTFVars = 0;
    _nTFParams = 0;
    std::uint64_t nVars = 0;
    std::uint64_t nParams = 0;
    unsigned k = 0;
    // An empty TFs node yields an empty iterator, and the loop does not run.
    for (NodeIt eq = tfs.isEmpty() ? NodeIt() : tfs.getChildNode("Eq"); !eq.isEmpty(); ++eq, ++k)
    {
        const char* fx = xmldoc::attrib(eq, "fx");
        if (!fx)
        {
            data->appendError("Missing fx in TF Equation!");
            return fail(k);
        }
        // Only the first '=' and the first '/' are used. For "y/u = 1/(s+1)" the slash comes
        // before the equals sign, so y is "y", u is "u" and f is "1/(s+1)". For "y=1/(s+1)" the
        // first slash lies after '=', so the check at 119 refuses it.
        const char* equals = std::strchr(fx, '=');
        const char* slash = std::strchr(fx, '/');
        if (!equals)
        {
            data->appendError("Missing equaity sign '=' in fx part of TF Equation! TF must be in form y/=f(s)");
            return fail(k);
        }
        if (!slash)
        {
            data->appendError("Missing division sign '/' in fx part of TF Equation! TF must be in form y/=f(s)");
            return fail(k);
        }
        if (slash > equals)
        {
            data->appendError("Missing division sign '/' in left part of TF Equation! TF must be in form y/=f(s)");
            return fail(k);
        }
        TFText& text = _tfTexts[k];
        text.y = xmldoc::trimmed(fx, slash);
        text.u = xmldoc::trimmed(slash + 1, equals);
        text.f = xmldoc::trimmed(equals + 1, fx + std::strlen(fx));

        // The pools and last-used marks are reset before each parse, so each transfer function is
        // parsed from a fresh state.
        rewindPools();
        clearLastUsed(true);
        if (!this->parse(text.f.c_str()))
        {
            data->appendError("Something wrong with TF expression: @", text.f.c_str());
            return fail(k);
        }
        ExpressionTree<T> tree(data, nullptr, this->_nVars, data->simplify != 0);
        if (!tree.makeExpressionTree(&this->getTokenList(), sc::ExpressionType::Ordinary))
        {
            data->appendError("Cannot make expression for Transfer Function: @", text.f.c_str());
            return fail(k);
        }
        sTF& tf = _tfs[k];
        tf.yName = td::String(text.y.c_str());
        tf.uName = td::String(text.u.c_str());
        // Both orders 0 is a gain, not a transfer function.
        if (!tree.getTFNomAndDenomOrdersAndTypes(tf) || tf.numberOfStates() == 0)
        {
            data->appendError("Badly formatted transfer function: @", text.f.c_str());
            return fail(k);
        }
        // Each state takes itself plus its stage variables, and an improper function adds one
        // "#div" variable. Each state also takes one history parameter. With 2 stages, 3 states
        // and an improper function this gives 3*3+1 = 10 variables and 3 parameters.
        const std::uint64_t n = tf.numberOfStates();
        nVars += n * (nStages + 1u) + (tf.isImproper() ? 1u : 0u);
        nParams += n;
        // The running total is checked after each function. It is kept in 64 bits so the sum
        // cannot wrap before this limit is tested.
        if (nVars > MaxTFVariables)
        {
            data->appendError("Badly formatted transfer function: @", text.f.c_str());
            return fail(k);
        }
    }
    // The totals are narrowed to 32 bits only here, after every transfer function has passed the
    // limit.
    _nTFVars = std::uint32_t(nVars);
    _nTFParams = std::uint32_t(nParams);
    return done(true);
}

template <typename T>
template <typename NodeIt>
void RPNDerivParser<T>::countXmlDAESymbols(const NodeIt& firstVar, std::uint32_t& nVars,
                                           std::uint32_t& nParams) const
{
    // The states are the declared variables that a differential equation names.
    std::vector<std::string> states(_odeNames);
    // This sorted copy exists only so that binary_search can test each declared variable against
    // the state names.
    std::sort(states.begin(), states.end());
    std::uint32_t nStates = 0;
    // Only declared variables are counted. An equation's state that is not declared among them
    // adds nothing here.
    for (NodeIt v = firstVar; !v.isEmpty(); ++v)
    {
        const char* name = xmldoc::attrib(v, "name");
        if (name && std::binary_search(states.begin(), states.end(), std::string(name)))
            ++nStates;
    }
    // The totals are added to, not reset. For 2 stages, 3 states and _nTFVars = 10, nVars grows by
    // 16 and nParams by 3 + _nTFParams.
    nVars += nStates * stagesOf(this->_pSolverData->daeMethod) + _nTFVars;
    nParams += nStates + _nTFParams;
}

template <typename T>
bool RPNDerivParser<T>::layoutXmlTimeDomainSymbols(std::uint32_t nDeclParams, bool dTDeclared, bool tDeclared)
{
    SolverData<T>* data = this->_pSolverData;
    sc::StringPool& pool = *this->_pStringPool;

    // The time parameters.
    std::uint32_t nextParam = nDeclParams;
    // A declared time parameter keeps its pool slot, made relative to the parameters by
    // subtracting _nVars. An undeclared one must be a free name and takes the next slot after the
    // declared parameters. With 4 declared parameters and neither name declared, dT gets 4 and t
    // gets 5.
    const auto timeParam = [&](const char* name, bool declared, std::int32_t& index) {
        if (declared)
        {
            index = pool.getIndex(name) - this->_nVars;
            return true;
        }
        if (isReservedName(pool, data, name))
            return false;
        pool.setString(name, this->_nVars + int(nextParam));
        index = static_cast<std::int32_t>(nextParam++);
        return true;
    };
    // dT is placed before t, and a failure on dT leaves t untouched.
    if (!timeParam("dT", dTDeclared, data->indexOfDeltaTParam) || !timeParam("t", tDeclared, data->indexOfTParam))
        return false;
    // Only a DAE model (modelKind 2) without conjugate variables goes on to the state,
    // transfer-function and history layout.
    if (data->modelKind != 2 || data->useConjugateVars)
        return true;

    // The states of the differential equations, in slot order.
    _odeVars.clear();
    // Only names that resolve to declared variables become states. Sorting by pool index puts the
    // history parameters in variable order.
    for (const std::string& name : _odeNames)
    {
        const int x = pool.getIndex(name.c_str());
        if (isDeclaredVariable(x))
            _odeVars.push_back(x);
    }
    std::sort(_odeVars.begin(), _odeVars.end());
    // The three steps run in this order and stop at the first failure. The ends must be resolved
    // before addTFVariables reads yIndex and uIndex.
    return resolveXmlTFEnds() && checkXmlGeneratedNames() && addXmlHistoryAndTFSymbols(nextParam);
}

template <typename T>
bool RPNDerivParser<T>::resolveXmlTFEnds()
{
    // The output and the input of every transfer function: declared variables.
    SolverData<T>* data = this->_pSolverData;
    sc::StringPool& pool = *this->_pStringPool;
    data->location = SolutionLocation::TFs;
    // The check order for each end is: a parameter first (an index of _nVars or more), then an
    // undeclared name. So a parameter name gets the parameter message.
    for (std::size_t k = 0; k < _tfs.size(); ++k)
    {
        const TFText& text = _tfTexts[k];
        const int y = pool.getIndex(text.y.c_str());
        const int u = pool.getIndex(text.u.c_str());
        auto refuse = [&](const char* message, const std::string& name) {
            data->appendError(message, name.c_str());
            data->appendError("@#: @", SolverData<T>::getItemKindWord(data->location), unsigned(k));
            return false;
        };
        if (y >= this->_nVars)
            return refuse("TF output '@' was declared as a parameter! It must be declared as a variable!", text.y);
        if (!isDeclaredVariable(y))
            return refuse("TF output '@' was not declared! It must be declared as a variable!", text.y);
        if (u >= this->_nVars)
            return refuse("TF input '@' was declared as a parameter! It must be declared as a variable!", text.u);
        if (!isDeclaredVariable(u))
            return refuse("TF input '@' was not declared! It must be declared as a variable!", text.u);
        // These indices are what addTFVariables later reads to build the names of the transfer
        // function's states.
        _tfs[k].yIndex = y;
        _tfs[k].uIndex = u;
    }
    return true;
}

template <typename T>
bool RPNDerivParser<T>::checkXmlGeneratedNames()
{
    // Every generated name must still be free (the stage variables of the differential
    // equations' states were named with the declared variables).
    SolverData<T>* data = this->_pSolverData;
    sc::StringPool& pool = *this->_pStringPool;
    // These names are only checked here, not created. The same names are bound later in
    // addXmlHistoryAndTFSymbols and addTFVariables.
    const unsigned short nStages = stagesOf(data->daeMethod);
    auto reserved = [&](const std::string& name) { return isReservedName(pool, data, name); };
    // The names of a generated state are its stage names "<state>#k1".."<state>#kS", then its
    // history name "<state>@_".
    auto stageNames = [&](const std::string& state) {
        for (unsigned short j = 1; j <= nStages; ++j)
            if (reserved(state + "#k" + std::to_string(j)))
                return false;
        return !reserved(state + "@_");
    };
    data->location = SolutionLocation::ODEqs;
    // A differential equation's state needs only its history name checked here.
    for (const int x : _odeVars)
        if (reserved(std::string(pool.getString(x).c_str()) + "@_"))
            return false;
    data->location = SolutionLocation::TFs;
    for (const sTF& tf : _tfs)
    {
        const std::string y = tf.yName.c_str();
        const std::string u = tf.uName.c_str();
        // The states of a chain are named "<owner>'x1".."<owner>'xN".
        auto chain = [&](const std::string& owner, unsigned count) {
            for (unsigned k = 1; k <= count; ++k)
            {
                const std::string state = owner + "'x" + std::to_string(k);
                if (reserved(state) || !stageNames(state))
                    return false;
            }
            return true;
        };
        // With a denominator of order 0, the chain hangs on the input. Otherwise it hangs on the
        // output. An improper function also needs an input chain of nomOrder - denomOrder states
        // and "<y>#div". For example, nomOrder 2 and denomOrder 1 give y'x1, u'x1 and y#div, each
        // state with its stage and history names.
        const bool free = tf.denomOrder == 0
                              ? chain(u, tf.nomOrder)
                              : chain(y, tf.denomOrder) &&
                                    (!tf.isImproper() || (chain(u, unsigned(tf.nomOrder - tf.denomOrder)) &&
                                                          !reserved(y + "#div")));
        if (!free)
            return false;
    }
    data->location = SolutionLocation::Params;
    return true;
}

template <typename T>
bool RPNDerivParser<T>::addXmlHistoryAndTFSymbols(std::uint32_t nextParam)
{
    // History parameters and map entries: the states of the differential equations, then the
    // transfer functions' states.
    SolverData<T>* data = this->_pSolverData;
    sc::StringPool& pool = *this->_pStringPool;
    // The map has one entry per variable, so a state's pool index is also its map index.
    cnt::SafeFullVector<_DAEVM>* map = data->pSolver->daeVarMap();
    TQ_ASSERT(map && map->size() == std::size_t(this->_nVars));
    // The states' history names "<state>@_" are derived by the pool from the states' names.
    const std::uint32_t firstHistory = nextParam;
    // History parameters are handed out consecutively from nextParam in _odeVars order, which is
    // ascending variable index.
    for (const int x : _odeVars)
        (*map)[std::size_t(x)].historyParam = int(nextParam++);
    // When the pool cannot derive the names, each "<state>@_" is stored explicitly at the same
    // parameter slot, so both paths give the same names.
    if (!pool.deriveNames(this->_nVars + int(firstHistory), std::vector<std::int32_t>(_odeVars.begin(), _odeVars.end()),
                          {"@_"}))
    {
        for (std::size_t i = 0; i < _odeVars.size(); ++i)
        {
            const std::string name = std::string(pool.getString(_odeVars[i]).c_str()) + "@_";
            pool.setString(name.c_str(), this->_nVars + int(firstHistory + i));
        }
    }
    data->location = SolutionLocation::TFs;
    // The transfer functions' variables are the last _nTFVars of all variables, filled from the
    // front of that block.
    int nextVar = this->_nVars - int(_nTFVars);
    for (std::size_t i = 0; i < _tfs.size(); ++i)
    {
        sTF& tf = _tfs[i];
        if (!addTFVariables(tf, nextVar))
        {
            data->appendError("@#: @", SolverData<T>::getItemKindWord(data->location), unsigned(i));
            return false;
        }
        // addTFHistoryParameters advances historyParam past the parameters it took, and the loop
        // carries that value on.
        int historyParam = int(nextParam);
        addTFHistoryParameters(tf, historyParam);
        nextParam = std::uint32_t(historyParam);
    }
    data->location = SolutionLocation::Params;
    // Once every transfer function is placed, the variable block and the parameter count must be
    // used up exactly. Any mismatch with the counts from parseTFs and countXmlDAESymbols would
    // trip this.
    TQ_ASSERT(nextVar == this->_nVars && nextParam == std::uint32_t(this->_nParams));
    return true;
}

template <typename T>
bool RPNDerivParser<T>::addKVariables(cnt::SafeFullVector<_DAEVM>& map, const char* name, int iVar, unsigned short S,
                                      bool withInitialValues)
{
    // Stage k sits at iVar + k, so all S stages must fit inside the map after the state.
    TQ_ASSERT(iVar >= 0 && std::size_t(iVar) + S < map.size());
    SolverData<T>* data = this->_pSolverData;
    sc::StringPool& pool = *this->_pStringPool;
    std::vector<T>& values = *this->_pValues;
    std::vector<std::string> suffixes;
    // Every stage name is checked as free before any name is set, so a refusal leaves no stage
    // names behind.
    for (unsigned short k = 1; k <= S; ++k)
    {
        suffixes.push_back("#k" + std::to_string(k));
        const std::string stage = name + suffixes.back();
        if (pool.getIndex(stage.c_str()) >= 0)
        {
            data->appendError("Name @ is reserved for a generated symbol!", stage.c_str());
            return false;
        }
        if (withInitialValues)
            values[std::size_t(iVar) + k] = T(0);
    }
    // The names follow from the state's name (the pool makes one when it is asked for); a state
    // the rule does not take has them stored.
    if (S == 0 || pool.deriveNamesAfter(iVar, suffixes))
        return true;
    for (unsigned short k = 1; k <= S; ++k)
        pool.setString((name + suffixes[k - 1u]).c_str(), iVar + k);
    return true;
}

template <typename T>
bool RPNDerivParser<T>::addTFVariables(sTF& tf, int& nextVar)
{
    SolverData<T>* data = this->_pSolverData;
    TQ_ASSERT(data && data->pSolver && data->pSymbolInfo);
    cnt::SafeFullVector<_DAEVM>* map = data->pSolver->daeVarMap();
    TQ_ASSERT(map);
    tf.firstStateIndex = -1;
    const unsigned short nStages = stagesOf(data->daeMethod);
    sc::StringPool& pool = *this->_pStringPool;
    const std::string yName = pool.getString(tf.yIndex).c_str();
    const std::string uName = pool.getString(tf.uIndex).c_str();
    // take refuses a name that is already in the pool, so a transfer-function name can never
    // shadow a declared symbol.
    auto take = [&](const char* name, int p) {
        if (pool.getIndex(name) >= 0)
        {
            data->appendError("Name @ is reserved for a generated symbol!", name);
            return false;
        }
        pool.setString(name, p);
        return true;
    };
    // Each state takes index nextVar, and its stages follow directly. nextVar advances by nStages
    // + 1, and firstStateIndex records the first state of the whole function.
    auto chain = [&](const std::string& owner, unsigned count) {
        for (unsigned k = 1; k <= count; ++k)
        {
            const int p = nextVar;
            TQ_ASSERT(p > 0 && p + nStages < this->_nVars);
            std::string state(owner);
            state += "'x";
            state += std::to_string(k);
            if (!take(state.c_str(), p))
                return false;
            if (tf.firstStateIndex < 0)
                tf.firstStateIndex = p;
            setStateSpaceVariableType(*map, p, nStages, sc::SymbolType::TFState);
            if (!addKVariables(*map, state.c_str(), p, nStages, true))
                return false;
            nextVar += nStages + 1;
        }
        return true;
    };
    if (tf.denomOrder == 0)
        return chain(uName, tf.nomOrder);
    if (!chain(yName, tf.denomOrder))
        return false;
    if (!tf.isImproper())
        return true;
    if (!chain(uName, unsigned(tf.nomOrder - tf.denomOrder)))
        return false;
    // "#div" takes the slot after the last chain and is typed Auxiliary rather than a state.
    if (!take((yName + "#div").c_str(), nextVar))
        return false;
    TQ_ASSERT(std::size_t(nextVar) < data->pSymbolInfo->size());
    (*data->pSymbolInfo)[std::size_t(nextVar)].symbolType = sc::SymbolType::Auxiliary;
    ++nextVar;
    return true;
}

template <typename T>
void RPNDerivParser<T>::addTFInitialValues(const sTF& tf)
{
    // A negative first index means no variables were placed for this function, so nothing is set.
    if (tf.firstStateIndex < 0)
        return;
    std::vector<T>& values = *this->_pValues;
    const int stride = stagesOf(this->_pSolverData->daeMethod) + 1;
    const unsigned n = tf.numberOfStates();
    // States are stride apart because each one is followed by its stages. With 2 stages, 2 states
    // and first index 10, the states are 10 and 13, and "#div" is 16.
    for (unsigned k = 0; k < n; ++k)
        values[std::size_t(tf.firstStateIndex + int(k) * stride)] = T(0);
    if (tf.isImproper())
        values[std::size_t(tf.firstStateIndex + int(n) * stride)] = T(0);
}

template <typename T>
template <typename NodeIt>
bool RPNDerivParser<T>::parseDAEModel(NodeIt& root)
{
    SolverData<T>* data = this->_pSolverData;
    TQ_ASSERT(data && data->pFx && data->pJacobian && data->pSymbolInfo && data->pSolver);
    // Phase order matters. Transfer functions and state names are read before the declarations,
    // because the symbol counts and the layout use _odeNames and the transfer-function totals.
    if (!checkModelTypeAndDomain(root, "DAE"))
        return false;
    data->modelKind = 2;
    getIntegrationMethod(root);
    if (!parseStats(root) || !parseRndGenerators(root))
        return false;

    NodeIt firstODE;
    const unsigned nODE = getNoOfODEqs(root.getChildNode("ODEqs"), firstODE);
    if (!readXmlDAETFs(root.getChildNode("TFs"), nODE))
        return false;
    data->nDiffEquations = nODE;
    if (!readXmlDAEStateNames(firstODE, nODE))
        return false;
    if (!parseVarsAndParams(root.getChildNode("Vars"), root.getChildNode("Params")))
        return false;
    // By this point parseVarsAndParams must have placed both time parameters, declared or
    // generated.
    TQ_ASSERT(data->indexOfTParam >= 0 && data->indexOfDeltaTParam >= 0);

    NodeIt firstNL;
    const unsigned nNL = getNoOfODEqs(root.getChildNode("NLEqs"), firstNL);
    std::uint64_t nEq = 0;
    // The row count must equal the number of variables before any row is compiled.
    if (!countXmlDAERows(nODE, nNL, nEq))
        return false;
    matrix::Butcher<3> tableau;
    prepareDAERows(nEq, tableau);
    unsigned row = 0;
    unsigned nEntries = 0;
    // row and nEntries run through all three groups in turn: transfer-function rows, then
    // differential equations, then algebraic equations. This matches the row order of the system.
    if (!compileXmlTFRows(row, nEntries, tableau) || !compileXmlDiffEqRows(firstODE, row, nEntries, tableau) ||
        !compileXmlAlgebraicRows(firstNL, row, nEntries))
        return false;

    if (!parsePreProcData(root) || !parseLimits(root) || !parsePostProcData(root))
        return false;
    data->location = SolutionLocation::Init;
    const bool children = parseInitModels(root);
    data->location = SolutionLocation::Other;
    return children;
}

template <typename T>
template <typename NodeIt>
bool RPNDerivParser<T>::readXmlDAETFs(const NodeIt& tfs, unsigned nODE)
{
    SolverData<T>* data = this->_pSolverData;
    const unsigned nTF = getNoOfTFEqs(tfs);
    // A DAE model needs at least one differential equation or transfer function.
    if (nODE == 0 && nTF == 0)
    {
        data->appendError("Missing both ODE and TF equaitons in DAE model!");
        return false;
    }
    if constexpr (isComplex<T>)
    {
        if (nTF > 0)
        {
            data->location = SolutionLocation::TFs;
            data->appendError("Transfer functions are not supported in complex models!");
            data->location = SolutionLocation::Other;
            return false;
        }
    }
    // The transfer-function state is cleared before parsing, so a model without transfer functions
    // leaves zero totals for countXmlDAESymbols.
    _tfs.clear();
    _tfTexts.clear();
    _nTFVars = 0;
    _nTFParams = 0;
    return nTF == 0 || parseTFs(tfs);
}

template <typename T>
template <typename NodeIt>
bool RPNDerivParser<T>::readXmlDAEStateNames(const NodeIt& firstODE, unsigned nODE)
{
    // The state names, one equation per state.
    SolverData<T>* data = this->_pSolverData;
    data->location = SolutionLocation::ODEqs;
    _odeNames.clear();
    _odeNames.reserve(nODE);
    // The set catches a second equation for the same state. The equation's index is reported
    // through failAtItem.
    std::unordered_set<std::string> seen;
    seen.reserve(nODE);
    unsigned i = 0;
    for (NodeIt eq = firstODE; !eq.isEmpty(); ++eq, ++i)
    {
        const char* fx = nullptr;
        // getDiffEqVariableName fills this buffer with the state's name.
        char name[48];
        int eqPos = -1;
        bool integral = false;
        if (!getDiffEqVariableName(eq, fx, name, eqPos, integral))
            return failAtItem(data, i);
        if (!seen.insert(name).second)
        {
            data->appendError("State variable already used!");
            return failAtItem(data, i);
        }
        _odeNames.emplace_back(name);
    }
    data->location = SolutionLocation::Other;
    return true;
}

template <typename T>
bool RPNDerivParser<T>::countXmlDAERows(unsigned nODE, unsigned nNL, std::uint64_t& nEq)
{
    // Conjugate variables double the unknowns, not the equations.
    SolverData<T>* data = this->_pSolverData;
    nEq = countDAERows(nODE, nNL);
    // The equation count is stored even when the check fails.
    this->setNumberOfEquations(static_cast<std::uint32_t>(nEq));
    if (data->useConjugateVars || nEq != std::uint64_t(this->_nVars))
    {
        data->appendError("Number of unknows and number of equations do not match");
        return false;
    }
    return true;
}

template <typename T>
bool RPNDerivParser<T>::compileXmlTFRows(unsigned& row, unsigned& nEntries, matrix::Butcher<3>& tableau)
{
    if (_tfs.empty())
        return true;
    SolverData<T>* data = this->_pSolverData;
    data->location = SolutionLocation::TFs;
    this->registerLaplaceOperator();
    for (std::size_t k = 0; k < _tfs.size(); ++k)
    {
        const TFText& text = _tfTexts[k];
        // When a message is given, it is formatted with output, input and expression. The special
        // names are cleared on every failure path, as they are after the loop on success.
        auto fail = [&](const char* message) {
            if (message)
                data->appendError(message, text.y.c_str(), text.u.c_str(), text.f.c_str());
            this->clearSpecialNames();
            return failAtItem(data, unsigned(k));
        };
        rewindPools();
        clearLastUsed(true);
        if (!this->parse(text.f.c_str()))
            return fail("TF with output=@, input=@, and tf=@ is not formatted properly!");
        int position = 0;
        const char* rowKey = nullptr;
        switch (compileTFFromTokenList(_tfs[k], row, nEntries, tableau, position, rowKey))
        {
            case TFCompile::Ok:
                break;
            case TFCompile::Tree:
            case TFCompile::Coefficients:
                return fail("TF with output=@, input=@, and tf=@ is not formatted properly!");
            // The position reports are appended here with their extra number, so fail gets no
            // second message.
            case TFCompile::SInDenominator:
                data->appendError(
                    "TF with output=@, input=@, and tf=@ is not formatted properly! Problem is in denominator pos @!",
                    text.y.c_str(), text.u.c_str(), text.f.c_str(), position);
                return fail(nullptr);
            case TFCompile::SInNumerator:
                data->appendError(
                    "TF with output=@, input=@, and tf=@ is not formatted properly! Problem is in noninator pos @!",
                    text.y.c_str(), text.u.c_str(), text.f.c_str(), position);
                return fail(nullptr);
            case TFCompile::StateSpace:
                return fail("Cannot create state space model for TF with output=@, input=@, and tf=@!");
            // A failure while writing the rows adds no message of its own here, only the item
            // entry.
            case TFCompile::Rows:
                return fail(nullptr);
        }
    }
    this->clearSpecialNames();
    return true;
}

template <typename T>
template <typename NodeIt>
bool RPNDerivParser<T>::compileXmlDiffEqRows(const NodeIt& firstODE, unsigned& row, unsigned& nEntries,
                                             matrix::Butcher<3>& tableau)
{
    SolverData<T>* data = this->_pSolverData;
    data->location = SolutionLocation::ODEqs;
    // The rows of a statement of a shape compiled before are made from it; the first of a
    // shape goes the whole road and is remembered. Conjugate mode pairs every variable with the
    // next index, which a renaming does not keep.
    const bool memo = data->shapeMemo != 0 && !(isComplex<T> && this->isConjugateMode());
    // Each differential equation makes S + 1 rows and S + 1 Fx entries.
    const std::size_t nRows = stagesOf(data->daeMethod) + 1u;
    unsigned i = 0;
    for (NodeIt eq = firstODE; !eq.isEmpty(); ++eq, ++i)
    {
        // These marks record where this equation's rows and entries start, so a fresh compile can
        // be remembered as a shape.
        const unsigned firstRow = row;
        const std::size_t firstFx = data->pFx->size();
        const std::size_t firstEntry = data->pJacobian->size();
        const unsigned entriesBefore = nEntries;
        const std::uint32_t loggerRequests = data->nLoggerRequests;
        ExpressionTree<T> tree(data, _pFnLimits, this->_nVars, data->simplify != 0);
        const ExpTreeNode<T>* intNode = nullptr;
        std::uint8_t shape = 0;
        const int x = parseDifferentialEquation(eq, tree, intNode, row, false, memo ? &shape : nullptr);
        // A shape of 2 means the equation matched a remembered shape. Its rows are made from the
        // memo and the full compile is skipped.
        if (x >= 0 && shape == 2)
        {
            makeStepRows(row, nEntries, this->_pSolverData->lineNo);
            continue;
        }
        // A document's rows carry no line; every failure names the equation.
        if (x < 0 || compileDiffEqRows(tree, intNode, x, i, tableau, row, nEntries, 0) != DiffEqRows::Ok)
            return failAtItem(data, i);
        // Only a compile that logged nothing and kept every entry it counted is a shape for
        // others.
        if (shape == 1 && data->nLoggerRequests == loggerRequests && data->pFx->size() == firstFx + nRows &&
            data->pJacobian->size() - firstEntry == nEntries - entriesBefore)
            rememberStepRows(firstRow, firstFx, firstEntry);
    }
    return true;
}

template <typename T>
bool RPNDerivParser<T>::keyXmlStepRows(int x)
{
    SolverData<T>* data = this->_pSolverData;
    bool laidOut = true;
    const auto stateOf = [&](std::uint32_t v) { return stepStateOf(v, laidOut); };
    // A negative variable count is clamped to 0 before it becomes unsigned.
    const std::uint32_t nVars = static_cast<std::uint32_t>(std::max(0, this->_nVars));
    // laidOut starts true and is passed by reference to stepStateOf. A false after extending the
    // key refuses it, just as a failed read or extension does.
    if (x < 0 || !_shapeKey.readParsed(this->getTokenList(), nVars, std::uint32_t(x)) ||
        !_shapeKey.extendForSteps(std::uint8_t(data->daeMethod), stagesOf(data->daeMethod), stateOf) || !laidOut)
        return false;
    // The memo is bound to the current data and symbol counts only after the key is built.
    _shapeMemo.bind(data, this->_nVars, this->_nParams);
    return true;
}

template <typename T>
template <typename NodeIt>
bool RPNDerivParser<T>::compileXmlAlgebraicRows(const NodeIt& firstNL, unsigned& row, unsigned& nEntries)
{
    SolverData<T>* data = this->_pSolverData;
    data->location = SolutionLocation::NLEqs;
    unsigned j = 0;
    // Each algebraic equation takes one row. The equation index j is what a failure reports.
    for (NodeIt eq = firstNL; !eq.isEmpty(); ++eq, ++j, ++row)
        if (!parseNLEquation(eq, row, nEntries, 'F'))
            return failAtItem(data, j);
    data->location = SolutionLocation::Other;
    return true;
}

// Explicit instantiations of the node-iterator templates for each pair that SL_XML_INSTANTIATE
// supplies.
#define SL_DAE_BODY(T, NodeIt)                                                                                   \
    template bool RPNDerivParser<T>::parseTFs<NodeIt>(const NodeIt&);                                            \
    template void RPNDerivParser<T>::countXmlDAESymbols<NodeIt>(const NodeIt&, std::uint32_t&, std::uint32_t&)   \
        const;                                                                                                   \
    template bool RPNDerivParser<T>::parseDAEModel<NodeIt>(NodeIt&);
SL_XML_INSTANTIATE(SL_DAE_BODY)
#undef SL_DAE_BODY

template void RPNDerivParser<double>::getNumberOfODEAndNLEquationsFromTFs(unsigned&, unsigned&) const;
// The layout and row methods are instantiated for both double and complex models.
template void RPNDerivParser<std::complex<double>>::getNumberOfODEAndNLEquationsFromTFs(unsigned&, unsigned&) const;
#define SL_DAE_LAYOUT(T)                                                                                          \
    template bool RPNDerivParser<T>::layoutXmlTimeDomainSymbols(std::uint32_t, bool, bool);                     \
    template bool RPNDerivParser<T>::resolveXmlTFEnds();                                                         \
    template bool RPNDerivParser<T>::checkXmlGeneratedNames();                                                   \
    template bool RPNDerivParser<T>::addXmlHistoryAndTFSymbols(std::uint32_t);                                   \
    template bool RPNDerivParser<T>::addKVariables(cnt::SafeFullVector<_DAEVM>&, const char*, int,               \
                                                   unsigned short, bool);                                         \
    template bool RPNDerivParser<T>::addTFVariables(sTF&, int&);                                                 \
    template void RPNDerivParser<T>::addTFInitialValues(const sTF&);                                             \
    template bool RPNDerivParser<T>::countXmlDAERows(unsigned, unsigned, std::uint64_t&);                        \
    template bool RPNDerivParser<T>::compileXmlTFRows(unsigned&, unsigned&, matrix::Butcher<3>&);              \
    template bool RPNDerivParser<T>::keyXmlStepRows(int);
SL_DAE_LAYOUT(double)
SL_DAE_LAYOUT(std::complex<double>)
#undef SL_DAE_LAYOUT
} // namespace sl
