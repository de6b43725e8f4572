// Infix printing of expression trees: the Jacobian descriptions and diagnostics of the model
// compiler read derivative trees back as text.
//
// Every binary operator prints fully bracketed and without spaces, "(" left op right ")", so the
// text never depends on priorities; a function argument that is already bracketed is not
// bracketed twice ("sin(x+1)", not "sin((x+1))"). Numbers are formatted by the "C" conventions
// whatever numeric locale the user has chosen, so a derivative text reads the same everywhere
// (a decimal comma would be ambiguous beside the argument separator).

#include "foundation/Assert.h"
#include "foundation/Utils.h"
#include "solver/expr/ExpressionTree.h"
#include "solver/expr/FnLimits.h"
#include "solver/expr/StringPool.h"

#include <cmath>
#include <cstdio>
#include <initializer_list>
#include <limits>
#include <vector>

namespace sl
{
namespace
{
// "%d" of v truncated toward zero to a 32-bit integer; values outside that range (and NaN, whose
// conversion would be undefined) saturate.
int truncToInt32(double v) noexcept
{
    if (std::isnan(v))
        return 0;
    if (v >= 2147483647.0)
        return std::numeric_limits<int>::max();
    if (v <= -2147483648.0)
        return std::numeric_limits<int>::min();
    return static_cast<int>(v);
}

std::string intText(double v)
{
    char buf[64];
    std::snprintf(buf, sizeof buf, "%d", truncToInt32(v));
    return buf;
}

std::string realText(double v)
{
    tq::Utils text;
    return text.c_str(v);
}

double realPart(double v) noexcept { return v; }
double realPart(const std::complex<double>& v) noexcept { return v.real(); }
} // namespace

template <typename T>
std::string convConstToString(T value, std::uint8_t type)
{
    using Tok = Token<T>;
    switch (type)
    {
        case Tok::IntConst:
            return intText(realPart(value));
        case Tok::RealConst:
            return realText(realPart(value));
        case Tok::Pi:
            return "pi";
        case Tok::E:
            return "e";
        case Tok::True:
            return "true";
        case Tok::False:
            return "false";
        default:
            break;
    }
    if constexpr (isComplex<T>)
    {
        if (type == Tok::ImagConst)
            return realText(value.imag()) + "i";
        if (type == Tok::CmplxConst)
        {
            // A negative imaginary part brings its own minus sign as the separator.
            const char* sep = std::signbit(value.imag()) ? "" : "+";
            std::string text("(");
            text += realText(value.real());
            text += sep;
            text += realText(value.imag());
            text += "i)";
            return text;
        }
    }
    return "NEDEF";
}

template <typename T>
std::string ExpressionTree<T>::getInfix(bool indexForm)
{
    _indexForm = indexForm ? 1 : 0;
    if (_type == SwitchCase)
    {
        std::string text;
        text.reserve(2055);
        text += "switch:";
        // The chain of cases is bounded by the statements the compiler built; each case is
        // visited once.
        for (ExpressionTree* c = this; c; c = c->_pElseET)
        {
            if (c->_pCondET)
                text += "\n\tcase " + c->_pCondET->getInfix(false);
            else
                text += "\n\tdefault";
            text += " -> ";
            text += c->_pThenET ? c->_pThenET->getInfix(false) : std::string("NDEF");
        }
        text += "\nend";
        return text;
    }
    if (_type == IfThenElse)
    {
        std::string text;
        text.reserve(2055);
        text += "if ";
        text += _pCondET ? _pCondET->getInfix(false) : std::string("NDEF");
        text += ":\n\t";
        text += _pThenET ? _pThenET->getInfix(false) : std::string("NDEF");
        if (_pElseET)
        {
            text += "else\n\t";
            text += _pElseET->getInfix(false);
        }
        text += "\nend";
        return text;
    }
    std::string text = getInfix(getRoot());
    if (_indexForm && text.size() >= 3 && text.front() == '(' && text.back() == ')')
        text = text.substr(1, text.size() - 2);
    return text;
}

namespace
{
// One piece of the text still to be written: a subtree or a fixed text.
template <typename T>
struct InfixItem
{
    const ExpTreeNode<T>* node;
    const char* text; // written when node is null and text is not
};

// Whether the text of a subtree begins with "(": the bracketed binary operators and, in the
// complex build, a complex constant. A function argument that does is not bracketed again.
template <typename T>
bool textStartsWithBracket(const ExpTreeNode<T>* n) noexcept
{
    using Tok = Token<T>;
    if (!n)
        return false;
    const unsigned type = n->pToken->type;
    if (type >= Tok::FirstOperator && type <= Tok::AddAssign && type != Tok::Not)
        return true;
    return isComplex<T> && type == Tok::CmplxConst;
}

// Appends the text of the subtree at root. The walk keeps its own stack: a long sum is a tree
// as deep as it has terms, and printing must not exhaust the thread's stack on it.
template <typename T>
void appendInfix(std::string& out, const ExpTreeNode<T>* root, const sc::StringPool* pool, std::uint32_t nVars,
                 bool indexForm)
{
    using Tok = Token<T>;
    using Item = InfixItem<T>;
    std::vector<Item> work;
    work.push_back(Item {root, nullptr});
    // Pushes the items in reverse, so that they are written in the order given.
    auto push = [&work](std::initializer_list<Item> items) {
        for (auto it = items.end(); it != items.begin();)
            work.push_back(*--it);
    };
    while (!work.empty())
    {
        const Item item = work.back();
        work.pop_back();
        if (!item.node)
        {
            out += item.text ? item.text : "NDEF";
            continue;
        }
        const ExpTreeNode<T>* node = item.node;
        const Tok* t = node->pToken;
        TQ_ASSERT(t);
        const unsigned type = t->type;

        if (type == Tok::Function)
        {
            const unsigned id = t->functionID();
            constexpr unsigned nNames = sizeof(g_cFuncNames<T>) / sizeof(g_cFuncNames<T>[0]);
            if (id < Tok::FirstFunction || id - Tok::FirstFunction >= nNames)
            {
                out += "NEDEF";
                continue;
            }
            const char* name = g_cFuncNames<T>[id - Tok::FirstFunction];
            const ExpTreeNode<T>* left = node->pLeftNode;
            const ExpTreeNode<T>* right = node->pRightNode;
            if (!left && !right)
            {
                if (id == Tok::LIMIT)
                {
                    std::uint32_t limitID = 0;
                    std::uint32_t derivIndex = 0;
                    FnLimits<T>::splitReference(t->value, limitID, derivIndex);
                    char buf[64];
                    std::snprintf(buf, sizeof buf, "(%d,%d)", static_cast<int>(limitID), static_cast<int>(derivIndex));
                    out += name;
                    out += buf;
                    continue;
                }
                if (isStatOrRndFunction<T>(static_cast<std::uint8_t>(id)))
                {
                    // The leaf's value is the statistic's or generator's index.
                    out += name;
                    out += '(';
                    out += intText(realPart(t->value));
                    out += ')';
                    continue;
                }
            }
            // A missing first argument prints as "NDEF" like any missing subtree.
            if (!right)
            {
                if (textStartsWithBracket(left))
                    push({Item {nullptr, name}, Item {left, "NDEF"}});
                else
                    push({Item {nullptr, name}, Item {nullptr, "("}, Item {left, "NDEF"}, Item {nullptr, ")"}});
            }
            else if (id == Tok::FnDisn || id == Tok::FnDisc)
                push({Item {nullptr, name}, Item {nullptr, "("}, Item {left, "NDEF"}, Item {nullptr, ","},
                      Item {right, "NDEF"}, Item {nullptr, ","}, Item {right->pRightNode, "NDEF"},
                      Item {nullptr, ")"}});
            else
                push({Item {nullptr, name}, Item {nullptr, "("}, Item {left, "NDEF"}, Item {nullptr, ","},
                      Item {right, "NDEF"}, Item {nullptr, ")"}});
            continue;
        }

        if (type == Tok::Not)
        {
            push({Item {nullptr, "not("}, Item {node->pLeftNode, "NDEF"}, Item {nullptr, ")"}});
            continue;
        }

        if (type >= Tok::FirstOperator && type <= Tok::AddAssign)
        {
            push({Item {nullptr, "("}, Item {node->pLeftNode, "NDEF"},
                  Item {nullptr, g_cOperNames[type - Tok::FirstOperator]}, Item {node->pRightNode, "NDEF"},
                  Item {nullptr, ")"}});
            continue;
        }

        if (type == Tok::Symbol)
        {
            // A symbol of the parent model carries the index of the parent's numbering, which
            // this model's name pool does not hold: it prints by index in both forms.
            if (indexForm || t->symbolOrigin != 0)
            {
                char buf[64];
                if (t->symbolOrigin != 0)
                    std::snprintf(buf, sizeof buf, "main_s[%u]", static_cast<unsigned>(t->index));
                else if (t->index < nVars)
                    std::snprintf(buf, sizeof buf, "x[%u]", static_cast<unsigned>(t->index));
                else
                    std::snprintf(buf, sizeof buf, "u[%u]", static_cast<unsigned>(t->index - nVars));
                out += buf;
                continue;
            }
            TQ_ASSERT(pool);
            TQ_ASSERT(t->index < pool->size());
            const char* symbolName = pool->getString(static_cast<int>(t->index)).c_str();
            if (symbolName)
                out += symbolName;
            continue;
        }

        out += convConstToString<T>(t->value, t->type);
    }
}
} // namespace

template <typename T>
std::string ExpressionTree<T>::getInfix(const Node* node)
{
    std::string text;
    appendInfix<T>(text, node, _pStringPool, _nVars, _indexForm != 0);
    return text;
}

template std::string convConstToString<double>(double, std::uint8_t);
template std::string convConstToString<std::complex<double>>(std::complex<double>, std::uint8_t);

template std::string ExpressionTree<double>::getInfix(bool);
template std::string ExpressionTree<double>::getInfix(const Node*);
template std::string ExpressionTree<std::complex<double>>::getInfix(bool);
template std::string ExpressionTree<std::complex<double>>::getInfix(const Node*);
} // namespace sl
