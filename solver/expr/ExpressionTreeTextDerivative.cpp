// The text differentiator: the derivative of an expression tree by one variable written directly
// as infix text, without building a derivative tree. The operands print as getInfix prints them,
// and the rules join those texts with simplify, which drops neutral operands ("0" summands,
// factors "1") so that the text stays short:
//   (f+g)' = f'+g'              (f-g)' = f'-g'             (f*g)' = f'*g+f*g'
//   (f/g)' = (f'*g-f*g')/(g^2)  (f^g)' = g*(f^(g-1))*f'  (only f depends)
//   (f^g)' = (f^g)*ln(f)*g'  (only g depends)   (f^g)' = (f^g)*(g'*ln(f)+g*f'/f)  (both)
//   cos, exp, sqrt, ln, sin, tg, sqr by the chain rule.
// Every joined text is bracketed, so a text is read back the same whatever the priorities.
//
// The colouring pass of the tree differentiator marks which subtrees depend on the variable;
// independent operands are printed, never differentiated. A function without a rule here writes
// "Nedefinisani izvod za funkciju: " and its name to standard output, and the whole derivative
// becomes the empty text, as it does for any other node kind without a rule (a comparison, a
// logical operator, a limit function). The walk keeps its own stack, since a long sum is a tree
// as deep as it has terms.

#include "solver/expr/ExpressionTree.h"
#include "solver/expr/StringPool.h"

#include <complex>
#include <cstdio>
#include <string>
#include <vector>

