// Symbolic differentiation of an expression tree by one variable: the Jacobian entries of an
// equation are compiled from these derivative trees.
//
// Two passes over the source tree. The colouring pass overwrites the marks with dependence flags
// (1: that operand depends on the variable); a limit leaf gets the variable's 1-based position in
// its limit's derivative list, which is also its derivative index in the derivative tree. The
// building pass then makes derivative subtrees only where the flags say so; independent operands
// are copied, never visited. Each operator and function has a fixed rule, with shortcuts for the
// variable itself (x·g, x/x, x^q, q^x, e^x) that keep the Jacobian programs short; sums,
// products and quotients of the rules go through mergeUsingBasicOperation, so the model's
// simplify switch folds and simplifies them, while the pieces the rules call "node" are plain
// operator nodes.
//
// Both passes walk the tree with an explicit stack: an equation of many thousand terms is a tree
// as deep as it has terms, and must not exhaust the thread's stack.
//
// An operator or function without a rule ("min", a comparison, ...) writes one entry into the
// solver's error text and abandons the whole derivative by throwing std::invalid_argument, which
// createDerivative2 catches: no exception leaves the library. The nodes built so far stay in the
// pools, which are freed as a whole with the model compiler.
//
// When the derivative is done the source tree's marks are given back their builder values, and
// the derivative tree gets the same kind of marks (subtree heights), so that both compile into
// programs that evaluate the deeper operand first.
//
// While the tree lends its subtrees (setSharedFactors, see SharedFactors.h), a rule's copy of a
// large operand is the operand itself, and the finished derivative reads every lent subtree from
// a factor slot; nothing that would change a lent node in place does so. A variable that occurs
// once is then differentiated without the two passes: the rules of its leaf's ancestors are
// applied from the leaf up, the same rules in the same order as the building pass applies them,
// with the sums above it skipped (they pass the derivative on unchanged).
//
// Complex build: in conjugate mode the variables come in pairs (2i the variable, 2i + 1 its
// conjugate). Inside conj(...) the current variable switches to the other member of the pair, so
// conj(x) depends on the conjugate of x, and the derivative of conj(f) is conj(f′) taken by the
// partner.

#include "foundation/Assert.h"
#include "sc/ILog.h"
#include "solver/expr/ExpressionTree.h"
#include "solver/program/FnLimits.h"
#include "solver/expr/WalkStack.h"
#include "solver/program/SolverData.h"

#include <cmath>
#include <complex>
#include <stdexcept>
#include <utility>
#include <vector>

namespace sl
{
// 1 / ln 10: the derivative factor of the decimal logarithm.
static constexpr double InvLn10 = 0.4342944819032518;

template <typename T>
struct ExpressionTree<T>::Differentiator
{
    using Tree = ExpressionTree<T>;
    using Op = typename Tree::BasicOperation;

    static constexpr Op OpPlus = static_cast<Op>(0);
    static constexpr Op OpMinus = static_cast<Op>(1);
    static constexpr Op OpMult = static_cast<Op>(2);
    static constexpr Op OpDiv = static_cast<Op>(3);

    Tree& tree;

    // ---- node making --------------------------------------------------------------------------
    Node* integer(int v) const
    {
        Node* n = tree.createNode();
        n->pToken->type = Tok::IntConst;
        n->pToken->value = T(double(v));
        return n;
    }

    // A real constant; in the complex build a value with an imaginary part is a complex
    // constant, so that it prints as what it is.
    Node* real(const T& v) const
    {
        Node* n = tree.createNode();
        n->pToken->type = Tok::RealConst;
        if constexpr (isComplex<T>)
        {
            if (v.imag() != 0)
                n->pToken->type = Tok::CmplxConst;
        }
        n->pToken->value = v;
        return n;
    }

    // A constant of the kind of k with the value v.
    Node* constantLike(const Tok* k, const T& v) const
    {
        Node* n = tree.createNode();
        n->pToken->type = k->type;
        n->pToken->value = v;
        if constexpr (isComplex<T>)
        {
            // An imaginary literal that gained a real part is a complex constant now.
            if (k->type == Tok::ImagConst && v.real() != 0)
                n->pToken->type = Tok::CmplxConst;
        }
        return n;
    }

    // A plain operator node over l and r, without any folding.
    Node* node(TokenType op, Node* l, Node* r) const
    {
        Node* n = tree.createNode();
        n->pToken->type = op;
        n->pLeftNode = l;
        n->pRightNode = r;
        return n;
    }

