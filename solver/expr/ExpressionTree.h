#pragma once
// The expression tree: one statement of a model as a binary tree of ExpTreeNode records, built
// from the parser's token list by operator priority and compiled into a post-fix program for the
// evaluation machine.
//
// One tree object also describes a conditional statement: an if/else (condition, then and else
// trees) or a switch case (condition, case expression, next case), each part a tree of its own.
//
// The tree owns nothing. Its nodes, tokens, stack entries and evaluators come from the pools the
// load publishes in the SolverData (the parser's pools and the solver's arenas); nothing is freed
// one by one except stack entries, which go back to their pool's free list when popped. A tree
// may itself live in a pool or on the caller's stack; destroying it does nothing.
//
// Building (ExpressionTree.cpp) is a shunting-yard pass with three stacks: finished subtrees
// (_operandStack; after a successful build it holds exactly the root), operators and brackets
// waiting for operands (_operatorStack), and one entry per open bracket (_multiParamFnStack) so
// that a comma finds the function it belongs to. While building it counts the pushes and
// instructions of the future program, so that the post-fix compiler (ExpressionTreePostFix.cpp)
// sizes the evaluator's four arrays exactly once. "lim" calls (ExpressionTreeLim.cpp) compile
// their expression into an evaluator of its own and register it with the solver's limit
// functions; the tree keeps a leaf that refers to the limit by ID.
//
// Every problem of a statement is logged as an "@ET." key at the SolverData's current line and
// column; no input stops the program.

#include "foundation/containers/FixNumSet.h"
#include "foundation/containers/ListSL.h"
#include "foundation/containers/SafeFullVector.h"
#include "foundation/containers/MemoryManager.h"
#include "solver/expr/Butcher.h"
#include "solver/expr/ExpTreeNode.h"
#include "solver/expr/SharedFactors.h"
#include "solver/program/Token.h"
#include "solver/expr/VariableDependencies.h"
#include "solver/expr/sTF.h"
#include "solver/frontend/ExpressionType.h"
#include "solver/frontend/Token.h"
#include "solver/frontend/TokenizedModel.h"
#include "solver/program/Scalar.h"

#include <complex>
#include <cstdint>
#include <string>
#include <type_traits>

namespace sc
{
class StringPool;
}

namespace sl
{
template <typename T>
struct SolverData;
template <typename T>
class Evaluator;
template <typename T>
class FnLimits;
struct _DAEVM;

// The name of a token type that has no operator or function name: "s:LaplaceOperator",
// punctuation, "EoLn" and the like; "NEDEF" for every other type.
const char* getSpecialTokenName(std::uint8_t type) noexcept;

// The text of a constant token: "%d" (integer), "%g" (real), "pi", "e", "true", "false"; in the
// complex build also "%gi" (imaginary) and "(%g+%gi)" (complex); "NEDEF" for any other type.
template <typename T>
std::string convConstToString(T value, std::uint8_t type);

// Deepest nesting of sub-expression trees (second arguments of "atg2", "min", "max" and "lim"
// expressions) the builder accepts. Each level is a native call frame of the builder, so the
// bound keeps hostile input from exhausting the thread's stack; a program nested that deep
// would not fit the evaluation stack anyway.
inline constexpr unsigned MaxSubTreeNesting = 256;

// The evaluation machine's stack size: a program that needs more values at once is rejected.
inline constexpr unsigned EvalStackSize = 64;

template <typename T>
class ExpressionTree
{
public:
    using Tok = Token<T>;
    using TokenType = typename Token<T>::Type;
    using Node = ExpTreeNode<T>;
    using TokenList = cnt::ListSL<Token<T>, true>;
    using TokenIterator = typename TokenList::iterator;
    using NodePool = typename TreePools<T>::NodePool;
    using TokenPool = typename TreePools<T>::TokenPool;
    using NodeStack = typename TreePools<T>::NodeStack;
    using NodeStackPool = typename TreePools<T>::NodeStackPool;
    using FnStack = typename TreePools<T>::FnStack;
    using FnStackPool = typename TreePools<T>::FnStackPool;
    using EvaluatorArena = mem::MemoryManager<Evaluator<T>, false, 1>;

    enum Type : std::uint8_t
    {
        Plain = 0,
        IfThenElse = 1,
        SwitchCase = 2
    };

    // Target part of an assignment in the complex build: the whole value, its real or its
    // imaginary part.
    enum TargetPart : std::uint8_t
    {
        Whole = 0,
        RealPart = 1,
        ImagPart = 2
    };

    // ---- construction -------------------------------------------------------------------------
    // No pools; init supplies them. The constructor of pooled trees.
    explicit ExpressionTree(bool simplify = false) noexcept;
    // Takes every pool, the name pool and the evaluator arena from sd.
    ExpressionTree(SolverData<T>* sd, FnLimits<T>* limits, int nVars, bool simplify);
    // The pools, SolverData, limits, number of variables and printing mode of other, with empty
    // stacks and counters: the trees of sub-expressions.
    explicit ExpressionTree(ExpressionTree* other);