namespace sl
{
namespace
{
// An operand as it stands beside an operator: a text that begins with "-" (a negative constant)
// is bracketed, so that it does not read as a second operator.
std::string operand(const std::string& text)
{
    if (!text.empty() && text.front() == '-')
        return "(" + text + ")";
    return text;
}

// "(x^2)". (Appended piece by piece: GCC 12 at -O3 reports a false overlap for a literal
// concatenated in front of a string.)
std::string squared(const std::string& x)
{
    std::string text;
    text.reserve(x.size() + 4);
    text += '(';
    text += x;
    text += "^2)";
    return text;
}

// name(arg), without doubling the brackets of an argument that brings its own.
std::string call(const char* name, const std::string& arg)
{
    if (!arg.empty() && arg.front() == '(')
        return name + arg;
    return std::string(name) + "(" + arg + ")";
}
} // namespace

template <typename T>
std::string ExpressionTree<T>::simplify(const std::string& lhs, char op, const std::string& rhs, bool brackets)
{
    switch (op)
    {
        case '+':
            if (lhs == "0")
                return rhs;
            if (rhs == "0")
                return lhs;
            break;
        case '-':
            if (rhs == "0")
                return lhs;
            break;
        case '*':
            if (lhs == "0" || rhs == "0")
                return "0";
            if (lhs == "1")
                return rhs;
            if (rhs == "1")
                return lhs;
            break;
        case '/':
            if (lhs == "0")
                return "0";
            if (rhs == "1")
                return lhs;
            break;
        case '^':
            if (rhs == "1")
                return lhs;
            if (rhs == "0")
                return "1";
            break;
        default:
            break;
    }
    std::string text = operand(lhs);
    text += op;
    text += operand(rhs);
    return brackets ? "(" + text + ")" : text;
}

template <typename T>
std::string ExpressionTree<T>::getDifferentiate(int var, sc::StringPool* pool)
{
    if (pool)
        _pStringPool = pool;
    Node* root = getRoot();
    if (!root)
        return "0";
    setCurrentDiffVariable(static_cast<unsigned>(var));
    std::string text = colorTreeWithVariableDependencies(root) ? makeDifferentiate(root) : std::string("0");
    // Colouring switches the current variable inside conj(...); leave the call's variable, and
    // the marks the post-fix compiler expects.
    setCurrentDiffVariable(static_cast<unsigned>(var));
    setHeightMarks(root);
    return text;
}

template <typename T>
std::string ExpressionTree<T>::makeDifferentiate(Node* root)
{
    if (!root)
        return "0";
    auto isVariable = [this](const Node* n) {
        const Tok* t = n->pToken;
        return t->type == Tok::Symbol && t->symbolOrigin == 0 && t->index == _currentDiffVariable;
    };
    auto fnName = [](std::uint8_t id) { return g_cFuncNames<T>[id - Tok::FirstFunction]; };

    struct Frame
    {
        Node* n;
        std::uint8_t stage; // 0: start, 1: after the left operand, 2: after the right operand
        std::string fd;     // derivative texts of the operands ("0" where they do not depend)
        std::string gd;
    };
    // Texts are assigned from strings, not from literals: GCC 12 at -O3 reports a false overlap
    // for a literal assigned to a string that already holds text.
    const std::string zero("0");
    const std::string one("1");
    std::vector<Frame> stack;
    stack.push_back(Frame {root, 0, "0", "0"});
    std::string ret;
    while (!stack.empty())
    {
        Frame& fr = stack.back();
        Node* n = fr.n;
        const Tok* t = n->pToken;
        const unsigned type = t->type;
        if (fr.stage == 0)
        {
            if (!n->pLeftNode && !n->pRightNode)
            {
                if (isVariable(n))
                    ret = one;
                else if (type == Tok::Function && t->functionID() == Tok::LIMIT && n->leftMark != 0)
                {
                    // A limit that depends on the variable: no text rule for it.
                    std::printf("Nedefinisani izvod za funkciju: %s\n", fnName(Tok::LIMIT));
                    return std::string();
                }
                else
                    ret = zero;
                stack.pop_back();
                continue;
            }
            if (n->leftMark == 0 && n->rightMark == 0)
            {
                ret = zero;
                stack.pop_back();
                continue;
            }
            bool known = type == Tok::Add || type == Tok::Sub || type == Tok::Mult || type == Tok::Div ||
                         (type == Tok::Pow && n->pLeftNode && n->pRightNode);
            if (type == Tok::Function)
            {
                const std::uint8_t id = t->functionID();
                if (!Tok::isFunctionID(id))
                    return std::string();
                switch (id)
                {
                    case Tok::FnCos:
                    case Tok::FnExp:
                    case Tok::FnSqrt:
                    case Tok::FnLn:
                    case Tok::FnSin:
                    case Tok::FnTg:
                    case Tok::FnSqr:
                        known = n->pLeftNode != nullptr;
                        break;
                    default:
                        std::printf("Nedefinisani izvod za funkciju: %s\n", fnName(id));
                        return std::string();
                }
            }
            if (!known)
                return std::string();
            fr.stage = 1;
            if (n->leftMark && n->pLeftNode)
            {
                stack.push_back(Frame {n->pLeftNode, 0, "0", "0"});
                continue;
            }
            ret = zero;
            continue;
        }
        if (fr.stage == 1)
        {
            if (ret.empty())
                return ret;
            fr.fd = ret;
            fr.stage = 2;
            if (type != Tok::Function && n->rightMark && n->pRightNode)
            {
                stack.push_back(Frame {n->pRightNode, 0, "0", "0"});
                continue;
            }
            ret = zero;
            continue;
        }
        if (ret.empty())
            return ret;
        fr.gd = ret;
        ret = combineTextDerivatives(n, fr.fd, fr.gd);
        stack.pop_back();
    }
    return ret;
}

template <typename T>
std::string ExpressionTree<T>::combineTextDerivatives(Node* n, const std::string& fd, const std::string& gd)
{
    auto S = [](const std::string& l, char op, const std::string& r) { return simplify(l, op, r, true); };
    auto fnName = [](std::uint8_t id) { return g_cFuncNames<T>[id - Tok::FirstFunction]; };
    const Tok* t = n->pToken;
    const unsigned type = t->type;
    // The operands' own texts; a sum or difference needs none, and printing them there
    // would make a long sum quadratic in its length.
    const bool needsTexts = type != Tok::Add && type != Tok::Sub;
    const std::string f = needsTexts && n->pLeftNode ? getInfix(n->pLeftNode) : std::string();
    const std::string g =
        needsTexts && type != Tok::Function && n->pRightNode ? getInfix(n->pRightNode) : std::string();
    std::string d;
    switch (type)
    {
        case Tok::Add:
            d = S(fd, '+', gd);
            break;
        case Tok::Sub:
            d = S(fd, '-', gd);
            break;
        case Tok::Mult:
            d = S(S(fd, '*', g), '+', S(f, '*', gd));
            break;
        case Tok::Div:
            if (gd == "0")
                d = S(fd, '/', g);
            else
                d = S(S(S(fd, '*', g), '-', S(f, '*', gd)), '/', squared(operand(g)));
            break;
        case Tok::Pow:
        {
            const std::string power = getInfix(n);
            if (gd == "0")
                d = S(S(g, '*', S(f, '^', S(g, '-', "1"))), '*', fd);
            else if (fd == "0")
                d = S(S(power, '*', call("ln", f)), '*', gd);
            else
                d = S(power, '*', S(S(gd, '*', call("ln", f)), '+', S(S(g, '*', fd), '/', f)));
            break;
        }
        default:
            switch (t->functionID())
            {
                case Tok::FnCos:
                    d = S(S("0", '-', call(fnName(Tok::FnSin), f)), '*', fd);
                    break;
                case Tok::FnExp:
                    d = S(call(fnName(Tok::FnExp), f), '*', fd);
                    break;
                case Tok::FnSqrt:
                    d = S(fd, '/', S("2", '*', call(fnName(Tok::FnSqrt), f)));
                    break;
                case Tok::FnLn:
                    d = S(fd, '/', f);
                    break;
                case Tok::FnSin:
                    d = S(call(fnName(Tok::FnCos), f), '*', fd);
                    break;
                case Tok::FnTg:
                    d = S(fd, '/', squared(call(fnName(Tok::FnCos), f)));
                    break;
                default: // sqr
                    d = S(S("2", '*', f), '*', fd);
                    break;
            }
            break;
    }
    return d;
}

template std::string ExpressionTree<double>::simplify(const std::string&, char, const std::string&, bool);
template std::string ExpressionTree<std::complex<double>>::simplify(const std::string&, char, const std::string&,
                                                                    bool);
template std::string ExpressionTree<double>::getDifferentiate(int, sc::StringPool*);
template std::string ExpressionTree<std::complex<double>>::getDifferentiate(int, sc::StringPool*);
template std::string ExpressionTree<double>::makeDifferentiate(Node*);
template std::string ExpressionTree<std::complex<double>>::makeDifferentiate(Node*);
} // namespace sl
