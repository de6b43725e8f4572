// Differential equations as residuals of one time step: implicit Euler, the trapezoidal rule
// and the Gauss-Legendre steps, with the copies of the right side that they evaluate at the
// start of the step and at the stages, and the operations on the integral form x = c * int(f).
//
// Every expansion edits the tree in place or returns new roots built from the tree's pools;
// afterwards the counters of the tree describe its new root and the marks are subtree heights
// again, so the result compiles and differentiates like a parsed equation.

#include "solver/expr/ExpressionTree.h"

#include "solver/expr/NodeWalk.h"

#include "sc/SymbolInfo.h"
#include "solver/program/SolverData.h"

#include <vector>

namespace sl
{
// ---- helpers --------------------------------------------------------------------------------------

template <typename T>
const typename ExpressionTree<T>::DAEVarMap& ExpressionTree<T>::daeVarMap() const
{
    // The map comes from the solver attached to the solver data, so both must be set before any
    // expansion; every history and stage lookup below goes through this.
    TQ_ASSERT(_pSolverData && _pSolverData->pSolver);
    const DAEVarMap* map = _pSolverData->pSolver->daeVarMap();
    TQ_ASSERT(map);
    return *map;
}

// A leaf is a state only when it is an origin-0 symbol with an index below _nVars (a variable, not
// a parameter) whose symbol type ranks at or above State in sc::SymbolType.
template <typename T>
bool ExpressionTree<T>::isStateLeaf(const Node* n) const
{
    const Tok* t = n->pToken;
    if (t->type != Tok::Symbol || t->symbolOrigin != 0 || t->index >= _nVars)
        return false;
    TQ_ASSERT(_pSolverData && _pSolverData->pSymbolInfo && t->index < _pSolverData->pSymbolInfo->size());
    return (*_pSolverData->pSymbolInfo)[t->index].symbolType >= sc::SymbolType::State;
}

// Decides whether the right side must be re-evaluated at other points of the step: any origin-0
// symbol that is the time symbol or a state leaf makes this true.
template <typename T>
bool ExpressionTree<T>::refersToStateOrTime(const Node* root, std::uint32_t tSymbol) const
{
    return anyNode(root, [&](const Node* n) {
        const Tok* t = n->pToken;
        return t->type == Tok::Symbol && t->symbolOrigin == 0 && (t->index == tSymbol || isStateLeaf(n));
    });
}

// History values are parameters, and parameter h is addressed as symbol _nVars + h; with _nVars =
// 10 and historyParam 3 the leaf is symbol 13. The variable must have a history parameter (h >=
// 0).
template <typename T>
ExpTreeNode<T>* ExpressionTree<T>::historyLeaf(std::uint32_t var) const
{
    const DAEVarMap& map = daeVarMap();
    TQ_ASSERT(var < map.size());
    const std::int32_t h = map[var].historyParam;
    TQ_ASSERT(h >= 0);
    return createNode(Tok::Symbol, static_cast<int>(_nVars + std::uint32_t(h)));
}

// A positive firstStageVar gives the stage variables from there on; otherwise they follow the
// variable directly. For example, firstStageVar 20 and stage 1 give 21, while var 4 without one
// and stage 1 gives 4 + 1 + 1 = 6.
template <typename T>
std::uint32_t ExpressionTree<T>::stageVariable(const DAEVarMap& map, std::uint32_t var, unsigned stage) const
{
    TQ_ASSERT(var < map.size());
    const std::int32_t first = map[var].firstStageVar;
    // Zero counts as having no firstStageVar, the same as a negative entry.
    const std::uint32_t k = first > 0 ? std::uint32_t(first) + stage : var + stage + 1;
    TQ_ASSERT(k < _nVars);
    return k;
}

// The old root is popped before the new one is set, so the operand stack holds one root. The
// height marks are rebuilt on the new tree, as the expansions expect.
template <typename T>
void ExpressionTree<T>::replaceRoot(Node* root)
{
    TQ_ASSERT(root);
    if (!_operandStack.isEmpty())
        _operandStack.pop();
    setHeightMarks(root);
    setTreeNode(root);
}

// Copies iteratively with an explicit stack, so a deep tree costs no native stack. A replacement
// is hung in as it is: it is not copied and its children are not visited.
template <typename T>
template <typename ReplaceFn>
ExpTreeNode<T>* ExpressionTree<T>::cloneReplacing(const Node* n, ReplaceFn&& replace) const
{
    if (!n)
        return nullptr;
    // Each slot receives the copy of its source node, or the source's replacement.
    struct Pending
    {
        const Node* src;
        Node** slot;
    };
    Node* root = nullptr;
    std::vector<Pending> pending;
    pending.push_back(Pending {n, &root});
    while (!pending.empty())
    {
        const Pending p = pending.back();
        pending.pop_back();
        if (Node* replacement = replace(p.src))
        {
            *p.slot = replacement;
            continue;
        }
        Node* copy = cloneNode(p.src);
        *p.slot = copy;
        // The right child is pushed first, so the left subtree is popped and copied first.
        if (p.src->pRightNode)
            pending.push_back(Pending {p.src->pRightNode, &copy->pRightNode});
        if (p.src->pLeftNode)
            pending.push_back(Pending {p.src->pLeftNode, &copy->pLeftNode});
    }
    return root;
}

// Only childless nodes are offered to leaf; inner nodes are always copied.
template <typename T>
template <typename LeafFn>
ExpTreeNode<T>* ExpressionTree<T>::cloneWithLeaves(const Node* n, LeafFn&& leaf) const
{
    return cloneReplacing(n, [&](const Node* src) -> Node* {
        return !src->pLeftNode && !src->pRightNode ? leaf(src) : nullptr;
    });
}

// ---- the integral form ---------------------------------------------------------------------------

template <typename T>
ExpTreeNode<T>* ExpressionTree<T>::getIntNode() const
{
    // Only factors of a product and numerators of a division are searched, so int() is found in c
    // * int(f) or int(f) / c but not inside a sum or a denominator. The first match in left-first
    // preorder wins.
    std::vector<Node*> pending;
    if (Node* root = getRoot())
        pending.push_back(root);
    while (!pending.empty())
    {
        Node* n = pending.back();
        pending.pop_back();
        const Tok* t = n->pToken;
        if (t->type == Tok::Function && t->functionID() == Tok::FnInt)
            return n;
        if (t->type == Tok::Mult)
        {
            // The left factor is searched first.
            if (n->pRightNode)
                pending.push_back(n->pRightNode);
            if (n->pLeftNode)
                pending.push_back(n->pLeftNode);
        }
        else if (t->type == Tok::Div && n->pLeftNode)
            pending.push_back(n->pLeftNode);
    }
    return nullptr;
}

// The argument of int() takes the int node's place in its parent, or becomes the root. Whatever
// coefficient surrounds int() stays in the tree.
template <typename T>
void ExpressionTree<T>::removeIntegration(const Node* intNode)
{
    TQ_ASSERT(intNode && hasRoot() && _nTokens > 1);
    Node* arg = intNode->pLeftNode;
    TQ_ASSERT(arg);
    Node* root = getRoot();
    if (intNode == root)
    {
        _operandStack.pop();
        _operandStack.push(arg);
    }
    else
    {
        Node* parent = getParentNode(intNode, root);
        TQ_ASSERT(parent);
        if (parent->pLeftNode == intNode)
            parent->pLeftNode = arg;
        else
            parent->pRightNode = arg;
    }
    // Only the int token itself leaves the count; its argument stays.
    --_nTokens;
}

template <typename T>
bool ExpressionTree<T>::isVariableIndependent(const Node* node, int param) const
{
    // A dependence is any variable symbol or the given parameter's symbol; with _nVars = 10 and
    // param 2 that symbol is 12.
    const std::uint32_t paramSymbol = _nVars + std::uint32_t(param);
    return !anyNode(
        static_cast<const Node*>(getRoot()),
        [&](const Node* n) {
            const Tok* t = n->pToken;
            return t->type == Tok::Symbol && t->symbolOrigin == 0 && (t->index < _nVars || t->index == paramSymbol);
        },
        node);
}

template <typename T>
bool ExpressionTree<T>::isTokenAvailable(const Node* node, TokenType kind) const
{
    // True as soon as any node of the subtree has a token of this kind.
    return anyNode(node, [&](const Node* n) { return n->pToken->type == kind; });
}

// ---- copies of the right side ------------------------------------------------------------------

template <typename T>
ExpTreeNode<T>* ExpressionTree<T>::cloneTreeForFirstIntegrationPoint(const Node* n, _timeVars& tv)
{
    // The copy is the right side at the start of the step: time t becomes t - dT and each state
    // becomes its history parameter. Every other leaf is copied as it is.
    Node* copy = cloneWithLeaves(n, [&](const Node* leaf) -> Node* {
        const Tok* t = leaf->pToken;
        if (t->type != Tok::Symbol || t->symbolOrigin != 0)
            return nullptr;
        if (t->index == tv.tSymbol)
        {
            Node* minus = createNode(Tok::Sub, 0);
            minus->pLeftNode = createNode(Tok::Symbol, int(tv.tSymbol));
            minus->pRightNode = createNode(Tok::Symbol, int(tv.dTSymbol));
            return minus;
        }
        if (isStateLeaf(leaf))
            return historyLeaf(t->index);
        return nullptr;
    });
    // A separate tree counts the copy's tokens, constants and references, which are added to tv;
    // its stacks are released afterwards.
    ExpressionTree counter(this);
    counter.calcNoOfTokensAndData(copy);
    tv.nTokens += counter._nTokens;
    tv.nConsts += counter._nConsts;
    tv.nVarRefs += counter._nVarRefs;
    tv.nParamRefs += counter._nParamRefs;
    counter.releaseStacks();
    return copy;
}

template <typename T>
ExpTreeNode<T>* ExpressionTree<T>::cloneTreeForMidIntegrationPoint2(const DAEVarMap& map, const Node* n,
                                                                    _timeVars& tv)
{
    // The copy is the right side at a stage: each state becomes its stage variable for tv.stage,
    // and time is shifted by tv.c. With c = 0.5 the time leaf becomes t - 0.5 * dT. Unlike the
    // first-point copy, no counts are added to tv.
    return cloneWithLeaves(n, [&](const Node* leaf) -> Node* {
        const Tok* t = leaf->pToken;
        if (t->type != Tok::Symbol || t->symbolOrigin != 0)
            return nullptr;
        if (t->index == tv.tSymbol)
        {
            // t_h + c * dT, written from the end of the step: t - (1 - c) * dT.
            Node* shift = mergeUsingBasicOperation(createNode(1.0 - tv.c), createNode(Tok::Symbol, int(tv.dTSymbol)),
                                                   0, 0, Multiply);
            return mergeUsingBasicOperation(createNode(Tok::Symbol, int(tv.tSymbol)), shift, 0, 0, Minus);
        }
        if (isStateLeaf(leaf))
            return createNode(Tok::Symbol, int(stageVariable(map, t->index, tv.stage)));
        return nullptr;
    });
}

template <typename T>
ExpTreeNode<T>* ExpressionTree<T>::cloneTreeForMidIntegrationPoint(const Node* n, _timeVars& tv)
{
    // Convenience form that fetches the map from the solver.
    return cloneTreeForMidIntegrationPoint2(daeVarMap(), n, tv);
}

template <typename T>
ExpTreeNode<T>* ExpressionTree<T>::cloneAndReplaceIntNodeWithImplicitRKExtension(Node* node, const Node* intNode,
                                                                                 Node* replacement)
{
    // The whole tree under node is copied, and intNode is replaced by the given subtree, which is
    // not copied. Each caller therefore gets a fresh copy of the surrounding coefficient.
    return cloneReplacing(node, [&](const Node* src) -> Node* { return src == intNode ? replacement : nullptr; });
}

// ---- implicit Euler and the trapezoidal rule -----------------------------------------------------

template <typename T>
void ExpressionTree<T>::expandDAEForEuler(int var, int dTSymbol)
{
    // Builds the residual x_h + (dT * f - x) and evaluates f at the end of the step. After int()
    // is removed, f is the whole remaining root, so for x = c * int(g) the residual is x_h + dT *
    // (c * g) - x.
    TQ_ASSERT(hasRoot() && _nTokens > 0 && var >= 0);
    if (const Node* intNode = getIntNode())
        removeIntegration(intNode);
    Node* product = createNode(Tok::Mult, 0);
    product->pLeftNode = createNode(Tok::Symbol, dTSymbol);
    product->pRightNode = getRoot();
    Node* difference = createNode(Tok::Sub, 0);
    difference->pLeftNode = product;
    difference->pRightNode = createNode(Tok::Symbol, var);
    Node* sum = createNode(Tok::Add, 0);
    sum->pLeftNode = historyLeaf(std::uint32_t(var));
    sum->pRightNode = difference;
    replaceRoot(sum);
}

template <typename T>
bool ExpressionTree<T>::expandDAEForTrapezoid(const Node* intNode, _timeVars& tv)
{
    TQ_ASSERT(hasRoot());
    // Saved so that what the expansion adds can be reported as differences at the end.
    const std::uint32_t tokens = _nTokens, consts = _nConsts, varRefs = _nVarRefs, paramRefs = _nParamRefs;
    Node* root = getRoot();
    Node* f = intNode ? intNode->pLeftNode : root;
    TQ_ASSERT(f);

    Node* quadrature = createNode(Tok::Mult, 0);
    // Only a right side that refers to state or time needs the start-of-step copy and the averaged
    // form dT/2 * (f_start + f). Otherwise the single term dT * f is used.
    if (refersToStateOrTime(f, tv.tSymbol))
    {
        Node* start = cloneTreeForFirstIntegrationPoint(f, tv);
        Node* half = createNode(Tok::Div, 0);
        half->pLeftNode = createNode(Tok::Symbol, int(tv.dTSymbol));
        half->pRightNode = createNode(2);
        Node* sum = createNode(Tok::Add, 0);
        sum->pLeftNode = start;
        sum->pRightNode = f;
        quadrature->pLeftNode = half;
        quadrature->pRightNode = sum;
    }
    else
    {
        quadrature->pLeftNode = createNode(Tok::Symbol, int(tv.dTSymbol));
        quadrature->pRightNode = f;
    }

    Node* expression = quadrature;
    // When int() sits below the root, the quadrature replaces it in its parent, and the whole root
    // with its coefficients becomes the expression. Without int(), or with int() as the root, the
    // quadrature alone is used.
    if (intNode && intNode != root)
    {
        Node* parent = getParentNode(intNode, root);
        TQ_ASSERT(parent);
        if (parent->pLeftNode == intNode)
            parent->pLeftNode = quadrature;
        else
            parent->pRightNode = quadrature;
        expression = root;
    }
    Node* difference = createNode(Tok::Sub, 0);
    difference->pLeftNode = expression;
    difference->pRightNode = createNode(Tok::Symbol, int(tv.var));
    Node* residual = createNode(Tok::Add, 0);
    residual->pLeftNode = historyLeaf(tv.var);
    residual->pRightNode = difference;
    replaceRoot(residual);

    // What the expansion inserted (the first-point copy included); an int() node it replaced
    // counts against it.
    tv.nTokens = _nTokens - tokens;
    tv.nConsts = _nConsts - consts;
    tv.nVarRefs = _nVarRefs - varRefs;
    tv.nParamRefs = _nParamRefs - paramRefs;
    return true;
}

// ---- Gauss-Legendre steps ------------------------------------------------------------------------

template <typename T>
bool ExpressionTree<T>::expandImplicitRK(const Node* intNode, _timeVars& tv, const matrix::Butcher<3>& tableau,
                                         Node** out)
{
    // Fills out[0..s]. out[0] is the step residual x_h + dT * sum_j b_j f_j - x, and out[i+1] is
    // the residual for stage i, with A's row i instead of b and stage variable k_i instead of x.
    // out must have room for s + 1 roots.
    TQ_ASSERT(hasRoot() && out && _pSolverData);
    const unsigned s = stagesOf(_pSolverData->daeMethod);
    const DAEVarMap& map = daeVarMap();
    Node* root = getRoot();
    Node* f = intNode ? intNode->pLeftNode : root;
    TQ_ASSERT(f);
    Node* x = createNode(Tok::Symbol, int(tv.var));
    auto dT = [&]() { return createNode(Tok::Symbol, int(tv.dTSymbol)); };
    // dT * sum placed where the int() node was (in a copy of the whole right side).
    auto integral = [&](Node* w) {
        return intNode ? cloneAndReplaceIntNodeWithImplicitRKExtension(root, intNode, w) : w;
    };

    // When the right side refers to neither state nor time, the step becomes x_h + dT * f - x.
    // Each stage root is then just the bare stage variable.
    if (!refersToStateOrTime(f, tv.tSymbol))
    {
        Node* w = createNode(Tok::Mult, 0);
        w->pLeftNode = dT();
        w->pRightNode = cloneTree(f);
        Node* sum = createNode(Tok::Add, 0);
        sum->pLeftNode = historyLeaf(tv.var);
        sum->pRightNode = integral(w);
        Node* step = createNode(Tok::Sub, 0);
        step->pLeftNode = sum;
        step->pRightNode = x;
        out[0] = step;
        for (unsigned k = 1; k <= s; ++k)
            out[k] = createNode(Tok::Symbol, int(stageVariable(map, tv.var, k - 1)));
    }
    else
    {
        Node* stages[3] = {};
        for (unsigned j = 0; j < s; ++j)
        {
            // The stage copy reads c and stage from tv, so they are set before each copy.
            tv.c = tableau.c.values[j];
            tv.stage = static_cast<std::uint16_t>(j);
            stages[j] = cloneTreeForMidIntegrationPoint2(map, f, tv);
        }
        // dT * sum_j w(j) * f_j over the non-zero weights, each stage copied again.
        auto weighted = [&](auto weight) {
            Node* sum = nullptr;
            for (unsigned j = 0; j < s; ++j)
            {
                const double wj = weight(j);
                if (wj == 0)
                    continue;
                // Zero weights are skipped. If every weight is zero, the sum is the constant 0.
                // With b = (0.5, 0.5) this yields dT * (0.5 * f_0 + 0.5 * f_1).
                Node* term = mergeUsingBasicOperation(createNode(wj), stages[j], 0, 1, Multiply);
                sum = sum ? mergeUsingBasicOperation(sum, term, 0, 0, Plus) : term;
            }
            if (!sum)
                sum = createNode(0);
            // Each call makes its own copy of the surrounding right side, so the s + 1 residuals
            // share no nodes through it.
            return integral(mergeUsingBasicOperation(dT(), sum, 0, 0, Multiply));
        };
        Node* w = weighted([&](unsigned j) { return tableau.b.values[j]; });
        out[0] = mergeUsingBasicOperation(mergeUsingBasicOperation(historyLeaf(tv.var), w, 0, 0, Plus), x, 0, 0, Minus);
        for (unsigned i = 0; i < s; ++i)
        {
            Node* wi = weighted([&](unsigned l) { return tableau.A(i, l); });
            Node* k = createNode(Tok::Symbol, int(stageVariable(map, tv.var, i)));
            out[i + 1] = mergeUsingBasicOperation(mergeUsingBasicOperation(historyLeaf(tv.var), wi, 0, 0, Plus), k, 0, 0,
                                                  Minus);
        }
    }
    // Every output root gets its height marks, so each one compiles and differentiates like a
    // parsed equation.
    for (unsigned k = 0; k <= s; ++k)
        setHeightMarks(out[k]);
    return true;
}

template <typename T>
bool ExpressionTree<T>::expandDAEForImplicitRK2(const Node* intNode, _timeVars& tv, matrix::Butcher<3>& tableau,
                                                Node** out)
{
    // Both entry points run the same expansion.
    return expandImplicitRK(intNode, tv, tableau, out);
}

template <typename T>
bool ExpressionTree<T>::expandDAEForImplicitRK(const Node* intNode, _timeVars& tv, matrix::Butcher<3>& tableau,
                                               Node** out)
{
    return expandImplicitRK(intNode, tv, tableau, out);
}

// Instantiates every member defined in this file for real and complex trees.
#define SL_INSTANTIATE_DAE(T)                                                                                      \
    template void ExpressionTree<T>::expandDAEForEuler(int, int);                                                  \
    template bool ExpressionTree<T>::expandDAEForTrapezoid(const Node*, _timeVars&);                               \
    template bool ExpressionTree<T>::expandDAEForImplicitRK2(const Node*, _timeVars&, matrix::Butcher<3>&, Node**); \
    template bool ExpressionTree<T>::expandDAEForImplicitRK(const Node*, _timeVars&, matrix::Butcher<3>&, Node**);  \
    template ExpTreeNode<T>* ExpressionTree<T>::cloneTreeForFirstIntegrationPoint(const Node*, _timeVars&);        \
    template ExpTreeNode<T>* ExpressionTree<T>::cloneTreeForMidIntegrationPoint(const Node*, _timeVars&);          \
    template ExpTreeNode<T>* ExpressionTree<T>::cloneTreeForMidIntegrationPoint2(const DAEVarMap&, const Node*,    \
                                                                                 _timeVars&);                      \
    template ExpTreeNode<T>* ExpressionTree<T>::cloneAndReplaceIntNodeWithImplicitRKExtension(Node*, const Node*,  \
                                                                                              Node*);              \
    template ExpTreeNode<T>* ExpressionTree<T>::getIntNode() const;                                                \
    template void ExpressionTree<T>::removeIntegration(const Node*);                                               \
    template bool ExpressionTree<T>::isVariableIndependent(const Node*, int) const;                                \
    template bool ExpressionTree<T>::isTokenAvailable(const Node*, TokenType) const;

SL_INSTANTIATE_DAE(double)
SL_INSTANTIATE_DAE(std::complex<double>)
#undef SL_INSTANTIATE_DAE
} // namespace sl