    ExpressionTree(const ExpressionTree&) = delete;
    ExpressionTree& operator=(const ExpressionTree&) = delete;

    void init(SolverData<T>* sd, EvaluatorArena* evaluators, TokenPool* tokens, NodeStackPool* stackEntries,
              NodePool* nodes, sc::StringPool* names, FnStackPool* bracketEntries, FnLimits<T>* limits, int nVars);
    void init(SolverData<T>& sd, int nVars);

    // ---- building -----------------------------------------------------------------------------
    // Builds the tree of the whole list; the statement kind is not used.
    bool makeExpressionTree(TokenList* list, sc::ExpressionType type);
    // The worker: starts at it and stops at the end of the list or, for end ")" or ",", at the
    // closing bracket or comma that ends the sub-expression (it is left on it).
    bool makeExpressionTree(TokenList* list, TokenIterator& it, TokenType end);
    // Completes what a model-compiler entry has left on the stacks; builds nothing from its
    // arguments.
    bool makeExpressionTree(sc::TokenizedModel::iterator& it, unsigned first, sc::Token endToken1,
                            sc::Token endToken2);
    // The reducer of the builder: a binary operator, a ")" or "," node, or an operand just
    // pushed under a pending "not".
    bool srediStack(Node* node);
    // Completes every operator still waiting at the end.
    bool emptyStack();
    // Opens the argument list of fn (the bracket stack must be empty).
    void addToMultiParamFnStack(Node* fn);

    // ---- counting and queries -----------------------------------------------------------------
    // Makes root the tree's root and recounts the program's counters from it.
    void setTreeNode(Node* root);
    // Adds the counts of the subtree at node to the counters.
    void calcNoOfTokensAndData(const Node* node);
    // Zeroes the counters and recounts them from the root (the tree must have one).
    void calcNoOfTokensAndData();
    // Inserts the index of every variable leaf of this model into set (sized to _nVars at
    // least); parameters and symbols of the parent model are skipped.
    void populateUsedVars(const Node* node, cnt::FixNumSet<int>& set) const;
    void populateUsedVars(cnt::FixNumSet<int>& set) const;

    // The root: the top of the operand stack; null for an empty tree.
    Node* getRoot() const noexcept { return _operandStack.isEmpty() ? nullptr : _operandStack.top(); }
    bool hasRoot() const noexcept { return !_operandStack.isEmpty(); }

    std::uint32_t getNoOfConsts() const noexcept { return _nConsts; }
    std::uint32_t getNoOfVarRefs() const noexcept { return _nVarRefs; }
    std::uint32_t getNoOfParamRefs() const noexcept { return _nParamRefs; }
    std::uint32_t getNoOfTokens() const noexcept { return _nTokens; }
    std::uint32_t getNoOfVars() const noexcept { return _nVars; }

    SolverData<T>* getSolverData() const noexcept { return _pSolverData; }
    FnLimits<T>* getFnLimits() const noexcept { return _pFnLimits; }
    sc::StringPool* getStringPool() const noexcept { return _pStringPool; }

    // ---- statements and targets (set by the model compiler after building) --------------------
    Type getType() const noexcept { return _type; }
    void setType(Type type) noexcept { _type = type; }
    // IfThenElse: condition, then branch, else branch (null: none).
    void setIfThenElse(ExpressionTree* cond, ExpressionTree* thenTree, ExpressionTree* elseTree) noexcept
    {
        _type = IfThenElse;
        _pCondET = cond;
        _pThenET = thenTree;
        _pElseET = elseTree;
    }
    // SwitchCase: this case's condition (null: the default case), its expression and the next
    // case (null: the last).
    void setSwitchCase(ExpressionTree* cond, ExpressionTree* caseTree, ExpressionTree* nextCase) noexcept
    {
        _type = SwitchCase;
        _pCondET = cond;
        _pThenET = caseTree;
        _pElseET = nextCase;
    }
    ExpressionTree* getCondition() const noexcept { return _pCondET; }
    ExpressionTree* getThen() const noexcept { return _pThenET; }
    ExpressionTree* getElse() const noexcept { return _pElseET; }

    // An assignment's target: the symbol index (-1: a plain expression), whether it is a symbol
    // of the parent model, and the operator character '=', '+', '-', '*', '/' or '^'.
    void setTarget(int symbolIndex, bool inParent, char op) noexcept
    {
        _targetIndex = symbolIndex;
        _targetInParent = inParent ? 1 : 0;
        _assignOp = op;
    }
    int getTargetIndex() const noexcept { return _targetIndex; }
    bool isTargetInParent() const noexcept { return _targetInParent != 0; }
    char getAssignOp() const noexcept { return _assignOp; }
    void setAssignOp(char op) noexcept { _assignOp = op; }
    // Complex build: which part of the target receives the value.
    void setTargetPart(TargetPart part) noexcept { _targetPart = part; }
    TargetPart getTargetPart() const noexcept { return static_cast<TargetPart>(_targetPart); }

