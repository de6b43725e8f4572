#include "solver/expr/ExpressionTree.h"

#include "solver/expr/NodeWalk.h"

#include "foundation/Assert.h"
#include "foundation/Utils.h"
#include "sc/ILog.h"
#include "solver/program/SolverData.h"

#include <cstdio>
#include <vector>

// Building a tree from a token list.
//
// The worker reads the list once, left to right, and hands each token to the handler of its
// class (operand, operator, function, "(", ")", comma). The handlers share a BuildState: a
// position (start, function bracket, after operator, after operand) and three flags: "plus
// skippable" (an operand position where a unary "+" is dropped), "not pending" (a "not" waits
// for its operand) and "close expected" (the last single-token argument of a function has been
// read, only ")" may follow). The parser has already rewritten every unary minus as "0 -", so an
// operator at an operand position is an error.
//
// Brackets: every "(" is pushed on the operator stack. A plain "(" also opens an entry on the
// bracket stack; a function's "(" belongs to the function's own entry. A ")" completes the
// operators down to its "(" and then, when a "not" or a function waits under the bracket, that
// node with the bracket's content as its operand.
//
// Functions of several arguments: at a comma the bracket stack tells which function the argument
// list belongs to. "atg2", "min" and "max" build their second argument as a sub-expression tree
// of its own (one level of native recursion); the other functions take single tokens (a constant
// or a parameter) as their further arguments.