    Node* merge(Node* a, Node* b, Op op) const { return tree.mergeUsingBasicOperation(a, b, 0, 0, op); }
    Node* fn(TokenType id, Node* x) const { return tree.createFunctionTree(id, x, false); }
    // A copy of x, or x itself when it is lent to the factors.
    Node* copy(Node* x) const
    {
        if (tree._pSharedFactors && tree._pSharedFactors->isLendable(x))
            return x;
        return tree.cloneTree(x);
    }
    // copy of f, squared (an f that is a power gets its exponent doubled)
    Node* squareOf(Node* f) const { return tree.createPower(copy(f), 2, false); }

    // ---- tests ---------------------------------------------------------------------------------
    bool isVariable(const Node* n) const
    {
        const Tok* t = n->pToken;
        return t->type == Tok::Symbol && t->symbolOrigin == 0 && t->index == tree._currentDiffVariable;
    }

    static bool isLimitLeaf(const Node* n)
    {
        return n->pToken->type == Tok::Function && n->pToken->functionID() == Tok::LIMIT && !n->pLeftNode;
    }

    static bool isConst(const Node* n) { return n->pToken->isConstant(); }
    static bool valueIs(const Node* n, double v) { return n->pToken->value == T(v); }

    // The base e: its own token kind, or the real constant the parser makes of the name.
    static bool isE(const Node* n)
    {
        if (n->pToken->type == Tok::E)
            return true;
        return n->pToken->type == Tok::RealConst && n->pToken->value == T(M_E);
    }

    // The complex logarithm in the complex build.
    static T ln(const T& v) { return std::log(v); }

    // ---- failures ------------------------------------------------------------------------------
    [[noreturn]] void failOperator(const Node* n) const
    {
        const std::uint8_t type = n->pToken->type;
        const char* name = (type >= Tok::FirstOperator && type <= Tok::LastOperator) ? g_cOperNames[type - Tok::Add]
                                                                                      : "NEDEF";
        if (tree._pSolverData)
            tree._pSolverData->appendError("Differentiation is not defined for operator '@'", name);
        throw std::invalid_argument("Unsupported operator for diff");
    }

    [[noreturn]] void failFunction(const Node* n) const
    {
        const std::uint8_t id = n->pToken->functionID();
        const char* name = Tok::isFunctionID(id) ? g_cFuncNames<T>[id - Tok::FirstFunction] : "NEDEF";
        if (tree._pSolverData)
            tree._pSolverData->appendError(
                "Function @ cannot be differentiated and thus cannot be used as part of NLEqs!", name);
        throw std::invalid_argument("Unsupported function for diff");
    }

    // ---- complex build: the conjugate pair -----------------------------------------------------
    // The variable that holds inside conj(...): the other member of the pair for the pair's
    // variable, the pair's variable for anything else.
    std::uint32_t conjugateOf(std::uint32_t current) const
    {
        if constexpr (isComplex<T>)
        {
            const auto& pair = tree._cmplxDiffVars;
            return current == pair.diffVar ? pair.diffVarPartner : pair.diffVar;
        }
        else
            return current;
    }

    // ---- the rules -------------------------------------------------------------------------------
    // The derivative of a node without operands that depends on the variable.
    Node* leaf(Node* n) const
    {
        if (isVariable(n))
            return integer(1);
        if (isLimitLeaf(n) && n->leftMark != 0)
        {
            // The limit's derivative by the variable: the same limit, derivative index = the
            // variable's position in its list.
            Node* d = tree.createNode();
            *d->pToken = *n->pToken;
            std::uint32_t id = 0, deriv = 0;
            FnLimits<T>::splitReference(n->pToken->value, id, deriv);
            d->pToken->value = FnLimits<T>::makeReference(id, n->leftMark);
            d->leftMark = n->leftMark;
            d->rightMark = n->rightMark;
            return d;
        }
        return integer(0);
    }

    // The functions of one argument whose derivative is f′ times a term of f (the chain rule).
    static bool isChainRuleFunction(std::uint8_t id)
    {
        switch (id)
        {
            case Tok::FnAbs:
            case Tok::FnAcos:
            case Tok::FnAsin:
            case Tok::FnAtg:
            case Tok::FnCos:
            case Tok::FnExp:
            case Tok::FnSqrt:
            case Tok::FnLn:
            case Tok::FnLog:
            case Tok::FnSin:
            case Tok::FnTg:
            case Tok::FnSqr:
            case Tok::FnSinh:
            case Tok::FnCosh:
            case Tok::FnTgh:
            case Tok::FnAsnh:
            case Tok::FnAcsh:
            case Tok::FnAtgh:
                return true;
            default:
                return false;
        }
    }

    // What a node needs of its operands' derivatives before its rule runs.
    enum class Need : std::uint8_t
    {
        Operands,   // f′ and g′ of the depending operands
        Nothing,    // the rule needs no derivative (sign)
        Replacement // atg2: the derivative of a replacement subtree
    };