    bool getSimplify() const noexcept { return _simplify != 0; }
    void setSimplify(bool on) noexcept { _simplify = on ? 1 : 0; }
    bool getIndexForm() const noexcept { return _indexForm != 0; }
    void setIndexForm(bool on) noexcept { _indexForm = on ? 1 : 0; }

    // ---- post-fix compilation (ExpressionTreePostFix.cpp) -------------------------------------
    // Compiles the tree into e: a program, a direct evaluator, or the evaluator structure of an
    // if/else or switch. False when a plain tree has no root (e untouched) or when the program
    // cannot run on the evaluation machine (logged; e untouched): a function without evaluation
    // ("int", "disn", "diff"; "disc" in the complex build), a token without an instruction, or
    // more than EvalStackSize values on the stack at once.
    bool createPostFix(Evaluator<T>* e);
    // Emits the program of the subtree at node into the evaluator being filled (_pEvaluator),
    // whose arrays must have room for it.
    void makePostFix(Node* node);
    // The reversed token of "-", "/" and "^" (types 53, 54, 55); null for every other type.
    static const Token<T>* getReverseOperator(TokenType t) noexcept;

    // ---- printing (ExpressionTreeInfix.cpp) ---------------------------------------------------
    // The infix text of the whole tree or statement. indexForm is kept in _indexForm for this and
    // later calls: symbols print as "x[i]" (variables), "u[i]" (parameters) and "main_s[i]"
    // (parent-model symbols) instead of their names, and the outer brackets of a plain
    // expression are dropped. The parts of an if/else or switch statement print in name form.
    std::string getInfix(bool indexForm);
    // The infix text of one subtree in the current printing mode; "NDEF" for null. (Not const:
    // a const overload would make a call with a Node* ambiguous against getInfix(bool).)
    std::string getInfix(const Node* node);
    // The older subtree printer: as getInfix(node) except that a function prints only its first
    // argument (bracketed unless its text begins with "("), the Laplace operator prints as "s",
    // and a function without argument has no form of its own (a "lim" leaf prints "lim(NDEF)").
    std::string getInfixForNode(const Node* node) const;

    // ---- editing and simplification (ExpressionTreeSimplify.cpp) ------------------------------
    // The operation of mergeUsingBasicOperation; b makes an operator node of type b + 31.
    enum BasicOperation : std::uint8_t
    {
        Plus = 0,
        Minus = 1,
        Multiply = 2,
        Divide = 3
    };

    // New nodes come from the tree's pools with both operands null and both marks 0.
    // A node with a fresh token (type 0, value 0).
    Node* createNode() const;
    // An integer constant (type 8) and a real constant (type 9).
    Node* createNode(int v) const;
    Node* createNode(double v) const;
    // A token of type t with that index.
    Node* createNode(TokenType t, int index) const;
    // An integer constant when v equals its truncation to a 64-bit integer, else a real one.
    Node* createConstNode(double v) const;
    // A copy of n's token and marks, without operands.
    Node* cloneNode(const Node* n) const;
    // A deep copy of the subtree at n (null for null).
    Node* cloneTree(const Node* n) const;
    // The call id(x) (x copied when copy is set).
    Node* createFunctionTree(TokenType id, Node* x, bool copy) const;
    // x^n; a power b^e becomes b^(n*e).
    Node* createPower(Node* x, int n, bool copy) const;
    // x^q with a real constant q.
    Node* createPowerReal(Node* x, double q, bool copy) const;
    // A copy of x minus 1, folded into x's constant where the simplify switch allows.
    Node* minusOne(Node* x) const;

    // The node whose operand is node, searched depth-first from root; null for the root itself
    // or a node outside the tree.
    Node* getParentNode(const Node* node, Node* root) const;
    // Cuts the binary node node out of the tree at root, leaving its operand keep in its place.
    void removeNode(Node*& root, Node* node, Node* keep) const;
    // Removes the leaf k from a chain of sums and differences; false when k is not found.
    bool removeNode(Node*& root, Node* k) const;
    // Same structure, token types, indices (symbols, functions) and values (NaN never equal);
    // the symbol origin is not compared.
    bool areNodesIdentical(const Node* a, const Node* b) const;
    // True when n's left operand is a constant; otherwise its right operand must be one.
    bool isLeftNodeConstant(const Node* n) const;
    // The first node of n's chain of "+"/"-" (resp. "*"/"/") that has a constant operand, or
    // null; the flag is toggled while the search is in the right operand of a "-" (a "/").
    Node* findConstantForPlusMinus(Node* n, unsigned char& negated) const;
    Node* findConstantForMultiplication(Node* n, unsigned char& inverted) const;
    // p's operator absorbs the sign of n's ("+" with "-" gives "-", "/" with "/" gives "*", ...).
    Token<T>* mergeBasicOperator(Node* p, const Node* n) const;
    // v = v op k (flip exchanges plus/minus and multiply/divide).
    void doBasicOperation(T& v, const Node* k, BasicOperation op, unsigned char flip) const;
    // The same on two constants: t = t op s, with the kind of the result.
    Token<T>* doBasicOperation(Node* t, const Node* s, BasicOperation op, unsigned char flip) const;
    // a op b, simplified when the simplify switch is on; two constant operands are always
    // folded. A copy flag keeps its operand untouched (it is deep-copied first).
    Node* mergeUsingBasicOperation(Node* a, Node* b, unsigned char copyA, unsigned char copyB,
                                   BasicOperation op) const;
    // The rule engine of mergeUsingBasicOperation.
    Node* mergeUsingBasicOperationWorker(Node* a, Node* b, unsigned char copyA, unsigned char copyB,
                                         BasicOperation op) const;

