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
//
// Output symbols: every declared variable when "Vars" says out="true", else each "Var" that
// says so (its own slot: no stage or conjugate slot is one); in an ODE or DAE document also each
// "Param" that says so (every member of a structured one). A static document's parameters are
// never output symbols.
//
// The step runs in phases over one record of its state (XmlSymbols), one handler each: the
// counts, the room for every symbol, the names of each "Var" and each "Param", the time-domain
// layout, the values of each "Var" and each "Param", the time parameters' values and the
// dependent values.

#include "solver/compiler/RPNDerivParserXml.h"

#include "foundation/ComplexParser.h"
#include "foundation/NumberParser.h"
#include "sc/ISolver.h"
#include "sc/SymbolInfo.h"
#include "solver/compiler/InitialValueOrder.h"
#include "solver/program/CU.h"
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

// The entry that names the failing item of the current place: "Var#: 2", "Par#: 0".
template <typename T>
void appendItemEntry(SolverData<T>* data, std::uint32_t position)
{
    data->appendError("@#: @", SolverData<T>::getItemKindWord(data->location), position);
}
} // namespace

// The state of one symbol step, which its phases share.
template <typename T>
template <typename NodeIt>
struct RPNDerivParser<T>::XmlSymbols
{
    // Where a dependent value comes from: its kind and the position of its element among the
    // "Var" or "Param" elements.
    struct Place
    {
        bool isParam = false;
        std::uint32_t position = 0;
    };

    NodeIt params;
    NodeIt firstVar;
    NodeIt firstParam;
    // "Vars" says out="true"; conjugate mode; an ODE or DAE document; the layout of a DAE
    // document (not in conjugate mode).
    bool allOut = false;
    bool conj = false;
    bool timeDomain = false;
    bool daeLayout = false;
    // The time parameters that the document declares.
    bool dTDeclared = false;
    bool tDeclared = false;
    // The declared variables, the declared parameters (a structured one as its members) and
    // the parent's shared parameters; every variable and parameter of the layout.
    std::uint32_t nDeclVars = 0;
    std::uint32_t nDeclParams = 0;
    std::uint32_t nShared = 0;
    std::uint32_t nVars = 0;
    std::uint32_t nParams = 0;
    // The parent of a child model.
    const sc::ISolver<T>* parent = nullptr;
    // A DAE layout: the method's stages, the solver's variable map and the states' names,
    // sorted.
    unsigned short nStages = 0;
    cnt::SafeFullVector<_DAEVM>* daeMap = nullptr;
    std::vector<std::string> stateNames;
    // The slot of every declared variable.
    std::vector<std::uint32_t> declSlot;
    // The member names and values of the structured parameter being read.
    std::vector<td::String> members;
    std::vector<td::String> memberValues;
    // The values that read other symbols, in reading order, and where each comes from.
    cnt::PushBackVector<VarAndExpression> dependent;
    std::vector<Place> places;
};

template <typename T>
template <typename NodeIt>
bool RPNDerivParser<T>::parseVarsAndParams(const NodeIt& vars, const NodeIt& params)
{
    SolverData<T>* data = this->_pSolverData;
    TQ_ASSERT(data && data->pSolver && data->pSymbolInfo);
    auto fail = [data]() {
        data->location = SolutionLocation::Other;
        return false;
    };
    XmlSymbols<NodeIt> s;
    s.params = params;
    if (!countXmlSymbols(s, vars))
        return false;
    sizeXmlSymbols(s);

    // Names: the variables, the parameters, then the symbols the time domain adds.
    data->location = SolutionLocation::Vars;
    std::uint32_t k = 0;
    std::uint32_t next = 0;
    for (NodeIt v = s.firstVar; !v.isEmpty(); ++v, ++k)
        if (!nameXmlVariable(s, v, k, next))
            return fail();
    data->location = SolutionLocation::Params;
    std::uint32_t slot = s.nVars + s.nShared;
    std::uint32_t position = 0;
    for (NodeIt p = s.firstParam; !p.isEmpty(); ++p, ++position)
        if (!nameXmlParameter(s, p, position, slot))
            return fail();
    if (s.timeDomain && !layoutXmlTimeDomainSymbols(s.nShared + s.nDeclParams, s.dTDeclared, s.tDeclared))
        return fail();
    // From here on a name the expression engine adds goes to the end of the name pool.
    this->setAppendSymbols(true);

    if (!readXmlVariableValues(s))
        return fail();
    data->location = SolutionLocation::Params;
    if (s.parent)
    {
        // The parent has read its values before its child models.
        std::vector<T>& values = *this->_pValues;
        const T* parentValues = s.parent->getParamsPtr();
        for (std::uint32_t j = 0; parentValues && j < s.nShared; ++j)
            values[std::size_t(s.nVars) + j] = parentValues[j];
    }
    slot = s.nVars + s.nShared;
    position = 0;
    for (NodeIt p = s.firstParam; !p.isEmpty(); ++p, ++position)
        if (!readXmlParameterValue(s, p, position, slot))
            return fail();

    // The dependent values read the time parameters as they stand after the load.
    finishXmlTimeParams(s);
    data->location = SolutionLocation::Other;
    if (s.dependent.isEmpty())
        return true;
    if (!evalXmlDependentValues(s))
        return fail();
    data->location = SolutionLocation::Other;
    finishXmlTimeParams(s);
    return true;
}

