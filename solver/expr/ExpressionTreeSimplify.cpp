// Tree editing and simplification: the toolkit with which the differentiator, the transfer-
// function conversion and the expansion of differential equations build new expressions out of
// pieces of existing trees.
//
// mergeUsingBasicOperation joins two subtrees with "+", "-", "*" or "/". Two constant operands
// are always folded; with the tree's simplify switch on the result is also rewritten on the fly,
// the first matching rule winning:
//   1. quotients move outwards: (a/b)*(g/d) -> (a*g)/(b*d), (a/b)/y -> a/(b*y), ...;
//   2. two constants fold into the left one;
//   3. a left constant: 0*e, 0/e -> 0; 0+e -> e; 1*e -> e; -1*e -> 0-e; otherwise it is merged
//      into the first constant of e's sum (product) chain: 3+(x+2) -> x+5;
//   4. a right constant: e+q and e*q are handled as q+e and q*e; e-0, e/1 -> e; e/(-1) -> 0-e;
//      e/0 stays; otherwise merged like rule 3: (x+2)-3 -> x+(-1);
//   5. negations (0-a) are pulled out or cancelled: (0-a)*(0-b) -> a*b, x-(0-b) -> x+b, ...;
//   6. identical operands: x+x -> 2*x, x-x -> 0, x*x -> x^2, x/x -> 1;
//   7. otherwise the plain node.
// Every rule keeps the value wherever the unsimplified expression is finite. A constant left of
// "-" or "/" (q-e, q/e) is never merged into e: that would need the signs of e's other terms.
//
// Rewriting happens in place: a folded constant is the left operand with its new value, a merged
// constant is the chain's own constant with its new value. Callers that need an operand
// unchanged pass its copy flag, and the operand is deep-copied first. Nothing is ever freed:
// discarded nodes stay in the pools until the load ends.
//
// Walks over whole subtrees (copying, comparing, searching) keep their own stacks, since a long
// sum is a tree as deep as it has terms. The rule engine recurses only through the rewrites of
// its rules; beyond MaxRuleDepth nested rewrites it builds plain nodes (still folding two
// constants), so no input can exhaust the thread's stack through it.

#include "foundation/Assert.h"
#include "solver/expr/ExpressionTree.h"
#include "solver/expr/NodeRules.h"
#include "solver/expr/WalkStack.h"

#include <cmath>
#include <cstdint>
#include <stdexcept>
#include <utility>
#include <vector>

namespace sl
{
namespace
{
using noderules::applyOperation;
using noderules::hasType;
using noderules::isConstNode;
using noderules::isFoldableOperator;
using noderules::isNegation;
using noderules::largerMark;

constexpr unsigned MaxRuleDepth = 200;

template <typename T>
bool isComplexKind(unsigned type) noexcept
{
    using Tok = Token<T>;
    return isComplex<T> && (type == Tok::ImagConst || type == Tok::CmplxConst);
}

// After a constant's value has been computed, its kind follows the value, so that it prints as
// what it holds (an integer prints by "%d", an imaginary constant only its imaginary part, and
// "pi", "e", "true", "false" by name):
//   - a computed "pi", "e", "true" or "false" is real;
//   - an integer must hold an integral value within 32 bits, else it is real;
//   - complex build: a value with an imaginary part is complex unless it is a pure imaginary
//     constant; an imaginary constant with a real part is complex.
template <typename T>
void settleKind(Token<T>* t) noexcept
{
    using Tok = Token<T>;
    double re;
    if constexpr (isComplex<T>)
    {
        re = t->value.real();
        const double im = t->value.imag();
        if (t->type == Tok::ImagConst)
        {
            if (re != 0)
                t->type = Tok::CmplxConst;
            return;
        }
        if (t->type == Tok::CmplxConst)
            return;
        if (im != 0 || std::isnan(im))
        {
            t->type = Tok::CmplxConst;
            return;
        }
    }
    else
    {
        re = t->value;
        if (t->type == Tok::ImagConst || t->type == Tok::CmplxConst)
            t->type = Tok::RealConst;
    }
    if (t->type >= Tok::Pi && t->type <= Tok::False)
        t->type = Tok::RealConst;
    if (t->type == Tok::IntConst && !(re == std::trunc(re) && re >= -2147483648.0 && re <= 2147483647.0))
        t->type = Tok::RealConst;
}

// Folds the constant r into the constant l: l = l op r. The result is an integer when both
// were integers and the operation is not a division, complex when either was complex, else
// real (then settled by its value).
template <typename T>
void foldConstants(Token<T>* l, const Token<T>* r, unsigned opType) noexcept
{
    using Tok = Token<T>;
    const bool cmplx = isComplexKind<T>(l->type) || isComplexKind<T>(r->type);
    const bool ints = l->type == Tok::IntConst && r->type == Tok::IntConst && opType != Tok::Div;
    l->value = applyOperation(l->value, r->value, opType);
    l->type = cmplx ? Tok::CmplxConst : (ints ? Tok::IntConst : Tok::RealConst);
    settleKind(l);
}

// Replaces the child old of parent (or the root, when parent is null) by repl.
template <typename T>
void replaceChild(ExpTreeNode<T>*& root, ExpTreeNode<T>* parent, const ExpTreeNode<T>* old, ExpTreeNode<T>* repl) noexcept
{
    if (!parent)
        root = repl;
    else if (parent->pLeftNode == old)
        parent->pLeftNode = repl;
    else
    {
        TQ_ASSERT(parent->pRightNode == old);
        parent->pRightNode = repl;
    }
}

// The rule engine of mergeUsingBasicOperation, with the nesting depth of its rewrites.
template <typename T>
class Simplifier
{
public:
    using Tree = ExpressionTree<T>;
    using Node = ExpTreeNode<T>;
    using Tok = Token<T>;
    using Op = typename Tree::BasicOperation;