    // ---- hash-based simplification (ExpressionTreeHashSimplify.cpp) ----------------------------
    // A second simplifier that rewrites one new node at a time: constants fold, neutral operands
    // go, identical operands combine, and a quotient inside a product moves outwards. Each node it
    // makes carries its structural hash. None of these asserts: a null node or a missing operand
    // leaves its input as it is.
    //
    // The hash of n from its token and its operands' stored hashes (operands first): stored in
    // n->hash and returned; 0 for null.
    std::uint64_t computeHash(Node* n) const;
    // a op b as a plain node (each operand deep-copied first when its flag is set); with the
    // simplify switch on, hashed and simplified by simplifyNode. Null when an operand is null or
    // op is not a basic operation.
    Node* mergeUsingBasicOperationNew(Node* a, Node* b, unsigned char copyA, unsigned char copyB,
                                      BasicOperation op) const;
    // simplifyConstants, simplifyNeutral, simplifyIdentical and simplifyDivision in turn; the
    // result's hash is recomputed.
    Node* simplifyNode(Node* n) const;
    // Neutral and absorbing operands of "+", "-", "*", "/" and "^": 0+x, x+0, x-0, 1*x, x*1,
    // x/1, x^1 give x; 0*x, x*0, 0/x give 0; x^0 gives 1. Any other node is returned unchanged.
    Node* simplifyNeutral(Node* n) const;
    // Identical operands: x+x gives 2*x, x-x gives 0, x*x gives x^2, x/x gives 1; else n.
    Node* simplifyIdentical(Node* n) const;
    // A product with a quotient operand: a*(b/g) gives (a*b)/g, (a/b)*g gives (a*g)/b; else n.
    Node* simplifyDivision(Node* n) const;
    // Two constant operands of "+", "-", "*", "/" or "^" give a new real constant (complex when
    // the value has an imaginary part); else n.
    Node* simplifyConstants(Node* n) const;
    // n is 0 - x with an integer constant 0.
    bool isNegation(const Node* n) const;
    // n is a constant of value 0 (1).
    bool isZero(const Node* n) const;
    bool isOne(const Node* n) const;
    // Clears parent's link to child; false (nothing changed) when child is not an operand of
    // parent.
    bool removeChildNode(Node* parent, const Node* child) const;
    // Whether node lies in the tree at root; parent is the node whose operand it is (null for
    // root itself, and when node is not found).
    bool getParentNode(const Node* node, Node* root, Node*& parent) const;

    // True when the list holds no unresolved name, symbol or parameter reference.
    static bool isConstant(const TokenList& list);
    // The number of calls of the function id in the list.
    static std::uint64_t countFunctions(const TokenList& list, TokenType id);

    // ---- differential equations (ExpressionTreeDAE.cpp) ---------------------------------------
    // The tree of one differential equation x' = f (the root is f) or x = ... int(f) ... (the
    // root is the whole right side) becomes the residuals of one time step. They read the DAE
    // variable map of the solver (history parameter and first stage variable of every
    // variable), the symbol kinds of the SolverData (kinds from 3 on are states) and its
    // method byte. t is the time at the end of the step, xh the value of x at its start.
    //
    // What a copy of f reads: f refers to a state or to t, and then each evaluation point
    // of the method gets its own copy; otherwise f is a function of the parameters and the
    // algebraic variables alone, read at the end of the step.
    struct _timeVars
    {
        // c coefficient of the stage being generated.
        double c = 0;
        // The state variable x.
        std::uint32_t var = 0;
        // Symbol indices of the step size dT and of the time t.
        std::uint32_t dTSymbol = 0;
        std::uint32_t tSymbol = 0;
        // What the trapezoidal expansion inserted: tokens, parameter references, variable
        // references and constants.
        std::uint32_t nTokens = 0;
        std::uint32_t nParamRefs = 0;
        std::uint32_t nVarRefs = 0;
        std::uint32_t nConsts = 0;
        // Index (from 0) of the stage being generated.
        std::uint16_t stage = 0;
    };
    using DAEVarMap = cnt::SafeFullVector<_DAEVM>;

