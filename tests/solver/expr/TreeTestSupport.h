/*
 * Gives the expression-tree tests one solver and everything it needs, plus helpers to drive it
 * from text. TreeEnv owns the recording log, the solver, its data and the memory pools, and its
 * constructor wires the pools into the solver data. Text flows from lex through makeExpressionTree
 * to createPostFix into an arena evaluator. program() then disassembles that evaluator, or
 * evaluate() runs it on the values setSampleValues stored. Messages the solver logs come back
 * through translateKey and parseEntry as a key with up to two arguments. Lists, trees and
 * evaluators sit in deques, so pointers already handed out stay valid as more are added.
 */
#pragma once
// Test support for the expression trees: a load's pools and solver parts, a small expression
// lexer that writes token lists the way the expression parser does, a printer of tree shapes and
// a disassembler of evaluator programs.
//
// The lexer knows a fixed model: variables x, y, z, w (symbol indices 0 to 3), parameters p, q,
// r (4 to 6), the parent model's symbols base.a (its variable 0) and base.k (its parameter, 9 in
// its numbering), statistics S1, S2, generators G1, G2 and the Laplace operator s. It rewrites a
// unary minus at the start, after "(" and after "," as "0 -" (once: a second "-" stays), like the
// parser; a minus there right before a number is a negative literal, as the model lexer reads it.
// "=" and the compound assignments become their assignment tokens.

#include "foundation/containers/ListManager.h"
#include "foundation/containers/ListSL.h"
#include "solver/program/CU.h"
#include "solver/expr/ExpressionTree.h"
#include "solver/program/FnLimits.h"
#include "solver/program/Evaluator.h"
#include "solver/program/SolverData.h"
#include "solver/solvers/Solver.h"
#include "support/RecordingLog.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <complex>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

namespace treetest
{
// Keys are translated to their name without the leading "@" followed by three placeholders, so
// that the recorded text shows the key and the arguments: "ET.OperAfterOper|-|*|@".
inline td::String translateKey(const char* key)
{
    // A null key gives the placeholders alone. Only one leading '@' is dropped; parseEntry
    // restores it when it rebuilds the key.
    std::string text(key && *key == '@' ? key + 1 : (key ? key : ""));
    text += "|@|@|@";
    return td::String(text);
}

// One recorded message. An argument stays empty when the log left its "@" placeholder unfilled,
// and line and column come from the log entry.
struct Message
{
    std::string key;
    std::string arg1;
    std::string arg2;
    unsigned line = 0;
    unsigned column = 0;
};

// Splits the text on '|' and ignores the third placeholder. For example, "ET.OperAfterOper|-|*|@"
// gives key "@ET.OperAfterOper", arg1 "-" and arg2 "*".
inline Message parseEntry(const testsupport::RecordingLog::Entry& e)
{
    Message m;
    std::vector<std::string> parts;
    std::string cur;
    for (char c : e.text)
    {
        if (c == '|')
        {
            parts.push_back(cur);
            cur.clear();
        }
        else
            cur += c;
    }
    // The piece after the last '|' is pushed here, so even an empty text yields one part and
    // parts[0] always exists (key "@").
    parts.push_back(cur);
    m.key = "@" + parts[0];
    if (parts.size() > 1 && parts[1] != "@")
        m.arg1 = parts[1];
    if (parts.size() > 2 && parts[2] != "@")
        m.arg2 = parts[2];
    m.line = e.line;
    m.column = e.column;
    return m;
}

// Uses %g formatting. A complex value with zero imaginary part prints like a real one: (2,0) gives
// "2", while (1,-3) gives "(1,-3)".
template <typename T>
std::string formatValue(const T& v)
{
    char buf[64];
    if constexpr (sl::isComplex<T>)
    {
        if (v.imag() != 0)
        {
            std::snprintf(buf, sizeof(buf), "(%g,%g)", v.real(), v.imag());
            return buf;
        }
        std::snprintf(buf, sizeof(buf), "%g", v.real());
    }
    else
        std::snprintf(buf, sizeof(buf), "%g", v);
    return buf;
}

// The real part of a value of either build, for comparisons with plain numbers.
template <typename T>
double re(const T& v)
{
    if constexpr (sl::isComplex<T>)
        return v.real();
    else
        return v;
}

// Build one per test. Every tree, list and evaluator it makes shares its pools, log and solver
// values, so results from one call are visible to the next.
template <typename T>
class TreeEnv
{
public:
    using Tok = sl::Token<T>;
    using Tree = sl::ExpressionTree<T>;
    using Node = sl::ExpTreeNode<T>;
    using List = cnt::ListSL<Tok, true>;
    using Eval = sl::Evaluator<T>;
    using Machine = sl::CU<T>;

