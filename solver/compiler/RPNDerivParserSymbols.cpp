// The first step of every tokenized compile: linking the compiler to the load's record and
// laying out the symbols of one model level.
//
// Index space: the declared variables (in conjugate mode of the complex build each one takes
// two slots, 2k the variable and 2k + 1 its conjugate "#name"), then the parameters at _nVars +
// their index, then the ten result parameters. The solver's name pool, its value array and the
// symbol information all use these indices.

#include "solver/compiler/RPNDerivParser.h"

#include "sc/ISolver.h"
#include "sc/SymbolInfo.h"
#include "solver/frontend/Naming.h"
#include "solver/frontend/SCLib.h"
#include "solver/frontend/TokenizedModel.h"
#include "solver/program/SolverBuilder.h"
#include "solver/program/SolverData.h"

#include <algorithm>

namespace sl
{
namespace
{
// A group header's flag attribute: true for a non-zero number or true; false for zero, false,
// any other value kind, an absent attribute and an absent group.
bool groupFlag(const sc::TokenizedModel* model, sc::Group group, sc::ModelLevel level, sc::AttribID id)
{
    const sc::TokenizedModel::iterator it = model->getGroupLineIterator(group, level);
    if (!it.isValid())
        return false;
    bool value = false;
    return it.getAttribValue<bool>(id, value) && value;
}
} // namespace

template <typename T>
void RPNDerivParser<T>::attachSolverData(SolverData<T>* data, const sc::TokenizedModel* model,
                                         sc::ModelLevel level)
{
    TQ_ASSERT(data);
    if (level == sc::ModelLevel::SubModel)
    {
        // A sub-model's solver is made by its parent's compile, which links the two.
        TQ_ASSERT(data->pSolver && data->pSolver->parent());
        const sc::ISolver<T>& parent = data->pSolver->parent()->solverInterface();
        this->setParentNumberOfVariables(static_cast<int>(parent.getNumberVariables()));
        this->setParentConjugateMode(parent.requiresConjugateVars());
    }
    this->_pSolverData = data;
    data->pLastUsedVars = &_lastUsedVars;
    data->pLastUsedVarsForLimits = &_lastUsedVarsForLimits;
    data->pTokenizedModel = model;
    _pFnLimits = data->pFnLimits;
}

template <typename T>
void RPNDerivParser<T>::initSymbolInfo(cnt::SafeFullVector<sc::_SI>& info, std::size_t nSymbols, std::size_t nVars)
{
    info.reserve(nSymbols);
    const std::uint8_t numericType = isComplex<T> ? 3 : 2;
    for (std::size_t i = 0; i < nSymbols; ++i)
    {
        sc::_SI& si = info[i];
        si.symbolType = i < nVars ? sc::SymbolType::Variable : sc::SymbolType::Parameter;
        si.numericType = numericType;
        si.outFlag = 0;
    }
}

template <typename T>
void RPNDerivParser<T>::setLoadConjugateMode(bool conj)
{
    SolverData<T>* data = this->_pSolverData;
    TQ_ASSERT(data);
    this->setConjugateMode(conj);
    data->useConjugateVars = conj ? 1 : 0;
    if (data->pSolver)
        data->pSolver->builder().setConjugateVars(conj);
}

template <typename T>
void RPNDerivParser<T>::sizeSymbols(std::uint32_t nVars, std::uint32_t nParams)
{
    SolverData<T>* data = this->_pSolverData;
    TQ_ASSERT(data);
    SolverView<T>* solver = data->pSolver;
    const std::size_t nSymbols = std::size_t(nVars) + nParams;
    const std::size_t nSlots = nSymbols + sc::NumberOfEmbeddedParams;
    // A solver is given its counts once; one that holds a model keeps them.
    if (solver && !solver->builder().holdsModel())
        solver->builder().allocInitialValues(nVars, nParams);
    std::vector<T>& values = *this->_pValues;
    if (values.size() < nSlots)
        values.resize(nSlots);
    std::fill(values.begin(), values.begin() + std::ptrdiff_t(nSlots), T(0));
    if (solver)
        solver->builder().bindInitialValues();
    this->_pStringPool->resize(static_cast<std::uint32_t>(nSlots));
    if (data->pSymbolInfo)
        initSymbolInfo(*data->pSymbolInfo, nSymbols, nVars);
}

template <typename T>
sc::_SI* RPNDerivParser<T>::symbolInfoOf(sc::Token symbolKind, unsigned declaredIndex) const
{
    SolverData<T>* data = this->_pSolverData;
    if (!data || !data->pSymbolInfo)
        return nullptr;
    std::uint64_t slot = 0;
    if (symbolKind == sc::Token::Var)
    {
        if (declaredIndex >= static_cast<unsigned>(_nDeclaredVars))
            return nullptr;
        slot = this->isConjugateMode() && isComplex<T> ? 2ull * declaredIndex : declaredIndex;
    }
    else
    {
        if (declaredIndex >= static_cast<unsigned>(this->_nParams))
            return nullptr;
        slot = std::uint64_t(this->_nVars) + declaredIndex;
    }
    if (slot >= data->pSymbolInfo->size())
        return nullptr;
    return &(*data->pSymbolInfo)[static_cast<std::size_t>(slot)];
}

template <typename T>
void RPNDerivParser<T>::storeVariableValue(unsigned declaredIndex, const T& value)
{
    std::vector<T>& values = *this->_pValues;
    if constexpr (isComplex<T>)
    {
        if (this->isConjugateMode())
        {
            const std::size_t slot = 2 * std::size_t(declaredIndex);
            TQ_ASSERT(slot + 1 < values.size());
            values[slot] = value;
            values[slot + 1] = std::conj(value);
            return;
        }
    }
    TQ_ASSERT(declaredIndex < values.size());
    values[declaredIndex] = value;
}

template <typename T>
bool RPNDerivParser<T>::parseVarsAndParams(const sc::Naming* naming, const sc::TokenizedModel* model,
                                           sc::ModelLevel level)
{
    SolverData<T>* data = this->_pSolverData;
    TQ_ASSERT(data && naming && model);
    SolverView<T>* solver = data->pSolver;

    // Group attributes.
    const bool varsOut = groupFlag(model, sc::Group::Vars, level, sc::AttribID::Out);
    const bool paramsOut = groupFlag(model, sc::Group::Params, level, sc::AttribID::Out);

    // Conjugate mode: on unless the "Vars" header turns it off with 0 or false. The real build
    // has no conjugate variables.
    bool conj = false;
    if constexpr (isComplex<T>)
    {
        conj = true;
        const sc::TokenizedModel::iterator it = model->getGroupLineIterator(sc::Group::Vars, level);
        bool value = true;
        if (it.isValid() && it.getAttribValue<bool>(sc::AttribID::Conj, value) && !value)
            conj = false;
    }
    setLoadConjugateMode(conj);

    // Counts.
    const unsigned nDeclVars = naming->getNumberOfVars(level);
    const unsigned nParams = naming->getNumberOfParams(level);
    if (nDeclVars < 1)
    {
        this->logError("@SC.NoVarsDeclared", 0, 0);
        return false;
    }
    // A DAE model adds the stage variables and the history parameters of its states.
    const bool dae = data->modelKind == 2;
    if (dae && conj)
    {
        // Its equations are counted once, its variable slots twice.
        this->logError("@SC.DAE#Eq!=#Vars", 0, 0);
        return false;
    }
    const unsigned nStates = dae ? static_cast<unsigned>(_odeVars.size()) : 0u;
    const unsigned nStageVars = nStates * stagesOf(data->daeMethod);
    _nDeclaredVars = static_cast<std::int32_t>(nDeclVars);
    const unsigned nTFVars = dae ? _nTFVars : 0u;
    const unsigned nTFParams = dae ? _nTFParams : 0u;
    this->_nVars = static_cast<std::int32_t>((conj ? 2 * nDeclVars : nDeclVars) + nStageVars + nTFVars);
    this->_nParams = static_cast<std::int32_t>(nParams + nStates + nTFParams);
    this->_nEquations = static_cast<std::uint32_t>(this->_nVars);
    const unsigned nVars = static_cast<unsigned>(this->_nVars);
    const unsigned nAllParams = static_cast<unsigned>(this->_nParams);

    if (data->modelKind == 1 || data->modelKind == 2)
    {
        data->indexOfTParam = model->getIndexOfTimeParam(level);
        data->indexOfDeltaTParam = model->getIndexOfDeltaTimeParam(level);
    }

    // Values, name slots and symbol information for every symbol and the result parameters.
    const std::size_t nSymbols = std::size_t(nVars) + nAllParams;
    sizeSymbols(nVars, nAllParams);
    std::vector<T>& values = *this->_pValues;
    sc::StringPool& pool = *this->_pStringPool;

    // Names.
    for (const auto& [name, index] : naming->getUserSymbolMap(sc::UserLabel::Var, level))
    {
        if (index >= nDeclVars)
            continue;
        if (conj)
        {
            pool.setString(name, int(2 * index));
            pool.setString(name, int(2 * index + 1), '#');
        }
        else
            pool.setString(name, int(index));
    }
    for (const auto& [name, index] : naming->getUserSymbolMap(sc::UserLabel::Param, level))
    {
        if (index < nParams)
            pool.setString(name, int(nVars + index));
    }

    // Output marks.
    if (data->pSymbolInfo)
    {
        cnt::SafeFullVector<sc::_SI>& info = *data->pSymbolInfo;
        if (varsOut)
            for (unsigned k = 0; k < nDeclVars; ++k)
                info[conj ? 2 * k : k].outFlag = sc::_SI::outFlagOut;
        if (paramsOut)
            for (unsigned k = 0; k < nParams; ++k)
                info[nVars + k].outFlag = sc::_SI::outFlagOut;
    }

    if (dae && !layoutDAESymbols(nDeclVars, nParams))
        return false;

    // From here on a name the expression engine adds goes to the end of the name pool.
    reserveLastUsedVars(this->_nVars);
    this->setAppendSymbols(true);

    data->location = SolutionLocation::Params;
    if (level == sc::ModelLevel::SubModel && solver && solver->parent())
    {
        // The main-model parameters that the sub-model shares follow its own parameters and
        // start with the parent's current values.
        const sc::ISolver<T>* parent = &solver->parent()->solverInterface();
        const T* parentParams = parent->getParamsPtr();
        const unsigned nCopied = model->getCopyParsCount();
        const unsigned offset = model->getCopyParsOffset();
        for (unsigned j = 0; parentParams && j < nCopied && j < parent->getNumberParameters(); ++j)
        {
            if (std::uint64_t(offset) + j >= nParams)
                break;
            values[nVars + offset + j] = parentParams[j];
        }
    }

    for (unsigned k = 0; k < sc::NumberOfEmbeddedParams; ++k)
        pool.setString(sc::EmbeddedParamNames[k], int(nSymbols + k));

    // Initial values: literals and constant expressions of both groups first, then the
    // dependent values in dependency order.
    data->location = SolutionLocation::Vars;
    const auto& tokens = model->getExpressionTokens();
    DependentList dependentVars;
    DependentList dependentParams;
    if (!parseInitialValues(tokens, model->getIterator(sc::Group::Vars, level), dependentVars, sc::Token::Var))
        return false;
    if (!parseInitialValues(tokens, model->getIterator(sc::Group::Params, level), dependentParams, sc::Token::Param))
        return false;
    return evalInitialValuesWithDependency(dependentParams, dependentVars, model, level);
}

template bool RPNDerivParser<double>::parseVarsAndParams(const sc::Naming*, const sc::TokenizedModel*,
                                                         sc::ModelLevel);
template bool RPNDerivParser<std::complex<double>>::parseVarsAndParams(const sc::Naming*,
                                                                       const sc::TokenizedModel*, sc::ModelLevel);
template void RPNDerivParser<double>::attachSolverData(SolverData<double>*, const sc::TokenizedModel*,
                                                       sc::ModelLevel);
template void RPNDerivParser<std::complex<double>>::attachSolverData(SolverData<std::complex<double>>*,
                                                                     const sc::TokenizedModel*, sc::ModelLevel);
template sc::_SI* RPNDerivParser<double>::symbolInfoOf(sc::Token, unsigned) const;
template void RPNDerivParser<double>::initSymbolInfo(cnt::SafeFullVector<sc::_SI>&, std::size_t, std::size_t);
template void RPNDerivParser<std::complex<double>>::initSymbolInfo(cnt::SafeFullVector<sc::_SI>&, std::size_t,
                                                                   std::size_t);
template sc::_SI* RPNDerivParser<std::complex<double>>::symbolInfoOf(sc::Token, unsigned) const;
template void RPNDerivParser<double>::setLoadConjugateMode(bool);
template void RPNDerivParser<std::complex<double>>::setLoadConjugateMode(bool);
template void RPNDerivParser<double>::sizeSymbols(std::uint32_t, std::uint32_t);
template void RPNDerivParser<std::complex<double>>::sizeSymbols(std::uint32_t, std::uint32_t);
template void RPNDerivParser<double>::storeVariableValue(unsigned, const double&);
template void RPNDerivParser<std::complex<double>>::storeVariableValue(unsigned, const std::complex<double>&);
} // namespace sl
