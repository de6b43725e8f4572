// The symbols of an XML model element: "Vars" and "Params".
//
// Index space (the model text's, without named result parameters, except in a DAE document):
// the declared variables (in conjugate mode of the complex build each takes two slots, 2k the
// variable and 2k + 1 its conjugate "#name"; in a DAE document each state is followed by its
// stage variables, and the transfer-function variables come last), then, in a child model, the parent's parameters under the
// parent's names, then the declared parameters (a structured parameter "p{a=1, b}" as its
// members p.a and p.b), then the ten result parameters, unnamed.
//
// Values: absent gives 0, a plain number is converted, any other text goes to the expression
// path: a constant expression is evaluated at once, an expression over symbols after every
// declaration is read, each after the dependent values it reads (among those free to go,
// parameters before variables, each in document order).

#include "solver/compiler/RPNDerivParserXml.h"

#include "foundation/ComplexParser.h"
#include "foundation/NumberParser.h"
#include "sc/ISolver.h"
#include "sc/SymbolInfo.h"
#include "solver/compiler/InitialValueOrder.h"
#include "solver/expr/CU.h"
#include "solver/expr/ExpressionTree.h"
#include "solver/program/SolverBuilder.h"
#include "solver/program/SolverData.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace sl
{
namespace
{
constexpr std::size_t MaxNameLength = 32;
constexpr std::size_t MaxJoinedNameLength = 79;

// A structured parameter name "prefix{...}" with its "{" after the first character: the
// positions of "{" and of the "}" after it (npos when there is none). False for other names.
bool findStructBraces(const std::string& name, std::size_t& open, std::size_t& close)
{
    open = name.find('{');
    if (open == std::string::npos || open == 0)
        return false;
    close = name.find('}', open + 1);
    return true;
}

// One dependent value: its text and symbol slot (in the compiler's list), its kind and the
// position of its element among the "Var" or "Param" elements.
struct DependentPlace
{
    bool isParam = false;
    std::uint32_t position = 0;
};
} // namespace

template <typename T>
template <typename NodeIt>
bool RPNDerivParser<T>::parseVarsAndParams(const NodeIt& vars, const NodeIt& params)
{
    SolverData<T>* data = this->_pSolverData;
    TQ_ASSERT(data && data->pSolver && data->pSymbolInfo);
    SolverView<T>* solver = data->pSolver;
    SolverBuilder<T>& builder = solver->builder();
    auto itemEntry = [data](std::uint32_t position) {
        data->appendError("@#: @", SolverData<T>::getItemKindWord(data->location), position);
    };
    auto fail = [data]() {
        data->location = SolutionLocation::Other;
        return false;
    };

    // ---- counts ------------------------------------------------------------------------------
    if (vars.isEmpty())
    {
        data->appendError("Missing declation of variables!");
        return false;
    }
    const bool allOut = xmldoc::flag(vars, "out");
    const NodeIt firstVar = vars.getChildNode("Var");
    if (firstVar.isEmpty())
    {
        data->appendError("There is no any variable declared!");
        return false;
    }
    bool conj = false;
    if constexpr (isComplex<T>)
    {
        const char* mode = xmldoc::attrib(vars, "conj");
        conj = !mode || xmldoc::isTrueText(mode);
    }
    this->setConjugateMode(conj);
    data->useConjugateVars = conj ? 1 : 0;
    builder.setConjugateVars(conj);

    const std::uint32_t nDeclVars = static_cast<std::uint32_t>(firstVar.getCounter());
    _nDeclaredVars = static_cast<std::int32_t>(nDeclVars);
    std::uint32_t nVars = conj ? 2 * nDeclVars : nDeclVars;

    // Every member of a structured parameter is one parameter.
    const NodeIt firstParam = params.isEmpty() ? NodeIt() : params.getChildNode("Param");
    std::uint32_t nDeclParams = 0;
    std::vector<td::String> members;
    std::vector<td::String> memberValues;
    for (NodeIt p = firstParam; !p.isEmpty(); ++p)
    {
        const char* name = xmldoc::attrib(p, "name");
        std::size_t open = 0, close = 0;
        if (name && findStructBraces(name, open, close) && close != std::string::npos)
        {
            parseStructNames(td::String(name), int(open), int(close), members);
            nDeclParams += static_cast<std::uint32_t>(members.size());
        }
        else
            ++nDeclParams;
    }

    // A child model takes over its parent's parameters (without a DAE parent's history
    // parameters) ahead of its own.
    const sc::ISolver<T>* parent = solver->parent() ? &solver->parent()->solverInterface() : nullptr;
    std::uint32_t nShared = 0;
    if (parent)
    {
        const unsigned nParentParams = parent->getNumberParameters();
        const unsigned nStateSpace = parent->getNumberOfStateSpaceVariables();
        nShared = nParentParams > nStateSpace ? nParentParams - nStateSpace : 0;
    }
    // ODE and DAE documents: the time parameters "dT" and "t" (declared, or added after the
    // declared parameters), and in a DAE document the stage variables, transfer-function
    // variables and history parameters of the layout.
    const bool timeDomain = data->modelKind == 1 || data->modelKind == 2;
    bool dTDeclared = false;
    bool tDeclared = false;
    std::uint32_t nGeneratedVars = 0;
    std::uint32_t nGeneratedParams = 0;
    if (timeDomain)
    {
        data->location = SolutionLocation::Params;
        std::uint32_t position = 0;
        for (NodeIt p = firstParam; !p.isEmpty(); ++p, ++position)
        {
            const char* name = xmldoc::attrib(p, "name");
            if (!name)
            {
                data->appendError("Empty name");
                itemEntry(position);
                return fail();
            }
            dTDeclared = dTDeclared || std::strcmp(name, "dT") == 0;
            tDeclared = tDeclared || std::strcmp(name, "t") == 0;
        }
        data->location = SolutionLocation::Other;
        nGeneratedParams = (dTDeclared ? 0u : 1u) + (tDeclared ? 0u : 1u);
        if (data->modelKind == 2 && !conj)
            countXmlDAESymbols(firstVar, nGeneratedVars, nGeneratedParams);
    }
    const std::uint32_t nParams = nShared + nDeclParams + nGeneratedParams;
    nVars += nGeneratedVars;
    this->_nVars = static_cast<std::int32_t>(nVars);
    this->_nParams = static_cast<std::int32_t>(nParams);
    this->_nEquations = nVars;

    // ---- values, name slots and symbol information for every symbol ---------------------------
    const std::size_t nSymbols = std::size_t(nVars) + nParams;
    const std::size_t nSlots = nSymbols + sc::NumberOfEmbeddedParams;
    if (!builder.holdsModel())
        builder.allocInitialValues(nVars, nParams);
    std::vector<T>& values = *this->_pValues;
    if (values.size() < nSlots)
        values.resize(nSlots);
    std::fill(values.begin(), values.begin() + std::ptrdiff_t(nSlots), T(0));
    builder.bindInitialValues();
    sc::StringPool& pool = *this->_pStringPool;
    pool.resize(static_cast<std::uint32_t>(nSlots));

    cnt::SafeFullVector<sc::_SI>& info = *data->pSymbolInfo;
    initSymbolInfo(info, nSymbols, nVars);
    reserveLastUsedVars(this->_nVars);
    _declaredVar.assign(nVars, 0);

    // A DAE document: the map of the states' stage variables and history parameters, all -1.
    const bool daeLayout = data->modelKind == 2 && !conj;
    const unsigned short nStages = daeLayout ? stagesOf(data->daeMethod) : 0;
    cnt::SafeFullVector<_DAEVM>* daeMap = daeLayout ? solver->daeVarMap() : nullptr;
    if (daeLayout)
    {
        TQ_ASSERT(daeMap);
        daeMap->reserve(0);
        daeMap->reserve(nVars);
    }
    std::vector<std::string> stateNames = daeLayout ? _odeNames : std::vector<std::string>();
    std::sort(stateNames.begin(), stateNames.end());
    // The slot of every declared variable.
    std::vector<std::uint32_t> declSlot(nDeclVars, 0);

    // The parent's parameters are named first, so that a declaration cannot take their names.
    for (std::uint32_t j = 0; j < nShared; ++j)
    {
        const char* name = parent->getParameterName(int(j));
        if (name && *name)
            pool.setString(name, int(nVars + j));
    }

    // ---- variable names ------------------------------------------------------------------------
    data->location = SolutionLocation::Vars;
    {
        std::uint32_t k = 0;
        std::uint32_t next = 0;
        for (NodeIt v = firstVar; !v.isEmpty(); ++v, ++k)
        {
            const td::PooledString* name = v.getAttribValueStrPtr("name");
            if (!name)
            {
                data->appendError("Empty variable name!");
                return fail();
            }
            if (const int taken = pool.getIndex(*name); taken >= 0)
            {
                if (taken < int(nVars) && !isDeclaredVariable(taken))
                {
                    // The stage variable of a state declared before.
                    data->location = SolutionLocation::ODEqs;
                    data->appendError("Name @ is reserved for a generated symbol!", name->c_str());
                }
                else
                    data->appendError("Variable declared twice: @", name->c_str());
                return fail();
            }
            if (name->isEmpty())
            {
                data->appendError("Empty variable name!");
                return fail();
            }
            if (name->length() > MaxNameLength)
            {
                data->appendError("Variable name is too long! Maximum allowed variable name length is @ chars! Var name=@",
                                  unsigned(MaxNameLength), name->c_str());
                return fail();
            }
            const int slot = int(next);
            declSlot[k] = next;
            next += conj ? 2 : 1;
            pool.setString(*name, slot);
            _declaredVar[std::size_t(slot)] = 1;
            if (conj)
            {
                // The conjugate is a generated symbol: its name must still be free.
                std::string generated("#");
                generated.append(name->c_str(), name->length());
                if (this->findSymbol(generated.c_str()) >= 0)
                {
                    data->appendError("Name @ is reserved for a generated symbol!", generated.c_str());
                    return fail();
                }
                pool.setString(*name, slot + 1, '#');
                _declaredVar[std::size_t(slot) + 1] = 1;
            }
            // A state of a differential equation is followed by its stage variables.
            if (daeLayout && std::binary_search(stateNames.begin(), stateNames.end(),
                                                std::string(name->c_str(), name->length())))
            {
                setStateSpaceVariableType(*daeMap, slot, nStages, sc::SymbolType::State);
                if (nStages > 0)
                {
                    data->location = SolutionLocation::ODEqs;
                    if (!addKVariables(*daeMap, name->c_str(), slot, nStages, false))
                        return fail();
                    data->location = SolutionLocation::Vars;
                    (*daeMap)[std::size_t(slot)].firstStageVar = slot + 1;
                    next += nStages;
                }
            }
            if (allOut || xmldoc::flag(v, "out"))
                info[std::size_t(slot)].outFlag = sc::_SI::outFlagOut;
        }
    }

    // ---- parameter names -------------------------------------------------------------------------
    data->location = SolutionLocation::Params;
    {
        std::uint32_t slot = nVars + nShared;
        std::uint32_t position = 0;
        for (NodeIt p = firstParam; !p.isEmpty(); ++p, ++position)
        {
            const td::PooledString* name = p.getAttribValueStrPtr("name");
            if (!name)
            {
                data->appendError("Empty parameter name!");
                itemEntry(position);
                return fail();
            }
            if (pool.getIndex(*name) >= 0)
            {
                data->appendError("Parameter declared twice: @", name->c_str());
                itemEntry(position);
                return fail();
            }
            if (name->isEmpty())
            {
                data->appendError("Empty parameter name!");
                return fail();
            }
            // Read up to its first zero byte, as the count above read it.
            const std::string text(name->c_str());
            std::size_t open = 0, close = 0;
            const bool structured = findStructBraces(text, open, close);
            if (structured && close == std::string::npos)
            {
                data->appendError("Parameter name is not formatted properly! Par name=@", name->c_str());
                return fail();
            }
            if ((structured ? open : text.size()) > MaxNameLength)
            {
                data->appendError(
                    "Parameter name is too long! Maximum allowed parameter name length is @ chars! Par name=@",
                    unsigned(MaxNameLength), name->c_str());
                return fail();
            }
            if (!structured)
            {
                pool.setString(*name, int(slot++));
                continue;
            }
            parseStructNames(td::String(text.c_str()), int(open), int(close), members);
            const std::string prefix = text.substr(0, open);
            for (const td::String& member : members)
            {
                const std::string joined = prefix + "." + std::string(member.c_str(), member.length());
                if (joined.size() > MaxJoinedNameLength)
                {
                    data->appendError(
                        "Parameter name is too long! Maximum allowed parameter name length is @ chars! Par name=@",
                        unsigned(MaxJoinedNameLength), joined.c_str());
                    return fail();
                }
                if (this->findSymbol(joined.c_str()) >= 0)
                {
                    data->appendError("Parameter declared twice: @", joined.c_str());
                    itemEntry(position);
                    return fail();
                }
                pool.setString(joined.c_str(), int(slot++));
            }
        }
    }
    if (timeDomain && !layoutXmlTimeDomainSymbols(nShared + nDeclParams, dTDeclared, tDeclared))
        return fail();
    // From here on a name the expression engine adds goes to the end of the name pool.
    this->setAppendSymbols(true);

    // ---- values ------------------------------------------------------------------------------------
    cnt::PushBackVector<VarAndExpression> dependent;
    std::vector<DependentPlace> places;
    // The value of one declaration from its text (null: 0) at symbol slot; false after the
    // entries of a value that does not compile.
    auto readValue = [&](const char* text, int slot, std::uint32_t position, bool isParam, T& value) -> bool {
        value = T(0);
        if (!text)
            return true;
        if (xmldoc::isPlainNumber(text))
        {
            value = T(tq::toDouble(xmldoc::skipBlanks(text)));
            return true;
        }
        if constexpr (isComplex<T>)
        {
            std::complex<double> literal;
            if (td::_extract(literal, text, true))
            {
                value = literal;
                return true;
            }
        }
        const std::size_t before = dependent.size();
        if (!parseInitialValueExpression(slot, td::String(text), dependent, value))
        {
            itemEntry(position);
            return false;
        }
        if (dependent.size() != before)
            places.push_back(DependentPlace{isParam, position});
        return true;
    };

    // A declared variable's value, repeated for the stage variables of a state.
    auto storeValue = [&](std::uint32_t k, const T& value) {
        if (conj)
        {
            storeVariableValue(k, value);
            return;
        }
        const std::uint32_t slot = declSlot[k];
        values[slot] = value;
        if (daeMap && (*daeMap)[slot].firstStageVar > 0)
            for (unsigned short j = 0; j < nStages; ++j)
                values[std::size_t((*daeMap)[slot].firstStageVar) + j] = value;
    };
    data->location = SolutionLocation::Vars;
    {
        std::uint32_t k = 0;
        for (NodeIt v = firstVar; !v.isEmpty(); ++v, ++k)
        {
            T value{};
            if (!readValue(xmldoc::attrib(v, "val"), int(declSlot[k]), k, false, value))
                return fail();
            storeValue(k, value);
        }
    }
    if (daeLayout)
        for (const sTF& tf : _tfs)
            addTFInitialValues(tf);

    data->location = SolutionLocation::Params;
    if (parent)
    {
        // The parent has read its values before its child models.
        const T* parentValues = parent->getParamsPtr();
        for (std::uint32_t j = 0; parentValues && j < nShared; ++j)
            values[std::size_t(nVars) + j] = parentValues[j];
    }
    {
        std::uint32_t slot = nVars + nShared;
        std::uint32_t position = 0;
        for (NodeIt p = firstParam; !p.isEmpty(); ++p, ++position)
        {
            const char* given = xmldoc::attrib(p, "name");
            const std::string name = given ? given : "";
            const char* val = xmldoc::attrib(p, "val");
            if (data->indexOfDeltaTParam < 0 && name == "dT")
            {
                data->indexOfDeltaTParam = static_cast<std::int32_t>(slot - nVars);
                data->deltaT = val ? tq::toDouble(val) : 0.0;
            }
            std::size_t open = 0, close = 0;
            if (!findStructBraces(name, open, close))
            {
                T value{};
                if (!readValue(val, int(slot), position, true, value))
                    return fail();
                values[slot++] = value;
                continue;
            }
            parseStructNames(td::String(name.c_str()), int(open), int(close), members, &memberValues);
            for (std::size_t m = 0; m < members.size(); ++m)
            {
                const char* memberVal = m < memberValues.size() && !memberValues[m].isEmpty()
                                            ? memberValues[m].c_str()
                                            : val;
                T value{};
                if (!readValue(memberVal, int(slot), position, true, value))
                    return fail();
                values[slot++] = value;
            }
        }
    }
    // ODE and DAE documents: one step for the equations and the integrator, the "dT" of
    // "Params" when above 0, else a declared dT's value when above 0, else the solver's step;
    // the dT parameter then holds it. An added t starts at the record's start time. Made before
    // the dependent values and again after them (a declared dT may be one).
    auto finishTimeParams = [&]() {
        if (!timeDomain)
            return true;
        const std::size_t dTSlot = std::size_t(nVars) + std::size_t(data->indexOfDeltaTParam);
        const std::size_t tSlot = std::size_t(nVars) + std::size_t(data->indexOfTParam);
        double step = 0;
        if (const char* given = params.isEmpty() ? nullptr : xmldoc::attrib(params, "dT");
            given && xmldoc::isPlainNumber(given))
            step = tq::toDouble(xmldoc::skipBlanks(given));
        if (!(step > 0) || !std::isfinite(step))
        {
            step = std::real(values[dTSlot]);
            if (!(step > 0) || !std::isfinite(step))
                step = data->deltaT;
        }
        data->deltaT = step;
        values[dTSlot] = T(step);
        if (!tDeclared)
            values[tSlot] = T(data->tStart);
        return true;
    };

    // The dependent values read the time parameters as they stand after the load.
    finishTimeParams();
    data->location = SolutionLocation::Other;
    if (dependent.isEmpty())
        return true;

    // ---- dependent values ----------------------------------------------------------------------------
    // Nodes: the dependent parameters, then the dependent variables, each in document order.
    const std::uint32_t nNodes = static_cast<std::uint32_t>(dependent.size());
    std::vector<std::uint32_t> nodes;
    nodes.reserve(nNodes);
    for (std::uint32_t d = 0; d < nNodes; ++d)
        if (places[d].isParam)
            nodes.push_back(d);
    for (std::uint32_t d = 0; d < nNodes; ++d)
        if (!places[d].isParam)
            nodes.push_back(d);
    std::vector<std::uint32_t> nodeOfSlot(nSlots, InitialValueOrder::None);
    for (std::uint32_t n = 0; n < nNodes; ++n)
    {
        const std::int32_t slot = dependent[nodes[n]].symbolIndex;
        nodeOfSlot[std::size_t(slot)] = n;
        if (conj && !places[nodes[n]].isParam)
            nodeOfSlot[std::size_t(slot) + 1] = n;
    }

    // Node n reads node m when its text names m's symbol. Every text tokenized when it was read.
    InitialValueOrder order;
    order.reset(nNodes);
    for (std::uint32_t n = 0; n < nNodes; ++n)
    {
        rewindPools();
        clearLastUsed(true);
        if (!this->parse(dependent[nodes[n]].text))
            continue;
        for (const Tok& tok : this->getTokenList())
            if (tok.type == Tok::Symbol && tok.symbolOrigin == 0 && tok.index < nodeOfSlot.size() &&
                nodeOfSlot[tok.index] != InitialValueOrder::None)
                order.addDependency(n, nodeOfSlot[tok.index]);
    }
    auto enter = [&](std::uint32_t node) {
        data->location = places[node].isParam ? SolutionLocation::Params : SolutionLocation::Vars;
    };
    if (!order.sort())
    {
        const std::uint32_t node = nodes[order.cycleMember()];
        enter(node);
        data->appendError("Circular dependency in initial value expression: @", dependent[node].text.c_str());
        itemEntry(places[node].position);
        return fail();
    }

    cnt::SafeFullVector<InitVarEvaluator<T>>* compiled = data->pInitVarEvaluators;
    if (compiled)
        compiled->reserve(nNodes);
    std::uint32_t record = 0;
    for (std::uint32_t n : order.order())
    {
        const std::uint32_t node = nodes[n];
        const VarAndExpression& entry = dependent[node];
        enter(node);
        rewindPools();
        clearLastUsed(true);
        if (!this->parse(entry.text))
        {
            data->appendError("Something wrong with initial value expression: @", entry.text.c_str());
            itemEntry(places[node].position);
            return fail();
        }
        ExpressionTree<T> tree(data, _pFnLimits, this->_nVars, data->simplify != 0);
        Evaluator<T> local;
        Evaluator<T>* evaluator = compiled ? &(*compiled)[record].evaluator : &local;
        if (!tree.makeExpressionTree(&this->getTokenList(), sc::ExpressionType::Ordinary) ||
            !tree.createPostFix(evaluator))
        {
            data->appendError("Cannot make expression for initial value: @", entry.text.c_str());
            itemEntry(places[node].position);
            return fail();
        }
        if (compiled)
            (*compiled)[record].symbolIndex = static_cast<std::uint32_t>(entry.symbolIndex);
        ++record;
        T* symbols = values.data();
        CU<T> cu(symbols, symbols + nVars, solver);
        const T value = evaluator->evaluate(cu);
        if (places[node].isParam)
            values[std::size_t(entry.symbolIndex)] = value;
        else
            storeValue(places[node].position, value);
    }
    data->location = SolutionLocation::Other;
    return finishTimeParams();
}

#define SL_VARS_AND_PARAMS(T, NodeIt)                                                                            \
    template bool RPNDerivParser<T>::parseVarsAndParams<NodeIt>(const NodeIt&, const NodeIt&);
SL_XML_INSTANTIATE(SL_VARS_AND_PARAMS)
#undef SL_VARS_AND_PARAMS
} // namespace sl