    explicit Simplifier(const Tree& tree) noexcept : _tree(tree) {}

    Node* merge(Node* a, Node* b, bool copyA, bool copyB, Op op, unsigned depth) const
    {
        Node* r = worker(a, b, copyA, copyB, op, depth);
        // Two constant operands of an arithmetic operator fold into the left one.
        if (r->pLeftNode && r->pRightNode && isFoldableOperator<T>(r->pToken->type) && isConstNode(r->pLeftNode) &&
            isConstNode(r->pRightNode))
        {
            // A lent node is folded in a copy.
            if (_tree.isLentNode(r))
                r = _tree.cloneTree(r);
            else if (_tree.isLentNode(r->pLeftNode))
                r->pLeftNode = _tree.cloneNode(r->pLeftNode);
            foldConstants(r->pLeftNode->pToken, r->pRightNode->pToken, r->pToken->type);
            return r->pLeftNode;
        }
        return r;
    }

    Node* worker(Node* a, Node* b, bool copyA, bool copyB, Op op, unsigned depth) const
    {
        TQ_ASSERT(a);
        TQ_ASSERT(b);
        Node* A = copyA ? _tree.cloneTree(a) : a;
        Node* B = copyB ? _tree.cloneTree(b) : b;
        if (!_tree.getSimplify() || depth >= MaxRuleDepth)
            return plain(A, B, op);
        return rules(A, B, op, depth + 1);
    }

    Node* plain(Node* A, Node* B, Op op) const
    {
        Node* n = _tree.createNode();
        n->pToken->type = static_cast<typename Tok::Type>(unsigned(Tok::Add) + unsigned(op));
        n->pLeftNode = A;
        n->pRightNode = B;
        n->leftMark = largerMark(A);
        n->rightMark = largerMark(B);
        return n;
    }

private:
    static constexpr Op Plus = Tree::Plus;
    static constexpr Op Minus = Tree::Minus;
    static constexpr Op Multiply = Tree::Multiply;
    static constexpr Op Divide = Tree::Divide;

    Node* m(Node* a, Node* b, Op op, unsigned depth) const { return merge(a, b, false, false, op, depth); }

    Node* intConst(int v) const { return _tree.createNode(v); }

