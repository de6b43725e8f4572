// Transfer functions to state space: the classification of G(s), its coefficients (product
// polynomials multiplied out, the denominator made monic), polynomial division and the
// state-space equations.
//
// The coefficients are taken apart by one walk over the classified tree: a sum adds the
// polynomials of its operands, a product multiplies them, a quotient divides by its divisor
// (which has no s), s^k is a monomial. A quotient whose dividend is a sum of terms with s is not
// a proper polynomial ("@ET.TFNotPropPoly"): (s + 1)/2 is written s/2 + 1/2 or 0.5*(s + 1).
// Coefficients are subtrees of the model's expressions and copies are made wherever one is used.

#include "foundation/Assert.h"
#include "solver/expr/ExpressionTree.h"

#include "solver/expr/NodeWalk.h"
#include "solver/program/SolverData.h"

#include <cmath>
#include <complex>
#include <unordered_map>
#include <vector>

namespace sl
{
namespace
{
constexpr std::uint32_t encode(TFOrderAndType v) noexcept
{
    return (std::uint32_t(v.order) << 2) | std::uint32_t(v.type);
}

constexpr TFOrderAndType none() noexcept
{
    return TFOrderAndType {0, TFType::None};
}

template <typename T>
bool isConstantZero(const ExpTreeNode<T>* n) noexcept
{
    return n && !n->pLeftNode && !n->pRightNode && (n->pToken->type == Token<T>::IntConst ||
                                                    n->pToken->type == Token<T>::RealConst) &&
           n->pToken->value == T(0);
}

template <typename T>
bool isConstantOne(const ExpTreeNode<T>* n) noexcept
{
    return n && !n->pLeftNode && !n->pRightNode && (n->pToken->type == Token<T>::IntConst ||
                                                    n->pToken->type == Token<T>::RealConst) &&
           n->pToken->value == T(1);
}

// The nodes that the coefficient arithmetic may copy: products of symbolic factors grow their
// coefficients quickly ((p*s + 1)*(p*s + 1)*... doubles them per factor), a long sum is copied
// again at each term, and a model text must not be able to exhaust the memory or the time. A
// tree of a load draws on the load's budget (SolverData), one without a load on its own.
constexpr std::size_t coefficientNodeBudget = std::size_t(1) << 22;

template <typename T>
std::size_t countNodes(const ExpTreeNode<T>* n)
{
    std::size_t count = 0;
    forEachNode(n, [&](const ExpTreeNode<T>*) { ++count; });
    return count;
}

// Polynomial arithmetic on coefficient trees of one expression tree; null is 0 and every
// operand is copied. Once the copies exceed the budget every result is null and exhausted is
// set: the caller must then fail.
template <typename T>
struct PolyOps
{
    using Node = ExpTreeNode<T>;
    using Tree = ExpressionTree<T>;
    const Tree& tree;
    mutable std::size_t own = coefficientNodeBudget;
    std::size_t& left;
    mutable bool exhausted = false;

    explicit PolyOps(const Tree& t)
        : tree(t), left(t.getSolverData() ? t.getSolverData()->tfCoefficientNodesLeft : own)
    {
    }