    // Implicit Euler: the root becomes xh + ((dT * f) - x); an int() node is removed first.
    void expandDAEForEuler(int var, int dTSymbol);
    // Trapezoidal rule: xh + ((dT / 2) * (f(t - dT, xh) + f) - x) when f refers to a state or
    // to t, else xh + (dT * f - x). With intNode (the integral form) the quadrature takes the
    // place of the int() node in the right side. Always true.
    bool expandDAEForTrapezoid(const Node* intNode, _timeVars& tv);
    // Gauss-Legendre step with s stages (from the method byte): out[0] is the step residual
    // xh + dT * sum_j b_j f_j - x, out[1 .. s] the stage residuals xh + dT * sum_l A(i,l) f_l - K_i,
    // f_j a copy of f at t - (1 - c_j) dT with every state y read from its stage variable j.
    // Without state or time in f: out[0] = xh + dT * f - x and the stage variables are driven
    // to 0 (out[k] = K_{k-1}). A state's stage variables come from its map entry when it has
    // one, else they follow it directly. Always true.
    bool expandDAEForImplicitRK2(const Node* intNode, _timeVars& tv, matrix::Butcher<3>& tableau, Node** out);
    // The same expansion; kept as the entry of models whose stage variables follow their
    // state directly (the map entry then has no stage index).
    bool expandDAEForImplicitRK(const Node* intNode, _timeVars& tv, matrix::Butcher<3>& tableau, Node** out);

    // f at the start of the step: t becomes t - dT and a state its history parameter; tv's
    // counters count the copy.
    Node* cloneTreeForFirstIntegrationPoint(const Node* n, _timeVars& tv);
    // f at stage tv.stage: t becomes t - (1 - tv.c) * dT and a state y the variable y + stage + 1.
    Node* cloneTreeForMidIntegrationPoint(const Node* n, _timeVars& tv);
    // The same, a state y taking its stage variable from the map (see expandDAEForImplicitRK2).
    Node* cloneTreeForMidIntegrationPoint2(const DAEVarMap& map, const Node* n, _timeVars& tv);
    // A deep copy of node in which the subtree intNode is replaced by replacement itself.
    Node* cloneAndReplaceIntNodeWithImplicitRKExtension(Node* node, const Node* intNode, Node* replacement);

    // The int() node of the integral form, searched from the root through the factors of
    // products and the numerators of divisions only; null when there is none.
    Node* getIntNode() const;
    // The int() node is replaced by its argument.
    void removeIntegration(const Node* intNode);
    // True when no symbol outside the subtree node is a variable of this model or the symbol
    // _nVars + param.
    bool isVariableIndependent(const Node* node, int param) const;
    // True when a node of the subtree has a token of that type.
    bool isTokenAvailable(const Node* node, TokenType kind) const;

    // ---- transfer functions (ExpressionTreeTF.cpp) ----------------------------------------------
    // The tree is G(s) of one transfer function. Coefficient arrays of a polynomial of order k
    // have k + 1 entries; entry i is the coefficient of s^(k - i), and null means 0.
    //
    // The order and shape of the subtree at node; every binary node keeps the classification of
    // its left and right operand in its marks (order << 2 | shape).
    TFOrderAndType colorWithLaplaceOperator(Node* node) const;
    // The orders and shapes of numerator and denominator into tf; false after a logged "@ET.TF"
    // key when G is no usable transfer function.
    bool getTFNomAndDenomOrdersAndTypes(sTF& tf) const;
    // The coefficients of the denominator (n + 1 entries) and numerator (m + 1 entries),
    // normalised to a monic denominator (a denominator without s other than 1 divides the
    // numerator). False after a logged key when a polynomial cannot be taken apart or a leading
    // coefficient vanishes.
    bool getTFCoefficients(Node** D, Node** N, sTF& tf);
    // The coefficients of the polynomial at poly of the given order.
    bool getTFPolynomialCoefficients(Node* poly, Node** coeffs, std::uint16_t order);
    // P = A x B (P has orderA + orderB + 1 entries); returns orderA + orderB.
    std::uint16_t multPolynomials(Node** A, Node** B, Node** P, std::uint16_t orderA, std::uint16_t orderB);
    // Long division of num (order p) by the monic den (order q < p): p - q quotient coefficients
    // for s^(p-q) .. s^1, and the remainder of order q (q + 1 entries); all empty when the
    // coefficients grow too large to copy.
    void dividePolynomials(Node** num, Node** den, Node** quot, Node** rem, std::uint16_t p, std::uint16_t q);
    // Makes D monic: every numerator coefficient and D[1..n] are divided by D[0] (also for n = 0)
    // unless D[0] is the constant 1. False only when the coefficients grow too large to copy.
    bool normalizeTFDenom(Node** D, Node** N, std::uint16_t n, std::uint16_t m);
    // The coefficients are not searched for a remaining s: always -1.
    int findLapleOperatorInTFCoefficients(Node** coeffs, std::uint16_t order) const;
    // The state-space trees of the transfer function for nStages stage variables per state: one
    // right-hand side per state, then the algebraic residuals (m + 1 entries in all when n = 0,
    // n + 1 when m <= n, m + 2 when m > n). False when a needed coefficient is missing or the
    // coefficients grow too large to copy.
    bool createStateSpace(Node** out, Node** D, Node** N, const sTF& tf, std::uint16_t nStages);
    // The highest power of s in the subtree at node: s counts 1, s^k with an integer constant
    // k >= 0 counts k. False (order 0) for any other power that holds s (s^2.5, s^q, (s+1)^2,
    // 2^s); a null node has order 0.
    bool getTFOrder(const Node* node, std::uint16_t& order) const;
    // The numerator coefficient of the power that entry posInCoeff of the denominator's array
    // stands for (N[m - n + posInCoeff], both arrays aligned at the constant term); null when
    // the numerator has no such power, when posInCoeff lies outside the denominator's array, or
    // when N is null.
    Node* getTFNominatorCoeff(Node** N, const sTF& tf, std::uint16_t posInCoeff) const;