    Node* rules(Node* A, Node* B, Op op, unsigned d) const
    {
        // 1. Quotients move outwards.
        const bool divA = hasType(A, Tok::Div);
        const bool divB = hasType(B, Tok::Div);
        if (op == Multiply)
        {
            if (divA && divB)
                return m(m(A->pLeftNode, B->pLeftNode, Multiply, d), m(A->pRightNode, B->pRightNode, Multiply, d),
                         Divide, d);
            if (divA)
                return m(m(A->pLeftNode, B, Multiply, d), A->pRightNode, Divide, d);
            if (divB)
            {
                if (isConstNode(A) && isConstNode(B->pRightNode))
                {
                    // x * (g/d) with x and d constants: (x/d) * g, x/d a real constant.
                    Node* c = _tree.createNode();
                    c->pToken->type = Tok::RealConst;
                    c->pToken->value = A->pToken->value / B->pRightNode->pToken->value;
                    settleKind(c->pToken);
                    return m(c, B->pLeftNode, Multiply, d);
                }
                return m(m(A, B->pLeftNode, Multiply, d), B->pRightNode, Divide, d);
            }
        }
        else if (op == Divide)
        {
            if (divA && divB)
                return m(m(A->pLeftNode, B->pRightNode, Multiply, d), m(A->pRightNode, B->pLeftNode, Multiply, d),
                         Divide, d);
            if (divA)
                return m(A->pLeftNode, m(A->pRightNode, B, Multiply, d), Divide, d);
            if (divB)
                return m(m(A, B->pRightNode, Multiply, d), B->pLeftNode, Divide, d);
        }

        // 2. Both constants.
        if (isConstNode(A) && isConstNode(B))
        {
            if (_tree.isLentNode(A))
                A = _tree.cloneNode(A);
            foldConstants(A->pToken, B->pToken, unsigned(Tok::Add) + unsigned(op));
            return A;
        }

        // 4. Right constant: a sum or product is handled with its operands swapped (rule 3).
        if (isConstNode(B))
        {
            if (op == Plus || op == Multiply)
                std::swap(A, B);
            else
            {
                const T q = B->pToken->value;
                if (op == Minus)
                {
                    if (q == T(0))
                        return A;
                }
                else
                {
                    if (q == T(1))
                        return A;
                    if (q == T(-1))
                        return m(intConst(0), A, Minus, d); // -1 * e by rule 3
                    if (q == T(0))
                        return plain(A, B, Divide);
                }
                if (Node* r = mergeConstant(B, A, op))
                    return r;
                return negationsAndIdentity(A, B, op, d);
            }
        }

        // 3. Left constant.
        if (isConstNode(A))
        {
            const T q = A->pToken->value;
            if (q == T(0))
            {
                if (op == Multiply || op == Divide)
                    return intConst(0);
                if (op == Plus)
                    return B;
            }
            else if (q == T(1) && op == Multiply)
                return B;
            else if (q == T(-1) && op == Multiply)
                return m(intConst(0), B, Minus, d);
            if (op == Plus || op == Multiply)
                if (Node* r = mergeConstant(A, B, op))
                    return r;
        }
        return negationsAndIdentity(A, B, op, d);
    }

    // Rules 5, 6 and 7.
    Node* negationsAndIdentity(Node* A, Node* B, Op op, unsigned d) const
    {
        // 5. Negations.
        const bool negA = isNegation(A);
        const bool negB = isNegation(B);
        if (negA && negB)
        {
            Node* a = A->pRightNode;
            Node* b = B->pRightNode;
            if (op == Plus)
                return m(intConst(0), m(a, b, Plus, d), Minus, d);
            if (op == Minus)
                return m(b, a, Minus, d);
            return m(a, b, op, d);
        }
        if (negA)
        {
            Node* a = A->pRightNode;
            if (op == Plus)
                return m(B, a, Minus, d);
            if (op == Minus)
                return m(intConst(0), m(a, B, Plus, d), Minus, d);
            return m(intConst(0), m(a, B, op, d), Minus, d);
        }
        if (negB)
        {
            Node* b = B->pRightNode;
            if (op == Plus)
                return m(A, b, Minus, d);
            if (op == Minus)
                return m(A, b, Plus, d);
            return m(intConst(0), m(A, b, op, d), Minus, d);
        }

        // 6. Identical operands.
        if (_tree.areNodesIdentical(A, B))
        {
            switch (op)
            {
                case Plus:
                    return m(intConst(2), A, Multiply, d);
                case Minus:
                    return intConst(0);
                case Multiply:
                    return _tree.createPower(A, 2, false);
                default:
                    return intConst(1);
            }
        }

        // 7. The plain node.
        return plain(A, B, op);
    }

