// The hash-based simplifier: a second way of joining two subtrees with "+", "-", "*" or "/"
// (mergeUsingBasicOperationNew) that builds the plain node first and then rewrites that one node
// by small independent passes:
//   - constants: two constant operands fold into a new real constant (2+3 -> 5.0);
//   - neutral and absorbing operands: 0+x, x-0, 1*x, x/1, x^1 -> x; 0*x, 0/x -> 0; x^0 -> 1;
//   - identical operands: x+x -> 2*x, x-x -> 0, x*x -> x^2, x/x -> 1;
//   - a quotient inside a product moves outwards: a*(b/g) -> (a*b)/g, (a/b)*g -> (a*g)/b.
// Unlike mergeUsingBasicOperation it never walks into the operands' chains: only the new node
// and its direct operands are looked at.
//
// Every node the passes make carries its structural hash (computeHash): the token type, the
// bits of a constant's value, and the operands' stored hashes mixed in left before right. The
// hash of a node is only as current as its operands' hashes; nodes made elsewhere carry 0.
//
// The passes take any node a caller hands them: a null node, a node without both operands or an
// operator they have no rule for comes back unchanged, and nothing here asserts.

#include "solver/expr/ExpressionTree.h"
#include "solver/expr/NodeRules.h"

#include <cmath>
#include <complex>
#include <cstdint>
#include <cstring>

namespace sl
{
namespace
{
using noderules::isConstNode;
using noderules::isFoldableOperator;
using noderules::largerMark;

std::uint64_t bitsOf(double v) noexcept
{
    std::uint64_t bits = 0;
    std::memcpy(&bits, &v, sizeof bits);
    return bits;
}

// The 64 bits of a constant's value; a complex value mixes its imaginary part in, so that 2 and
// 2i differ.
std::uint64_t valueBits(double v) noexcept { return bitsOf(v); }
std::uint64_t valueBits(const std::complex<double>& v) noexcept
{
    const std::uint64_t im = bitsOf(v.imag());
    return bitsOf(v.real()) ^ (im == 0 ? 0 : (im * 0x9e3779b97f4a7c15ull) ^ (im >> 29));
}

std::uint64_t mix(std::uint64_t h, std::uint64_t operandHash) noexcept
{
    return h ^ ((h << 6) + 0x9e3779b9ull + (h >> 2) + operandHash);
}

template <typename T>
bool bothOperands(const ExpTreeNode<T>* n) noexcept
{
    return n && n->pLeftNode && n->pRightNode;
}
} // namespace

template <typename T>
std::uint64_t ExpressionTree<T>::computeHash(Node* n) const
{
    if (!n || !n->pToken)
        return 0;
    std::uint64_t h = n->pToken->type;
    if (n->pToken->isConstant() && !(n->pToken->value == T(0)))
        h ^= valueBits(n->pToken->value);
    if (n->pLeftNode)
        h = mix(h, n->pLeftNode->hash);
    if (n->pRightNode)
        h = mix(h, n->pRightNode->hash);
    n->hash = h;
    return h;
}

template <typename T>
bool ExpressionTree<T>::isNegation(const Node* n) const
{
    return noderules::isNegation(n);
}

template <typename T>
bool ExpressionTree<T>::isZero(const Node* n) const
{
    return isConstNode(n) && n->pToken->value == T(0);
}

template <typename T>
bool ExpressionTree<T>::isOne(const Node* n) const
{
    return isConstNode(n) && n->pToken->value == T(1);
}

template <typename T>
bool ExpressionTree<T>::removeChildNode(Node* parent, const Node* child) const
{
    if (!parent || !child)
        return false;
    if (parent->pLeftNode == child)
    {
        parent->pLeftNode = nullptr;
        return true;
    }
    if (parent->pRightNode == child)
    {
        parent->pRightNode = nullptr;
        return true;
    }
    return false;
}

template <typename T>
bool ExpressionTree<T>::getParentNode(const Node* node, Node* root, Node*& parent) const
{
    parent = nullptr;
    if (!node || !root)
        return false;
    if (node == root)
        return true;
    parent = getParentNode(node, root);
    return parent != nullptr;
}

namespace
{
// The new nodes of the passes, hashed as they are made.
template <typename T>
struct HashedNodes
{
    using Tree = ExpressionTree<T>;
    using Node = ExpTreeNode<T>;
    using Tok = Token<T>;

    const Tree& tree;

    Node* integer(int v) const
    {
        Node* n = tree.createNode(v);
        tree.computeHash(n);
        return n;
    }

    // A real constant; in the complex build a value with an imaginary part is a complex one.
    Node* real(const T& v) const
    {
        Node* n = tree.createNode();
        n->pToken->type = Tok::RealConst;
        if constexpr (isComplex<T>)
        {
            if (v.imag() != 0 || std::isnan(v.imag()))
                n->pToken->type = Tok::CmplxConst;
        }
        n->pToken->value = v;
        tree.computeHash(n);
        return n;
    }