// ---- counts ----------------------------------------------------------------------------------

template <typename T>
template <typename NodeIt>
bool RPNDerivParser<T>::countXmlSymbols(XmlSymbols<NodeIt>& s, const NodeIt& vars)
{
    SolverData<T>* data = this->_pSolverData;
    SolverView<T>* solver = data->pSolver;
    if (vars.isEmpty())
    {
        data->appendError("Missing declation of variables!");
        return false;
    }
    s.allOut = xmldoc::flag(vars, "out");
    s.firstVar = vars.getChildNode("Var");
    if (s.firstVar.isEmpty())
    {
        data->appendError("There is no any variable declared!");
        return false;
    }
    if constexpr (isComplex<T>)
    {
        const char* mode = xmldoc::attrib(vars, "conj");
        s.conj = !mode || xmldoc::isTrueText(mode);
    }
    setLoadConjugateMode(s.conj);
    s.nDeclVars = static_cast<std::uint32_t>(s.firstVar.getCounter());
    _nDeclaredVars = static_cast<std::int32_t>(s.nDeclVars);

    // Every member of a structured parameter is one parameter.
    s.firstParam = s.params.isEmpty() ? NodeIt() : s.params.getChildNode("Param");
    for (NodeIt p = s.firstParam; !p.isEmpty(); ++p)
    {
        const char* name = xmldoc::attrib(p, "name");
        std::size_t open = 0, close = 0;
        if (name && findStructBraces(name, open, close) && close != std::string::npos)
        {
            parseStructNames(td::String(name), int(open), int(close), s.members);
            s.nDeclParams += static_cast<std::uint32_t>(s.members.size());
        }
        else
            ++s.nDeclParams;
    }

    // A child model takes over its parent's parameters (without a DAE parent's history
    // parameters) ahead of its own.
    s.parent = solver->parent() ? &solver->parent()->solverInterface() : nullptr;
    if (s.parent)
    {
        const unsigned nParentParams = s.parent->getNumberParameters();
        const unsigned nStateSpace = s.parent->getNumberOfStateSpaceVariables();
        s.nShared = nParentParams > nStateSpace ? nParentParams - nStateSpace : 0;
    }
    // ODE and DAE documents: the time parameters "dT" and "t" (declared, or added after the
    // declared parameters), and in a DAE document the stage variables, transfer-function
    // variables and history parameters of the layout.
    s.timeDomain = data->modelKind == 1 || data->modelKind == 2;
    s.daeLayout = data->modelKind == 2 && !s.conj;
    std::uint32_t nGeneratedVars = 0;
    std::uint32_t nGeneratedParams = 0;
    if (s.timeDomain)
    {
        if (!scanXmlTimeParams(s))
            return false;
        nGeneratedParams = (s.dTDeclared ? 0u : 1u) + (s.tDeclared ? 0u : 1u);
        if (s.daeLayout)
            countXmlDAESymbols(s.firstVar, nGeneratedVars, nGeneratedParams);
    }
    s.nParams = s.nShared + s.nDeclParams + nGeneratedParams;
    s.nVars = (s.conj ? 2 * s.nDeclVars : s.nDeclVars) + nGeneratedVars;
    this->_nVars = static_cast<std::int32_t>(s.nVars);
    this->_nParams = static_cast<std::int32_t>(s.nParams);
    this->_nEquations = s.nVars;
    return true;
}