    // Merges the constant q into the first constant k of e's sum chain (plus, minus) or product
    // chain (multiply, divide) so that the value of e op q (q + e, q * e) is kept: k becomes k'.
    // Null when e's chain holds no constant.
    Node* mergeConstant(const Node* q, Node* e, Op op) const
    {
        const bool sum = op == Plus || op == Minus;
        unsigned char flag = 0;
        Node* n = sum ? _tree.findConstantForPlusMinus(e, flag) : _tree.findConstantForMultiplication(e, flag);
        if (!n)
            return nullptr;
        // The constant is rewritten in place: a chain that runs through lent nodes is merged
        // in a copy, a lent constant below a node of its own is replaced by a copy.
        if (_tree.isLentNode(n))
            return mergeConstant(q, _tree.cloneTree(e), op);
        const bool left = _tree.isLeftNodeConstant(n);
        if (_tree.isLentNode(left ? n->pLeftNode : n->pRightNode))
            (left ? n->pLeftNode : n->pRightNode) = _tree.cloneNode(left ? n->pLeftNode : n->pRightNode);
        Node* k = left ? n->pLeftNode : n->pRightNode;
        // k counts negated (inverted) when it sits in the right operand of an odd number of
        // "-" ("/") nodes, itself included.
        const bool inverse = (flag != 0) != (!left && n->pToken->type == (sum ? Tok::Sub : Tok::Div));
        const T kv = k->pToken->value;
        const T qv = q->pToken->value;
        T res;
        switch (op)
        {
            case Plus:
                res = inverse ? kv - qv : kv + qv;
                break;
            case Minus:
                res = inverse ? kv + qv : kv - qv;
                break;
            case Multiply:
                res = inverse ? kv / qv : kv * qv;
                break;
            default:
                res = inverse ? kv * qv : kv / qv;
                break;
        }
        if (!sum && res == T(0))
            return intConst(0);
        k->pToken->value = res;
        k->pToken->type = Tok::IntConst;
        settleKind(k->pToken);

        const T neutral = sum ? T(0) : T(1);
        if (res == neutral && (!left || n->pToken->type == (sum ? Tok::Add : Tok::Mult)))
        {
            // The constant has become the neutral element: n is replaced by its other operand
            // (a left 0 of "-" and a left 1 of "/" stay: they make a negation and a reciprocal).
            Node* other = left ? n->pRightNode : n->pLeftNode;
            if (n == e)
                return other;
            Node* root = e;
            replaceChild(root, _tree.getParentNode(n, e), n, other);
            return root;
        }
        return e;
    }