    // ---- differentiation ----------------------------------------------------------------------
    // (ExpressionTreeDerivative.cpp, ExpressionTreeConditionalDerivative.cpp)
    //
    // Builds d(this tree)/d(variable var) into the empty tree dst, in the same pools. True on
    // success, also when this tree is empty or does not depend on var (dst then stays empty: a
    // zero derivative). False, after one entry in the solver's error text and "@ET.CantDiff" in
    // the log, when the tree holds an operator or function without a derivative rule. Also false,
    // after "@ET.DerivTooLarge" and "@ET.CantDiff", when the derivatives of this tree outgrow
    // their node allowance (see _derivNodesLeft). Only the marks of this tree are touched, and
    // they are given back their builder values at the end. While factors are set (see
    // setSharedFactors) the derivative reads the lent subtrees from factor slots.
    bool createDerivative2(ExpressionTree& dst, int var) { return createDerivative2(dst, var, true); }
    // The same; with restoreMarks false the marks are left as the colouring set them, for a
    // caller that differentiates by another variable next (whose colouring sets them anew) and
    // restores them with the last derivative of the run.
    bool createDerivative2(ExpressionTree& dst, int var, bool restoreMarks);
    // The same, with the colouring taken from a record of this tree's dependencies when it holds
    // var (see VariableDependencies); the derivative is the one the walk gives.
    bool createDerivative2(ExpressionTree& dst, int var, bool restoreMarks, VariableDependencies<T>* dependencies);
    // While factors are set, the derivatives lend the large subtrees of this tree that they
    // would copy, and each derivative reads them from factor slots (see SharedFactors); null
    // stops it. The record must hold this tree.
    void setSharedFactors(SharedFactors<T>* factors) noexcept { _pSharedFactors = factors; }
    // True when n is a node of the tree whose subtrees are being lent: such a node is never
    // changed in place.
    bool isLentNode(const Node* n) const { return _pSharedFactors && _pSharedFactors->contains(n); }
    // Factor k of the set factors as a tree of its own, with the factors of lower size it
    // holds read from their slots, and with the builder's marks: what compiles into the
    // factor's program.
    Node* factorTree(std::size_t k);
    // The colouring pass: sets the marks below node to dependence flags for the current
    // variable (a limit leaf's leftMark to the variable's position in its derivative list) and
    // answers 1 when node depends on it, else 0.
    std::uint32_t colorTreeWithVariableDependencies(Node* node);
    // The building pass on a coloured subtree; null when it does not depend on the variable.
    // An operator or function without a rule writes its error-text entry and throws
    // std::invalid_argument, which createDerivative2 catches; call it only through that.
    Node* makeDifferentiate2(Node* node);
    // The variable of the next colouring or building pass (complex build: also its conjugate
    // partner, var + 1 for even var, var - 1 for odd var).
    void setCurrentDiffVariable(unsigned var);
    std::uint32_t getCurrentDiffVariable() const noexcept { return _currentDiffVariable; }
    // False for an if/else tree; otherwise whether the root depends on var (the tree must have
    // a root).
    bool isVariableUsed(int var);

    // The Jacobian structure of an if/else equation: for each branch the derivatives by every
    // used variable (the SolverData's set) the branch depends on, or the nested structure of an
    // "else if". dst carries the kind IfThenElse and the statement's condition unless a branch
    // is itself an if. False after a logged "@ET." key.
    bool createIfThenDerivative2(Evaluator<T>* dst);
    // The same for a switch: src is the compiled statement (its chain of cases), dst becomes the
    // first case of the chain of derivative cases.
    bool createSwitchDerivative2(Evaluator<T>* dst, Evaluator<T>* src);
    // ---- the text differentiator (ExpressionTreeTextDerivative.cpp) ----------------------------
    // d(this tree)/d(variable var) as infix text, built from the operands' infix texts (names
    // from pool when given, which the tree keeps for later printing). "0" when the tree is empty
    // or does not depend on var; empty text when the derivative needs a rule the text
    // differentiator lacks. It knows "+", "-", "*", "/", "^" and cos, exp, sqrt, ln, sin, tg and
    // sqr; another function writes "Nedefinisani izvod za funkciju: " and its name to standard
    // output. The tree's marks are given back their builder values.
    std::string getDifferentiate(int var, sc::StringPool* pool);
    // The text of the derivative of a coloured subtree ("0" where it does not depend on the
    // variable); empty text when a rule is missing.
    std::string makeDifferentiate(Node* node);
    // The derivative text of node, an operator or a function with a text rule, from the
    // derivative texts of its operands (fd of the left one, gd of the right one).
    std::string combineTextDerivatives(Node* node, const std::string& fd, const std::string& gd);
    // lhs op rhs with neutral operands dropped ("0" summands, factors "1", divisor "1",
    // exponent "1"; a "0" factor or dividend gives "0", exponent "0" gives "1"); an operand that
    // begins with "-" is bracketed, and so is the joined text when brackets is set.
    static std::string simplify(const std::string& lhs, char op, const std::string& rhs, bool brackets);