template <typename T>
template <typename NodeIt>
bool RPNDerivParser<T>::scanXmlTimeParams(XmlSymbols<NodeIt>& s)
{
    SolverData<T>* data = this->_pSolverData;
    data->location = SolutionLocation::Params;
    std::uint32_t position = 0;
    for (NodeIt p = s.firstParam; !p.isEmpty(); ++p, ++position)
    {
        const char* name = xmldoc::attrib(p, "name");
        if (!name)
        {
            data->appendError("Empty name");
            appendItemEntry(data, position);
            data->location = SolutionLocation::Other;
            return false;
        }
        s.dTDeclared = s.dTDeclared || std::strcmp(name, "dT") == 0;
        s.tDeclared = s.tDeclared || std::strcmp(name, "t") == 0;
    }
    data->location = SolutionLocation::Other;
    return true;
}

// ---- room for every symbol -------------------------------------------------------------------

template <typename T>
template <typename NodeIt>
void RPNDerivParser<T>::sizeXmlSymbols(XmlSymbols<NodeIt>& s)
{
    sizeSymbols(s.nVars, s.nParams);
    reserveLastUsedVars(this->_nVars);
    _declaredVar.assign(s.nVars, 0);

    // A DAE document: the map of the states' stage variables and history parameters, all -1.
    if (s.daeLayout)
    {
        s.nStages = stagesOf(this->_pSolverData->daeMethod);
        s.daeMap = this->_pSolverData->pSolver->daeVarMap();
        TQ_ASSERT(s.daeMap);
        s.daeMap->reserve(0);
        s.daeMap->reserve(s.nVars);
        s.stateNames = _odeNames;
        std::sort(s.stateNames.begin(), s.stateNames.end());
    }
    s.declSlot.assign(s.nDeclVars, 0);

    // The parent's parameters are named first, so that a declaration cannot take their names.
    sc::StringPool& pool = *this->_pStringPool;
    for (std::uint32_t j = 0; j < s.nShared; ++j)
    {
        const char* name = s.parent->getParameterName(int(j));
        if (name && *name)
            pool.setString(name, int(s.nVars + j));
    }
}

// ---- names -----------------------------------------------------------------------------------

template <typename T>
template <typename NodeIt>
bool RPNDerivParser<T>::nameXmlVariable(XmlSymbols<NodeIt>& s, const NodeIt& v, std::uint32_t k, std::uint32_t& next)
{
    SolverData<T>* data = this->_pSolverData;
    sc::StringPool& pool = *this->_pStringPool;
    const td::PooledString* name = v.getAttribValueStrPtr("name");
    if (!name)
    {
        data->appendError("Empty variable name!");
        return false;
    }
    if (const int taken = pool.getIndex(*name); taken >= 0)
    {
        if (taken < int(s.nVars) && !isDeclaredVariable(taken))
        {
            // The stage variable of a state declared before.
            data->location = SolutionLocation::ODEqs;
            data->appendError("Name @ is reserved for a generated symbol!", name->c_str());
        }
        else
            data->appendError("Variable declared twice: @", name->c_str());
        return false;
    }
    if (name->isEmpty())
    {
        data->appendError("Empty variable name!");
        return false;
    }
    if (name->length() > MaxNameLength)
    {
        data->appendError("Variable name is too long! Maximum allowed variable name length is @ chars! Var name=@",
                          unsigned(MaxNameLength), name->c_str());
        return false;
    }
    const int slot = int(next);
    s.declSlot[k] = next;
    next += s.conj ? 2 : 1;
    pool.setString(*name, slot);
    _declaredVar[std::size_t(slot)] = 1;
    if (s.conj)
    {
        // The conjugate is a generated symbol: its name must still be free.
        std::string generated(1, '#');
        generated.append(name->c_str(), name->length());
        if (this->findSymbol(generated.c_str()) >= 0)
        {
            data->appendError("Name @ is reserved for a generated symbol!", generated.c_str());
            return false;
        }
        pool.setString(*name, slot + 1, '#');
        _declaredVar[std::size_t(slot) + 1] = 1;
    }
    // A state of a differential equation is followed by its stage variables.
    if (s.daeLayout && std::binary_search(s.stateNames.begin(), s.stateNames.end(),
                                          std::string(name->c_str(), name->length())))
    {
        setStateSpaceVariableType(*s.daeMap, slot, s.nStages, sc::SymbolType::State);
        if (s.nStages > 0)
        {
            data->location = SolutionLocation::ODEqs;
            if (!addKVariables(*s.daeMap, name->c_str(), slot, s.nStages, false))
                return false;
            data->location = SolutionLocation::Vars;
            (*s.daeMap)[std::size_t(slot)].firstStageVar = slot + 1;
            next += s.nStages;
        }
    }
    if (s.allOut || xmldoc::flag(v, "out"))
        (*data->pSymbolInfo)[std::size_t(slot)].outFlag = sc::_SI::outFlagOut;
    return true;
}