    // These counts match the lexer's numbering: variables take symbol indices 0 to 3 and
    // parameters start at nVars, so p is 4.
    static constexpr unsigned nVars = 4;
    static constexpr unsigned nParams = 3;
    // Stamped into the solver data by the constructor as the position that recorded messages
    // carry.
    static constexpr unsigned line = 7;
    static constexpr unsigned column = 3;

    // Members are initialised in declaration order, so the log exists before the solver that
    // records into it, and the solver exists before the limits built on it.
    testsupport::RecordingLog log {&translateKey};
    sl::Solver<T> solver {&log};
    sl::SolverData<T> data;
    typename Tree::NodePool nodes;
    typename Tree::TokenPool tokens;
    typename Tree::NodeStackPool stackEntries;
    typename Tree::FnStackPool bracketEntries;
    // Every token list's nodes are allocated from this manager through push_back in lex.
    mem::ListManager<List, 65536> listNodes;
    sl::FnLimits<T> limits {&solver};
    // Deques, because emplace_back at the end never moves existing elements, so returned pointers
    // stay valid.
    std::deque<List> lists;
    std::deque<Tree> trees;
    std::deque<Eval> evaluators;

    // The value array is grown past variables and parameters by nResultParams before it is bound.
    // Names 0 to 6 enter the string pool at the same indices the lexer emits.
    TreeEnv()
    {
        solver.allocInitialValues(nVars, nParams);
        solver.getInitialValues().resize(nVars + nParams + sl::Solver<T>::nResultParams);
        solver.bindInitialValues();
        static const char* names[] = {"x", "y", "z", "w", "p", "q", "r"};
        for (int k = 0; k < 7; ++k)
            solver.getStringPool().addString(names[k], k);
        solver.linkSolverData(data);
        data.pMemMgrETN = &nodes;
        data.pMemMgrToken = &tokens;
        data.pMemMgrNodeStack = &stackEntries;
        // Both node-stack pointers share one pool.
        data.pMemMgrStackETN = &stackEntries;
        data.pMemMgrFnStack = &bracketEntries;
        data.pFnLimits = &limits;
        data.lineNo = line;
        data.colNo = column;
    }

    Tree* newTree() { return &trees.emplace_back(&data, &limits, int(nVars), false); }
    Eval* newEvaluator() { return &evaluators.emplace_back(); }

