// Equations and initial values given as text (the XML model road). Problems go into the
// solver's error text, introduced by the model number and the current place of the compile.

#include "solver/compiler/RPNDerivParser.h"

#include "foundation/NumberParser.h"
#include "sc/SymbolInfo.h"
#include "solver/program/CU.h"
#include "solver/expr/ExpressionTree.h"
#include "solver/program/Evaluator.h"
#include "solver/program/SolverData.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace sl
{
namespace
{
bool isBlank(char c) noexcept
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// An optional "-", one or more digits, optionally "." and more digits, and nothing else.
bool isPlainNumber(const std::string& text) noexcept
{
    // Only a leading "-" is taken as a sign; "+5", "1e3" and any blank make the text no plain
    // number.
    std::size_t i = 0;
    if (i < text.size() && text[i] == '-')
        ++i;
    const std::size_t digits = i;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9')
        ++i;
    // At least one digit must come before any ".": "3." and "-7" pass, while "-", ".5" and "" fail
    // here.
    if (i == digits)
        return false;
    if (i < text.size() && text[i] == '.')
    {
        ++i;
        while (i < text.size() && text[i] >= '0' && text[i] <= '9')
            ++i;
    }
    return i == text.size();
}

// "lhs = rhs" as the residual text; the text unchanged when it is no such equation.
std::string equationText(const char* text, std::size_t length, bool asIs)
{
    const std::string whole(text, length);
    const std::size_t pos = whole.find('=');
    // Empty text, asIs, no "=" at all or an "=" as the very first character leave the text exactly
    // as given.
    if (length == 0 || asIs || pos == std::string::npos || pos == 0)
        return whole;
    // When the character just before the first "=" is "!", "<", "=" or ">", the text is kept as a
    // comparison. An "=" at position 1 is never checked this way.
    if (pos >= 2)
    {
        const char before = whole[pos - 1];
        if (before == '!' || before == '<' || before == '=' || before == '>')
            return whole; // a comparison
    }
    // The left side loses blanks at both ends.
    std::size_t leftBegin = 0;
    std::size_t leftEnd = pos;
    while (leftBegin < leftEnd && isBlank(whole[leftBegin]))
        ++leftBegin;
    while (leftEnd > leftBegin && isBlank(whole[leftEnd - 1]))
        --leftEnd;
    const std::string left = whole.substr(leftBegin, leftEnd - leftBegin);
    // The right side loses only its leading blanks, so "x = 5 " keeps "5 ", is no plain number and
    // becomes "x-(5 )".
    std::size_t rightBegin = pos + 1;
    while (rightBegin < whole.size() && isBlank(whole[rightBegin]))
        ++rightBegin;
    const std::string right = whole.substr(rightBegin);

    // Worked cases: "x = -3" gives "x+3", "x = 0" or "x = 0.00" gives "x", "x = 2.5" gives
    // "x-2.5", and "x = y+1" gives "x-(y+1)". right[0] is safe because a plain number holds a
    // digit.
    if (isPlainNumber(right))
    {
        // A negative literal is tested before zero, so "x = -0" gives "x+0" and not "x".
        if (right[0] == '-')
            return left + "+" + right.substr(1);
        if (tq::toDouble(right.c_str()) == 0)
            return left;
        return left + "-" + right;
    }
    return left + "-(" + right + ")";
}
} // namespace

template <typename T>
bool RPNDerivParser<T>::parseEquation(const td::String* text, ExpressionTree<T>& tree, bool asIs,
                                      std::uint8_t* shape)
{
    SolverData<T>* data = this->_pSolverData;
    TQ_ASSERT(data);
    // A null text is compiled as an empty one, and messages then show "".
    const char* given = text ? text->c_str() : "";
    const std::string equation = equationText(given, text ? text->length() : 0, asIs);
    // The converted residual is parsed, but any message quotes the text as the model gave it.
    if (!this->parse(equation.c_str()))
    {
        data->appendError("Syntax error in equation: @", given);
        return false;
    }
    // An equation of a shape compiled before is made from it, without a tree.
    if (shape && (*shape = keyXmlEquation()) == 2)
        return true;
    // When there is no shape pointer, or the key is not 2, the tree is built from the tokens of
    // the parse above. keyXmlEquation writes *shape whenever shape is given.
    if (!tree.makeExpressionTree(&this->getTokenList(), sc::ExpressionType::Ordinary))
    {
        data->appendError("Cannot make expression for: @", given);
        return false;
    }
    return true;
}

template <typename T>
bool RPNDerivParser<T>::parseEquation(const char* text, ExpressionTree<T>& tree)
{
    SolverData<T>* data = this->_pSolverData;
    TQ_ASSERT(data);
    const char* given = text ? text : "";
    // This overload does no residual rewriting: the text is parsed as it stands, and a null text
    // is reported as a syntax error with an empty text.
    if (!text || !this->parse(text))
    {
        data->appendError("Syntax error in equation part: @", given);
        return false;
    }
    if (!tree.makeExpressionTree(&this->getTokenList(), sc::ExpressionType::Ordinary))
    {
        data->appendError("Cannot make expression for equation part: @", given);
        return false;
    }
    return true;
}

template <typename T>
bool RPNDerivParser<T>::initEvaluator(Evaluator<T>* evaluator, Equation& equation)
{
    SolverData<T>* data = this->_pSolverData;
    TQ_ASSERT(data && evaluator);
    const char* text = equation.text.c_str();
    // The tree takes the function limits, the variable count and the simplify flag of the attached
    // solver data.
    ExpressionTree<T> tree(data, _pFnLimits, this->_nVars, data->simplify != 0);
    if (!this->parse(equation.text))
    {
        data->appendError("Error in expression: @", text);
        return false;
    }
    // Short-circuiting means the postfix code is written only when the tree was built; both
    // failures give the same message.
    if (!tree.makeExpressionTree(&this->getTokenList(), sc::ExpressionType::Ordinary) ||
        !tree.createPostFix(evaluator))
    {
        data->appendError("Cannot make expression for eq: @", text);
        return false;
    }
    return true;
}

template <typename T>
Evaluator<T>* RPNDerivParser<T>::createEvaluator(Equation& equation)
{
    SolverData<T>* data = this->_pSolverData;
    TQ_ASSERT(data && data->pMemMgrEvaluators);
    // The evaluator comes from the solver data's pool. The result is null when parsing or
    // compiling fails.
    Evaluator<T>* evaluator = data->pMemMgrEvaluators->getEntries(1);
    return initEvaluator(evaluator, equation) ? evaluator : nullptr;
}

template <typename T>
Evaluator<T>* RPNDerivParser<T>::createEvaluator()
{
    SolverData<T>* data = this->_pSolverData;
    TQ_ASSERT(data && data->pMemMgrEvaluators);
    // No parse happens here: the tree uses whatever token list the last parse left, so a parse
    // must come first. The tree is built before a pool entry is taken.
    ExpressionTree<T> tree(data, _pFnLimits, this->_nVars, data->simplify != 0);
    if (!tree.makeExpressionTree(&this->getTokenList(), sc::ExpressionType::Ordinary))
        return nullptr;
    Evaluator<T>* evaluator = data->pMemMgrEvaluators->getEntries(1);
    return tree.createPostFix(evaluator) ? evaluator : nullptr;
}

template <typename T>
bool RPNDerivParser<T>::createExpressionTree(ExpressionTree<T>& tree, sc::TokenizedModel::iterator& it,
                                             unsigned first, sc::Token endToken1, sc::Token endToken2)
{
    // The model iterator, the start and the two end tokens go straight to the tree; the parser's
    // own token list is not used.
    return tree.makeExpressionTree(it, first, endToken1, endToken2);
}

template <typename T>
bool RPNDerivParser<T>::parseInitialValueExpression(int symbolIndex, const td::String& text,
                                                    cnt::PushBackVector<VarAndExpression>& dependent, T& value)
{
    SolverData<T>* data = this->_pSolverData;
    TQ_ASSERT(data);
    // The pools are rewound and the last-used record is cleared before every initial value is
    // parsed.
    rewindPools();
    clearLastUsed(true);
    if (!this->parse(text))
    {
        data->appendError("Error in initial value expression: @", text.c_str());
        return false;
    }

    const auto& list = this->getTokenList();
    const Tok* single = nullptr;
    std::size_t count = 0;
    // The count and the last token are collected in one pass, because the list is only iterated.
    for (const Tok& tok : list)
    {
        single = &tok;
        ++count;
    }
    // There are three outcomes. One constant token is stored directly. A constant expression is
    // evaluated now. Anything else is deferred into dependent, with value left untouched.
    if (count == 1 && single->isConstant())
    {
        value = single->value;
        // For true or false, the symbol's numeric type becomes 0, but only when symbol info exists
        // and symbolIndex lies in [0, size).
        if ((single->type == Tok::True || single->type == Tok::False) && data->pSymbolInfo && symbolIndex >= 0 &&
            std::size_t(symbolIndex) < data->pSymbolInfo->size())
            (*data->pSymbolInfo)[std::size_t(symbolIndex)].numericType = 0;
        return true;
    }

    // Here the expression is constant but has more than one token, such as "2*3".
    if (ExpressionTree<T>::isConstant(list))
    {
        ExpressionTree<T> tree(data, _pFnLimits, this->_nVars, data->simplify != 0);
        Evaluator<T> evaluator;
        bool usesSolverParts = false;
        // Random generator or statistic tokens make the value fail even though the list counts as
        // constant.
        for (const Tok& tok : list)
            usesSolverParts = usesSolverParts || tok.type == Tok::RndGen || tok.type == Tok::Stat;
        if (usesSolverParts || !tree.makeExpressionTree(&this->getTokenList(), sc::ExpressionType::Ordinary) ||
            !tree.createPostFix(&evaluator))
        {
            data->appendError("Cannot make expression for initial value: @", text.c_str());
            return false;
        }
        // The evaluation sees the first _nVars entries of the value vector as variables, together
        // with the solver.
        T* variables = this->_pValues->data();
        CU<T> cu(variables, variables + this->_nVars, data->pSolver);
        value = evaluator.evaluate(cu);
        return true;
    }

    // Room for _nVars/2 entries is reserved only on the first push: 10 variables reserve 5.
    if (dependent.isEmpty())
        dependent.reserve(static_cast<std::size_t>(this->_nVars / 2));
    dependent.push_back(VarAndExpression{text, symbolIndex});
    return true;
}

template <typename T>
void RPNDerivParser<T>::parseStructNames(const td::String& name, int open, int close, std::vector<td::String>& out,
                                         std::vector<td::String>* values)
{
    out.clear();
    if (values)
        values->clear();
    const std::string text(name.c_str(), name.length());
    const long long length = static_cast<long long>(text.size());
    // An open below -1, or a text that ends at or right after open, gives one empty name (and one
    // empty value).
    if (open < -1 || length <= static_cast<long long>(open) + 1)
    {
        out.emplace_back("");
        if (values)
            values->emplace_back("");
        return;
    }
    const long long first = static_cast<long long>(open) + 1;
    // A close below 1 takes the members up to the end of the text. For "s{a=1,b}" with open 1 and
    // close 7, inner is "a=1,b".
    long long last = close < 1 ? length - 1 : static_cast<long long>(close) - 1;
    last = std::min(last, length - 1);
    const std::string inner = last >= first ? text.substr(std::size_t(first), std::size_t(last - first + 1)) : "";
    // The text before the first "=", or all of it without one or when it starts with one.
    auto member = [](const std::string& piece) {
        const std::size_t eq = piece.find('=');
        return eq == std::string::npos || eq == 0 ? piece : piece.substr(0, eq);
    };
    auto trim = [](const std::string& piece) {
        std::size_t b = 0, e = piece.size();
        while (b < e && isBlank(piece[b]))
            ++b;
        while (e > b && isBlank(piece[e - 1]))
            --e;
        return piece.substr(b, e - b);
    };
    // The text after the first "=" (trimmed), when the "=" is not the first character.
    auto valueOf = [&trim](const std::string& piece) {
        const std::size_t eq = piece.find('=');
        return eq == std::string::npos || eq == 0 ? std::string() : trim(piece.substr(eq + 1));
    };
    // A comma at index 0 is ignored by this search. The single member keeps the text before "="
    // untrimmed, so " a = 1" gives name " a " and value "1", and a leading "=" gives an empty
    // name.
    if (inner.find(',', 1) == std::string::npos)
    {
        const std::size_t eq = inner.find('=');
        out.emplace_back((eq == std::string::npos ? inner : inner.substr(0, eq)).c_str());
        if (values)
            values->emplace_back(valueOf(inner).c_str());
        return;
    }
    // Each comma-separated piece is trimmed before it is split: "a=1,b" gives names "a" and "b"
    // with values "1" and "". A trailing comma adds an empty name.
    std::size_t start = 0;
    for (;;)
    {
        const std::size_t comma = inner.find(',', start);
        const std::string piece = trim(inner.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
        out.emplace_back(member(piece).c_str());
        if (values)
            values->emplace_back(valueOf(piece).c_str());
        // The last piece is the one with no comma after it.
        if (comma == std::string::npos)
            break;
        start = comma + 1;
    }
}

// Every member defined above is instantiated for the real and for the complex build.
#define SL_INSTANTIATE(T)                                                                                        \
    template void RPNDerivParser<T>::parseStructNames(const td::String&, int, int, std::vector<td::String>&,     \
                                                      std::vector<td::String>*);                                 \
    template bool RPNDerivParser<T>::parseEquation(const td::String*, ExpressionTree<T>&, bool, std::uint8_t*);  \
    template bool RPNDerivParser<T>::parseEquation(const char*, ExpressionTree<T>&);                             \
    template bool RPNDerivParser<T>::initEvaluator(Evaluator<T>*, Equation&);                                    \
    template Evaluator<T>* RPNDerivParser<T>::createEvaluator(Equation&);                                        \
    template Evaluator<T>* RPNDerivParser<T>::createEvaluator();                                                 \
    template bool RPNDerivParser<T>::createExpressionTree(ExpressionTree<T>&, sc::TokenizedModel::iterator&,     \
                                                          unsigned, sc::Token, sc::Token);                       \
    template bool RPNDerivParser<T>::parseInitialValueExpression(int, const td::String&,                         \
                                                                 cnt::PushBackVector<VarAndExpression>&, T&);

SL_INSTANTIATE(double)
SL_INSTANTIATE(std::complex<double>)
#undef SL_INSTANTIATE
} // namespace sl