    // Checks that n has a rule (throws otherwise) and says what the rule needs.
    Need classify(const Node* n) const
    {
        const std::uint8_t type = n->pToken->type;
        switch (type)
        {
            case Tok::Add:
            case Tok::Sub:
            case Tok::Mult:
            case Tok::Div:
                return Need::Operands;
            case Tok::Pow:
                TQ_ASSERT(n->pRightNode);
                return Need::Operands;
            case Tok::Function:
                break;
            default:
                failOperator(n);
        }
        const std::uint8_t id = n->pToken->functionID();
        TQ_ASSERT(n->pLeftNode); // "pBody"
        if (isChainRuleFunction(id))
            return Need::Operands;
        switch (id)
        {
            case Tok::FnSign:
                return Need::Nothing;
            case Tok::FnAtg2:
                return Need::Replacement;
            default:
                break;
        }
        if constexpr (isComplex<T>)
        {
            if (id == Tok::FnConj)
                return Need::Operands;
        }
        failFunction(n);
    }

    // atg2(f, g) is differentiated as atg(f / g): same derivative, one rule fewer.
    Node* atg2Replacement(Node* n) const
    {
        TQ_ASSERT(n->pRightNode);
        Node* quotient = tree.mergeUsingBasicOperation(n->pLeftNode, n->pRightNode, 1, 1, OpDiv);
        return fn(Tok::FnAtg, quotient);
    }

    // The rule of an operator or function node, given the derivatives of its depending
    // operands (fd for the left, gd for the right; null where the operand does not depend).
    Node* combine(Node* n, Node* fd, Node* gd) const
    {
        Node* f = n->pLeftNode;
        Node* g = n->pRightNode;
        if (!fd && !gd)
            return nullptr;
        const std::uint8_t type = n->pToken->type;
        switch (type)
        {
            case Tok::Add:
                if (fd && gd)
                    return merge(fd, gd, OpPlus);
                return fd ? fd : gd;

            case Tok::Sub:
                if (fd && gd)
                    return merge(fd, gd, OpMinus);
                if (fd)
                    return fd;
                if (isConst(gd) && !gd->pLeftNode)
                    return constantLike(gd->pToken, -gd->pToken->value);
                return merge(integer(0), gd, OpMinus);

            case Tok::Mult:
                if (fd && gd)
                {
                    if (isVariable(f) && isVariable(g))
                        return node(Tok::Mult, integer(2), copy(g));
                    return merge(merge(fd, copy(g), OpMult), merge(gd, copy(f), OpMult), OpPlus);
                }
                if (fd)
                    return isVariable(f) ? copy(g) : merge(fd, copy(g), OpMult);
                return isVariable(g) ? copy(f) : merge(copy(f), gd, OpMult);

            case Tok::Div:
                if (fd && gd)
                {
                    if (isVariable(f) && isVariable(g))
                        return integer(0);
                    Node* num = merge(merge(fd, copy(g), OpMult), merge(gd, copy(f), OpMult), OpMinus);
                    return merge(num, squareOf(g), OpDiv);
                }
                if (fd)
                    return isVariable(f) ? merge(integer(1), copy(g), OpDiv) : merge(fd, copy(g), OpDiv);
                if (isVariable(g))
                    return merge(integer(0), merge(copy(f), squareOf(g), OpDiv), OpMinus);
                return merge(integer(0), merge(merge(copy(f), gd, OpMult), squareOf(g), OpDiv), OpMinus);

            case Tok::Pow:
                return power(n, fd, gd);

            default:
                break;
        }
        TQ_ASSERT(type == Tok::Function);
        return function(n, fd);
    }