    const Tree& _tree;
};
} // namespace

// ---- node making -------------------------------------------------------------------------------

template <typename T>
ExpTreeNode<T>* ExpressionTree<T>::createNode() const
{
    TQ_ASSERT(_pMemMgr);
    TQ_ASSERT(_pTokenMgr);
    if (_countDerivNodes)
    {
        // Caught by createDerivative2, the only place that turns counting on.
        if (_derivNodesLeft == 0)
            throw std::length_error("derivative too large");
        --_derivNodesLeft;
    }
    Node* n = _pMemMgr->allocate();
    Tok* t = _pTokenMgr->allocate();
    t->type = static_cast<TokenType>(0);
    t->value = T(0);
    n->pToken = t;
    return n;
}

template <typename T>
ExpTreeNode<T>* ExpressionTree<T>::createNode(int v) const
{
    Node* n = createNode();
    n->pToken->type = Tok::IntConst;
    n->pToken->value = T(static_cast<double>(v));
    return n;
}

template <typename T>
ExpTreeNode<T>* ExpressionTree<T>::createNode(double v) const
{
    Node* n = createNode();
    n->pToken->type = Tok::RealConst;
    n->pToken->value = T(v);
    return n;
}

template <typename T>
ExpTreeNode<T>* ExpressionTree<T>::createNode(TokenType t, int index) const
{
    Node* n = createNode();
    n->pToken->type = t;
    n->pToken->index = static_cast<std::uint32_t>(index);
    return n;
}

template <typename T>
ExpTreeNode<T>* ExpressionTree<T>::createConstNode(double v) const
{
    // Compared through a range check first: converting a value outside the 64-bit range (or
    // NaN) to an integer would be undefined.
    const bool integral = v >= -9223372036854775808.0 && v < 9223372036854775808.0 &&
                          static_cast<double>(static_cast<std::int64_t>(v)) == v;
    Node* n = createNode();
    n->pToken->type = integral ? Tok::IntConst : Tok::RealConst;
    n->pToken->value = T(v);
    return n;
}

template <typename T>
ExpTreeNode<T>* ExpressionTree<T>::cloneNode(const Node* n) const
{
    TQ_ASSERT(n);
    Node* c = createNode();
    *c->pToken = *n->pToken;
    c->leftMark = n->leftMark;
    c->rightMark = n->rightMark;
    return c;
}

template <typename T>
ExpTreeNode<T>* ExpressionTree<T>::cloneTree(const Node* n) const
{
    if (!n)
        return nullptr;
    Node* root = cloneNode(n);
    // Pairs of a source node and its copy whose operands are still to be copied.
    WalkStack<std::pair<const Node*, Node*>> pending;
    pending.emplace_back(n, root);
    while (!pending.empty())
    {
        const auto [src, dst] = pending.back();
        pending.pop_back();
        if (src->pLeftNode)
        {
            dst->pLeftNode = cloneNode(src->pLeftNode);
            pending.emplace_back(src->pLeftNode, dst->pLeftNode);
        }
        if (src->pRightNode)
        {
            dst->pRightNode = cloneNode(src->pRightNode);
            pending.emplace_back(src->pRightNode, dst->pRightNode);
        }
    }
    return root;
}

template <typename T>
ExpTreeNode<T>* ExpressionTree<T>::createFunctionTree(TokenType id, Node* x, bool copy) const
{
    Node* n = createNode(Tok::Function, static_cast<int>(id));
    n->pLeftNode = copy ? cloneTree(x) : x;
    return n;
}

template <typename T>
ExpTreeNode<T>* ExpressionTree<T>::createPower(Node* x, int n, bool copy) const
{
    TQ_ASSERT(x);
    Node* base = copy ? cloneTree(x) : x;
    if (base->pToken->type == Tok::Pow && base->pRightNode)
    {
        if (isLentNode(base))
        {
            // A lent power keeps its base and gets a copy of its exponent.
            Node* c = cloneNode(base);
            c->pLeftNode = base->pLeftNode;
            c->pRightNode = cloneTree(base->pRightNode);
            base = c;
        }
        // (b^e)^n = b^(n*e) for an integer n.
        base->pRightNode = mergeUsingBasicOperation(createNode(n), base->pRightNode, 1, 0, Multiply);
        return base;
    }
    Node* p = createNode();
    p->pToken->type = Tok::Pow;
    p->pLeftNode = base;
    p->pRightNode = createNode(n);
    return p;
}

template <typename T>
ExpTreeNode<T>* ExpressionTree<T>::createPowerReal(Node* x, double q, bool copy) const
{
    TQ_ASSERT(x);
    Node* p = createNode();
    p->pToken->type = Tok::Pow;
    p->pLeftNode = copy ? cloneTree(x) : x;
    p->pRightNode = createNode(q);
    return p;
}

template <typename T>
ExpTreeNode<T>* ExpressionTree<T>::minusOne(Node* x) const
{
    TQ_ASSERT(x);
    Node* y = cloneTree(x);
    if (_simplify)
    {
        if (y->pToken->isConstant())
        {
            y->pToken->value -= T(1);
            settleKind(y->pToken);
            return y;
        }
        unsigned char negated = 0;
        if (Node* n = findConstantForPlusMinus(y, negated))
        {
            const bool left = isLeftNodeConstant(n);
            Node* k = left ? n->pLeftNode : n->pRightNode;
            if ((negated != 0) != (!left && n->pToken->type == Tok::Sub))
                k->pToken->value += T(1);
            else
                k->pToken->value -= T(1);
            settleKind(k->pToken);
            if (k->pToken->value == T(0))
            {
                Node* root = y;
                removeNode(root, k);
                return root;
            }
            return y;
        }
    }
    Node* r = createNode();
    r->pToken->type = Tok::Sub;
    r->pLeftNode = y;
    r->pRightNode = createNode(1);
    return r;
}

// ---- structure ---------------------------------------------------------------------------------

template <typename T>
ExpTreeNode<T>* ExpressionTree<T>::getParentNode(const Node* node, Node* root) const
{
    if (!node || !root || node == root)
        return nullptr;
    std::vector<Node*> pending;
    pending.push_back(root);
    while (!pending.empty())
    {
        Node* v = pending.back();
        pending.pop_back();
        if (v->pLeftNode == node || v->pRightNode == node)
            return v;
        // Left subtree before right.
        if (v->pRightNode)
            pending.push_back(v->pRightNode);
        if (v->pLeftNode)
            pending.push_back(v->pLeftNode);
    }
    return nullptr;
}

template <typename T>
void ExpressionTree<T>::removeNode(Node*& root, Node* node, Node* keep) const
{
    TQ_ASSERT(node);
    TQ_ASSERT(keep);
    TQ_ASSERT(keep == node->pLeftNode || keep == node->pRightNode);
    const unsigned type = node->pToken->type;
    Node* parent = getParentNode(node, root);
    if (!parent)
    {
        TQ_ASSERT(node == root);
        if (keep == node->pRightNode && type == Tok::Sub)
            root = mergeUsingBasicOperation(createNode(0), keep, 0, 1, Minus);
        else if (keep == node->pRightNode && type == Tok::Div)
            root = mergeUsingBasicOperation(createNode(1), keep, 0, 1, Divide);
        else
            root = keep;
        return;
    }
    if (keep == node->pLeftNode || type == Tok::Add || type == Tok::Mult)
    {
        replaceChild(root, parent, node, keep);
        return;
    }
    if (type == Tok::Sub)
    {
        node->pLeftNode = createNode(0);
        return;
    }
    TQ_ASSERT(type == Tok::Div);
    const Node* l = node->pLeftNode;
    const Node* r = node->pRightNode;
    if (l->leftMark == 0 && l->rightMark == 0 && r->leftMark == 0 && r->rightMark == 0)
        replaceChild(root, parent, node, keep);
    else
        node->pLeftNode = createNode(1);
}

template <typename T>
bool ExpressionTree<T>::removeNode(Node*& root, Node* k) const
{
    if (!root || !k)
        return false;
    struct Visit
    {
        Node* node;
        Node* parent;
    };
    std::vector<Visit> pending;
    pending.push_back(Visit {root, nullptr});
    while (!pending.empty())
    {
        const Visit v = pending.back();
        pending.pop_back();
        Node* n = v.node;
        if (n->pRightNode == k)
        {
            replaceChild(root, v.parent, n, n->pLeftNode);
            return true;
        }
        if (n->pLeftNode == k)
        {
            // A left 0 of "-" stays: 0 - x is a negation.
            if (n->pToken->type == Tok::Add)
                replaceChild(root, v.parent, n, n->pRightNode);
            return true;
        }
        if (n->pRightNode)
            pending.push_back(Visit {n->pRightNode, n});
        if (n->pLeftNode)
            pending.push_back(Visit {n->pLeftNode, n});
    }
    return false;
}

template <typename T>
bool ExpressionTree<T>::areNodesIdentical(const Node* a, const Node* b) const
{
    WalkStack<std::pair<const Node*, const Node*>> pending;
    pending.emplace_back(a, b);
    while (!pending.empty())
    {
        const auto [x, y] = pending.back();
        pending.pop_back();
        if (x == y)
            continue; // the same subtree (or both absent)
        if (!x || !y)
            return false;
        const Tok* tx = x->pToken;
        const Tok* ty = y->pToken;
        if (tx->type != ty->type)
            return false;
        if ((tx->type == Tok::Symbol || tx->type == Tok::Function) && tx->index != ty->index)
            return false;
        if (!(tx->value == ty->value)) // a value that is not a number is never equal
            return false;
        pending.emplace_back(x->pLeftNode, y->pLeftNode);
        pending.emplace_back(x->pRightNode, y->pRightNode);
    }
    return true;
}

template <typename T>
bool ExpressionTree<T>::isLeftNodeConstant(const Node* n) const
{
    TQ_ASSERT(n && n->pLeftNode);
    if (n->pLeftNode->pToken->isConstant())
        return true;
    TQ_ASSERT(n->pRightNode && n->pRightNode->pToken->isConstant());
    return false;
}

namespace
{
// The search of findConstantForPlusMinus and findConstantForMultiplication over the chain of
// the operators plain and inverse: at a chain node, the node itself when its left operand is a
// constant, else the left operand's chain, else the node when its right operand is a constant,
// else the right operand's chain with the flag toggled below an inverse operator. The flag
// tells on return whether the node found lies in the right operand of an odd number of inverse
// operators; it is unchanged when nothing is found.
template <typename T>
ExpTreeNode<T>* findChainConstant(ExpTreeNode<T>* e, unsigned char& flag, unsigned plainOp, unsigned inverseOp)
{
    using Node = ExpTreeNode<T>;
    auto inChain = [=](const Node* n) { return n && (n->pToken->type == plainOp || n->pToken->type == inverseOp); };
    if (!inChain(e))
        return nullptr;
    struct Frame
    {
        Node* node;
        unsigned char stage;     // 0: left operand next, 1: right operand next, 2: done
        unsigned char flagOnEntry;
    };
    WalkStack<Frame> frames;
    frames.push_back(Frame {e, 0, flag});
    while (!frames.empty())
    {
        Frame& f = frames.back();
        Node* n = f.node;
        if (f.stage == 0)
        {
            if (isConstNode(n->pLeftNode))
                return n;
            f.stage = 1;
            if (inChain(n->pLeftNode))
            {
                frames.push_back(Frame {n->pLeftNode, 0, flag});
                continue;
            }
        }
        if (f.stage == 1)
        {
            if (isConstNode(n->pRightNode))
                return n;
            f.stage = 2;
            if (inChain(n->pRightNode))
            {
                if (n->pToken->type == inverseOp)
                    flag ^= 1u;
                frames.push_back(Frame {n->pRightNode, 0, flag});
                continue;
            }
        }
        flag = f.flagOnEntry;
        frames.pop_back();
    }
    return nullptr;
}
} // namespace

template <typename T>
ExpTreeNode<T>* ExpressionTree<T>::findConstantForPlusMinus(Node* n, unsigned char& negated) const
{
    return findChainConstant<T>(n, negated, Tok::Add, Tok::Sub);
}

template <typename T>
ExpTreeNode<T>* ExpressionTree<T>::findConstantForMultiplication(Node* n, unsigned char& inverted) const
{
    return findChainConstant<T>(n, inverted, Tok::Mult, Tok::Div);
}

template <typename T>
Token<T>* ExpressionTree<T>::mergeBasicOperator(Node* p, const Node* n) const
{
    TQ_ASSERT(p && n);
    Tok* t = p->pToken;
    const unsigned nt = n->pToken->type;
    if (t->type == Tok::Add && nt == Tok::Sub)
        t->type = Tok::Sub;
    else if (t->type == Tok::Sub && nt == Tok::Sub)
        t->type = Tok::Add;
    else if (t->type == Tok::Mult && nt == Tok::Div)
        t->type = Tok::Div;
    else if (t->type == Tok::Div && nt == Tok::Div)
        t->type = Tok::Mult;
    return t;
}

namespace
{
// The operator type of op with plus/minus and multiply/divide exchanged when flip is set.
template <typename T>
unsigned flippedOperator(std::uint8_t op, unsigned char flip) noexcept
{
    using Tok = Token<T>;
    static constexpr std::uint8_t flipped[4] = {1, 0, 3, 2};
    TQ_ASSERT(op < 4);
    return Tok::Add + (flip ? flipped[op] : op);
}
} // namespace

template <typename T>
void ExpressionTree<T>::doBasicOperation(T& v, const Node* k, BasicOperation op, unsigned char flip) const
{
    TQ_ASSERT(k);
    v = applyOperation(v, k->pToken->value, flippedOperator<T>(op, flip));
}

template <typename T>
Token<T>* ExpressionTree<T>::doBasicOperation(Node* t, const Node* s, BasicOperation op, unsigned char flip) const
{
    TQ_ASSERT(t && s);
    Tok* tt = t->pToken;
    const Tok* st = s->pToken;
    const unsigned opType = flippedOperator<T>(op, flip);
    tt->value = applyOperation(tt->value, st->value, opType);
    if (opType == Tok::Div)
        tt->type = Tok::RealConst;
    if (st->type == Tok::RealConst || st->type == Tok::CmplxConst)
        tt->type = st->type;
    else if (st->type == Tok::Pi || st->type == Tok::E)
        tt->type = Tok::RealConst;
    settleKind(tt);
    return tt;
}

template <typename T>
ExpTreeNode<T>* ExpressionTree<T>::mergeUsingBasicOperation(Node* a, Node* b, unsigned char copyA, unsigned char copyB,
                                                            BasicOperation op) const
{
    TQ_ASSERT(op <= Divide);
    return Simplifier<T>(*this).merge(a, b, copyA != 0, copyB != 0, op, 0);
}

template <typename T>
ExpTreeNode<T>* ExpressionTree<T>::mergeUsingBasicOperationWorker(Node* a, Node* b, unsigned char copyA,
                                                                  unsigned char copyB, BasicOperation op) const
{
    TQ_ASSERT(op <= Divide);
    return Simplifier<T>(*this).worker(a, b, copyA != 0, copyB != 0, op, 0);
}

// ---- token lists -------------------------------------------------------------------------------

template <typename T>
bool ExpressionTree<T>::isConstant(const TokenList& list)
{
    for (const Tok& t : list)
        if (t.type >= Tok::Unresolved && t.type <= Tok::ParamRef)
            return false;
    return true;
}

template <typename T>
std::uint64_t ExpressionTree<T>::countFunctions(const TokenList& list, TokenType id)
{
    std::uint64_t n = 0;
    for (const Tok& t : list)
        if (t.type == Tok::Function && t.functionID() == id)
            ++n;
    return n;
}

#define SL_INSTANTIATE_EDITING(T)                                                                                     \
    template ExpTreeNode<T>* ExpressionTree<T>::createNode() const;                                                   \
    template ExpTreeNode<T>* ExpressionTree<T>::createNode(int) const;                                                \
    template ExpTreeNode<T>* ExpressionTree<T>::createNode(double) const;                                             \
    template ExpTreeNode<T>* ExpressionTree<T>::createNode(TokenType, int) const;                                     \
    template ExpTreeNode<T>* ExpressionTree<T>::createConstNode(double) const;                                        \
    template ExpTreeNode<T>* ExpressionTree<T>::cloneNode(const Node*) const;                                         \
    template ExpTreeNode<T>* ExpressionTree<T>::cloneTree(const Node*) const;                                         \
    template ExpTreeNode<T>* ExpressionTree<T>::createFunctionTree(TokenType, Node*, bool) const;                     \
    template ExpTreeNode<T>* ExpressionTree<T>::createPower(Node*, int, bool) const;                                  \
    template ExpTreeNode<T>* ExpressionTree<T>::createPowerReal(Node*, double, bool) const;                           \
    template ExpTreeNode<T>* ExpressionTree<T>::minusOne(Node*) const;                                                \
    template ExpTreeNode<T>* ExpressionTree<T>::getParentNode(const Node*, Node*) const;                              \
    template void ExpressionTree<T>::removeNode(Node*&, Node*, Node*) const;                                          \
    template bool ExpressionTree<T>::removeNode(Node*&, Node*) const;                                                 \
    template bool ExpressionTree<T>::areNodesIdentical(const Node*, const Node*) const;                               \
    template bool ExpressionTree<T>::isLeftNodeConstant(const Node*) const;                                           \
    template ExpTreeNode<T>* ExpressionTree<T>::findConstantForPlusMinus(Node*, unsigned char&) const;                \
    template ExpTreeNode<T>* ExpressionTree<T>::findConstantForMultiplication(Node*, unsigned char&) const;           \
    template Token<T>* ExpressionTree<T>::mergeBasicOperator(Node*, const Node*) const;                               \
    template void ExpressionTree<T>::doBasicOperation(T&, const Node*, BasicOperation, unsigned char) const;          \
    template Token<T>* ExpressionTree<T>::doBasicOperation(Node*, const Node*, BasicOperation, unsigned char) const;  \
    template ExpTreeNode<T>* ExpressionTree<T>::mergeUsingBasicOperation(Node*, Node*, unsigned char, unsigned char,  \
                                                                         BasicOperation) const;                       \
    template ExpTreeNode<T>* ExpressionTree<T>::mergeUsingBasicOperationWorker(Node*, Node*, unsigned char,           \
                                                                               unsigned char, BasicOperation) const;  \
    template bool ExpressionTree<T>::isConstant(const TokenList&);                                                    \
    template std::uint64_t ExpressionTree<T>::countFunctions(const TokenList&, TokenType);

SL_INSTANTIATE_EDITING(double)
SL_INSTANTIATE_EDITING(std::complex<double>)
#undef SL_INSTANTIATE_EDITING
} // namespace sl
