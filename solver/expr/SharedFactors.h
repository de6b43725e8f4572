#pragma once
// The subtrees of one equation that its Jacobian entries share instead of copying.
//
// A derivative copies the operands its rule needs unchanged: exp(s) in d exp(s) = exp(s)·ds, s
// in d s^2 = 2·s·ds, the prefix product in d(p·x) = p. With many variables every entry of the
// equation carries such a copy, so nodes, compile time and program length grow with the square
// of the variables. While the equation's derivatives are built, the differentiator lends the
// equation's own subtree in place of a copy when it is large enough to matter (MinNodes), reads
// a variable of the model and computes nothing with a state or an effect of its own (rnd(), an
// assignment); everything else is copied as before. When a derivative is done, every lent
// subtree in it becomes a leaf that reads the subtree's value from a factor slot, and each such
// subtree is compiled once, as its own program, into the Jacobian's factors (see
// EvaluatorSparseMatrix). The value read is the one the copy would have: the same program on the
// same values.
//
// The equation's nodes are never changed while they are lent: whatever would change a node of a
// derivative in place (the simplifier's constant folding, a doubled exponent, the complex
// conjugate's rewrite) asks `contains` first and works on a copy of a lent node.
//
// The record also serves the derivatives by a variable that occurs once in the tree: the nodes
// that depend on it are the leaf's ancestors, so the derivative is the rules of those ancestors
// applied from the leaf up, without a colouring of the whole tree. A sum passes the derivative of
// its depending operand on unchanged, and so does a difference by its left operand: `climb`
// skips such ancestors at once, so that a variable deep in a long sum costs the rules above the
// sum only. A tree with a lim() leaf, (complex build) a conj(), or a subtree reached twice is
// not served this way.
//
// The record holds every node of the equation's tree; it lives for one equation's derivatives.

#include "solver/expr/ExpTreeNode.h"
#include "solver/expr/WalkStack.h"
#include "solver/program/Scalar.h"
#include "solver/program/Token.h"

#include <cstddef>
#include <cstdint>
#include <unordered_map>
#include <vector>

namespace sl
{
template <typename T>
class SharedFactors
{
public:
    using Node = ExpTreeNode<T>;
    using Tok = Token<T>;

    // The smallest subtree that is lent instead of copied.
    static constexpr std::uint32_t MinNodes = 64;
    // The largest tree whose derivatives copy as before: their copies stay small, and an
    // equation of that size may be a shape that the compile remembers and repeats.
    static constexpr std::uint32_t MaxPlainTreeNodes = 256;

    SharedFactors() = default;
    SharedFactors(const SharedFactors&) = delete;
    SharedFactors& operator=(const SharedFactors&) = delete;

    // Records every node below root (nVars: the model's variables); false (nothing recorded)
    // for a tree of at most MaxPlainTreeNodes nodes.
    bool record(const Node* root, std::uint32_t nVars)
    {
        _info.clear();
        _occurrences.clear();
        _roots.clear();
        _climbable = true;
        if (!root || countNodes(root) <= MaxPlainTreeNodes)
            return false;
        struct Frame
        {
            const Node* n;
            std::uint8_t stage;
        };
        WalkStack<Frame> stack;
        stack.push_back(Frame{root, 0});
        while (!stack.empty())
        {
            Frame& fr = stack.back();
            const Node* n = fr.n;
            if (fr.stage == 0)
            {
                fr.stage = 1;
                if (n->pRightNode)
                    stack.push_back(Frame{n->pRightNode, 0});
                if (n->pLeftNode)
                    stack.push_back(Frame{n->pLeftNode, 0});
                continue;
            }
            Info info;
            info.size = 1;
            if (isVariable(n->pToken, nVars))
            {
                Occurrence& o = _occurrences[n->pToken->index];
                o.leaf = n;
                ++o.count;
            }
            if (n->pToken->type == Tok::Function && ((n->pToken->functionID() == Tok::LIMIT && !n->pLeftNode) ||
                                                     (isComplex<T> && n->pToken->functionID() == Tok::FnConj)))
                _climbable = false;
            info.readsVariable = isVariable(n->pToken, nVars);
            info.pure = isPure(n->pToken);
            for (const Node* c : {n->pLeftNode, n->pRightNode})
            {
                if (!c)
                    continue;
                const Info& ci = _info.find(c)->second;
                info.size += ci.size;
                info.readsVariable = info.readsVariable || ci.readsVariable;
                info.pure = info.pure && ci.pure;
            }
            // A node reached twice (a tree that shares a subtree) has no single way up.
            if (!_info.emplace(n, info).second)
                _climbable = false;
            stack.pop_back();
        }
        // Where each node's derivative goes up to: parents before their operands.
        WalkStack<const Node*> order;
        order.push_back(root);
        for (std::size_t k = 0; k < order.size(); ++k)
        {
            const Node* n = order[k];
            const Info& ni = _info.find(n)->second;
            for (const Node* c : {n->pLeftNode, n->pRightNode})
            {
                if (!c)
                    continue;
                Info& ci = _info.find(c)->second;
                if (passesOn(n, c))
                {
                    ci.up = ni.up;
                    ci.via = ni.via;
                }
                else
                {
                    ci.up = n;
                    ci.via = c;
                }
                order.push_back(c);
            }
        }
        return true;
    }