    Node* power(Node* n, Node* fd, Node* gd) const
    {
        Node* f = n->pLeftNode;
        Node* g = n->pRightNode;
        TQ_ASSERT(g); // "pNode->pRightNode"
        if (fd && gd)
        {
            // d(f^g) = (g′ ln f + g f′ / f) f^g
            Node* r;
            if (tree.areNodesIdentical(f, g))
                r = fd;
            else if (tree.areNodesIdentical(fd, f))
                r = copy(g);
            else
                r = merge(merge(copy(g), fd, OpMult), copy(f), OpDiv);
            Node* lnPart = merge(gd, fn(Tok::FnLn, copy(f)), OpMult);
            return merge(merge(lnPart, r, OpPlus), copy(n), OpMult);
        }
        if (fd)
        {
            // Only the base depends: g f^(g-1) f′.
            if (isVariable(f))
            {
                if (!isConst(g))
                    return node(Tok::Mult, copy(g), node(Tok::Pow, variableLeaf(f), tree.minusOne(g)));
                if (valueIs(g, 1))
                    return integer(1);
                if (valueIs(g, 0))
                    return integer(0);
                if (valueIs(g, 2))
                    return node(Tok::Mult, constantLike(g->pToken, g->pToken->value), variableLeaf(f));
                return node(Tok::Mult, constantLike(g->pToken, g->pToken->value),
                            node(Tok::Pow, variableLeaf(f), constantLike(g->pToken, g->pToken->value - T(1.0))));
            }
            if (isConst(g) && valueIs(g, 0))
                return integer(0);
            Node* a = merge(copy(g), fd, OpMult);
            if (tree._simplify && isConst(g))
            {
                if (valueIs(g, 1))
                    return a;
                if (valueIs(g, 2))
                    return merge(a, copy(f), OpMult);
            }
            return node(Tok::Mult, a, node(Tok::Pow, copy(f), tree.minusOne(g)));
        }
        // Only the exponent depends: ln f · g′ · f^g.
        if (!isConst(f))
        {
            Node* lnF = fn(Tok::FnLn, copy(f));
            if (isVariable(g))
                return node(Tok::Mult, lnF, copy(n));
            return node(Tok::Mult, node(Tok::Mult, lnF, gd), copy(n));
        }
        if (valueIs(f, 0) || valueIs(f, 1))
            return integer(0);
        const bool baseE = isE(f);
        if (isVariable(g))
            return baseE ? copy(n) : merge(real(ln(f->pToken->value)), copy(n), OpMult);
        if (baseE)
            return merge(gd, copy(n), OpMult);
        return node(Tok::Mult, merge(real(ln(f->pToken->value)), gd, OpMult), copy(n));
    }

    // A new leaf of the variable v's kind and index.
    Node* variableLeaf(const Node* v) const
    {
        Node* x = tree.createNode();
        x->pToken->type = Tok::Symbol;
        x->pToken->index = v->pToken->index;
        x->pToken->symbolOrigin = 0;
        return x;
    }

    // One-argument functions: f′ · T(f).
    Node* function(Node* n, Node* fd) const
    {
        Node* f = n->pLeftNode;
        const std::uint8_t id = n->pToken->functionID();
        if (id == Tok::FnSign)
            return integer(0);
        if constexpr (isComplex<T>)
        {
            if (id == Tok::FnConj)
                return conjugate(fd);
        }
        if (!fd)
            return nullptr;
        Node* t = nullptr;
        switch (id)
        {
            case Tok::FnAbs:
                t = fn(Tok::FnSign, copy(f));
                break;
            case Tok::FnAcos:
                t = node(Tok::Div, integer(-1), fn(Tok::FnSqrt, node(Tok::Sub, integer(1), squareOf(f))));
                break;
            case Tok::FnAsin:
                t = node(Tok::Div, integer(1), fn(Tok::FnSqrt, node(Tok::Sub, integer(1), squareOf(f))));
                break;
            case Tok::FnAtg:
                t = node(Tok::Div, integer(1), node(Tok::Add, integer(1), squareOf(f)));
                break;
            case Tok::FnCos:
                t = node(Tok::Sub, integer(0), fn(Tok::FnSin, copy(f)));
                break;
            case Tok::FnExp:
                t = copy(n);
                break;
            case Tok::FnSqrt:
                t = node(Tok::Mult, real(T(0.5)), tree.createPowerReal(copy(f), -0.5, false));
                break;
            case Tok::FnLn:
                t = merge(integer(1), copy(f), OpDiv);
                break;
            case Tok::FnLog:
                t = merge(real(T(InvLn10)), copy(f), OpDiv);
                break;
            case Tok::FnSin:
                t = fn(Tok::FnCos, copy(f));
                break;
            case Tok::FnTg:
                t = node(Tok::Div, integer(1), node(Tok::Pow, fn(Tok::FnCos, copy(f)), integer(2)));
                break;
            case Tok::FnSqr:
                t = merge(integer(2), copy(f), OpMult);
                break;
            case Tok::FnSinh:
                t = fn(Tok::FnCosh, copy(f));
                break;
            case Tok::FnCosh:
                t = fn(Tok::FnSinh, copy(f));
                break;
            case Tok::FnTgh:
                t = node(Tok::Sub, integer(1), node(Tok::Pow, fn(Tok::FnTgh, copy(f)), integer(2)));
                break;
            case Tok::FnAsnh:
                t = node(Tok::Div, integer(1), fn(Tok::FnSqrt, node(Tok::Add, integer(1), squareOf(f))));
                break;
            case Tok::FnAcsh:
                t = node(Tok::Div, integer(1), fn(Tok::FnSqrt, node(Tok::Sub, squareOf(f), integer(1))));
                break;
            case Tok::FnAtgh:
                t = node(Tok::Div, integer(1), node(Tok::Sub, integer(1), squareOf(f)));
                break;
            default:
                failFunction(n);
        }
        return merge(fd, t, OpMult);
    }

