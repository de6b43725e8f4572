// TEMPSTUB: provisional tree-editing and printing members until the real ones land.
#include "solver/expr/ExpressionTree.h"
#include "foundation/Assert.h"
#include "solver/solvers/SolverData.h"
#include "solver/expr/FnLimits.h"
#include <cmath>
#include <cstdio>
namespace sl
{
template <typename T>
ExpTreeNode<T>* ExpressionTree<T>::createNode() const
{
    // Takes a node and a token from the tree's two managers and resets the token's type and value
    // to zero, so every later builder starts from the same blank node.
    Node* n = _pMemMgr->allocate();
    n->pToken = _pTokenMgr->allocate();
    n->pToken->type = TokenType(0);
    n->pToken->value = T(0.0);
    return n;
}
template <typename T>
ExpTreeNode<T>* ExpressionTree<T>::cloneTree(Node* n) const
{
    // A null subtree clones to null, which ends the recursion at missing operands. Otherwise the
    // token and both marks are copied and both subtrees are cloned.
    if (!n) return nullptr;
    Node* c = createNode();
    *c->pToken = *n->pToken;
    c->leftMark = n->leftMark; c->rightMark = n->rightMark;
    c->pLeftNode = cloneTree(n->pLeftNode);
    c->pRightNode = cloneTree(n->pRightNode);
    return c;
}
template <typename T>
ExpTreeNode<T>* ExpressionTree<T>::createFunctionTree(TokenType id, Node* x, bool copy) const
{
    Node* n = createNode();
    n->pToken->type = Tok::Function; n->pToken->index = id;
    // With copy the function node gets its own clone of x; without it, x itself is attached and is
    // then shared with the caller.
    n->pLeftNode = copy ? cloneTree(x) : x;
    return n;
}
template <typename T>
ExpTreeNode<T>* ExpressionTree<T>::createPower(Node* x, int k, bool copy) const
{
    Node* n = createNode();
    n->pToken->type = Tok::Pow;
    n->pLeftNode = copy ? cloneTree(x) : x;
    // The exponent is an IntConst leaf holding k, so createPower(x, 2) builds x ^ 2.
    Node* e = createNode(); e->pToken->type = Tok::IntConst; e->pToken->value = T(double(k));
    n->pRightNode = e;
    return n;
}
template <typename T>
ExpTreeNode<T>* ExpressionTree<T>::createPowerReal(Node* x, double q, bool copy) const
{
    // Builds through createPower with exponent 0, then retypes that leaf as RealConst q, so
    // createPowerReal(x, 0.5) gives x ^ 0.5.
    Node* n = createPower(x, 0, copy);
    n->pRightNode->pToken->type = Tok::RealConst; n->pRightNode->pToken->value = T(q);
    return n;
}
template <typename T>
ExpTreeNode<T>* ExpressionTree<T>::minusOne(Node* x) const
{
    Node* y = cloneTree(x);
    // A constant is folded in the clone and keeps its type: IntConst 3 becomes 2. Anything else
    // becomes the node y - 1.
    if (y->pToken->isConstant()) { y->pToken->value -= T(1.0); return y; }
    Node* one = createNode(); one->pToken->type = Tok::IntConst; one->pToken->value = T(1.0);
    Node* n = createNode(); n->pToken->type = Tok::Sub; n->pLeftNode = y; n->pRightNode = one;
    return n;
}
template <typename T>
bool ExpressionTree<T>::areNodesIdentical(Node* a, Node* b) const
{
    // Two nulls are identical; one null against a node is not.
    if (!a || !b) return a == b;
    if (a->pToken->type != b->pToken->type) return false;
    // The index is compared only for symbols and functions, but the value is compared for every
    // type.
    if ((a->pToken->type == Tok::Symbol || a->pToken->type == Tok::Function) && a->pToken->index != b->pToken->index) return false;
    if (!(a->pToken->value == b->pToken->value)) return false;
    return areNodesIdentical(a->pLeftNode, b->pLeftNode) && areNodesIdentical(a->pRightNode, b->pRightNode);
}
template <typename T>
ExpTreeNode<T>* ExpressionTree<T>::mergeUsingBasicOperation(Node* a, Node* b, unsigned char ca, unsigned char cb, BasicOperation op) const
{
    // A nonzero flag makes the merge work on a clone, so the caller's subtree is not changed by
    // folding or retyping.
    if (ca) a = cloneTree(a);
    if (cb) b = cloneTree(b);
    if (a->pToken->isConstant() && b->pToken->isConstant())
    {
        T x = a->pToken->value, y = b->pToken->value, r{};
        // op 0 adds, 1 subtracts, 2 multiplies and any other value divides.
        switch (op) { case 0: r = x + y; break; case 1: r = x - y; break; case 2: r = x * y; break; default: r = x / y; }
        // IntConst 6 and IntConst 4 give IntConst 2 for op 1, but RealConst 1.5 for op 3, because
        // a division never keeps the integer type.
        bool bothInt = a->pToken->type == Tok::IntConst && b->pToken->type == Tok::IntConst && op != 3;
        a->pToken->value = r; a->pToken->type = bothInt ? Tok::IntConst : Tok::RealConst;
        return a;
    }
    if (_simplify)
    {
        auto isv = [](Node* n, double v) { return n->pToken->isConstant() && n->pToken->value == T(v); };
        // A zero factor or zero dividend is returned as the result and retyped IntConst, so a real
        // 0.0 becomes the integer 0.
        if ((op == 2 || op == 3) && isv(a, 0)) { a->pToken->type = Tok::IntConst; return a; }
        if (op == 2 && isv(b, 0)) { b->pToken->type = Tok::IntConst; return b; }
        if (op == 2 && isv(a, 1)) return b;
        if ((op == 2 || op == 3) && isv(b, 1)) return a;
        if (op == 0 && isv(a, 0)) return b;
        if ((op == 0 || op == 1) && isv(b, 0)) return a;
    }
    Node* n = createNode();
    // The new operator's token type is Add offset by op.
    n->pToken->type = TokenType(Tok::Add + op);
    n->pLeftNode = a; n->pRightNode = b;
    return n;
}
template <typename T>
std::string ExpressionTree<T>::getInfix(bool f) { _indexForm = f; return getInfix(getRoot()); }
template <typename T>
std::string ExpressionTree<T>::getInfix(Node* n)
{
    if (!n) return "NDEF";
    const Tok* t = n->pToken;
    if (t->type == Tok::Function)
    {
        std::string name = g_cFuncNames<T>[t->functionID() - 57];
        // A function without an operand prints the two parts that FnLimits::splitReference takes
        // from its value, e.g. name(2,5).
        if (!n->pLeftNode) { std::uint32_t a, b; FnLimits<T>::splitReference(t->value, a, b); char buf[64]; std::snprintf(buf, 64, "(%u,%u)", a, b); return name + buf; }
        std::string a = getInfix(n->pLeftNode);
        if (n->pRightNode) return name + "(" + a + "," + getInfix(n->pRightNode) + ")";
        // An argument that already starts with a parenthesis is not wrapped again.
        return a[0] == '(' ? name + a : name + "(" + a + ")";
    }
    if (t->type >= 31 && t->type <= 49) return "(" + getInfix(n->pLeftNode) + g_cOperNames[t->type - 31] + getInfix(n->pRightNode) + ")";
    // Symbol indices 0 to 6 print as single letters; any other index prints "?".
    if (t->type == Tok::Symbol) { static const char* nm[] = {"x", "y", "z", "w", "p", "q", "r"}; return t->index < 7 ? nm[t->index] : "?"; }
    char buf[64];
    // For a complex tree only the real part is printed.
    double v; if constexpr (isComplex<T>) v = t->value.real(); else v = t->value;
    if (t->type == Tok::IntConst) std::snprintf(buf, 64, "%d", int(v)); else std::snprintf(buf, 64, "%g", v);
    return buf;
}
template class ExpressionTree<double>;
template class ExpressionTree<std::complex<double>>;
}