    // The branch counts of the last createIfThenDerivative2.
    std::uint32_t getNoOfThenDerivatives() const noexcept { return _nThenDerivatives; }
    std::uint32_t getNoOfElseDerivatives() const noexcept { return _nElseDerivatives; }

private:
    // The DAE variable map of the solver (it must have one) and the helpers of the expansions.
    const DAEVarMap& daeVarMap() const;
    bool isStateLeaf(const Node* n) const;
    bool refersToStateOrTime(const Node* n, std::uint32_t tSymbol) const;
    Node* historyLeaf(std::uint32_t var) const;
    std::uint32_t stageVariable(const DAEVarMap& map, std::uint32_t var, unsigned stage) const;
    // Makes root the tree's root (replacing the old one) and recounts the program's counters.
    void replaceRoot(Node* root);
    // A deep copy of n in which each source node is passed to replace(node) first: it answers a
    // replacement (taken as it is, its subtree not copied) or null to copy the node.
    template <typename ReplaceFn>
    Node* cloneReplacing(const Node* n, ReplaceFn&& replace) const;
    // The same, asking only about leaves.
    template <typename LeafFn>
    Node* cloneWithLeaves(const Node* n, LeafFn&& leaf) const;
    bool expandImplicitRK(const Node* intNode, _timeVars& tv, const matrix::Butcher<3>& tableau, Node** out);

    struct Differentiator;
    friend struct Differentiator;
    // The derivative at root with every lent subtree replaced: a lendable one by the leaf of its
    // factor slot, a smaller one by a copy.
    Node* readLentFromFactors(Node* root);
    // The leaf that reads factor k.
    Node* factorLeaf(std::uint32_t k) const;
    // The derivative by the current variable, whose only leaf is `leaf`, from the rules of the
    // leaf's ancestors applied from the leaf up (see SharedFactors::climb); null, with nothing
    // built, when an ancestor's rule is not a plain rule of its operand's derivative (sign,
    // atg2, a further argument of a function, no rule at all): the caller then colours and walks.
    Node* differentiateAlong(const Node* leaf);
    // Gives every node below root the marks the builder gives it (subtree heights), so that the
    // post-fix compiler runs the deeper operand first.
    static void setHeightMarks(Node* root);
    // Whether the tree's root depends on var (an empty tree does not).
    bool dependsOn(int var);
    // The derivatives of a lim call's expression tree sub (limit ID id) for its derivative list.
    void createLimitDerivatives(ExpressionTree& sub, unsigned id);
    // One branch derivative by var compiled into e (column var, assignment type 1, '=').
    bool deriveBranch(ExpressionTree& branch, int var, Evaluator<T>* e);
    // The branches of one level of an if derivative that are plain expressions, given which
    // branches are nested ifs (their lists are already in dst).
    bool deriveIfLevel(Evaluator<T>* dst, bool thenNested, bool elseNested);
    // A fresh if/else evaluator with the condition of the nested if statement nested.
    Evaluator<T>* conditionOfNested(ExpressionTree* nested);

private:
    enum class State : std::uint8_t
    {
        Start,          // at the beginning and after "("
        FunctionBracket, // after a function name and its "("
        AfterOperator,
        AfterOperand
    };

    // The worker's token handlers share one BuildState (ExpressionTree.cpp) and answer whether
    // the worker goes on, stops (true) or fails (false, logged).
    enum class Step : std::uint8_t
    {
        GoOn,
        Stop,
        Fail
    };
    struct BuildState;
    // A symbol, "s" or constant.
    Step onOperand(BuildState& s, Tok* t);
    Step onOperator(BuildState& s, Tok* t, bool skipPlus);
    Step onFunction(BuildState& s, Tok* t);
    Step onOpen(BuildState& s, Tok* t);
    Step onClose(BuildState& s, Tok* t);
    // Steps past the comma to the function's further arguments.
    Step onComma(BuildState& s);
    // The second argument of "atg2", "min" or "max"; it is left on the call's ")".
    Step takeExpressionArgument(BuildState& s, Node* fn);
    // The second (and third) argument of a function with argKind 1 (2).
    Step takeTokenArguments(BuildState& s, const _fnEntry<T>& entry);
    void logUnexpectedToken(std::uint8_t type) const;