    // The leaf of var when var occurs exactly once in a tree that is served by climbing; null
    // otherwise.
    const Node* soleLeafOf(std::uint32_t var) const
    {
        if (!_climbable)
            return nullptr;
        const auto it = _occurrences.find(var);
        return it != _occurrences.end() && it->second.count == 1 ? it->second.leaf : nullptr;
    }
    // The next ancestor of n whose rule changes the derivative that comes up from n, and its
    // operand through which it comes (both null past the root).
    void climb(const Node* n, const Node*& up, const Node*& via) const
    {
        const Info& info = _info.find(n)->second;
        up = info.up;
        via = info.via;
    }

    bool isEmpty() const noexcept { return _info.empty(); }
    // True when n is a node of the recorded tree.
    bool contains(const Node* n) const { return !_info.empty() && _info.find(n) != _info.end(); }
    // True when the recorded subtree n is lent instead of copied.
    bool isLendable(const Node* n) const
    {
        const auto it = _info.find(n);
        return it != _info.end() && it->second.size >= MinNodes && it->second.readsVariable && it->second.pure;
    }
    // The factor number of the lendable subtree n, given the next number when it has none yet.
    std::uint32_t factorOf(const Node* n)
    {
        Info& info = _info.find(n)->second;
        if (info.factor < 0)
        {
            info.factor = static_cast<std::int32_t>(_roots.size());
            _roots.push_back(n);
        }
        return static_cast<std::uint32_t>(info.factor);
    }
    // The factor number of n; -1 when it has none.
    std::int32_t factorNumber(const Node* n) const
    {
        const auto it = _info.find(n);
        return it == _info.end() ? -1 : it->second.factor;
    }
    // The factors by number: their subtrees and node counts.
    std::size_t factorCount() const noexcept { return _roots.size(); }
    const Node* factorRoot(std::size_t k) const { return _roots[k]; }
    std::uint32_t sizeOf(const Node* n) const { return _info.find(n)->second.size; }

    // The slot of factor 0 in the Jacobian's factors; factor k reads slot firstSlot + k.
    void setFirstSlot(std::uint32_t slot) noexcept { _firstSlot = slot; }
    std::uint32_t firstSlot() const noexcept { return _firstSlot; }

private:
    struct Info
    {
        std::uint32_t size = 0;
        std::int32_t factor = -1;
        bool readsVariable = false;
        bool pure = true;
        const Node* up = nullptr;
        const Node* via = nullptr;
    };
    struct Occurrence
    {
        const Node* leaf = nullptr;
        std::uint32_t count = 0;
    };

    // The derivative of n by a variable that only its operand c holds is that of c.
    static bool passesOn(const Node* n, const Node* c)
    {
        return n->pToken->type == Tok::Add || (n->pToken->type == Tok::Sub && c == n->pLeftNode);
    }

    static std::size_t countNodes(const Node* root)
    {
        std::size_t n = 0;
        WalkStack<const Node*> pending;
        pending.push_back(root);
        while (!pending.empty())
        {
            const Node* x = pending.back();
            pending.pop_back();
            ++n;
            if (x->pLeftNode)
                pending.push_back(x->pLeftNode);
            if (x->pRightNode)
                pending.push_back(x->pRightNode);
        }
        return n;
    }

    static bool isVariable(const Tok* t, std::uint32_t nVars)
    {
        return t->type == Tok::Symbol && t->symbolOrigin == 0 && t->index < nVars;
    }

    // A node whose value is its operands' function, with no effect of its own.
    static bool isPure(const Tok* t)
    {
        if (t->type == Tok::RndGen || (t->type >= Tok::Assign && t->type <= Tok::DivAssign) ||
            t->type == Tok::PowAssign)
            return false;
        return !(t->type == Tok::Function && t->functionID() == Tok::FnRnd);
    }

    std::unordered_map<const Node*, Info> _info;
    std::unordered_map<std::uint32_t, Occurrence> _occurrences;
    std::vector<const Node*> _roots;
    bool _climbable = true;
    std::uint32_t _firstSlot = 0;
};
} // namespace sl