    bool charge(const Node* a, const Node* b) const
    {
        if (exhausted)
            return false;
        const std::size_t n = countNodes<T>(a) + countNodes<T>(b);
        if (n > left)
        {
            exhausted = true;
            return false;
        }
        left -= n;
        return true;
    }
    Node* clean(Node* n) const { return isConstantZero(n) ? nullptr : n; }
    Node* copy(Node* a) const { return charge(a, nullptr) ? tree.cloneTree(a) : nullptr; }
    Node* add(Node* a, Node* b) const
    {
        if (!a)
            return b ? copy(b) : nullptr;
        if (!b)
            return copy(a);
        if (!charge(a, b))
            return nullptr;
        return clean(tree.mergeUsingBasicOperation(a, b, 1, 1, Tree::Plus));
    }
    Node* sub(Node* a, Node* b) const
    {
        if (!b)
            return a ? copy(a) : nullptr;
        if (!charge(a, b))
            return nullptr;
        if (!a)
            return clean(tree.mergeUsingBasicOperation(tree.createNode(0), b, 0, 1, Tree::Minus));
        return clean(tree.mergeUsingBasicOperation(a, b, 1, 1, Tree::Minus));
    }
    Node* mul(Node* a, Node* b) const
    {
        if (!a || !b || !charge(a, b))
            return nullptr;
        return clean(tree.mergeUsingBasicOperation(a, b, 1, 1, Tree::Multiply));
    }
    Node* div(Node* a, Node* b) const
    {
        if (!a || !charge(a, b))
            return nullptr;
        return clean(tree.mergeUsingBasicOperation(a, b, 1, 1, Tree::Divide));
    }
};
}  // namespace

// ---- classification --------------------------------------------------------------------------

namespace
{
// The classification of one node from its operands' (shape None for a missing operand), and
// whether the node's subtree holds s. Leaves have no operands.
template <typename T>
TFOrderAndType classifyNode(ExpTreeNode<T>* node, TFOrderAndType l, TFOrderAndType r, bool hasS)
{
    using Tok = Token<T>;
    const std::uint8_t type = node->pToken->type;
    if (type == Tok::Laplace)
    {
        node->leftMark = node->rightMark = encode(TFOrderAndType {0, TFType::Mono});
        return TFOrderAndType {1, TFType::Mono};
    }
    if (type == Tok::Symbol || type == Tok::ParamRef || type == Tok::RndGen || type == Tok::Stat ||
        Tok::isConstantType(type))
        return TFOrderAndType {0, TFType::Mono};
    // A function of expressions without s is a coefficient.
    if (type == Tok::Function)
        return hasS ? none() : TFOrderAndType {0, TFType::Mono};

    const bool arithmetic = type == Tok::Add || type == Tok::Sub || type == Tok::Mult || type == Tok::Div ||
                            type == Tok::Pow;
    if (!arithmetic || !node->pLeftNode || !node->pRightNode)
        return none();
    if (type == Tok::Pow)
    {
        // Only s^k with an integer constant k >= 1.
        const ExpTreeNode<T>* base = node->pLeftNode;
        const ExpTreeNode<T>* exponent = node->pRightNode;
        node->leftMark = node->rightMark = 0;
        if (base->pToken->type != Tok::Laplace || exponent->pToken->type != Tok::IntConst || exponent->pLeftNode ||
            exponent->pRightNode)
            return none();
        const double k = realOf(exponent->pToken->value);
        if (!(k >= 1.0 && k <= 65535.0))
            return none();
        return TFOrderAndType {std::uint16_t(k), TFType::Mono};
    }
    node->leftMark = encode(l);
    node->rightMark = encode(r);
    if (l.type == TFType::None || r.type == TFType::None)
        return none();
    const std::uint32_t sum = std::uint32_t(l.order) + r.order;
    switch (type)
    {
        case Tok::Add:
        case Tok::Sub:
            if (l.type == TFType::Mult || r.type == TFType::Mult)
                return none();
            if (l.type == TFType::Mono && r.type == TFType::Mono && l.order == 0 && r.order == 0)
                return TFOrderAndType {0, TFType::Mono};
            return TFOrderAndType {l.order > r.order ? l.order : r.order, TFType::Poly};
        case Tok::Mult:
            if (sum > 65535u)
                return none();
            if (l.type == TFType::Mono && r.type == TFType::Mono && (l.order == 0 || r.order == 0))
                return TFOrderAndType {std::uint16_t(sum), TFType::Mono};
            return TFOrderAndType {std::uint16_t(sum), TFType::Mult};
        default: // Div
            if (r.type != TFType::Mono || r.order != 0)
                return none();
            return l;
    }
}

// Visits the subtree at root bottom-up without recursion (trees of long sums are deep): visit(n)
// for every node after its operands.
template <typename T, typename Visit>
void postOrder(ExpTreeNode<T>* root, Visit&& visit)
{
    struct Entry
    {
        ExpTreeNode<T>* node;
        bool expanded;
    };
    std::vector<Entry> stack;
    if (root)
        stack.push_back(Entry {root, false});
    while (!stack.empty())
    {
        Entry& e = stack.back();
        ExpTreeNode<T>* n = e.node;
        if (e.expanded)
        {
            stack.pop_back();
            visit(n);
            continue;
        }
        e.expanded = true;
        if (n->pRightNode)
            stack.push_back(Entry {n->pRightNode, false});
        if (n->pLeftNode)
            stack.push_back(Entry {n->pLeftNode, false});
    }
}
}  // namespace

template <typename T>
TFOrderAndType ExpressionTree<T>::colorWithLaplaceOperator(Node* node) const
{
    if (!node)
        return none();
    struct Result
    {
        TFOrderAndType shape;
        bool hasS;
    };
    std::unordered_map<const Node*, Result> results;
    postOrder<T>(node, [&](Node* n) {
        Result l {none(), false};
        Result r {none(), false};
        if (n->pLeftNode)
            l = results[n->pLeftNode];
        if (n->pRightNode)
            r = results[n->pRightNode];
        const bool hasS = n->pToken->type == Tok::Laplace || l.hasS || r.hasS;
        results[n] = Result {classifyNode<T>(n, l.shape, r.shape, hasS), hasS};
        if (n->pLeftNode)
            results.erase(n->pLeftNode);
        if (n->pRightNode)
            results.erase(n->pRightNode);
    });
    return results[node].shape;
}

template <typename T>
bool ExpressionTree<T>::getTFNomAndDenomOrdersAndTypes(sTF& tf) const
{
    Node* root = getRoot();
    if (!root)
        return false;
    if (!root->pToken || root->pToken->type != Tok::Div)
    {
        const TFOrderAndType nom = colorWithLaplaceOperator(root);
        tf.nomOrder = nom.order;
        tf.nomType = nom.type;
        tf.denomOrder = 0;
        tf.denomType = TFType::Mono;
        if (nom.type == TFType::None)
            return logError("@ET.TFNomBadFormat"), false;
        if (nom.order == 0)
            return logError("@ET.TFNoLaplace"), false;
        return true;
    }
    if (!root->pLeftNode)
        return logError("@ET.TFBadFormatL"), false;
    if (!root->pRightNode)
        return logError("@ET.TFBadFormatR"), false;
    const TFOrderAndType nom = colorWithLaplaceOperator(root->pLeftNode);
    tf.nomOrder = nom.order;
    tf.nomType = nom.type;
    if (nom.type == TFType::None)
        return logError("@ET.TFNomBadFormat"), false;
    const TFOrderAndType denom = colorWithLaplaceOperator(root->pRightNode);
    tf.denomOrder = denom.order;
    tf.denomType = denom.type;
    if (denom.type == TFType::None)
        return logError("@ET.TFDenomBadFormat"), false;
    if (nom.order == 0 && denom.order == 0)
        return logError("@ET.TFNoLaplace"), false;
    return true;
}

// ---- coefficients ------------------------------------------------------------------------------

template <typename T>
bool ExpressionTree<T>::getTFPolynomialCoefficients(Node* poly, Node** coeffs, std::uint16_t order)
{
    TQ_ASSERT(coeffs);
    if (!poly)
        return logError("@ET.TFPropCoeffs"), false;
    const PolyOps<T> ops(*this);
    // Which subtrees hold s; a subtree without s is one coefficient and is not walked into.
    std::unordered_map<const Node*, bool> hasS;
    postOrder<T>(poly, [&](Node* n) {
        hasS[n] = n->pToken->type == Tok::Laplace || (n->pLeftNode && hasS[n->pLeftNode]) ||
                  (n->pRightNode && hasS[n->pRightNode]);
    });
    // The polynomial of every walked subtree, ascending powers (entry p belongs to s^p).
    std::unordered_map<const Node*, std::vector<Node*>> polys;
    bool ok = true;
    const auto fail = [&](const char* key) {
        if (ok)
            logError(key);
        ok = false;
    };
    const auto take = [&](const Node* n) {
        std::vector<Node*> v;
        auto it = polys.find(n);
        if (it != polys.end())
        {
            v.swap(it->second);
            polys.erase(it);
        }
        return v;
    };
    postOrder<T>(poly, [&](Node* n) {
        if (!ok)
            return;
        std::vector<Node*>& out = polys[n];
        if (!hasS[n])
        {
            out.assign(1, ops.clean(n));
            return;
        }
        const std::uint8_t type = n->pToken->type;
        if (type == Tok::Laplace)
        {
            out.assign(2, nullptr);
            out[1] = createNode(1);
            return;
        }
        if (type == Tok::Pow)
        {
            // Classified: s^k with an integer constant k >= 1.
            const Node* e = n->pRightNode;
            const double k = e && e->pToken->type == Tok::IntConst ? realOf(e->pToken->value) : 0.0;
            if (!(k >= 1.0 && k <= 65535.0))
                return fail("@ET.TFBadFormat");
            out.assign(std::size_t(k) + 1, nullptr);
            out.back() = createNode(1);
            return;
        }
        const bool binary = type == Tok::Add || type == Tok::Sub || type == Tok::Mult || type == Tok::Div;
        if (!binary || !n->pLeftNode || !n->pRightNode)
            return fail("@ET.TFPropCoeffs");
        std::vector<Node*> a = take(n->pLeftNode);
        std::vector<Node*> b = take(n->pRightNode);
        if (a.empty() || b.empty())
            return fail("@ET.TFPropCoeffs");
        if (type == Tok::Div)
        {
            // The divisor has no s; a dividend that is a sum with s (its classification in the
            // quotient's left mark) is no proper polynomial.
            if (hasS[n->pRightNode])
                return fail("@ET.TFBadFormat");
            if (TFType(n->leftMark & 3u) == TFType::Poly)
                return fail("@ET.TFNotPropPoly");
            out.assign(a.size(), nullptr);
            for (std::size_t p = 0; p < a.size(); ++p)
                out[p] = ops.div(a[p], n->pRightNode);
            return;
        }
        if (type == Tok::Mult)
        {
            if (a.size() + b.size() - 1 > 65536u)
                return fail("@ET.TFPropCoeffs");
            out.assign(a.size() + b.size() - 1, nullptr);
            for (std::size_t i = 0; i < a.size(); ++i)
                for (std::size_t j = 0; j < b.size(); ++j)
                    if (Node* term = ops.mul(a[i], b[j]))
                        out[i + j] = out[i + j] ? ops.add(out[i + j], term) : term;
            return;
        }
        out.assign(a.size() > b.size() ? a.size() : b.size(), nullptr);
        for (std::size_t p = 0; p < out.size(); ++p)
        {
            Node* x = p < a.size() ? a[p] : nullptr;
            Node* y = p < b.size() ? b[p] : nullptr;
            out[p] = type == Tok::Add ? ops.add(x, y) : ops.sub(x, y);
        }
    });
    if (ok && ops.exhausted)
        fail("@ET.TFPropCoeffs");
    if (!ok)
        return false;
    const std::vector<Node*> ascending = take(poly);
    // Powers above the classified order can only be empty (a cancelled term).
    for (std::size_t p = std::size_t(order) + 1; p < ascending.size(); ++p)
        if (ascending[p])
            return logError("@ET.TFPropCoeffs"), false;
    for (std::uint32_t i = 0; i <= order; ++i)
    {
        const std::size_t p = std::size_t(order - i);
        coeffs[i] = p < ascending.size() ? ascending[p] : nullptr;
    }
    return true;
}

template <typename T>
std::uint16_t ExpressionTree<T>::multPolynomials(Node** A, Node** B, Node** P, std::uint16_t orderA,
                                                 std::uint16_t orderB)
{
    const PolyOps<T> ops(*this);
    const std::uint16_t order = std::uint16_t(orderA + orderB);
    for (std::uint32_t k = 0; k <= order; ++k)
        P[k] = nullptr;
    for (std::uint32_t i = 0; i <= orderA; ++i)
        for (std::uint32_t j = 0; j <= orderB; ++j)
            if (Node* term = ops.mul(A[i], B[j]))
                P[i + j] = P[i + j] ? ops.add(P[i + j], term) : term;
    return order;
}

template <typename T>
void ExpressionTree<T>::dividePolynomials(Node** num, Node** den, Node** quot, Node** rem, std::uint16_t p,
                                          std::uint16_t q)
{
    TQ_ASSERT(p > q);
    const PolyOps<T> ops(*this);
    // Step k takes the leading coefficient cur[k] into the quotient and subtracts it times the
    // (monic) divisor from the q coefficients after it; the remainder is what is left at the end.
    std::vector<Node*> cur(num, num + p + 1);
    for (std::uint32_t k = 0; k < std::uint32_t(p - q); ++k)
    {
        Node* l = cur[k];
        quot[k] = l;
        for (std::size_t i = 1; i <= q; ++i)
            if (den[i] && l)
                cur[k + i] = ops.sub(cur[k + i], ops.mul(den[i], l));
    }
    for (std::size_t i = 0; i <= q; ++i)
        rem[i] = cur[std::size_t(p - q) + i];
    // Coefficients too large to compute leave nothing.
    if (ops.exhausted)
    {
        for (std::uint32_t k = 0; k < std::uint32_t(p - q); ++k)
            quot[k] = nullptr;
        for (std::size_t i = 0; i <= q; ++i)
            rem[i] = nullptr;
    }
}

template <typename T>
bool ExpressionTree<T>::normalizeTFDenom(Node** D, Node** N, std::uint16_t n, std::uint16_t m)
{
    Node* d0 = D[0];
    if (!d0 || isConstantOne(d0))
        return true;
    const PolyOps<T> ops(*this);
    for (std::uint32_t i = 0; i <= m; ++i)
        N[i] = ops.div(N[i], d0);
    for (std::uint32_t i = 1; i <= n; ++i)
        D[i] = ops.div(D[i], d0);
    D[0] = createNode(1);
    return !ops.exhausted;
}

template <typename T>
int ExpressionTree<T>::findLapleOperatorInTFCoefficients(Node**, std::uint16_t) const
{
    return -1;
}

template <typename T>
bool ExpressionTree<T>::getTFCoefficients(Node** D, Node** N, sTF& tf)
{
    Node* root = getRoot();
    if (!root || !root->pToken)
        return false;
    const std::uint16_t m = tf.nomOrder;
    const std::uint16_t n = tf.denomOrder;
    Node* dividend = root;
    Node* divisor = nullptr;
    if (root->pToken->type == Tok::Div)
    {
        dividend = root->pLeftNode;
        divisor = root->pRightNode;
        if (!dividend || !divisor)
            return false;
    }
    else if (n > 0)
        return false;

    for (std::uint32_t i = 0; i <= m; ++i)
        N[i] = nullptr;
    for (std::uint32_t i = 0; i <= n; ++i)
        D[i] = nullptr;
    if (!getTFPolynomialCoefficients(dividend, N, m))
        return false;
    if (divisor)
    {
        if (!getTFPolynomialCoefficients(divisor, D, n))
            return false;
    }
    else
        D[0] = createNode(1);
    // A vanishing leading coefficient (0*s^2 + s) leaves the order without its term.
    if ((n == 0 || m >= n) && !N[0])
        return logError("@ET.TFBadFormat"), false;
    if (!D[0])
        return logError("@ET.TFBadFormat"), false;
    if (!normalizeTFDenom(D, N, n, m))
        return logError("@ET.TFPropCoeffs"), false;
    return true;
}

// ---- state space -------------------------------------------------------------------------------

template <typename T>
bool ExpressionTree<T>::createStateSpace(Node** out, Node** D, Node** N, const sTF& tf, std::uint16_t nStages)
{
    const PolyOps<T> ops(*this);
    const std::uint16_t m = tf.nomOrder;
    const std::uint16_t n = tf.denomOrder;
    TQ_ASSERT(m > 0 || n > 0);
    TQ_ASSERT(tf.firstStateIndex > 0 && tf.yIndex >= 0 && tf.uIndex >= 0);
    const std::int64_t stride = std::int64_t(nStages) + 1;
    auto state = [&](std::uint32_t j) {
        const std::int64_t k = tf.firstStateIndex + std::int64_t(j) * stride;
        TQ_ASSERT(k > 0 && k < std::int64_t(_nVars));
        return createNode(Tok::Symbol, int(k));
    };
    auto y = [&]() { return createNode(Tok::Symbol, tf.yIndex); };
    auto u = [&]() { return createNode(Tok::Symbol, tf.uIndex); };
    // The sum of c_j × X_j for j in [0, count), skipping empty coefficients.
    auto weightedStates = [&](auto&& coeff, std::uint32_t first, std::uint32_t count) -> Node* {
        Node* sum = nullptr;
        for (std::uint32_t j = 0; j < count; ++j)
        {
            Node* c = coeff(j);
            if (!c)
                continue;
            Node* term = ops.mul(c, state(first + j));
            sum = sum ? ops.add(sum, term) : term;
        }
        return sum;
    };
    // The output of the proper part R / D with R of order r <= n, D monic of order n.
    auto output = [&](Node** R, std::uint16_t r) -> Node* {
        if (r < n)
            return weightedStates([&](std::uint32_t j) { return R[r - j]; }, 0, std::uint32_t(r) + 1u);
        Node* bn = R[0];
        if (!bn)
            return weightedStates([&](std::uint32_t j) { return R[n - j]; }, 0, n);
        Node* sum = ops.mul(bn, u());
        Node* rest = weightedStates(
            [&](std::uint32_t j) { return ops.sub(R[n - j], ops.mul(D[n - j], bn)); }, 0, n);
        return rest ? ops.add(sum, rest) : sum;
    };

    if (n == 0)
    {
        // X_0 follows u and X_j its j-th derivative: y = N(s) u.
        if (!N[0])
            return false;
        for (std::uint32_t j = 0; j + 1 < m; ++j)
            out[j] = state(j + 1);
        Node* S = weightedStates([&](std::uint32_t j) { return N[m - j]; }, 0, m);
        Node* top = S ? ops.sub(y(), S) : y();
        out[m - 1] = ops.div(top, N[0]);
        out[m] = ops.sub(u(), state(0));
    }
    else
    {
        Node** R = N;
        std::vector<Node*> quot;
        std::vector<Node*> rem;
        if (m > n)
        {
            quot.assign(std::size_t(m - n), nullptr);
            rem.assign(std::size_t(n) + 1, nullptr);
            dividePolynomials(N, D, quot.data(), rem.data(), m, n);
            R = rem.data();
            if (!quot[0])
                return false;
        }
        const std::uint16_t r = m > n ? n : m;
        for (std::uint32_t j = 0; j + 1 < n; ++j)
            out[j] = state(j + 1);
        Node* feedback = weightedStates([&](std::uint32_t j) { return D[n - j]; }, 0, n);
        out[n - 1] = feedback ? ops.sub(u(), feedback) : u();
        Node* py = output(R, r);
        if (m <= n)
            out[n] = py ? ops.sub(py, y()) : ops.sub(createNode(0), y());
        else
        {
            // X_n follows u and X_(n+i) its i-th derivative; Ydiv is the polynomial part.
            const std::int64_t iYdiv = tf.firstStateIndex + std::int64_t(m) * stride;
            TQ_ASSERT(iYdiv > 0 && iYdiv < std::int64_t(_nVars));
            auto ydiv = [&]() { return createNode(Tok::Symbol, int(iYdiv)); };
            for (std::uint32_t i = 0; n + i + 1 < m; ++i)
                out[n + i] = state(n + i + 1);
            Node* S = nullptr;
            for (std::uint32_t k = 1; k + n < m; ++k)
            {
                if (Node* term = ops.mul(quot[k], state(m - k)))
                    S = S ? ops.add(S, term) : term;
            }
            out[m - 1] = ops.div(S ? ops.sub(ydiv(), S) : ydiv(), quot[0]);
            out[m] = ops.sub(u(), state(n));
            Node* sum = py ? ops.add(ydiv(), py) : ydiv();
            out[m + 1] = ops.sub(sum, y());
        }
    }
    if (ops.exhausted)
        return false;
    const std::uint32_t count = n == 0 ? std::uint32_t(m) + 1 : (m <= n ? std::uint32_t(n) + 1 : std::uint32_t(m) + 2);
    for (std::uint32_t k = 0; k < count; ++k)
    {
        // A residual that cancelled to 0 is still a row.
        if (!out[k])
            out[k] = createNode(0);
        setHeightMarks(out[k]);
    }
    return true;
}

// ---- standalone queries ------------------------------------------------------------------------

template <typename T>
bool ExpressionTree<T>::getTFOrder(const Node* node, std::uint16_t& order) const
{
    order = 0;
    auto isS = [](const Node* n) { return n->pToken->type == Tok::Laplace; };
    std::uint16_t highest = 0;
    WalkStack<const Node*> pending;
    if (node)
        pending.push_back(node);
    while (!pending.empty())
    {
        const Node* n = pending.back();
        pending.pop_back();
        if (isS(n))
        {
            highest = highest > 1 ? highest : 1;
            continue;
        }
        if (n->pToken->type == Tok::Pow)
        {
            const Node* base = n->pLeftNode;
            const Node* exponent = n->pRightNode;
            if (base && isS(base) && !base->pLeftNode && !base->pRightNode)
            {
                // s^k: k must be an integer constant that fits the order.
                if (!exponent || exponent->pToken->type != Tok::IntConst || exponent->pLeftNode ||
                    exponent->pRightNode)
                    return false;
                const T& v = exponent->pToken->value;
                if constexpr (isComplex<T>)
                {
                    if (v.imag() != 0)
                        return false;
                }
                const double k = realOf(v);
                if (!(k >= 0 && k <= 65535.0 && k == std::trunc(k)))
                    return false;
                highest = highest > std::uint16_t(k) ? highest : std::uint16_t(k);
                continue;
            }
            // Any other power holding s has no order of its own: (s+1)^2, 2^s.
            if (anyNode(n, isS))
                return false;
            continue;
        }
        if (n->pRightNode)
            pending.push_back(n->pRightNode);
        if (n->pLeftNode)
            pending.push_back(n->pLeftNode);
    }
    order = highest;
    return true;
}

template <typename T>
ExpTreeNode<T>* ExpressionTree<T>::getTFNominatorCoeff(Node** N, const sTF& tf, std::uint16_t posInCoeff) const
{
    const unsigned n = tf.denomOrder;
    const unsigned m = tf.nomOrder;
    // Entry posInCoeff of D stands for s^(n - posInCoeff); N holds it at m - (n - posInCoeff).
    if (!N || posInCoeff > n || m + posInCoeff < n)
        return nullptr;
    return N[m - n + posInCoeff];
}

#define SL_INSTANTIATE_TF(T)                                                                                        \
    template TFOrderAndType ExpressionTree<T>::colorWithLaplaceOperator(Node*) const;                               \
    template bool ExpressionTree<T>::getTFNomAndDenomOrdersAndTypes(sTF&) const;                                    \
    template bool ExpressionTree<T>::getTFCoefficients(Node**, Node**, sTF&);                                       \
    template bool ExpressionTree<T>::getTFPolynomialCoefficients(Node*, Node**, std::uint16_t);                     \
    template std::uint16_t ExpressionTree<T>::multPolynomials(Node**, Node**, Node**, std::uint16_t, std::uint16_t); \
    template void ExpressionTree<T>::dividePolynomials(Node**, Node**, Node**, Node**, std::uint16_t, std::uint16_t); \
    template bool ExpressionTree<T>::normalizeTFDenom(Node**, Node**, std::uint16_t, std::uint16_t);                \
    template int ExpressionTree<T>::findLapleOperatorInTFCoefficients(Node**, std::uint16_t) const;                 \
    template bool ExpressionTree<T>::createStateSpace(Node**, Node**, Node**, const sTF&, std::uint16_t);           \
    template bool ExpressionTree<T>::getTFOrder(const Node*, std::uint16_t&) const;                                 \
    template ExpTreeNode<T>* ExpressionTree<T>::getTFNominatorCoeff(Node**, const sTF&, std::uint16_t) const;

SL_INSTANTIATE_TF(double)
SL_INSTANTIATE_TF(std::complex<double>)
#undef SL_INSTANTIATE_TF
}  // namespace sl
