#pragma once
// Which of an equation's variables every operator node of its tree depends on, taken in one walk,
// so that the colouring before each of the equation's derivatives is a pass over a flat record
// instead of a walk of the whole tree.
//
// The colouring (ExpressionTree::colorTreeWithVariableDependencies) sets, for one variable, the
// marks of every node that has a left operand: leftMark to 1 when the left operand depends on the
// variable, rightMark the same for the right operand (0 without one); a node without a left
// operand is a leaf and keeps its marks. `colour` writes exactly those marks from the record and
// answers what the colouring answers for the root.
//
// The record covers at most MaxVariables variables of a real tree without limit leaves (a limit
// leaf's mark is a position in its own derivative list; the complex build's conj switches the
// variable inside its argument): otherwise it is not usable and the caller colours by walking.
// Each entry keeps its node's operand pointers: a tree whose shape changed since the record was
// taken makes `colour` refuse (false), and the caller walks.

#include "solver/expr/ExpTreeNode.h"
#include "solver/program/Token.h"
#include "solver/expr/WalkStack.h"

#include <complex>
#include <cstddef>
#include <cstdint>
#include <type_traits>

namespace sl
{
template <typename T>
class VariableDependencies
{
public:
    using Node = ExpTreeNode<T>;
    using Tok = Token<T>;
    static constexpr unsigned MaxVariables = 64;

    VariableDependencies() = default;
    VariableDependencies(const VariableDependencies&) = delete;
    VariableDependencies& operator=(const VariableDependencies&) = delete;

    // Adds a variable (a user variable's index); past MaxVariables the record is not usable.
    void addVariable(int var) noexcept
    {
        if (_nVars < MaxVariables)
            _vars[_nVars] = var;
        ++_nVars;
    }

    // Walks the tree below root once and records every operator node's dependence sets.
    void record(Node* root)
    {
        _usable = false;
        _entries.clear();
        if constexpr (!std::is_same_v<T, double>)
            return;
        if (!root || _nVars > MaxVariables)
            return;
        struct Frame
        {
            Node* n;
            std::uint32_t entry;
            std::uint8_t stage;
        };
        WalkStack<Frame> stack;
        stack.push_back(Frame {root, 0, 0});
        std::uint64_t ret = 0;
        while (!stack.empty())
        {
            Frame& fr = stack.back();
            Node* n = fr.n;
            if (fr.stage == 0)
            {
                if (!n->pLeftNode)
                {
                    if (isLimitLeaf(n))
                        return;
                    ret = leafSet(n);
                    stack.pop_back();
                    continue;
                }
                fr.entry = static_cast<std::uint32_t>(_entries.size());
                _entries.push_back(Entry {n, n->pLeftNode, n->pRightNode, 0, 0});
                fr.stage = 1;
                stack.push_back(Frame {n->pLeftNode, 0, 0});
                continue;
            }
            Entry& e = _entries[fr.entry];
            if (fr.stage == 1)
            {
                e.leftSet = ret;
                if (n->pRightNode)
                {
                    fr.stage = 2;
                    stack.push_back(Frame {n->pRightNode, 0, 0});
                    continue;
                }
                ret = e.leftSet;
                stack.pop_back();
                continue;
            }
            e.rightSet = ret;
            ret = e.leftSet | e.rightSet;
            stack.pop_back();
        }
        _rootSet = ret;
        _usable = true;
    }

    bool isUsable() const noexcept { return _usable; }

    // The colouring for var from the record: false (nothing answered) when the record is not
    // usable, does not hold var, or the tree's shape changed; otherwise dependsOnVar is what the
    // colouring answers for the root.
    bool colour(int var, bool& dependsOnVar) noexcept
    {
        if (!_usable)
            return false;
        unsigned j = 0;
        while (j < _nVars && _vars[j] != var)
            ++j;
        if (j == _nVars)
            return false;
        for (const Entry& e : _entries)
        {
            Node* n = e.n;
            if (n->pLeftNode != e.left || n->pRightNode != e.right)
            {
                _usable = false;
                return false;
            }
            n->leftMark = static_cast<std::uint32_t>((e.leftSet >> j) & 1u);
            n->rightMark = e.right ? static_cast<std::uint32_t>((e.rightSet >> j) & 1u) : 0u;
        }
        dependsOnVar = ((_rootSet >> j) & 1u) != 0;
        return true;
    }

private:
    struct Entry
    {
        Node* n;
        Node* left;
        Node* right;
        std::uint64_t leftSet;
        std::uint64_t rightSet;
    };

    static bool isLimitLeaf(const Node* n)
    {
        return n->pToken->type == Tok::Function && n->pToken->functionID() == Tok::LIMIT;
    }

    // The set of a leaf: the bit of its variable when it is one of the recorded ones.
    std::uint64_t leafSet(const Node* n) const noexcept
    {
        const Tok* t = n->pToken;
        if (t->type != Tok::Symbol || t->symbolOrigin != 0)
            return 0;
        for (unsigned j = 0; j < _nVars; ++j)
        {
            if (static_cast<std::int64_t>(t->index) == static_cast<std::int64_t>(_vars[j]))
                return std::uint64_t(1) << j;
        }
        return 0;
    }

    WalkStack<Entry> _entries;
    int _vars[MaxVariables];
    unsigned _nVars = 0;
    std::uint64_t _rootSet = 0;
    bool _usable = false;
};
} // namespace sl
