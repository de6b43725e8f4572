#pragma once
// Walks over the nodes of an expression tree with an explicit stack: a long sum is a tree as deep
// as it has terms, so no walk may recurse.

#include "solver/expr/WalkStack.h"

#include <vector>

namespace sl
{
// Visits every node under root, a node before its left sub-tree, the left before the right.
template <typename Node, typename Visit>
void forEachNode(const Node* root, Visit&& visit)
{
    if (!root)
        return;
    WalkStack<const Node*> pending;
    pending.push_back(root);
    while (!pending.empty())
    {
        const Node* n = pending.back();
        pending.pop_back();
        visit(n);
        if (n->pRightNode)
            pending.push_back(n->pRightNode);
        if (n->pLeftNode)
            pending.push_back(n->pLeftNode);
    }
}

// True when pred holds for some node under root; the sub-tree of skip (when given) is left out.
template <typename Node, typename Pred>
bool anyNode(const Node* root, Pred&& pred, const Node* skip = nullptr)
{
    if (!root || root == skip)
        return false;
    WalkStack<const Node*> pending;
    pending.push_back(root);
    while (!pending.empty())
    {
        const Node* n = pending.back();
        pending.pop_back();
        if (pred(n))
            return true;
        if (n->pRightNode && n->pRightNode != skip)
            pending.push_back(n->pRightNode);
        if (n->pLeftNode && n->pLeftNode != skip)
            pending.push_back(n->pLeftNode);
    }
    return false;
}
} // namespace sl
