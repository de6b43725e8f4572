#pragma once
// Tests and operations on expression-tree nodes that both simplifiers of a tree use: the plain
// rule passes and the hash-based ones.

#include "foundation/Assert.h"
#include "solver/expr/ExpTreeNode.h"
#include "solver/program/Token.h"

#include <cmath>
#include <cstdint>

namespace sl::noderules
{
// A node holding a constant.
template <typename T>
bool isConstNode(const ExpTreeNode<T>* n) noexcept
{
    return n && n->pToken && n->pToken->isConstant();
}

template <typename T>
bool hasType(const ExpTreeNode<T>* n, unsigned type) noexcept
{
    return n && n->pToken && n->pToken->type == type;
}

// A negation: the node "-" whose left operand is an integer 0.
template <typename T>
bool isNegation(const ExpTreeNode<T>* n) noexcept
{
    using Tok = Token<T>;
    return hasType(n, Tok::Sub) && n->pRightNode && hasType(n->pLeftNode, Tok::IntConst) &&
           n->pLeftNode->pToken->value == T(0);
}

// The operators whose constant operands fold into one constant.
template <typename T>
bool isFoldableOperator(unsigned type) noexcept
{
    using Tok = Token<T>;
    return type == Tok::Add || type == Tok::Sub || type == Tok::Mult || type == Tok::Div || type == Tok::Pow;
}

// a op b for a foldable operator.
template <typename T>
T applyOperation(const T& a, const T& b, unsigned opType) noexcept
{
    using Tok = Token<T>;
    switch (opType)
    {
        case Tok::Add:
            return a + b;
        case Tok::Sub:
            return a - b;
        case Tok::Mult:
            return a * b;
        case Tok::Div:
            return a / b;
        default:
            TQ_ASSERT(opType == Tok::Pow);
            return std::pow(a, b);
    }
}

// The larger of a node's two marks (the height below it).
template <typename T>
std::uint32_t largerMark(const ExpTreeNode<T>* n) noexcept
{
    return n->leftMark > n->rightMark ? n->leftMark : n->rightMark;
}
} // namespace sl::noderules