    // True when n's rule makes its derivative from the derivative of its operand via alone.
    static bool hasPlainRule(const Node* n, const Node* via)
    {
        switch (n->pToken->type)
        {
            case Tok::Add:
            case Tok::Sub:
            case Tok::Mult:
            case Tok::Div:
                return true;
            case Tok::Pow:
                return n->pRightNode != nullptr;
            case Tok::Function:
                break;
            default:
                return false;
        }
        if (via != n->pLeftNode)
            return false;
        return isChainRuleFunction(n->pToken->functionID());
    }

    // Complex build: conj(f)′ from f′ taken by the partner variable.
    Node* conjugate(Node* fd) const
    {
        if (!fd)
            return nullptr;
        if constexpr (isComplex<T>)
        {
            // fd is rewritten in place: a lent node in a copy of its own node.
            if (tree.isLentNode(fd))
            {
                Node* c = tree.cloneNode(fd);
                c->pLeftNode = fd->pLeftNode;
                c->pRightNode = fd->pRightNode;
                fd = c;
            }
            if (isConst(fd) && !fd->pLeftNode)
            {
                if (fd->pToken->value.imag() != 0)
                    fd->pToken->value = std::conj(fd->pToken->value);
                return fd;
            }
            if (fd->pToken->type == Tok::Sub && fd->pLeftNode && fd->pRightNode &&
                (fd->pLeftNode->pToken->type == Tok::IntConst || fd->pLeftNode->pToken->type == Tok::RealConst))
            {
                fd->pRightNode = fn(Tok::FnConj, fd->pRightNode);
                return fd;
            }
            return fn(Tok::FnConj, fd);
        }
        else
            return fd;
    }
};

// ---- colouring -----------------------------------------------------------------------------

template <typename T>
void ExpressionTree<T>::setCurrentDiffVariable(unsigned var)
{
    _currentDiffVariable = var;
    if constexpr (isComplex<T>)
    {
        _cmplxDiffVars.diffVar = var;
        _cmplxDiffVars.diffVarPartner = (var % 2 == 0) ? var + 1 : var - 1;
    }
}

template <typename T>
std::uint32_t ExpressionTree<T>::colorTreeWithVariableDependencies(Node* node)
{
    if (!node)
        return 0;
    Differentiator d {*this};
    struct Frame
    {
        Node* n;
        std::uint8_t stage;
        std::uint32_t savedVar;
    };
    WalkStack<Frame> stack;
    stack.push_back(Frame {node, 0, 0});
    std::uint32_t ret = 0;
    while (!stack.empty())
    {
        Frame& fr = stack.back();
        Node* n = fr.n;
        switch (fr.stage)
        {
            case 0:
                if (Differentiator::isLimitLeaf(n))
                {
                    TQ_ASSERT(_pFnLimits);
                    std::uint32_t limitID = 0, deriv = 0;
                    FnLimits<T>::splitReference(n->pToken->value, limitID, deriv);
                    TQ_ASSERT(limitID > 0);
                    TQ_ASSERT(limitID <= _pFnLimits->size());
                    n->leftMark = _pFnLimits->getDerivativePosition(limitID, static_cast<int>(_currentDiffVariable));
                    ret = n->leftMark != 0 ? 1u : 0u;
                    stack.pop_back();
                    continue;
                }
                if (!n->pLeftNode)
                {
                    ret = d.isVariable(n) ? 1u : 0u;
                    stack.pop_back();
                    continue;
                }
                if constexpr (isComplex<T>)
                {
                    if (n->pToken->type == Tok::Function && n->pToken->functionID() == Tok::FnConj)
                    {
                        fr.savedVar = _currentDiffVariable;
                        _currentDiffVariable = d.conjugateOf(_currentDiffVariable);
                    }
                }
                fr.stage = 1;
                stack.push_back(Frame {n->pLeftNode, 0, 0});
                continue;
            case 1:
                n->leftMark = ret;
                if constexpr (isComplex<T>)
                {
                    if (n->pToken->type == Tok::Function && n->pToken->functionID() == Tok::FnConj)
                        _currentDiffVariable = fr.savedVar;
                }
                if (n->pRightNode)
                {
                    fr.stage = 2;
                    stack.push_back(Frame {n->pRightNode, 0, 0});
                    continue;
                }
                n->rightMark = 0;
                ret = n->leftMark;
                stack.pop_back();
                continue;
            default:
                n->rightMark = ret;
                ret = n->leftMark | n->rightMark;
                stack.pop_back();
                continue;
        }
    }
    return ret;
}

template <typename T>
bool ExpressionTree<T>::isVariableUsed(int var)
{
    if (_type == IfThenElse)
        return false;
    TQ_ASSERT(hasRoot());
    setCurrentDiffVariable(static_cast<unsigned>(var));
    return colorTreeWithVariableDependencies(getRoot()) != 0;
}

template <typename T>
bool ExpressionTree<T>::dependsOn(int var)
{
    if (!hasRoot())
        return false;
    setCurrentDiffVariable(static_cast<unsigned>(var));
    const bool used = colorTreeWithVariableDependencies(getRoot()) != 0;
    setHeightMarks(getRoot());
    return used;
}

template <typename T>
void ExpressionTree<T>::setHeightMarks(Node* root)
{
    if (!root)
        return;
    // Every node in breadth-first order, then the marks from the back: a node's children come
    // after it in that order, so they are weighed before it.
    WalkStack<Node*> order;
    order.push_back(root);
    for (std::size_t i = 0; i < order.size(); ++i)
    {
        Node* n = order[i];
        if (n->pLeftNode)
            order.push_back(n->pLeftNode);
        if (n->pRightNode)
            order.push_back(n->pRightNode);
    }
    auto height = [](const Node* c) -> std::uint32_t {
        return c ? 1u + (c->leftMark > c->rightMark ? c->leftMark : c->rightMark) : 0u;
    };
    for (std::size_t i = order.size(); i-- > 0;)
    {
        Node* n = order[i];
        // Functions and "not" keep their further arguments out of the weighing, as the builder
        // does.
        const bool unaryLike = n->pToken->type == Tok::Function || n->pToken->type == Tok::Not;
        n->leftMark = height(n->pLeftNode);
        n->rightMark = unaryLike ? 0u : height(n->pRightNode);
    }
}

// ---- building --------------------------------------------------------------------------------

template <typename T>
ExpTreeNode<T>* ExpressionTree<T>::makeDifferentiate2(Node* root)
{
    if (!root)
        return nullptr;
    using Need = typename Differentiator::Need;
    Differentiator d {*this};
    struct Frame
    {
        Node* n;
        Node* fd;
        Node* gd;
        std::uint8_t stage;
        std::uint8_t wantF;
        std::uint8_t wantG;
        std::uint32_t savedVar;
    };
    WalkStack<Frame> stack;
    stack.push_back(Frame {root, nullptr, nullptr, 0, 0, 0, 0});
    Node* ret = nullptr;
    while (!stack.empty())
    {
        const std::size_t top = stack.size() - 1;
        Node* n = stack[top].n;
        switch (stack[top].stage)
        {
            case 0:
            {
                if (!n->pLeftNode && !n->pRightNode)
                {
                    ret = d.leaf(n);
                    stack.pop_back();
                    continue;
                }
                if (n->leftMark == 0 && n->rightMark == 0)
                {
                    ret = nullptr;
                    stack.pop_back();
                    continue;
                }
                const Need need = d.classify(n);
                if (need == Need::Nothing)
                {
                    ret = d.integer(0); // sign: 0, without f′
                    stack.pop_back();
                    continue;
                }
                if (need == Need::Replacement)
                {
                    Node* r = d.atg2Replacement(n);
                    if (!colorTreeWithVariableDependencies(r))
                    {
                        ret = nullptr;
                        stack.pop_back();
                        continue;
                    }
                    stack[top].stage = 3; // forward the replacement's derivative
                    stack.push_back(Frame {r, nullptr, nullptr, 0, 0, 0, 0});
                    continue;
                }
                const bool isFunction = n->pToken->type == Tok::Function;
                stack[top].wantF = n->leftMark ? 1 : 0;
                // A function's further arguments are never differentiated.
                stack[top].wantG = (!isFunction && n->rightMark) ? 1 : 0;
                stack[top].stage = 1;
                if (stack[top].wantF)
                {
                    if constexpr (isComplex<T>)
                    {
                        if (isFunction && n->pToken->functionID() == Tok::FnConj)
                        {
                            stack[top].savedVar = _currentDiffVariable;
                            _currentDiffVariable = d.conjugateOf(_currentDiffVariable);
                        }
                    }
                    stack.push_back(Frame {n->pLeftNode, nullptr, nullptr, 0, 0, 0, 0});
                }
                continue;
            }
            case 1:
                if (stack[top].wantF)
                {
                    stack[top].fd = ret;
                    if constexpr (isComplex<T>)
                    {
                        if (n->pToken->type == Tok::Function && n->pToken->functionID() == Tok::FnConj)
                            _currentDiffVariable = stack[top].savedVar;
                    }
                }
                stack[top].stage = 2;
                if (stack[top].wantG)
                    stack.push_back(Frame {n->pRightNode, nullptr, nullptr, 0, 0, 0, 0});
                continue;
            case 2:
                if (stack[top].wantG)
                    stack[top].gd = ret;
                ret = d.combine(n, stack[top].fd, stack[top].gd);
                stack.pop_back();
                continue;
            default:
                // atg2: ret already holds the derivative of its replacement.
                stack.pop_back();
                continue;
        }
    }
    return ret;
}

template <typename T>
ExpTreeNode<T>* ExpressionTree<T>::differentiateAlong(const Node* leaf)
{
    TQ_ASSERT(_pSharedFactors && leaf);
    const SharedFactors<T>& factors = *_pSharedFactors;
    const Node* up = nullptr;
    const Node* via = nullptr;
    // Every rule on the way must be a plain one before anything is built.
    for (factors.climb(leaf, up, via); up; factors.climb(up, up, via))
        if (!Differentiator::hasPlainRule(up, via))
            return nullptr;
    Differentiator d {*this};
    Node* derivative = d.leaf(const_cast<Node*>(leaf));
    for (factors.climb(leaf, up, via); up; factors.climb(up, up, via))
    {
        Node* n = const_cast<Node*>(up);
        const bool left = via == n->pLeftNode;
        derivative = d.combine(n, left ? derivative : nullptr, left ? nullptr : derivative);
    }
    return derivative;
}

// ---- shared factors --------------------------------------------------------------------------

template <typename T>
ExpTreeNode<T>* ExpressionTree<T>::factorLeaf(std::uint32_t k) const
{
    Node* leaf = createNode();
    leaf->pToken->type = Tok::Symbol;
    leaf->pToken->symbolOrigin = Tok::SharedFactorOrigin;
    leaf->pToken->index = _pSharedFactors->firstSlot() + k;
    return leaf;
}

template <typename T>
ExpTreeNode<T>* ExpressionTree<T>::readLentFromFactors(Node* root)
{
    SharedFactors<T>& factors = *_pSharedFactors;
    auto replacement = [&](Node* n) -> Node* {
        return factors.isLendable(n) ? factorLeaf(factors.factorOf(n)) : cloneTree(n);
    };
    if (!root)
        return root;
    if (factors.contains(root))
        return replacement(root);
    // Only the derivative's own nodes are walked: a lent subtree is replaced whole.
    WalkStack<Node*> pending;
    pending.push_back(root);
    while (!pending.empty())
    {
        Node* n = pending.back();
        pending.pop_back();
        for (Node** child : {&n->pLeftNode, &n->pRightNode})
        {
            if (!*child)
                continue;
            if (factors.contains(*child))
                *child = replacement(*child);
            else
                pending.push_back(*child);
        }
    }
    return root;
}

template <typename T>
ExpTreeNode<T>* ExpressionTree<T>::factorTree(std::size_t k)
{
    TQ_ASSERT(_pSharedFactors && k < _pSharedFactors->factorCount());
    const SharedFactors<T>& factors = *_pSharedFactors;
    const Node* source = factors.factorRoot(k);
    const std::uint32_t size = factors.sizeOf(source);
    // A copy in which each factor smaller than this one is read from its slot: those are
    // evaluated first.
    Node* root = cloneNode(source);
    WalkStack<std::pair<const Node*, Node*>> pending;
    pending.emplace_back(source, root);
    while (!pending.empty())
    {
        const auto [src, dst] = pending.back();
        pending.pop_back();
        for (int side = 0; side < 2; ++side)
        {
            const Node* c = side == 0 ? src->pLeftNode : src->pRightNode;
            if (!c)
                continue;
            Node* copy;
            const std::int32_t factor = factors.factorNumber(c);
            if (factor >= 0 && factors.sizeOf(c) < size)
                copy = factorLeaf(static_cast<std::uint32_t>(factor));
            else
            {
                copy = cloneNode(c);
                pending.emplace_back(c, copy);
            }
            (side == 0 ? dst->pLeftNode : dst->pRightNode) = copy;
        }
    }
    setHeightMarks(root);
    return root;
}

// The node allowance of the derivatives of one tree: a fixed part that ordinary equations
// (a product or a squared sum of some hundred variables) never exhaust, and a part
// proportional to the tree, so that the total stays linear in the model text.
static constexpr std::size_t DerivNodesBase = std::size_t(1) << 20;
static constexpr std::size_t DerivNodesPerNode = 16;

template <typename T>
bool ExpressionTree<T>::createDerivative2(ExpressionTree& dst, int var, bool restoreMarks)
{
    return createDerivative2(dst, var, restoreMarks, nullptr);
}

template <typename T>
bool ExpressionTree<T>::createDerivative2(ExpressionTree& dst, int var, bool restoreMarks,
                                          VariableDependencies<T>* dependencies)
{
    if (!hasRoot())
        return true;
    Node* root = getRoot();
    setCurrentDiffVariable(static_cast<unsigned>(var));
    // A variable that occurs once is differentiated from its leaf up, without colouring.
    const Node* soleLeaf = _pSharedFactors ? _pSharedFactors->soleLeafOf(static_cast<std::uint32_t>(var)) : nullptr;
    bool depends = soleLeaf != nullptr;
    if (!soleLeaf && (!dependencies || !dependencies->colour(var, depends)))
        depends = colorTreeWithVariableDependencies(root) != 0;
    if (!depends)
    {
        if (restoreMarks)
            setHeightMarks(root);
        return true;
    }
    if (!_derivAllowanceSet)
    {
        std::size_t nNodes = 0;
        WalkStack<const Node*> pending;
        pending.push_back(root);
        while (!pending.empty())
        {
            const Node* n = pending.back();
            pending.pop_back();
            ++nNodes;
            if (n->pLeftNode)
                pending.push_back(n->pLeftNode);
            if (n->pRightNode)
                pending.push_back(n->pRightNode);
        }
        _derivNodesLeft = DerivNodesPerNode * nNodes + DerivNodesBase;
        _derivAllowanceSet = true;
    }
    Node* derivative = nullptr;
    bool failed = false;
    bool tooLarge = false;
    _countDerivNodes = true;
    try
    {
        if (soleLeaf)
            derivative = differentiateAlong(soleLeaf);
        if (!derivative)
        {
            if (soleLeaf)
                colorTreeWithVariableDependencies(root);
            derivative = makeDifferentiate2(root);
        }
        if (_pSharedFactors && !_pSharedFactors->isEmpty())
            derivative = readLentFromFactors(derivative);
    }
    catch (const std::invalid_argument&)
    {
        failed = true;
    }
    catch (const std::length_error&)
    {
        failed = tooLarge = true;
    }
    _countDerivNodes = false;
    // Colouring switches the current variable inside conj(...); leave the pass's variable.
    setCurrentDiffVariable(static_cast<unsigned>(var));
    if (restoreMarks)
        setHeightMarks(root);
    if (tooLarge)
        logError("@ET.DerivTooLarge");
    if (failed || !derivative)
    {
        logError("@ET.CantDiff");
        return false;
    }
    setHeightMarks(derivative);
    dst.setTreeNode(derivative);
    TQ_ASSERT(dst.hasRoot());
    return true;
}

template bool ExpressionTree<double>::createDerivative2(ExpressionTree<double>&, int, bool);
template bool ExpressionTree<double>::createDerivative2(ExpressionTree<double>&, int, bool,
                                                           VariableDependencies<double>*);
template bool ExpressionTree<std::complex<double>>::createDerivative2(ExpressionTree<std::complex<double>>&, int, bool);
template bool ExpressionTree<std::complex<double>>::createDerivative2(
    ExpressionTree<std::complex<double>>&, int, bool, VariableDependencies<std::complex<double>>*);
template std::uint32_t ExpressionTree<double>::colorTreeWithVariableDependencies(ExpTreeNode<double>*);
template std::uint32_t
ExpressionTree<std::complex<double>>::colorTreeWithVariableDependencies(ExpTreeNode<std::complex<double>>*);
template ExpTreeNode<double>* ExpressionTree<double>::makeDifferentiate2(ExpTreeNode<double>*);
template ExpTreeNode<std::complex<double>>*
ExpressionTree<std::complex<double>>::makeDifferentiate2(ExpTreeNode<std::complex<double>>*);
template void ExpressionTree<double>::setCurrentDiffVariable(unsigned);
template void ExpressionTree<std::complex<double>>::setCurrentDiffVariable(unsigned);
template bool ExpressionTree<double>::isVariableUsed(int);
template bool ExpressionTree<std::complex<double>>::isVariableUsed(int);
template bool ExpressionTree<double>::dependsOn(int);
template bool ExpressionTree<std::complex<double>>::dependsOn(int);
template void ExpressionTree<double>::setHeightMarks(ExpTreeNode<double>*);
template ExpTreeNode<double>* ExpressionTree<double>::factorTree(std::size_t);
template ExpTreeNode<std::complex<double>>* ExpressionTree<std::complex<double>>::factorTree(std::size_t);
template void ExpressionTree<std::complex<double>>::setHeightMarks(ExpTreeNode<std::complex<double>>*);
} // namespace sl