    // ---- the lexer -----------------------------------------------------------------------
    List* lex(const std::string& text)
    {
        List& list = lists.emplace_back();
        // Updated only for tokens the text itself produced, never for an inserted "0 -".
        std::uint8_t last = Tok::None; // the last emitted type, as the parser keeps it
        bool justRewritten = false;
        std::size_t i = 0;
        // Builds a token from type, value, index and origin and appends it to the list being
        // lexed.
        auto emit = [&](std::uint8_t type, T value = T(0.0), std::uint32_t index = 0, std::uint8_t origin = 0) {
            Tok t;
            t.type = static_cast<typename Tok::Type>(type);
            t.value = value;
            t.index = index;
            t.symbolOrigin = origin;
            listNodes.push_back(list, t);
        };
        while (i < text.size())
        {
            const char c = text[i];
            if (std::isspace(static_cast<unsigned char>(c)))
            {
                ++i;
                continue;
            }
            std::uint8_t type = 0;
            // A '.' starts a number only when a digit follows, so ".5" reads as 0.5. A lone '.'
            // falls through to the operator table, where it does not match.
            if (std::isdigit(static_cast<unsigned char>(c)) || (c == '.' && i + 1 < text.size() && std::isdigit(static_cast<unsigned char>(text[i + 1]))))
            {
                char* endp = nullptr;
                // strtod takes the longest numeric prefix, exponent included. The literal's own
                // text then decides the type: "3" is IntConst, while "3.0" and "1e2" are
                // RealConst.
                const double v = std::strtod(text.c_str() + i, &endp);
                const std::size_t len = std::size_t(endp - (text.c_str() + i));
                const std::string lit = text.substr(i, len);
                i += len;
                if constexpr (sl::isComplex<T>)
                {
                    // In the complex build only, a trailing 'i' makes an imaginary constant: "2i"
                    // becomes ImagConst (0,2).
                    if (i < text.size() && text[i] == 'i')
                    {
                        ++i;
                        emit(Tok::ImagConst, T(0.0, v));
                        last = Tok::ImagConst;
                        justRewritten = false;
                        continue;
                    }
                }
                type = lit.find_first_of(".eE") == std::string::npos ? Tok::IntConst : Tok::RealConst;
                emit(type, T(v));
                last = type;
                justRewritten = false;
                continue;
            }
            if (std::isalpha(static_cast<unsigned char>(c)))
            {
                std::size_t j = i;
                // Dots are part of names, so "base.a" is read as one word.
                while (j < text.size() && (std::isalnum(static_cast<unsigned char>(text[j])) || text[j] == '.'))
                    ++j;
                const std::string name = text.substr(i, j - i);
                i = j;
                type = emitName(list, name, emit);
                last = type;
                justRewritten = false;
                continue;
            }
            // Operators and punctuation, longest first.
            static const struct
            {
                const char* text;
                std::uint8_t type;
            } ops[] = {{">=", Tok::GreaterEq}, {"<=", Tok::LessEq}, {"==", Tok::Equal},  {"!=", Tok::NotEqual},
                       {"+=", Tok::AddAssign}, {"-=", Tok::SubAssign}, {"*=", Tok::MultAssign}, {"/=", Tok::DivAssign},
                       {"^=", Tok::PowAssign}, {"+", Tok::Add},        {"-", Tok::Sub},       {"*", Tok::Mult},
                       {"/", Tok::Div},        {"%", Tok::Mod},        {"^", Tok::Pow},       {">", Tok::Greater},
                       {"<", Tok::Less},       {"=", Tok::Assign},     {"(", Tok::OPEN_PARENTHESIS},
                       {")", Tok::CLOSE_PARENTHESIS}, {",", Tok::Comma}, {"[", Tok::OpenBracket}, {";", Tok::Semicolon}};
            // The first entry that matches wins. That is why two-character operators are listed
            // first: ">=" must not split into ">" and "=".
            bool found = false;
            for (const auto& op : ops)
            {
                const std::size_t n = std::strlen(op.text);
                if (text.compare(i, n, op.text) == 0)
                {
                    i += n;
                    found = true;
                    type = op.type;
                    break;
                }
            }
            // A character matching nothing, such as '@', fails the whole lex with null. The empty
            // list stays in the deque.
            if (!found)
                return nullptr;
            // Take "--x". The first minus is unary and becomes "0 -". The second follows a
            // rewrite, so it is a plain Sub, giving "0 - - x".
            const bool unary = type == Tok::Sub && !justRewritten &&
                               (last == Tok::None || last == Tok::OPEN_PARENTHESIS || last == Tok::Comma);
            // "-3" at the start gives IntConst -3, and "(-2.5" gives RealConst -2.5. In "x-3" the
            // minus follows a symbol and stays binary.
            if (unary && i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])))
            {
                // The model lexer reads a minus right before a number there as a negative literal.
                char* endp = nullptr;
                const double v = std::strtod(text.c_str() + i, &endp);
                const std::size_t len = std::size_t(endp - (text.c_str() + i));
                const std::string lit = text.substr(i, len);
                i += len;
                type = lit.find_first_of(".eE") == std::string::npos ? Tok::IntConst : Tok::RealConst;
                emit(type, T(-v));
                last = type;
                justRewritten = false;
                continue;
            }
            if (unary)
            {
                // "-x" becomes "0 - x". Leaving last unchanged keeps the position looking like the
                // start or an opening bracket.
                emit(Tok::IntConst, T(0.0));
                emit(Tok::Sub);
                justRewritten = true; // the last type stays as it was
                continue;
            }
            emit(type);
            last = type;
            justRewritten = false;
        }
        return &list;
    }

    // ---- building and compiling --------------------------------------------------------------
    // Builds the text into a new tree; null (with the log filled) when the build fails.
    Tree* build(const std::string& text)
    {
        // A lexing failure returns null before any tree is made. A parse failure keeps the tree in
        // the deque but returns null.
        List* list = lex(text);
        if (!list)
            return nullptr;
        Tree* tree = newTree();
        return tree->makeExpressionTree(list, sc::ExpressionType::Ordinary) ? tree : nullptr;
    }

    // A built tree, with a test failure naming the text when the build fails.
    Tree* tree(const std::string& text)
    {
        Tree* t = build(text);
        EXPECT_NE(t, nullptr) << text;
        return t;
    }

    // n contiguous fresh evaluators of the solver's arena, where compiled programs live.
    Eval* fresh(int n = 1) { return data.pMemMgrEvaluators->getEntries(n); }

    // The expression compiled into e (a fresh arena evaluator by default).
    Eval* compile(const std::string& text, Eval* e = nullptr)
    {
        // A target of -1 with no operator means no assignment is added.
        return compileStatement(-1, 0, text, e);
    }

    // "target op= text", the target a symbol index (parameters from nVars on); a negative
    // target compiles the plain expression.
    Eval* compileStatement(int target, char op, const std::string& text, Eval* e = nullptr)
    {
        if (!e)
            e = fresh();
        // When the build fails, e is returned without a program, and tree() has already recorded
        // the failure.
        if (Tree* t = tree(text))
        {
            if (target >= 0)
                t->setTarget(target, false, op);
            EXPECT_TRUE(t->createPostFix(e)) << text;
        }
        return e;
    }

    // The sample values x=2, y=3, z=5, w=7, p=0.5, q=4, r=-1.
    void setSampleValues()
    {
        // Stored in symbol order: indices 0 to 3 for x to w, then 4 to 6 for p to r.
        const T values[] = {T(2), T(3), T(5), T(7), T(0.5), T(4), T(-1)};
        for (unsigned k = 0; k < nVars + nParams; ++k)
            solver.getSymbolValuesPtr()[k] = values[k];
    }

    std::vector<Message> messages() const
    {
        // One Message per log entry, in recorded order.
        std::vector<Message> out;
        for (const auto& e : log.entries)
            out.push_back(parseEntry(e));
        return out;
    }

    // ---- printing ----------------------------------------------------------------------------
    static std::string symbolName(const Tok* t)
    {
        // Any nonzero origin marks a parent-model symbol. Index 0 prints as base.a and every other
        // index as base.k. An own index of 7 or more prints "?".
        if (t->symbolOrigin != 0)
            return t->index == 0 ? "base.a" : "base.k";
        static const char* names[] = {"x", "y", "z", "w", "p", "q", "r"};
        return t->index < 7 ? names[t->index] : "?";
    }

    static std::string functionName(std::uint8_t id) { return sl::g_cFuncNames<T>[id - Tok::FirstFunction]; }

    static double realOf(const T& v) { return re(v); }

    static std::string shape(const Node* n)
    {
        if (!n)
            return "null";
        // Recurses over the tree and prints operators in the form "(left op right)". "not" uses
        // only its left child. A function without a left child is a leaf whose argument is held in
        // its token's value; for LIMIT that value is split into limit number and derivative.
        const Tok* t = n->pToken;
        if (t->type == Tok::Symbol)
            return symbolName(t);
        if (t->type == Tok::Laplace)
            return "s";
        if (t->isConstant())
            return formatValue(t->value);
        if (t->type == Tok::Not)
            return "(not " + shape(n->pLeftNode) + ")";
        if (t->type == Tok::Function)
        {
            const std::uint8_t id = t->functionID();
            if (!n->pLeftNode)
            {
                if (id == Tok::LIMIT)
                {
                    std::uint32_t limitID = 0, deriv = 0;
                    sl::FnLimits<T>::splitReference(t->value, limitID, deriv);
                    return "lim#" + std::to_string(limitID) + "." + std::to_string(deriv);
                }
                return functionName(id) + "[" + formatValue(t->value) + "]";
            }
            std::string s = functionName(id) + "(" + shape(n->pLeftNode);
            if (n->pRightNode)
            {
                s += ", " + shape(n->pRightNode);
                // Only disc and disn print a third argument, which hangs on the right child's
                // right node.
                if ((id == Tok::FnDisc || id == Tok::FnDisn) && n->pRightNode->pRightNode)
                    s += ", " + shape(n->pRightNode->pRightNode);
            }
            return s + ")";
        }
        if (t->type >= Tok::Add && t->type <= Tok::PowAssign)
            return "(" + shape(n->pLeftNode) + " " + sl::g_cOperNames[t->type - Tok::Add] + " " + shape(n->pRightNode) + ")";
        return "?" + std::to_string(unsigned(t->type));
    }

    // The program of an evaluator, one word per instruction: constants "#v", variables and
    // parameters by name, parent values "base#i", instructions by their operator or function
    // name. Direct evaluators print as "const v", "var x", "param p".
    std::string program(const Eval* e) const
    {
        using EType = typename Eval::Type;
        // A direct evaluator prints without instructions. A parameter's own index is shifted by
        // nVars because symbolName numbers parameters after the variables.
        switch (e->getType())
        {
            case EType::Constant:
                return "const " + formatValue(e->getConstantValue());
            case EType::Variable:
                return "var " + symbolName(symbolToken(e->getSymbolIndex(), 0));
            case EType::Parameter:
                return "param " + symbolName(symbolToken(e->getSymbolIndex() + nVars, 0));
            case EType::Program:
                break;
            default:
                return "kind " + std::to_string(unsigned(e->getType()));
        }
        std::string s;
        // Cursors into the constants, variable indices and parameter indices; each push
        // instruction takes the next one. PushParentValue shares the parameter cursor with
        // PushParam. The checks after the loop fail the test when a program uses fewer or more
        // operands than it stores.
        unsigned c = 0, v = 0, p = 0;
        for (std::uint32_t k = 0; k < e->getNoOfInstructions(); ++k)
        {
            const auto ins = e->getInstructions()[k];
            std::string word;
            if (ins == &Machine::PushF)
            {
                const T value = e->getConstants()[c++];
                std::uint32_t id = 0, deriv = 0;
                sl::FnLimits<T>::splitReference(value, id, deriv);
                // Limit references are denormal numbers.
                word = (realOf(value) != 0 && std::fabs(realOf(value)) < 1e-300)
                           ? "#ref" + std::to_string(id) + "." + std::to_string(deriv)
                           : "#" + formatValue(value);
            }
            else if (ins == &Machine::PushVar)
                word = symbolName(symbolToken(e->getVarIndices()[v++], 0));
            else if (ins == &Machine::PushParam)
                word = symbolName(symbolToken(e->getParamIndices()[p++] + nVars, 0));
            else if (ins == &Machine::PushParentValue)
                word = "base#" + std::to_string(e->getParamIndices()[p++]);
            else
            {
                word = "?";
                // Reverse lookup over every token type from Add to PushF for the one whose
                // instruction is ins. Types up to PowAssign print operator names, the rest
                // function names. An instruction with no matching type stays "?".
                for (unsigned type = Tok::Add; type <= Tok::PushF; ++type)
                    if (Machine::instructionOf(type) == ins)
                    {
                        word = type <= Tok::PowAssign ? sl::g_cOperNames[type - Tok::Add] : functionName(std::uint8_t(type));
                        break;
                    }
            }
            if (!s.empty())
                s += ' ';
            s += word;
        }
        EXPECT_EQ(c, e->getNoOfConsts());
        EXPECT_EQ(v, e->getNoOfVarIndices());
        EXPECT_EQ(p, e->getNoOfParamIndices());
        return s;
    }

    // The value of an evaluator of any direct or program kind over the solver's values.
    T evaluate(const Eval* e)
    {
        using EType = typename Eval::Type;
        switch (e->getType())
        {
            case EType::Constant:
                return e->getConstantValue();
            case EType::Variable:
                return solver.getVariablesPtr()[e->getSymbolIndex()];
            case EType::Parameter:
                return solver.getParamsPtr()[e->getSymbolIndex()];
            default:
            {
                // Only program evaluators need a machine; direct kinds are read straight from the
                // solver's arrays.
                Machine cu(&solver);
                return cu.evaluate(e);
            }
        }
    }