namespace sl
{
const char* getSpecialTokenName(std::uint8_t type) noexcept
{
    switch (type)
    {
        case 4:
            return "s:LaplaceOperator";
        case 18:
            return "\"";
        case 19:
            return ";";
        case 20:
            return ":";
        case 21:
            return ".";
        case 22:
            return ",";
        case 25:
            return "EoLn";
        case 26:
            return "EqStart";
        case 28:
            return "EmptyLn";
        case 29:
            return "[";
        case 30:
            return "]";
        default:
            return "NEDEF";
    }
}

namespace
{
template <typename T>
constexpr bool isOperatorType(std::uint8_t type) noexcept
{
    return type >= Token<T>::Add && type <= Token<T>::PowAssign;
}

// Priority of an operator that can wait on the operator stack (31 to 55).
template <typename T>
std::int32_t priorityOf(std::uint8_t type) noexcept
{
    TQ_ASSERT(type >= Token<T>::Add && type <= Token<T>::RevPow);
    return g_cOperPriority[type - Token<T>::Add];
}

// The node-stack pool is published twice; trees built on the record take the second field.
template <typename T>
typename SolverData<T>::NodeStackPool* nodeStackPoolOf(const SolverData<T>& sd) noexcept
{
    auto* pool = sd.pMemMgrStackETN ? sd.pMemMgrStackETN : sd.pMemMgrNodeStack;
    TQ_ASSERT(pool);
    return pool;
}

} // namespace

// ---- construction ------------------------------------------------------------------------------

template <typename T>
ExpressionTree<T>::ExpressionTree(bool simplify) noexcept
    : _simplify(simplify ? 1 : 0)
{
}

template <typename T>
ExpressionTree<T>::ExpressionTree(SolverData<T>* sd, FnLimits<T>* limits, int nVars, bool simplify)
    : _simplify(simplify ? 1 : 0)
{
    TQ_ASSERT(sd);
    TQ_ASSERT(sd->pMemMgrETN);
    init(sd, sd->pMemMgrEvaluators, sd->pMemMgrToken, nodeStackPoolOf(*sd), sd->pMemMgrETN, sd->pStringPool,
         sd->pMemMgrFnStack, limits, nVars);
}

template <typename T>
ExpressionTree<T>::ExpressionTree(ExpressionTree* other)
    : _pMemMgr(other->_pMemMgr)
    , _pTokenMgr(other->_pTokenMgr)
    , _pEvaluatorMgr(other->_pEvaluatorMgr)
    , _pStringPool(other->_pStringPool)
    , _pSolverData(other->_pSolverData)
    , _pFnLimits(other->_pFnLimits)
    , _operatorStack(other->_operatorStack.getPool())
    , _operandStack(other->_operandStack.getPool())
    , _multiParamFnStack(other->_multiParamFnStack.getPool())
    , _nVars(other->_nVars)
    , _indexForm(other->_indexForm)
    , _simplify(1)
    , _nesting(static_cast<std::uint16_t>(other->_nesting + 1))
{
}

template <typename T>
void ExpressionTree<T>::init(SolverData<T>* sd, EvaluatorArena* evaluators, TokenPool* tokens,
                             NodeStackPool* stackEntries, NodePool* nodes, sc::StringPool* names,
                             FnStackPool* bracketEntries, FnLimits<T>* limits, int nVars)
{
    TQ_ASSERT(nVars >= 0);
    _pSolverData = sd;
    _pEvaluatorMgr = evaluators;
    _pTokenMgr = tokens;
    _pMemMgr = nodes;
    _pStringPool = names;
    _pFnLimits = limits;
    _operatorStack.setPool(stackEntries);
    _operandStack.setPool(stackEntries);
    _multiParamFnStack.setPool(bracketEntries);
    _nConsts = _nVarRefs = _nParamRefs = _nTokens = 0;
    _nThenDerivatives = _nElseDerivatives = 0;
    _indexForm = 0;
    _nVars = static_cast<std::uint32_t>(nVars);
}

template <typename T>
void ExpressionTree<T>::init(SolverData<T>& sd, int nVars)
{
    TQ_ASSERT(sd.pMemMgrETN);
    init(&sd, sd.pMemMgrEvaluators, sd.pMemMgrToken, nodeStackPoolOf(sd), sd.pMemMgrETN, sd.pStringPool,
         sd.pMemMgrFnStack, sd.pFnLimits, nVars);
}

// ---- messages ----------------------------------------------------------------------------------

template <typename T>
void ExpressionTree<T>::logError(const char* key) const
{
    if (!_pSolverData)
        return;
    if (sc::ILog* log = _pSolverData->getLogger())
        log->translateAndAdd(key, _pSolverData->lineNo, _pSolverData->colNo, sc::ILog::Error);
}

template <typename T>
void ExpressionTree<T>::logError(const char* key, const char* arg1) const
{
    if (!_pSolverData)
        return;
    if (sc::ILog* log = _pSolverData->getLogger())
        log->translateAndAdd(key, _pSolverData->lineNo, _pSolverData->colNo, sc::ILog::Error, arg1 ? arg1 : "",
                             static_cast<const char*>(nullptr));
}

template <typename T>
void ExpressionTree<T>::logError(const char* key, const char* arg1, const char* arg2) const
{
    if (!_pSolverData)
        return;
    if (sc::ILog* log = _pSolverData->getLogger())
        log->translateAndAdd(key, _pSolverData->lineNo, _pSolverData->colNo, sc::ILog::Error, arg1 ? arg1 : "",
                             arg2 ? arg2 : "", static_cast<const char*>(nullptr));
}

template <typename T>
void ExpressionTree<T>::logErrorNoPos(const char* key) const
{
    if (_pSolverData)
        _pSolverData->translateAndAdd(key);
}

template <typename T>
const char* ExpressionTree<T>::functionName(const Node* fnNode) const noexcept
{
    const std::uint8_t id = fnNode->pToken->functionID();
    TQ_ASSERT(Tok::isFunctionID(id));
    return g_cFuncNames<T>[id - Tok::FirstFunction];
}

// ---- building ----------------------------------------------------------------------------------

template <typename T>
ExpTreeNode<T>* ExpressionTree<T>::newNode(Token<T>* token)
{
    TQ_ASSERT(_pMemMgr);
    Node* node = _pMemMgr->allocate();
    node->pToken = token;
    return node;
}

template <typename T>
void ExpressionTree<T>::clearOperatorStack()
{
    while (!_operatorStack.isEmpty())
        _operatorStack.pop();
}

template <typename T>
void ExpressionTree<T>::releaseStacks()
{
    clearOperatorStack();
    while (!_operandStack.isEmpty())
        _operandStack.pop();
    while (!_multiParamFnStack.isEmpty())
        _multiParamFnStack.pop();
}

template <typename T>
void ExpressionTree<T>::countSymbol(const Token<T>* t)
{
    if (t->symbolOrigin != 0 || t->index >= _nVars)
        ++_nParamRefs;
    else
        ++_nVarRefs;
}

template <typename T>
bool ExpressionTree<T>::completeOperator(Node* op)
{
    if (_operandStack.isEmpty())
        return false;
    Node* right = _operandStack.top();
    _operandStack.pop();
    if (_operandStack.isEmpty())
    {
        _operandStack.push(right);
        return false;
    }
    Node* left = _operandStack.top();
    _operandStack.pop();
    op->pRightNode = right;
    op->rightMark = right->weight();
    op->pLeftNode = left;
    op->leftMark = left->weight();
    _operandStack.push(op);
    TQ_ASSERT(!_operatorStack.isEmpty() && _operatorStack.top() == op);
    _operatorStack.pop();
    return true;
}

template <typename T>
bool ExpressionTree<T>::completeUnary(Node* op)
{
    if (_operandStack.isEmpty())
        return false;
    Node* operand = _operandStack.top();
    _operandStack.pop();
    op->pLeftNode = operand;
    op->leftMark = operand->weight();
    op->rightMark = 0;
    if (op->pToken->type == Tok::Not || functionArgKind<T>(op->pToken->functionID()) == 0)
        op->pRightNode = nullptr;
    _operandStack.push(op);
    TQ_ASSERT(!_operatorStack.isEmpty() && _operatorStack.top() == op);
    _operatorStack.pop();
    return true;
}

template <typename T>
bool ExpressionTree<T>::pushOperandLeaf(Node* leaf, bool& notPending)
{
    _operandStack.push(leaf);
    if (!notPending)
        return true;
    notPending = false;
    return completePendingNot(leaf);
}

template <typename T>
bool ExpressionTree<T>::completePendingNot(Node* operand)
{
    // The leaf of a statistics, generator or limit call is a function node, which the reducer
    // does not take; the "not" is completed here for every kind of operand.
    if (_operatorStack.isEmpty() || _operatorStack.top()->pToken->type != Tok::Not)
        return true;
    TQ_ASSERT(!_operandStack.isEmpty() && _operandStack.top() == operand);
    if (!completeUnary(_operatorStack.top()))
    {
        logError("@ET.OperatorWoOprnd");
        return false;
    }
    return true;
}

template <typename T>
bool ExpressionTree<T>::makeExpressionTree(TokenList* list, sc::ExpressionType)
{
    if (!list || list->isEmpty())
    {
        logError("@ET.EmptyExpression");
        return false;
    }
    clearOperatorStack();
    TokenIterator it = list->begin();
    if (!makeExpressionTree(list, it, Tok::EndOfLine))
        return false;
    if (!_multiParamFnStack.isEmpty())
    {
        logError("@ET.FnParamOr()MM");
        return false;
    }
    return emptyStack();
}

// The state of one run of the worker, shared by its token handlers.
template <typename T>
struct ExpressionTree<T>::BuildState
{
    TokenList* list;
    TokenIterator& it;
    const TokenIterator listEnd;
    // Tok::EndOfLine for a whole list; ")" or "," for a sub-expression.
    const TokenType end;
    State state = State::Start;
    // An operand position where a unary "+" is dropped.
    bool plusSkippable = true;
    // A "not" waits for its operand.
    bool notPending = false;
    // The last single-token argument of a function has been read: only ")" may follow.
    bool closeExpected = false;
    // The last binary operator accepted, for messages; 0 before the first.
    std::uint8_t lastBinaryOp = 0;
};

template <typename T>
bool ExpressionTree<T>::makeExpressionTree(TokenList* list, TokenIterator& it, TokenType end)
{
    TQ_ASSERT(list);
    _nConsts = _nVarRefs = _nParamRefs = _nTokens = 0;
    if (end == Tok::CLOSE_PARENTHESIS)
    {
        // The sub-expression ends at the ")" that closes this bracket.
        TQ_ASSERT(_pTokenMgr);
        Tok* open = _pTokenMgr->allocate();
        open->type = Tok::OPEN_PARENTHESIS;
        _operatorStack.push(newNode(open));
    }

    BuildState s{list, it, list->end(), end};
    for (; it != s.listEnd; ++it)
    {
        Tok* t = &*it;
        const std::uint8_t type = t->type;
        const bool skipPlus = s.plusSkippable;
        s.plusSkippable = false;

        if (s.closeExpected && type != Tok::CLOSE_PARENTHESIS)
        {
            logErrorNoPos("@ET.Expected_)");
            return false;
        }

        Step step;
        if (type == Tok::Symbol || type == Tok::Laplace || Tok::isConstantType(type))
            step = onOperand(s, t);
        else if (isOperatorType<T>(type))
            step = onOperator(s, t, skipPlus);
        else if (type == Tok::Function)
            step = onFunction(s, t);
        else if (type == Tok::OPEN_PARENTHESIS)
            step = onOpen(s, t);
        else if (type == Tok::CLOSE_PARENTHESIS)
            step = onClose(s, t);
        else if (type == Tok::Comma)
            step = onComma(s);
        else
        {
            logUnexpectedToken(type);
            step = Step::Fail;
        }
        if (step != Step::GoOn)
            return step == Step::Stop;
    }
    return true;
}

template <typename T>
void ExpressionTree<T>::logUnexpectedToken(std::uint8_t type) const
{
    char number[8];
    std::snprintf(number, sizeof(number), "%d", int(type));
    logError("@ET.UnexpTokenID", number, getSpecialTokenName(type));
}

template <typename T>
typename ExpressionTree<T>::Step ExpressionTree<T>::onOperand(BuildState& s, Tok* t)
{
    const bool symbol = t->type == Tok::Symbol || t->type == Tok::Laplace;
    if (s.state == State::AfterOperand)
    {
        if (t->type == Tok::Symbol)
            logError("@ET.LabelAfterOperand",
                     _pSolverData ? _pSolverData->getSymbolNameForLog(static_cast<int>(t->index)) : "-");
        else if (symbol)
            logError("@ET.sAfterOprnd");
        else
        {
            tq::Utils text;
            const char* value;
            if constexpr (isComplex<T>)
                value = t->value.imag() == 0 ? text.c_str(t->value.real()) : text.c_str(t->value);
            else
                value = text.c_str(t->value);
            logError("@ET.ConstAfterOperand", value);
        }
        return Step::Fail;
    }
    ++_nTokens;
    if (symbol)
        countSymbol(t);
    else
        ++_nConsts;
    if (!pushOperandLeaf(newNode(t), s.notPending))
        return Step::Fail;
    s.state = State::AfterOperand;
    return Step::GoOn;
}

template <typename T>
typename ExpressionTree<T>::Step ExpressionTree<T>::onOperator(BuildState& s, Tok* t, bool skipPlus)
{
    const std::uint8_t type = t->type;
    if (type == Tok::Add && skipPlus)
        return Step::GoOn; // a unary "+" is dropped
    const char* opName = g_cOperNames[type - Tok::Add];
    const char* lastName = s.lastBinaryOp ? g_cOperNames[s.lastBinaryOp - Tok::Add] : "";
    if (type >= Tok::Assign)
    {
        // Assignments (and the reversed operators) stand only after a statement's target, which
        // is not part of the expression.
        logError("@ET.AssignOperInExp", opName);
        return Step::Fail;
    }
    if (s.notPending)
    {
        logError("@ET.OperAfterUnOp", opName, lastName);
        return Step::Fail;
    }
    if (s.state != State::AfterOperand)
    {
        if (type != Tok::Not)
        {
            logError("@ET.OperAfterOper", opName, lastName);
            return Step::Fail;
        }
        _operatorStack.push(newNode(t));
        ++_nTokens;
        s.notPending = true;
        s.plusSkippable = true;
        s.state = State::AfterOperator;
        return Step::GoOn;
    }
    ++_nTokens;
    if (!srediStack(newNode(t)))
        return Step::Fail;
    s.lastBinaryOp = type;
    s.state = State::AfterOperator;
    s.notPending = false;
    s.closeExpected = false;
    return Step::GoOn;
}

template <typename T>
typename ExpressionTree<T>::Step ExpressionTree<T>::onFunction(BuildState& s, Tok* t)
{
    if (s.state == State::AfterOperand)
    {
        logErrorNoPos("@ET.FnAfterOperand");
        return Step::Fail;
    }
    const std::uint8_t id = t->functionID();
    if (!Tok::isFunctionID(id))
    {
        logUnexpectedToken(t->type);
        return Step::Fail;
    }
    Node* fn = newNode(t);
    if (isStatOrRndFunction<T>(id))
    {
        if (!processStatOrRnd(s.list, s.it, fn) || !pushOperandLeaf(fn, s.notPending))
            return Step::Fail;
        s.state = State::AfterOperand;
        return Step::GoOn;
    }
    if (id == Tok::LIMIT)
    {
        // Pushes the lim leaf on the operand stack and leaves it on the ")".
        if (!processLimit(s.list, s.it, fn))
            return Step::Fail;
        if (s.notPending)
        {
            s.notPending = false;
            if (!completePendingNot(fn))
                return Step::Fail;
        }
        s.state = State::AfterOperand;
        return Step::GoOn;
    }
    _operatorStack.push(fn);
    _multiParamFnStack.push(_fnEntry<T>{fn, functionArgKind<T>(id), functionHasExprSecondArg<T>(id)});
    if (!expectInCall(s.it, s.listEnd, fn, Tok::OPEN_PARENTHESIS, "@ET.FnNeeds_("))
        return Step::Fail;
    _operatorStack.push(newNode(&*s.it));
    ++_nTokens; // the function's instruction
    s.state = State::FunctionBracket;
    s.plusSkippable = true;
    // A "not" before the function waits under it; the ")" completes both.
    s.notPending = false;
    return Step::GoOn;
}

template <typename T>
typename ExpressionTree<T>::Step ExpressionTree<T>::onOpen(BuildState& s, Tok* t)
{
    if (s.state == State::AfterOperand)
    {
        logError("@ET.(_AfterOperand");
        return Step::Fail;
    }
    _operatorStack.push(newNode(t));
    _multiParamFnStack.push(_fnEntry<T>{});
    s.state = State::Start;
    s.plusSkippable = true;
    s.notPending = false; // the ")" completes it
    return Step::GoOn;
}

template <typename T>
typename ExpressionTree<T>::Step ExpressionTree<T>::onClose(BuildState& s, Tok* t)
{
    // Also an empty group or argument list: "()" or "sin()".
    if (s.state != State::AfterOperand)
    {
        logError("@ET.)_AfterOper");
        return Step::Fail;
    }
    if (_multiParamFnStack.isEmpty())
    {
        if (s.end == Tok::CLOSE_PARENTHESIS)
            return srediStack(newNode(t)) ? Step::Stop : Step::Fail; // it stays on the ")"
        logError("@ET.FnNeeds_)");
        return Step::Fail;
    }
    const _fnEntry<T> entry = _multiParamFnStack.top();
    if (entry.pNode)
    {
        // A function of several arguments closed after its first one.
        if (entry.argKind != 0 && !entry.pNode->pRightNode)
        {
            logError("@ET.FnParam#Commas");
            return Step::Fail;
        }
    }
    else if (s.end == Tok::CLOSE_PARENTHESIS)
    {
        // The bracket of a "lim" call closed before its bounds: the lim entry lies right under
        // this plain bracket at the bottom of the call's sub-tree.
        _multiParamFnStack.pop();
        const bool limOpen = !_multiParamFnStack.isEmpty() && _multiParamFnStack.top().pNode &&
                             _multiParamFnStack.top().pNode->pToken->functionID() == Tok::LIMIT;
        _multiParamFnStack.push(entry);
        if (limOpen)
        {
            logError("@ET.FnParam#Commas");
            return Step::Fail;
        }
    }
    if (!srediStack(newNode(t)))
        return Step::Fail;
    _multiParamFnStack.pop();
    s.state = State::AfterOperand;
    s.closeExpected = false;
    s.notPending = false;
    return Step::GoOn;
}

template <typename T>
typename ExpressionTree<T>::Step ExpressionTree<T>::onComma(BuildState& s)
{
    if (s.notPending || s.state != State::AfterOperand)
    {
        logError("@ET.,NeedsOperator");
        return Step::Fail;
    }
    if (_multiParamFnStack.isEmpty())
    {
        if (s.end == Tok::Comma)
            return Step::Stop; // it stays on the comma
        logError("@ET.,OutsideFn");
        return Step::Fail;
    }
    _fnEntry<T> entry = _multiParamFnStack.top();
    if (!entry.pNode)
    {
        // Only the bracket that opens a "lim" call's sub-expression passes a comma on to the
        // function entry under it; both entries are done with.
        bool limArguments = false;
        if (s.end == Tok::CLOSE_PARENTHESIS)
        {
            _multiParamFnStack.pop();
            if (!_multiParamFnStack.isEmpty() && _multiParamFnStack.top().pNode &&
                _multiParamFnStack.top().pNode->pToken->functionID() == Tok::LIMIT)
            {
                entry = _multiParamFnStack.top();
                _multiParamFnStack.pop();
                limArguments = true;
            }
        }
        if (!limArguments)
        {
            logError("@ET.FnParamMising");
            return Step::Fail;
        }
    }
    if (entry.argKind == 0)
    {
        logError("@ET.FnParam#Commas");
        return Step::Fail;
    }
    ++s.it;
    if (entry.exprSecondArg)
        return takeExpressionArgument(s, entry.pNode);
    return takeTokenArguments(s, entry);
}

template <typename T>
typename ExpressionTree<T>::Step ExpressionTree<T>::takeExpressionArgument(BuildState& s, Node* fn)
{
    // "atg2", "min", "max": the second argument is a whole expression.
    if (_nesting + 1u >= MaxSubTreeNesting)
    {
        logError("@ET.ExpTooDeep");
        return Step::Fail;
    }
    ExpressionTree sub(this);
    if (!sub.makeExpressionTree(s.list, s.it, Tok::CLOSE_PARENTHESIS) || (s.it != s.listEnd && !sub.hasRoot()))
    {
        logError("@ET.FnParam2Err");
        return Step::Fail;
    }
    if (s.it == s.listEnd)
    {
        // The argument list is never closed.
        logError("@ET.FnParamOr()MM");
        return Step::Fail;
    }
    fn->pRightNode = sub.getRoot();
    sub.releaseStacks();
    _nConsts += sub._nConsts;
    _nVarRefs += sub._nVarRefs;
    _nParamRefs += sub._nParamRefs;
    _nTokens += sub._nTokens;
    if (!srediStack(newNode(&*s.it)))
        return Step::Fail;
    _multiParamFnStack.pop();
    s.state = State::AfterOperand;
    s.closeExpected = false;
    s.notPending = false;
    return Step::GoOn; // behind the ")"
}

template <typename T>
typename ExpressionTree<T>::Step ExpressionTree<T>::takeTokenArguments(BuildState& s, const _fnEntry<T>& entry)
{
    // Single-token arguments: a constant or a parameter.
    Node* fn = entry.pNode;
    if (s.it == s.listEnd)
    {
        logError("@ET.MFnPremEnd", functionName(fn));
        return Step::Fail;
    }
    if (!takeTokenArgument(fn, &*s.it, false))
        return Step::Fail;
    if (entry.argKind == 2)
    {
        ++s.it;
        if (s.it == s.listEnd)
        {
            logError("@ET.ExpPremEnd");
            return Step::Fail;
        }
        if (s.it->type != Tok::Comma)
        {
            logError("@ET.Exp,InMFn", functionName(fn));
            return Step::Fail;
        }
        ++s.it;
        if (s.it == s.listEnd)
        {
            logError("@ET.ExpPremEndFn", functionName(fn));
            return Step::Fail;
        }
        if (!takeTokenArgument(fn, &*s.it, true))
            return Step::Fail;
    }
    s.closeExpected = true;
    return Step::GoOn;
}

template <typename T>
bool ExpressionTree<T>::takeTokenArgument(Node* fn, Token<T>* arg, bool third)
{
    if (arg->type != Tok::Symbol && !arg->isConstant())
    {
        logError("@ET.MFnExpOprnd", functionName(fn));
        return false;
    }
    ++_nTokens;
    if (arg->type == Tok::Symbol)
    {
        if (arg->symbolOrigin == 0 && arg->index < _nVars)
        {
            logError(third ? "@ET.MFnNoVar3" : "@ET.MFnNoVar2", functionName(fn));
            return false;
        }
        if (arg->symbolOrigin != 0 && fn->pToken->functionID() == Tok::LIMIT)
        {
            // A limit bound is stored as a parameter of this model; the parent's values are
            // not reachable from there.
            logError("@ET.LimitFnParentBound", functionName(fn));
            return false;
        }
        ++_nParamRefs;
    }
    else
        ++_nConsts;

    Node* leaf = newNode(arg);
    if (third)
    {
        TQ_ASSERT(fn->pRightNode);
        fn->pRightNode->pRightNode = leaf;
        fn->pRightNode->rightMark = 1;
    }
    else
        fn->pRightNode = leaf;
    return true;
}

template <typename T>
bool ExpressionTree<T>::processStatOrRnd(TokenList* list, TokenIterator& it, Node* fn)
{
    const std::uint8_t id = fn->pToken->functionID();
    const bool rnd = id == Tok::FnRnd;
    const TokenIterator listEnd = list->end();

    if (!expectInCall(it, listEnd, fn, Tok::OPEN_PARENTHESIS, "@ET.FnNeeds_(") || !stepInCall(it, listEnd, fn))
        return false;
    if (it->type != (rnd ? Tok::RndGen : Tok::Stat))
    {
        logError("@ET.FnNotPrpFmt", functionName(fn), rnd ? "RndGen" : "Stat");
        return false;
    }
    const std::uint32_t reference = it->index;
    if (!expectInCall(it, listEnd, fn, Tok::CLOSE_PARENTHESIS, "@ET.FnNeeds_)"))
        return false;
    // The index is pushed as a constant before the instruction.
    fn->pToken->value = T(static_cast<double>(reference));
    _nTokens += 2;
    ++_nConsts;
    return true;
}

template <typename T>
bool ExpressionTree<T>::stepInCall(TokenIterator& it, TokenIterator listEnd, const Node* fn) const
{
    ++it;
    if (it != listEnd)
        return true;
    logError("@ET.FnNotPrpFormatted", functionName(fn));
    return false;
}

template <typename T>
bool ExpressionTree<T>::expectInCall(TokenIterator& it, TokenIterator listEnd, const Node* fn, TokenType expected,
                                     const char* wrongKey) const
{
    if (!stepInCall(it, listEnd, fn))
        return false;
    if (it->type == expected)
        return true;
    logError(wrongKey, functionName(fn));
    return false;
}

template <typename T>
bool ExpressionTree<T>::srediStack(Node* node)
{
    const std::uint8_t type = node->pToken->type;
    if (type == Tok::Function)
    {
        logError("@ET.UnexpRn");
        return false;
    }
    if (type == Tok::Not)
    {
        // A "not" after an operand.
        logError("@ET.UnexpUnaryOp");
        return false;
    }

    if (isOperatorType<T>(type))
    {
        // Equal priorities group from the left: a-b-c is (a-b)-c, 2^3^2 is (2^3)^2.
        const std::int32_t priority = priorityOf<T>(type);
        while (!_operatorStack.isEmpty())
        {
            Node* top = _operatorStack.top();
            const std::uint8_t topType = top->pToken->type;
            if (topType == Tok::Function || topType == Tok::OPEN_PARENTHESIS)
                break;
            if (priorityOf<T>(topType) < priority)
                break;
            if (!completeOperator(top))
            {
                logError("@ET.OperatorWoOprnd");
                return false;
            }
        }
        _operatorStack.push(node);
        return true;
    }

    if (type == Tok::CLOSE_PARENTHESIS || type == Tok::Comma)
    {
        for (;;)
        {
            if (_operatorStack.isEmpty())
            {
                logError("@ET.FnParamOr()MM");
                return false;
            }
            Node* top = _operatorStack.top();
            const std::uint8_t topType = top->pToken->type;
            if (topType == Tok::OPEN_PARENTHESIS)
                break;
            if (topType == Tok::Function)
            {
                logError("@ET.FnParamOr()MM");
                return false;
            }
            if (!completeOperator(top))
            {
                logError("@ET.OperatorWoOprnd");
                return false;
            }
        }
        _operatorStack.pop(); // the "("
        if (_operatorStack.isEmpty())
            return true;
        Node* top = _operatorStack.top();
        if (top->pToken->type == Tok::Not)
        {
            if (!completeUnary(top))
            {
                logError("@ET.OperatorWoOprnd");
                return false;
            }
            return true;
        }
        if (top->pToken->type == Tok::Function)
        {
            // The bracket was the function's argument list; for a function of several
            // arguments its entry is the top of the bracket stack.
            if (functionArgKind<T>(top->pToken->functionID()) != 0 &&
                (_multiParamFnStack.isEmpty() || _multiParamFnStack.top().pNode != top))
            {
                logError("@ET.FnParamOr()MM");
                return false;
            }
            if (!completeUnary(top))
            {
                logError("@ET.OperatorWoOprnd");
                return false;
            }
            if (!_operatorStack.isEmpty() && _operatorStack.top()->pToken->type == Tok::Not)
            {
                if (!completeUnary(_operatorStack.top()))
                {
                    logError("@ET.OperatorWoOprnd");
                    return false;
                }
            }
        }
        return true;
    }

    // An operand just pushed: completes a "not" waiting for it.
    return completePendingNot(node);
}

template <typename T>
bool ExpressionTree<T>::emptyStack()
{
    while (!_operatorStack.isEmpty())
    {
        Node* top = _operatorStack.top();
        const std::uint8_t topType = top->pToken->type;
        if (topType == Tok::OPEN_PARENTHESIS || topType == Tok::Function)
        {
            clearOperatorStack();
            logError("@ET.FnParamOr()MM");
            return false;
        }
        // A "not" left here had no operand: completed as a binary operator it runs short.
        if (!completeOperator(top))
        {
            clearOperatorStack();
            logError("@ET.OperatorWoOprnd");
            return false;
        }
    }
    return true;
}

template <typename T>
bool ExpressionTree<T>::makeExpressionTree(sc::TokenizedModel::iterator&, unsigned, sc::Token, sc::Token)
{
    clearOperatorStack();
    if (!_multiParamFnStack.isEmpty())
    {
        logError("@ET.MultiParmFnNok");
        return false;
    }
    return emptyStack();
}

template <typename T>
void ExpressionTree<T>::addToMultiParamFnStack(Node* fn)
{
    TQ_ASSERT(_multiParamFnStack.isEmpty());
    TQ_ASSERT(fn && fn->pToken);
    const std::uint8_t id = fn->pToken->functionID();
    _multiParamFnStack.push(_fnEntry<T> {fn, functionArgKind<T>(id), functionHasExprSecondArg<T>(id)});
}

// ---- counting and queries ----------------------------------------------------------------------

template <typename T>
void ExpressionTree<T>::setTreeNode(Node* root)
{
    TQ_ASSERT(root);
    _operandStack.push(root);
    _nConsts = _nVarRefs = _nParamRefs = _nTokens = 0;
    calcNoOfTokensAndData(root);
}

template <typename T>
void ExpressionTree<T>::calcNoOfTokensAndData(const Node* node)
{
    forEachNode(node, [this](const Node* n) {
        ++_nTokens;
        const Tok* t = n->pToken;
        if (t->type == Tok::Symbol || t->type == Tok::Laplace)
            countSymbol(t);
        else if (t->isConstant())
            ++_nConsts;
        else if (t->type == Tok::Function && !n->pLeftNode)
        {
            const std::uint8_t id = t->functionID();
            if (id == Tok::LIMIT || isStatOrRndFunction<T>(id))
            {
                // The reference is pushed as a constant before the instruction.
                ++_nTokens;
                ++_nConsts;
            }
        }
    });
}

template <typename T>
void ExpressionTree<T>::calcNoOfTokensAndData()
{
    TQ_ASSERT(hasRoot());
    _nConsts = _nVarRefs = _nParamRefs = _nTokens = 0;
    calcNoOfTokensAndData(getRoot());
}

template <typename T>
void ExpressionTree<T>::populateUsedVars(const Node* node, cnt::FixNumSet<int>& set) const
{
    forEachNode(node, [this, &set](const Node* n) {
        const Tok* t = n->pToken;
        if (t->type == Tok::Symbol && t->symbolOrigin == 0 && t->index < _nVars)
            set.insert(static_cast<int>(t->index));
    });
}

template <typename T>
void ExpressionTree<T>::populateUsedVars(cnt::FixNumSet<int>& set) const
{
    if (hasRoot())
        populateUsedVars(getRoot(), set);
}

template class ExpressionTree<double>;
template class ExpressionTree<std::complex<double>>;
} // namespace sl