template <typename T>
template <typename NodeIt>
bool RPNDerivParser<T>::nameXmlParameter(XmlSymbols<NodeIt>& s, const NodeIt& p, std::uint32_t position,
                                         std::uint32_t& slot)
{
    SolverData<T>* data = this->_pSolverData;
    sc::StringPool& pool = *this->_pStringPool;
    const td::PooledString* name = p.getAttribValueStrPtr("name");
    if (!name)
    {
        data->appendError("Empty parameter name!");
        appendItemEntry(data, position);
        return false;
    }
    if (pool.getIndex(*name) >= 0)
    {
        data->appendError("Parameter declared twice: @", name->c_str());
        appendItemEntry(data, position);
        return false;
    }
    if (name->isEmpty())
    {
        data->appendError("Empty parameter name!");
        return false;
    }
    // Read up to its first zero byte, as the count read it.
    const std::string text(name->c_str());
    std::size_t open = 0, close = 0;
    const bool structured = findStructBraces(text, open, close);
    if (structured && close == std::string::npos)
    {
        data->appendError("Parameter name is not formatted properly! Par name=@", name->c_str());
        return false;
    }
    if ((structured ? open : text.size()) > MaxNameLength)
    {
        data->appendError("Parameter name is too long! Maximum allowed parameter name length is @ chars! Par name=@",
                          unsigned(MaxNameLength), name->c_str());
        return false;
    }
    if (!structured)
    {
        pool.setString(*name, int(slot++));
        return true;
    }
    parseStructNames(td::String(text.c_str()), int(open), int(close), s.members);
    const std::string prefix = text.substr(0, open);
    for (const td::String& member : s.members)
    {
        const std::string joined = prefix + "." + std::string(member.c_str(), member.length());
        if (joined.size() > MaxJoinedNameLength)
        {
            data->appendError(
                "Parameter name is too long! Maximum allowed parameter name length is @ chars! Par name=@",
                unsigned(MaxJoinedNameLength), joined.c_str());
            return false;
        }
        if (this->findSymbol(joined.c_str()) >= 0)
        {
            data->appendError("Parameter declared twice: @", joined.c_str());
            appendItemEntry(data, position);
            return false;
        }
        pool.setString(joined.c_str(), int(slot++));
    }
    return true;
}

// ---- values ----------------------------------------------------------------------------------

template <typename T>
template <typename NodeIt>
bool RPNDerivParser<T>::readXmlValue(XmlSymbols<NodeIt>& s, const char* text, int slot, std::uint32_t position,
                                     bool isParam, T& value)
{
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
    const std::size_t before = s.dependent.size();
    if (!parseInitialValueExpression(slot, td::String(text), s.dependent, value))
    {
        appendItemEntry(this->_pSolverData, position);
        return false;
    }
    if (s.dependent.size() != before)
        s.places.push_back(typename XmlSymbols<NodeIt>::Place{isParam, position});
    return true;
}

template <typename T>
template <typename NodeIt>
void RPNDerivParser<T>::storeXmlVariableValue(const XmlSymbols<NodeIt>& s, std::uint32_t k, const T& value)
{
    if (s.conj)
    {
        storeVariableValue(k, value);
        return;
    }
    std::vector<T>& values = *this->_pValues;
    const std::uint32_t slot = s.declSlot[k];
    values[slot] = value;
    if (s.daeMap && (*s.daeMap)[slot].firstStageVar > 0)
        for (unsigned short j = 0; j < s.nStages; ++j)
            values[std::size_t((*s.daeMap)[slot].firstStageVar) + j] = value;
}