private:
    static const Tok* symbolToken(std::uint32_t index, std::uint8_t origin)
    {
        // One token per thread, reused on every call. The pointer is valid only until the next
        // call on that thread, so callers pass it straight to symbolName.
        static thread_local Tok t;
        t.type = Tok::Symbol;
        t.index = index;
        t.symbolOrigin = origin;
        return &t;
    }

    template <typename Emit>
    std::uint8_t emitName(List&, const std::string& name, Emit& emit)
    {
        static const char* vars[] = {"x", "y", "z", "w"};
        static const char* params[] = {"p", "q", "r"};
        for (unsigned k = 0; k < 4; ++k)
            if (name == vars[k])
            {
                emit(Tok::Symbol, T(0.0), k);
                return Tok::Symbol;
            }
        for (unsigned k = 0; k < 3; ++k)
            if (name == params[k])
            {
                emit(Tok::Symbol, T(0.0), nVars + k);
                return Tok::Symbol;
            }
        if (name == "base.a" || name == "base.k")
        {
            // Origin 1 marks a parent-model symbol; base.k carries index 9.
            emit(Tok::Symbol, T(0.0), name == "base.a" ? 0u : 9u, 1);
            return Tok::Symbol;
        }
        if (name == "S1" || name == "S2")
        {
            emit(Tok::Stat, T(0.0), name == "S1" ? 0u : 1u);
            return Tok::Stat;
        }
        if (name == "G1" || name == "G2")
        {
            emit(Tok::RndGen, T(0.0), name == "G1" ? 0u : 1u);
            return Tok::RndGen;
        }
        if (name == "s")
        {
            emit(Tok::Laplace);
            return Tok::Laplace;
        }
        if (name == "pi")
        {
            emit(Tok::RealConst, T(M_PI));
            return Tok::RealConst;
        }
        // Truth values are plain RealConst 1 and 0, with no token type of their own.
        if (name == "true" || name == "false")
        {
            emit(Tok::RealConst, T(name == "true" ? 1.0 : 0.0));
            return Tok::RealConst;
        }
        static const struct
        {
            const char* text;
            std::uint8_t type;
        } words[] = {{"and", Tok::And}, {"or", Tok::Or}, {"xor", Tok::Xor}, {"not", Tok::Not}};
        for (const auto& w : words)
            if (name == w.text)
            {
                emit(w.type);
                return w.type;
            }
        // Function ids are scanned upward, so the lowest id whose printing name matches wins.
        // "atg2" is also accepted for FnAtg2.
        for (unsigned id = Tok::FirstFunction; id <= Tok::LastFunction; ++id)
        {
            const std::string fn = functionName(std::uint8_t(id));
            if (name == fn || (id == Tok::FnAtg2 && name == "atg2"))
            {
                emit(Tok::Function, T(0.0), id);
                return Tok::Function;
            }
        }
        // An unknown name fails the test but still emits an Unresolved token, so lexing continues
        // and returns a list.
        ADD_FAILURE() << "unknown name " << name;
        emit(Tok::Unresolved);
        return Tok::Unresolved;
    }
};
} // namespace treetest