    enum class Compiled : std::uint8_t
    {
        Ok,
        Empty,   // a plain tree without root: nothing written
        Rejected // logged: the program cannot run
    };

    Node* newNode(Token<T>* token);
    // Completes an operator node: its right and left operands come from the operand stack.
    bool completeOperator(Node* op);
    // Gives a "not" or function node at the top of the operator stack the operand on top of the
    // operand stack.
    bool completeUnary(Node* op);
    void clearOperatorStack();
    // Gives every entry of the three stacks back to the pools (a sub-expression tree that is
    // done with).
    void releaseStacks();
    void countSymbol(const Token<T>* t);
    bool pushOperandLeaf(Node* leaf, bool& notPending);
    bool completePendingNot(Node* operand);

    bool processStatOrRnd(TokenList* list, TokenIterator& it, Node* fnNode);
    // Steps it to the next token of fnNode's call; false, after logging that the call is not
    // properly formatted, when the list ends there.
    bool stepInCall(TokenIterator& it, TokenIterator listEnd, const Node* fnNode) const;
    // The same, and the token must be `expected`; otherwise `wrongKey` is logged with the
    // function's name.
    bool expectInCall(TokenIterator& it, TokenIterator listEnd, const Node* fnNode, TokenType expected,
                      const char* wrongKey) const;
    // The "lim" call at it (ExpressionTreeLim.cpp); it is left on the call's ")".
    bool processLimit(TokenList* list, TokenIterator& it, Node* limNode);
    // A single-token argument (second or third) of a function with argKind 1 or 2.
    bool takeTokenArgument(Node* fnNode, Token<T>* arg, bool third);

    Compiled compile(Evaluator<T>* e);
    Compiled compilePlain(Evaluator<T>* e);
    Evaluator<T>* newEvaluator();

    // Messages: at the SolverData's current line and column, or without position.
    void logError(const char* key) const;
    void logError(const char* key, const char* arg1) const;
    void logError(const char* key, const char* arg1, const char* arg2) const;
    void logErrorNoPos(const char* key) const;
    const char* functionName(const Node* fnNode) const noexcept;

    struct Empty
    {
    };
    struct CmplxDiffVars
    {
        std::uint32_t diffVar = 0;
        std::uint32_t diffVarPartner = 0;
    };

    NodePool* _pMemMgr = nullptr;
    TokenPool* _pTokenMgr = nullptr;
    EvaluatorArena* _pEvaluatorMgr = nullptr;
    sc::StringPool* _pStringPool = nullptr;
    SolverData<T>* _pSolverData = nullptr;
    Evaluator<T>* _pEvaluator = nullptr;
    FnLimits<T>* _pFnLimits = nullptr;
    ExpressionTree* _pCondET = nullptr;
    ExpressionTree* _pThenET = nullptr;
    ExpressionTree* _pElseET = nullptr;
    NodeStack _operatorStack;
    NodeStack _operandStack;
    FnStack _multiParamFnStack;
    std::uint32_t _nConsts = 0;
    std::uint32_t _nVarRefs = 0;
    std::uint32_t _nThenDerivatives = 0;
    std::uint32_t _nElseDerivatives = 0;
    std::uint32_t _nParamRefs = 0;
    std::uint32_t _nTokens = 0;
    std::uint32_t _nVars = 0;
    std::uint32_t _currentDiffVariable = 0;
    std::int32_t _targetIndex = -1;
    // Complex build: the running differentiation's variable and its conjugate partner.
    [[no_unique_address]] std::conditional_t<isComplex<T>, CmplxDiffVars, Empty> _cmplxDiffVars;
    Type _type = Plain;
    std::uint8_t _indexForm = 0;
    std::uint8_t _simplify = 0;
    std::uint8_t _targetPart = Whole;
    std::uint8_t _targetInParent = 0;
    char _assignOp = '=';
    // Sub-expression trees between this tree and the statement's own tree.
    std::uint16_t _nesting = 0;
    // Derivative size bound. Every derivative copies the operands its rule needs, so a deep
    // tree (nested functions, a long product) gives derivatives quadratic in its size, once
    // per variable. The derivatives of one tree share a node allowance linear in the tree's
    // size, fixed by the first of them; createNode counts against it while one is built.
    bool _derivAllowanceSet = false;
    SharedFactors<T>* _pSharedFactors = nullptr;
    mutable bool _countDerivNodes = false;
    mutable std::size_t _derivNodesLeft = 0;
};
} // namespace sl

namespace slDbl
{
using ExpressionTree = sl::ExpressionTree<double>;
using sl::getSpecialTokenName;
inline std::string convConstToString(double value, std::uint8_t type) { return sl::convConstToString<double>(value, type); }
} // namespace slDbl

namespace slCmplx
{
using ExpressionTree = sl::ExpressionTree<std::complex<double>>;
using sl::getSpecialTokenName;
inline std::string convConstToString(std::complex<double> value, std::uint8_t type)
{
    return sl::convConstToString<std::complex<double>>(value, type);
}
} // namespace slCmplx