    // The plain operator node l op r; each mark is the larger mark of its operand, as
    // mergeUsingBasicOperation's plain node has it.
    Node* binary(unsigned type, Node* l, Node* r) const
    {
        Node* n = tree.createNode();
        n->pToken->type = static_cast<typename Tok::Type>(type);
        n->pLeftNode = l;
        n->pRightNode = r;
        n->leftMark = largerMark(l);
        n->rightMark = largerMark(r);
        tree.computeHash(n);
        return n;
    }
};
} // namespace

template <typename T>
ExpTreeNode<T>* ExpressionTree<T>::mergeUsingBasicOperationNew(Node* a, Node* b, unsigned char copyA,
                                                               unsigned char copyB, BasicOperation op) const
{
    if (!a || !b || op > Divide)
        return nullptr;
    Node* A = copyA ? cloneTree(a) : a;
    Node* B = copyB ? cloneTree(b) : b;
    Node* n = HashedNodes<T> {*this}.binary(unsigned(Tok::Add) + unsigned(op), A, B);
    if (!_simplify)
        return n;
    return simplifyNode(n);
}

template <typename T>
ExpTreeNode<T>* ExpressionTree<T>::simplifyNode(Node* n) const
{
    if (!n)
        return nullptr;
    Node* r = simplifyConstants(n);
    r = simplifyNeutral(r);
    r = simplifyIdentical(r);
    r = simplifyDivision(r);
    computeHash(r);
    return r;
}

template <typename T>
ExpTreeNode<T>* ExpressionTree<T>::simplifyConstants(Node* n) const
{
    if (!bothOperands(n) || !isFoldableOperator<T>(n->pToken->type) || !isConstNode(n->pLeftNode) ||
        !isConstNode(n->pRightNode))
        return n;
    const T v = noderules::applyOperation(n->pLeftNode->pToken->value, n->pRightNode->pToken->value,
                                          n->pToken->type);
    return HashedNodes<T> {*this}.real(v);
}

template <typename T>
ExpTreeNode<T>* ExpressionTree<T>::simplifyNeutral(Node* n) const
{
    if (!bothOperands(n))
        return n;
    Node* l = n->pLeftNode;
    Node* r = n->pRightNode;
    const HashedNodes<T> make {*this};
    switch (n->pToken->type)
    {
        case Tok::Add:
            if (isZero(l))
                return r;
            if (isZero(r))
                return l;
            break;
        case Tok::Sub:
            if (isZero(r))
                return l;
            break;
        case Tok::Mult:
            if (isZero(l) || isZero(r))
                return make.integer(0);
            if (isOne(l))
                return r;
            if (isOne(r))
                return l;
            break;
        case Tok::Div:
            if (isZero(l))
                return make.integer(0);
            if (isOne(r))
                return l;
            break;
        case Tok::Pow:
            if (isOne(r))
                return l;
            if (isZero(r))
                return make.integer(1);
            break;
        default:
            // "%", "\" and every other node have no neutral operand here.
            break;
    }
    return n;
}

template <typename T>
ExpTreeNode<T>* ExpressionTree<T>::simplifyIdentical(Node* n) const
{
    if (!bothOperands(n))
        return n;
    const unsigned type = n->pToken->type;
    if (type != Tok::Add && type != Tok::Sub && type != Tok::Mult && type != Tok::Div)
        return n;
    if (!areNodesIdentical(n->pLeftNode, n->pRightNode))
        return n;
    const HashedNodes<T> make {*this};
    Node* x = n->pLeftNode;
    switch (type)
    {
        case Tok::Add:
            return make.binary(Tok::Mult, make.integer(2), x);
        case Tok::Sub:
            return make.integer(0);
        case Tok::Mult:
        {
            Node* p = createPower(x, 2, false);
            if (p->pRightNode)
                computeHash(p->pRightNode);
            computeHash(p);
            return p;
        }
        default:
            return make.integer(1);
    }
}

template <typename T>
ExpTreeNode<T>* ExpressionTree<T>::simplifyDivision(Node* n) const
{
    if (!bothOperands(n) || n->pToken->type != Tok::Mult)
        return n;
    const HashedNodes<T> make {*this};
    Node* l = n->pLeftNode;
    Node* r = n->pRightNode;
    if (bothOperands(r) && r->pToken->type == Tok::Div)
        return make.binary(Tok::Div, make.binary(Tok::Mult, l, r->pLeftNode), r->pRightNode);
    if (bothOperands(l) && l->pToken->type == Tok::Div)
        return make.binary(Tok::Div, make.binary(Tok::Mult, l->pLeftNode, r), l->pRightNode);
    return n;
}

#define SL_INSTANTIATE_HASH_SIMPLIFY(T)                                                                               \
    template std::uint64_t ExpressionTree<T>::computeHash(Node*) const;                                               \
    template ExpTreeNode<T>* ExpressionTree<T>::mergeUsingBasicOperationNew(Node*, Node*, unsigned char,              \
                                                                            unsigned char, BasicOperation) const;     \
    template ExpTreeNode<T>* ExpressionTree<T>::simplifyNode(Node*) const;                                            \
    template ExpTreeNode<T>* ExpressionTree<T>::simplifyNeutral(Node*) const;                                         \
    template ExpTreeNode<T>* ExpressionTree<T>::simplifyIdentical(Node*) const;                                       \
    template ExpTreeNode<T>* ExpressionTree<T>::simplifyDivision(Node*) const;                                        \
    template ExpTreeNode<T>* ExpressionTree<T>::simplifyConstants(Node*) const;                                       \
    template bool ExpressionTree<T>::isNegation(const Node*) const;                                                   \
    template bool ExpressionTree<T>::isZero(const Node*) const;                                                       \
    template bool ExpressionTree<T>::isOne(const Node*) const;                                                        \
    template bool ExpressionTree<T>::removeChildNode(Node*, const Node*) const;                                       \
    template bool ExpressionTree<T>::getParentNode(const Node*, Node*, Node*&) const;

SL_INSTANTIATE_HASH_SIMPLIFY(double)
SL_INSTANTIATE_HASH_SIMPLIFY(std::complex<double>)
#undef SL_INSTANTIATE_HASH_SIMPLIFY
} // namespace sl