template <typename T>
template <typename NodeIt>
bool RPNDerivParser<T>::readXmlVariableValues(XmlSymbols<NodeIt>& s)
{
    this->_pSolverData->location = SolutionLocation::Vars;
    std::uint32_t k = 0;
    for (NodeIt v = s.firstVar; !v.isEmpty(); ++v, ++k)
    {
        T value{};
        if (!readXmlValue(s, xmldoc::attrib(v, "val"), int(s.declSlot[k]), k, false, value))
            return false;
        storeXmlVariableValue(s, k, value);
    }
    if (s.daeLayout)
        for (const sTF& tf : _tfs)
            addTFInitialValues(tf);
    return true;
}

template <typename T>
template <typename NodeIt>
bool RPNDerivParser<T>::readXmlParameterValue(XmlSymbols<NodeIt>& s, const NodeIt& p, std::uint32_t position,
                                              std::uint32_t& slot)
{
    SolverData<T>* data = this->_pSolverData;
    std::vector<T>& values = *this->_pValues;
    cnt::SafeFullVector<sc::_SI>& info = *data->pSymbolInfo;
    const char* given = xmldoc::attrib(p, "name");
    const std::string name = given ? given : "";
    const char* val = xmldoc::attrib(p, "val");
    // A parameter is an output symbol in an ODE or DAE document only.
    const bool out = s.timeDomain && xmldoc::flag(p, "out");
    if (data->indexOfDeltaTParam < 0 && name == "dT")
    {
        data->indexOfDeltaTParam = static_cast<std::int32_t>(slot - s.nVars);
        data->deltaT = val ? tq::toDouble(val) : 0.0;
    }
    std::size_t open = 0, close = 0;
    if (!findStructBraces(name, open, close))
    {
        T value{};
        if (!readXmlValue(s, val, int(slot), position, true, value))
            return false;
        if (out)
            info[slot].outFlag = sc::_SI::outFlagOut;
        values[slot++] = value;
        return true;
    }
    parseStructNames(td::String(name.c_str()), int(open), int(close), s.members, &s.memberValues);
    for (std::size_t m = 0; m < s.members.size(); ++m)
    {
        const char* memberVal =
            m < s.memberValues.size() && !s.memberValues[m].isEmpty() ? s.memberValues[m].c_str() : val;
        T value{};
        if (!readXmlValue(s, memberVal, int(slot), position, true, value))
            return false;
        if (out)
            info[slot].outFlag = sc::_SI::outFlagOut;
        values[slot++] = value;
    }
    return true;
}

