#pragma once
// The node of an expression tree, the entry of the tree builder's bracket stack, and the pool and
// stack types that the parser owns and the trees draw from.
//
// Nodes are plain records taken from a mem::Manager pool and never freed one by one: the pool
// initialises a node as it hands it out (all pointers null, marks and hash 0) and releases
// everything when the model compiler goes.
//
// Marks as the tree builder sets them: a leaf has both marks 0; a binary operator has
// leftMark = 1 + max(marks of its left child) and rightMark = 1 + max(marks of its right child),
// i.e. each mark is the height of that subtree; "not" and function nodes have
// leftMark = 1 + max(marks of their (first) argument) and rightMark = 0. The post-fix compiler
// orders operands by them; the differentiator overwrites them with dependence flags.
//
// Functions of several arguments keep their further arguments on the right:
//   - "atg2", "min", "max": pRightNode is the root of the second argument's subtree;
//   - "diff", "round": pRightNode is a leaf holding the second argument's token;
//   - "disn", "disc" (and "lim" while it is parsed): pRightNode is a leaf for the second argument
//     and that leaf's pRightNode a leaf for the third; the second argument's leaf has rightMark 1.
// The statistics functions, "rnd" and a parsed "lim" are leaves whose token value holds the
// statistic or generator index, or the packed limit reference.

#include "foundation/containers/Manager.h"
#include "foundation/containers/StackExt.h"
#include "solver/program/Token.h"

#include <complex>
#include <cstdint>

namespace sl
{
template <typename T>
struct ExpTreeNode
{
    Token<T>* pToken = nullptr;
    ExpTreeNode* pLeftNode = nullptr;
    ExpTreeNode* pRightNode = nullptr;
    std::uint32_t leftMark = 0;
    std::uint32_t rightMark = 0;
    std::uint64_t hash = 0; // structural hash of the hash-based simplifier

    // 1 + the larger mark: the height of the subtree rooted here, as its parent records it.
    std::uint32_t weight() const noexcept { return 1u + (leftMark > rightMark ? leftMark : rightMark); }
};

// One entry per open bracket of the tree builder, so that a comma finds its function.
template <typename T>
struct _fnEntry
{
    // The function node whose argument list this bracket opens; null for a plain bracket.
    ExpTreeNode<T>* pNode = nullptr;
    // 0: plain bracket or one-argument function; 1: "atg2", "min", "max", "diff", "round";
    // 2: "lim", "disn", "disc".
    std::uint8_t argKind = 0;
    // 1 for "atg2", "min", "max" (the second argument is a whole expression), else 0.
    std::uint8_t exprSecondArg = 0;
};

// Argument shape of a function ID (see _fnEntry).
template <typename T>
constexpr std::uint8_t functionArgKind(std::uint8_t fnID) noexcept
{
    using Tok = Token<T>;
    switch (fnID)
    {
        case Tok::FnAtg2:
        case Tok::FnMin:
        case Tok::FnMax:
        case Tok::FnDiff:
        case Tok::FnRound:
            return 1;
        case Tok::LIMIT:
        case Tok::FnDisn:
        case Tok::FnDisc:
            return 2;
        default:
            return 0;
    }
}

template <typename T>
constexpr std::uint8_t functionHasExprSecondArg(std::uint8_t fnID) noexcept
{
    using Tok = Token<T>;
    return (fnID == Tok::FnAtg2 || fnID == Tok::FnMin || fnID == Tok::FnMax) ? 1 : 0;
}

// Functions whose call is a leaf holding a statistic or generator index.
template <typename T>
constexpr bool isStatOrRndFunction(std::uint8_t fnID) noexcept
{
    using Tok = Token<T>;
    return (fnID >= Tok::FnSmin && fnID <= Tok::FnDev) || fnID == Tok::FnRnd;
}

// Pools and stacks of the tree builder. The parser owns the pools (one per load) and publishes
// them in the SolverData; trees only take from them.
template <typename T>
struct TreePools
{
    using Node = ExpTreeNode<T>;
    using NodePool = mem::Manager<Node, 65536>;
    using TokenPool = mem::Manager<Token<T>, 65536>;
    using NodeStack = cnt::StackExt<Node*, 65536>;
    using NodeStackPool = typename NodeStack::Pool;
    using FnStack = cnt::StackExt<_fnEntry<T>, 1024>;
    using FnStackPool = typename FnStack::Pool;
};
} // namespace sl

namespace slDbl
{
using ExpTreeNode = sl::ExpTreeNode<double>;
using _fnEntry = sl::_fnEntry<double>;
} // namespace slDbl

namespace slCmplx
{
using ExpTreeNode = sl::ExpTreeNode<std::complex<double>>;
using _fnEntry = sl::_fnEntry<std::complex<double>>;
} // namespace slCmplx
