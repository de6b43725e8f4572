// Initial values of the declarations of a tokenized model.
//
// A declaration is "name", "name = literal", "name = expression of constants" (evaluated at
// once) or "name = expression of symbols" (evaluated after every declaration is read, each
// after the dependent values it reads; among those free to go, parameters before variables,
// each in declaration order). A cycle of such reads fails the load.

#include "solver/compiler/RPNDerivParser.h"

#include "solver/compiler/InitialValueOrder.h"

#include "sc/SymbolInfo.h"
#include "solver/program/CU.h"
#include "solver/expr/ExpressionTree.h"
#include "solver/frontend/SCLib.h"
#include "solver/frontend/TokenizedModel.h"
#include "solver/program/Evaluator.h"
#include "solver/program/SolverData.h"

namespace sl
{
namespace
{
// The value of a literal token, false for any other kind. An imaginary literal is a value only
// in the complex build.
template <typename T>
bool literalValue(const sc::_TokV& tok, T& value)
{
    // Integers go through double so that the complex build gets a real value too; True and False
    // become 1 and 0.
    switch (tok.kind)
    {
    case sc::Token::Integer:
        value = T(double(tok.getInt()));
        return true;
    case sc::Token::SpecialConst:
    case sc::Token::Real:
        value = T(tok.getDouble());
        return true;
    case sc::Token::True:
        value = T(1.0);
        return true;
    case sc::Token::False:
        value = T(0.0);
        return true;
    case sc::Token::Imaginary:
        // In the complex build an imaginary literal becomes the pure imaginary value (0, v). In
        // the real build it is not a value, and the caller goes on to its other cases.
        if constexpr (isComplex<T>)
        {
            value = T(0.0, tok.getDouble());
            return true;
        }
        else
            return false;
    default:
        return false;
    }
}
} // namespace

template <typename T>
bool RPNDerivParser<T>::isConstExpression(const typename Base::FrontEndTokens& tokens, unsigned first,
                                          unsigned count)
{
    // The range is clamped to the token vector. The sum is taken in 64 bits so that first + count
    // cannot wrap. An empty range counts as constant.
    const std::uint64_t last = std::min<std::uint64_t>(std::uint64_t(first) + count, tokens.size());
    for (std::uint64_t i = first; i < last; ++i)
    {
        const sc::Token kind = tokens[static_cast<std::uint32_t>(i)].kind;
        // Only variable and parameter tokens make a value depend on other declarations; literals,
        // operators and functions do not.
        if (kind == sc::Token::Var || kind == sc::Token::Param)
            return false;
    }
    return true;
}

template <typename T>
bool RPNDerivParser<T>::parseInitialValues(const typename Base::FrontEndTokens& tokens,
                                           sc::TokenizedModel::iterator it, DependentList& dependent,
                                           sc::Token symbolKind)
{
    // Variables come first in this vector and parameters follow from offset _nVars (see store
    // below).
    std::vector<T>& values = *this->_pValues;
    for (; it.isValid(); ++it)
    {
        const sc::_tl& line = it.getLine();
        const unsigned n = line.nTokens;
        // A line with no tokens has no symbol to declare.
        if (n == 0)
            return this->logError("@SC.AssignWith0Tokens", line.line, 1);
        // Two tokens is "name =" with nothing after the sign.
        if (n == 2)
            return this->logError("@SC.AssignWith2Tokens", line.line, 1);

        // The declared symbol. Its attributes apply only when it is a symbol of the group's
        // kind; anything else cannot be declared here.
        const sc::_TokV& target = tokens[line.firstToken];
        // The symbol info is looked up only when the token is of the group's kind, so a variable
        // named in the parameter group gets null and is refused.
        sc::_SI* info = target.kind == symbolKind ? symbolInfoOf(symbolKind, target.id) : nullptr;
        if (!info)
            return this->logError("@SC.WrongType", line.line, 1);
        const unsigned index = target.id;

        // An unknown type name is ignored and leaves the symbol's numeric type as it was.
        if (const td::PooledString* type = it.getAttribValueStrPtr(sc::AttribID::Type))
        {
            sc::NumericType numericType;
            if (sc::s_numericTypeMap.find(td::StrKey(type->c_str(), int(type->length())), numericType))
                info->numericType = static_cast<std::uint8_t>(numericType);
        }
        bool out = false;
        // The out flag is only ever set here, never cleared: "out = false" leaves the flag as it
        // was.
        if (it.getAttribValue<bool>(sc::AttribID::Out, out) && out)
            info->outFlag = sc::_SI::outFlagOut;

        // A bare name takes its attributes but keeps its current value.
        if (n == 1)
            continue;
        if (tokens[line.firstToken + 1].kind != sc::Token::Assign)
            return this->logError("@SC.Mising=InAssign", line.line, 1);

        // Parameters go straight to slot _nVars + index: with 3 variables, parameter 1 lands in
        // slot 4. Variables go through storeVariableValue.
        auto store = [&](const T& value) {
            if (symbolKind == sc::Token::Var)
                storeVariableValue(index, value);
            else
                values[std::size_t(this->_nVars) + index] = value;
        };

        const sc::_TokV& first = tokens[line.firstToken + 2];
        T value{};
        // A single literal after "=" is stored at once. A parameter given true or false also
        // becomes Bool typed.
        if (n == 3 && literalValue(first, value))
        {
            if (symbolKind == sc::Token::Param && (first.kind == sc::Token::True || first.kind == sc::Token::False))
                info->numericType = static_cast<std::uint8_t>(sc::NumericType::Bool);
            store(value);
            continue;
        }
        if constexpr (isComplex<T>)
        {
            // "z = 1 + 2i": a complex literal.
            std::complex<double> cvalue;
            // Five tokens such as z, =, 1, +, 2i are tried as one complex literal starting after
            // the "=".
            if (n == 5 && this->getComplexValue(tokens, cvalue, line.firstToken + 2))
            {
                store(cvalue);
                continue;
            }
        }
        // A value that reads any symbol is deferred. Its symbol index and line index are kept for
        // evalInitialValuesWithDependency.
        if (!isConstExpression(tokens, line.firstToken + 2, n - 2))
        {
            dependent.push_back(DependentValue{index, it.current});
            continue;
        }
        // First = 2 skips the name and the "=", so the expression of a constant-only value is
        // evaluated now.
        if (!evalInitialValueExpression(value, tokens, it, 2))
            return this->logError("@SC.InitValErr", line.line, 1);
        store(value);
    }
    return true;
}

template <typename T>
bool RPNDerivParser<T>::evalInitialValueExpression(T& value, const typename Base::FrontEndTokens& tokens,
                                                   const sc::TokenizedModel::iterator& it, unsigned first)
{
    SolverData<T>* data = this->_pSolverData;
    TQ_ASSERT(data);
    rewindPools();
    sc::ExpressionType type = sc::ExpressionType::NA;
    // On failure here no position has been set yet, so nothing needs clearing.
    if (!this->createTokenList(tokens, it, first, type, 0xFFFFFFFFu))
        return false;

    const unsigned line = it.getLine().line;
    // Every failure after this point goes through fail, which logs at this line and clears the
    // position again.
    setPosition(line);
    auto fail = [&]() {
        this->logError("@ET.ErrInitValueExp", line, 1);
        clearPosition();
        return false;
    };
    // Only an ordinary expression with at least one token can give a value.
    if (type != sc::ExpressionType::Ordinary || this->getTokenList().isEmpty())
        return fail();
    // Generators and statistics are compiled after the declarations: a value cannot draw from
    // them or read them yet.
    for (const Tok& tok : this->getTokenList())
        if (tok.type == Tok::RndGen || tok.type == Tok::Stat)
            return fail();

    ExpressionTree<T> tree(data, _pFnLimits, this->_nVars, data->simplify != 0);
    if (!tree.makeExpressionTree(&this->getTokenList(), type))
        return fail();
    Evaluator<T> evaluator;
    if (!tree.createPostFix(&evaluator))
        return fail();
    // The evaluator reads the current value vector, variables at the base and parameters from
    // _nVars on. A deferred value therefore sees every value stored before it, including earlier
    // deferred ones.
    T* variables = this->_pValues->data();
    CU<T> cu(variables, variables + this->_nVars, data->pSolver);
    value = evaluator.evaluate(cu);
    clearPosition();
    return true;
}

template <typename T>
bool RPNDerivParser<T>::evalInitialValuesWithDependency(const DependentList& params, const DependentList& vars,
                                                        const sc::TokenizedModel* model, sc::ModelLevel level)
{
    // With nothing deferred, no model is needed and the load succeeds.
    if (params.empty() && vars.empty())
        return true;
    TQ_ASSERT(model);
    const auto& tokens = model->getExpressionTokens();
    const sc::TokenizedModel::Lines& lines = model->getLines(level);

    // Nodes: the dependent parameters, then the dependent variables, each in declaration order.
    const std::uint32_t nParamNodes = static_cast<std::uint32_t>(params.size());
    const std::uint32_t nNodes = nParamNodes + static_cast<std::uint32_t>(vars.size());
    auto entry = [&](std::uint32_t node) -> const DependentValue& {
        return node < nParamNodes ? params[node] : vars[node - nParamNodes];
    };
    constexpr std::uint32_t notDependent = InitialValueOrder::None;
    // These maps take a symbol index to its node, or to notDependent when the symbol's value is
    // already stored. Negative counts give empty maps.
    std::vector<std::uint32_t> nodeOfParam(std::size_t(std::max(this->_nParams, 0)), notDependent);
    std::vector<std::uint32_t> nodeOfVar(std::size_t(std::max(_nDeclaredVars, 0)), notDependent);
    // Example: deferred parameters 2 and 5 and deferred variable 0 give nodeOfParam[2] = 0,
    // nodeOfParam[5] = 1 and nodeOfVar[0] = 2. An index beyond its map gets no node.
    for (std::uint32_t node = 0; node < nNodes; ++node)
    {
        std::vector<std::uint32_t>& map = node < nParamNodes ? nodeOfParam : nodeOfVar;
        const std::uint32_t index = entry(node).index;
        if (index < map.size())
            map[index] = node;
    }

    // Node k reads node j when a token of k's value names j's symbol.
    InitialValueOrder order;
    order.reset(nNodes);
    for (std::uint32_t node = 0; node < nNodes; ++node)
    {
        const std::uint32_t lineIndex = entry(node).line;
        // A line index outside the level's lines adds no reads for this node.
        if (lineIndex >= lines.size())
            continue;
        const sc::_tl& line = lines[lineIndex];
        const std::uint64_t last = std::min<std::uint64_t>(std::uint64_t(line.firstToken) + line.nTokens, tokens.size());
        // Scanning starts after the name and the "=". A symbol whose value is not deferred adds no
        // edge, because its value is already in place.
        for (std::uint64_t t = std::uint64_t(line.firstToken) + 2; t < last; ++t)
        {
            const sc::_TokV& tok = tokens[static_cast<std::uint32_t>(t)];
            const std::vector<std::uint32_t>* map =
                tok.kind == sc::Token::Param ? &nodeOfParam : tok.kind == sc::Token::Var ? &nodeOfVar : nullptr;
            if (map && tok.id < map->size() && (*map)[tok.id] != notDependent)
                order.addDependency(node, (*map)[tok.id]);
        }
    }
    if (!order.sort())
    {
        // When sorting fails, the reported symbol is one member of the cycle, taken from the order
        // object.
        const std::uint32_t node = order.cycleMember();
        TQ_ASSERT(node < nNodes);
        const DependentValue& d = entry(node);
        const unsigned lineNo = d.line < lines.size() ? lines[d.line].line : 0;
        // Names in the string pool follow the value layout: parameters at _nVars + index, and
        // variables at 2 * index in conjugate mode. For example, variable 3 in conjugate mode is
        // slot 6.
        const int slot = node < nParamNodes ? this->_nVars + int(d.index)
                                            : (this->isConjugateMode() ? 2 * int(d.index) : int(d.index));
        const td::PooledString& name = this->_pStringPool->getString(slot);
        if (sc::ILog* log = this->_pSolverData->getLogger())
            log->translateAndAdd("@SC.InitValCycle", lineNo, 1, sc::ILog::Error, name.c_str(),
                                 static_cast<const char*>(nullptr));
        return false;
    }

    std::vector<T>& values = *this->_pValues;
    // Nodes are evaluated in the sorted order, so each node runs after every node it reads.
    for (std::uint32_t node : order.order())
    {
        const DependentValue& d = entry(node);
        // The iterator spans exactly the one declaration line d.line.
        const sc::TokenizedModel::iterator it(&lines, &tokens, &model->getAttribTokens(), d.line, d.line + 1);
        const sc::_tl& line = it.getLine();
        setPosition(line.line);
        if (line.nTokens == 0)
        {
            this->logError("@SC.EmptyInitExpr", line.line, 1);
            clearPosition();
            return false;
        }
        // Only declarations with a value after "=" were collected.
        TQ_ASSERT(line.nTokens >= 3);
        T value{};
        if (!evalInitialValueExpression(value, tokens, it, 2))
        {
            clearPosition();
            return false;
        }
        // Values are stored as in parseInitialValues: variables through storeVariableValue,
        // parameters at _nVars + index.
        if (node >= nParamNodes)
            storeVariableValue(d.index, value);
        else
            values[std::size_t(this->_nVars) + d.index] = value;
    }
    clearPosition();
    return true;
}

// Explicit instantiations for the real and complex builds, which the header's declarations link
// against.
#define SL_INSTANTIATE(T)                                                                                        \
    template bool RPNDerivParser<T>::isConstExpression(const typename RPNParser<T>::FrontEndTokens&, unsigned,   \
                                                       unsigned);                                                \
    template bool RPNDerivParser<T>::parseInitialValues(const typename RPNParser<T>::FrontEndTokens&,            \
                                                        sc::TokenizedModel::iterator, DependentList&, sc::Token); \
    template bool RPNDerivParser<T>::evalInitialValueExpression(T&, const typename RPNParser<T>::FrontEndTokens&, \
                                                                const sc::TokenizedModel::iterator&, unsigned);   \
    template bool RPNDerivParser<T>::evalInitialValuesWithDependency(const DependentList&, const DependentList&,  \
                                                                     const sc::TokenizedModel*, sc::ModelLevel);

SL_INSTANTIATE(double)
SL_INSTANTIATE(std::complex<double>)
#undef SL_INSTANTIATE
} // namespace sl