// ODE and DAE documents: one step for the equations and the integrator, the "dT" of "Params"
// when above 0, else a declared dT's value when above 0, else the solver's step; the dT
// parameter then holds it. An added t starts at the record's start time. Made before the
// dependent values and again after them (a declared dT may be one).
template <typename T>
template <typename NodeIt>
void RPNDerivParser<T>::finishXmlTimeParams(const XmlSymbols<NodeIt>& s)
{
    if (!s.timeDomain)
        return;
    SolverData<T>* data = this->_pSolverData;
    std::vector<T>& values = *this->_pValues;
    const std::size_t dTSlot = std::size_t(s.nVars) + std::size_t(data->indexOfDeltaTParam);
    const std::size_t tSlot = std::size_t(s.nVars) + std::size_t(data->indexOfTParam);
    double step = 0;
    if (const char* given = s.params.isEmpty() ? nullptr : xmldoc::attrib(s.params, "dT");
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
    if (!s.tDeclared)
        values[tSlot] = T(data->tStart);
}

// ---- dependent values ------------------------------------------------------------------------

template <typename T>
template <typename NodeIt>
bool RPNDerivParser<T>::evalXmlDependentValues(XmlSymbols<NodeIt>& s)
{
    SolverData<T>* data = this->_pSolverData;
    // Nodes: the dependent parameters, then the dependent variables, each in document order.
    const std::uint32_t nNodes = static_cast<std::uint32_t>(s.dependent.size());
    std::vector<std::uint32_t> nodes;
    nodes.reserve(nNodes);
    for (std::uint32_t d = 0; d < nNodes; ++d)
        if (s.places[d].isParam)
            nodes.push_back(d);
    for (std::uint32_t d = 0; d < nNodes; ++d)
        if (!s.places[d].isParam)
            nodes.push_back(d);
    std::vector<std::uint32_t> nodeOfSlot(std::size_t(s.nVars) + s.nParams + sc::NumberOfEmbeddedParams,
                                          InitialValueOrder::None);
    for (std::uint32_t n = 0; n < nNodes; ++n)
    {
        const std::int32_t slot = s.dependent[nodes[n]].symbolIndex;
        nodeOfSlot[std::size_t(slot)] = n;
        if (s.conj && !s.places[nodes[n]].isParam)
            nodeOfSlot[std::size_t(slot) + 1] = n;
    }

    // Node n reads node m when its text names m's symbol. Every text tokenized when it was read.
    InitialValueOrder order;
    order.reset(nNodes);
    for (std::uint32_t n = 0; n < nNodes; ++n)
    {
        rewindPools();
        clearLastUsed(true);
        if (!this->parse(s.dependent[nodes[n]].text))
            continue;
        for (const Tok& tok : this->getTokenList())
            if (tok.type == Tok::Symbol && tok.symbolOrigin == 0 && tok.index < nodeOfSlot.size() &&
                nodeOfSlot[tok.index] != InitialValueOrder::None)
                order.addDependency(n, nodeOfSlot[tok.index]);
    }
    if (!order.sort())
    {
        const std::uint32_t node = nodes[order.cycleMember()];
        data->location = s.places[node].isParam ? SolutionLocation::Params : SolutionLocation::Vars;
        data->appendError("Circular dependency in initial value expression: @", s.dependent[node].text.c_str());
        appendItemEntry(data, s.places[node].position);
        return false;
    }

    if (data->pInitVarEvaluators)
        data->pInitVarEvaluators->reserve(nNodes);
    std::uint32_t record = 0;
    for (std::uint32_t n : order.order())
        if (!evalXmlDependentValue(s, nodes[n], record++))
            return false;
    return true;
}

template <typename T>
template <typename NodeIt>
bool RPNDerivParser<T>::evalXmlDependentValue(XmlSymbols<NodeIt>& s, std::uint32_t node, std::uint32_t record)
{
    SolverData<T>* data = this->_pSolverData;
    const VarAndExpression& entry = s.dependent[node];
    const typename XmlSymbols<NodeIt>::Place& place = s.places[node];
    data->location = place.isParam ? SolutionLocation::Params : SolutionLocation::Vars;
    rewindPools();
    clearLastUsed(true);
    if (!this->parse(entry.text))
    {
        data->appendError("Something wrong with initial value expression: @", entry.text.c_str());
        appendItemEntry(data, place.position);
        return false;
    }
    cnt::SafeFullVector<InitVarEvaluator<T>>* compiled = data->pInitVarEvaluators;
    ExpressionTree<T> tree(data, _pFnLimits, this->_nVars, data->simplify != 0);
    Evaluator<T> local;
    Evaluator<T>* evaluator = compiled ? &(*compiled)[record].evaluator : &local;
    if (!tree.makeExpressionTree(&this->getTokenList(), sc::ExpressionType::Ordinary) ||
        !tree.createPostFix(evaluator))
    {
        data->appendError("Cannot make expression for initial value: @", entry.text.c_str());
        appendItemEntry(data, place.position);
        return false;
    }
    if (compiled)
        (*compiled)[record].symbolIndex = static_cast<std::uint32_t>(entry.symbolIndex);
    std::vector<T>& values = *this->_pValues;
    T* symbols = values.data();
    CU<T> cu(symbols, symbols + s.nVars, data->pSolver);
    const T value = evaluator->evaluate(cu);
    if (place.isParam)
        values[std::size_t(entry.symbolIndex)] = value;
    else
        storeXmlVariableValue(s, place.position, value);
    return true;
}

#define SL_VARS_AND_PARAMS(T, NodeIt)                                                                            \
    template bool RPNDerivParser<T>::parseVarsAndParams<NodeIt>(const NodeIt&, const NodeIt&);
SL_XML_INSTANTIATE(SL_VARS_AND_PARAMS)
#undef SL_VARS_AND_PARAMS
} // namespace sl
