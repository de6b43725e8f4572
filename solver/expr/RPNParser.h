#pragma once
// The expression parser: turns one statement of a model into an infix list of expression
// tokens with resolved symbols, which the tree builder then turns into a tree.
//
// One parser lives for one model load, as the base of the model compiler (RPNDerivParser), on
// the stack of the solver's model-reading operation. Besides parsing it owns the pools that the
// compiler, the trees and the evaluator programs of that load take their tokens, tree nodes,
// trees and stack entries from (everything is freed as a whole with the parser), and it keeps
// the load's symbol table on the solver's name pool.
//
// Symbol index space (one slot of the name pool per index):
//   variables 0 .. _nVars-1, parameters _nVars .. _nVars+_nParams-1, the embedded result
//   parameters after them, then whatever the compiler appends after the declarations.
// Every symbol token that the parser emits has type Symbol and that index; a symbol of the
// parent model (a sub-model reading the main model) carries the parent's index and origin 1.
//
// Rewrites of the written expression:
//   - a minus at the start, after "(" or after "," becomes the integer 0 and "-";
//   - "left = right" becomes left - ( right ), or left - right when right is one token, or
//     left alone when right is a single literal of value 0;
//   - a function name becomes one function token (index = function ID) followed by "(";
//   - special constants and true/false become numeric constants.
//
// The name tables of the parser (functions, logical words, supported operators) are
// process-wide per build, filled without a lock by the first parser constructed and only read
// afterwards: model loads must not run concurrently.

#include "foundation/String.h"
#include "foundation/containers/Dictionary.h"
#include "foundation/containers/DictionaryNonDyn.h"
#include "foundation/containers/ListManager.h"
#include "foundation/containers/ListSL.h"
#include "foundation/containers/Manager.h"
#include "foundation/containers/SafeFullVector.h"
#include "foundation/containers/Set.h"
#include "foundation/containers/StackExt.h"
#include "foundation/containers/StrKey.h"
#include "sc/ILog.h"
#include "solver/expr/CmplxStack.h"
#include "solver/expr/ExpTreeNode.h"
#include "solver/expr/ExpressionTree.h"
#include "solver/expr/StringPool.h"
#include "solver/program/Token.h"
#include "solver/frontend/SCLib.h"
#include "solver/frontend/TokenizedModel.h"

#include <complex>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace sl
{
template <typename T>
struct SolverData;

// Process-wide name tables of one build.
template <typename T>
struct ParserTables
{
    using Type = typename Token<T>::Type;
    using NameMap = cnt::Dictionary<td::StrKey, Type>;

    // Function name -> function ID: the real function names (IDs 57..90), in the complex build
    // also the complex-only names (91..96), and the second name of int.
    static NameMap s_mapFunctionToIndex;
    // "and", "or", "xor", "not" -> their operator types.
    static NameMap s_mapLogicOperators;
    // The punctuation and operator types that an expression may contain.
    static cnt::Set<Type> s_setSupportedOperatorTokens;

    // Number of entries of the function table of the build.
    static constexpr std::uint32_t NumberOfFunctionNames = Token<T>::Cmplx ? 41 : 35;
};

extern template struct ParserTables<double>;
extern template struct ParserTables<std::complex<double>>;

// Fills the function table of the build from the vocabulary's function names (the real build
// ignores the complex names). Called by the table set-up when the table is empty.
template <typename T, unsigned NREAL, unsigned NCMPLX>
void setFunctionNames(const char* const (&realNames)[NREAL], const char* const (&complexNames)[NCMPLX]);

template <typename T>
class RPNParser
{
public:
    using Tok = Token<T>;
    using TokenType = typename Tok::Type;
    using TokenList = cnt::ListSL<Tok, true>;

    using TreeNodePool = mem::Manager<ExpTreeNode<T>, 65536>;
    using TokenListNodePool = mem::ListManager<TokenList, 65536>;
    using NodeStack = cnt::StackExt<ExpTreeNode<T>*, 65536>;
    using NodeStackEntryPool = mem::Manager<typename NodeStack::_tEntry, 65536>;
    using TokenPool = mem::Manager<Tok, 65536>;
    using TreePool = mem::Manager<ExpressionTree<T>, 4096>;
    using FnStack = cnt::StackExt<_fnEntry<T>, 1024>;
    using FnStackEntryPool = mem::Manager<typename FnStack::_tEntry, 1024>;
    using SpecialNames = cnt::DictionaryNonDyn<td::StrKey, TokenType, 1>;
    using FrontEndTokens = cnt::BlockVector<sc::_TokV, 4096>;

    // The solver's name pool and its value vector (initial values, variables first, then
    // parameters); neither is owned.
    RPNParser(sc::StringPool* pStringPool, std::vector<T>* pValues);
    RPNParser(const RPNParser&) = delete;
    RPNParser& operator=(const RPNParser&) = delete;

    // ---- overridden by the model compiler ---------------------------------------------------
    // Whether the parser reports the variables that the current expression uses.
    virtual bool isClearLastUsed();
    // Reports that the current expression uses the variable index; false means that the index
    // is not a variable.
    virtual bool addLastUsedVar(int index);

    // ---- pools and the solver record ---------------------------------------------------------
    // Publishes the parser's pools, the name pool and the value vector in the record.
    void initSolverData(SolverData<T>* pSolverData);
    void setSolverData(SolverData<T>* pSolverData) noexcept { _pSolverData = pSolverData; }
    SolverData<T>* getSolverData() const noexcept { return _pSolverData; }

    TreeNodePool& getTreeNodePool() noexcept { return _treeNodePool; }
    TokenListNodePool& getTokenListNodePool() noexcept { return _tokenListNodePool; }
    NodeStackEntryPool& getNodeStackEntryPool() noexcept { return _nodeStackEntryPool; }
    TokenPool& getTokenPool() noexcept { return _tokenPool; }
    TreePool& getTreePool() noexcept { return _treePool; }
    FnStackEntryPool& getFnStackEntryPool() noexcept { return _fnStackEntryPool; }
    sc::StringPool* getStringPool() const noexcept { return _pStringPool; }

    T* getVariableValues() { return _pValues->data(); }
    T* getParamValues() { return _pValues->data() + _nVars; }
    std::uint32_t getNumberOfEquations() const noexcept { return _nEquations; }
    void setNumberOfEquations(std::uint32_t n) noexcept { _nEquations = n; }

    // ---- the current token list --------------------------------------------------------------
    // Every conversion appends to it; the caller empties it (head and tail; the nodes stay in
    // the pool) before each statement.
    TokenList& getTokenList() noexcept { return _tokenList; }
    const TokenList& getTokenList() const noexcept { return _tokenList; }
    void clearTokenList() noexcept { _tokenList.clean(); }

    // ---- counts and flags that the compiler drives -------------------------------------------
    int getNumberOfVariables() const noexcept { return _nVars; }
    int getNumberOfParameters() const noexcept { return _nParams; }
    void setNumberOfVariables(int n) noexcept { _nVars = n; }
    void setNumberOfParameters(int n) noexcept { _nParams = n; }
    // The parent solver's number of variables (sub-model compiles): the symbol index of parent
    // parameter k is k plus this number.
    void setParentNumberOfVariables(int n) noexcept { _nParentVars = n; }
    int getParentNumberOfVariables() const noexcept { return _nParentVars; }
    // Once set, a new symbol is appended at the end of the name pool instead of taking the next
    // variable index.
    void setAppendSymbols(bool append) noexcept { _appendSymbols = append ? 1 : 0; }
    bool isAppendingSymbols() const noexcept { return _appendSymbols != 0; }
    // While set, the text conversion turns an unknown name into a symbol token of index -1.
    void setAcceptUnknown(bool accept) noexcept { _acceptUnknown = accept ? 1 : 0; }
    bool isAcceptingUnknown() const noexcept { return _acceptUnknown != 0; }
    // Makes `name` the one special name that the text conversion reads as a token of `type`
    // (the compiler enters "s" as the Laplace operator before the transfer functions).
    void setSpecialName(const char* name, TokenType type);
    // Removes the special name (after the transfer functions).
    void clearSpecialNames() { _specialNames.clear(); }
    // The type of a special name; false when the name is not the special one.
    bool findSpecialName(const char* name, TokenType& type) const;
    const SpecialNames& getSpecialNames() const noexcept { return _specialNames; }

    // Complex build: conjugate mode, in which declared variable k takes the symbol index 2k and
    // its conjugate "#" + name 2k + 1 (_nVars counts both). 1 after construction; the compiler
    // sets or clears it while it reads the declarations.
    void setConjugateMode(bool on) noexcept { _conjugateMode = on ? 1 : 0; }
    bool isConjugateMode() const noexcept { return _conjugateMode != 0; }
    // Complex build, sub-model compiles: the parent solver runs in conjugate mode, so a parent
    // variable k is read from the parent's slot 2k (parent parameters keep their index plus the
    // parent's number of variables, which then counts both slots of every variable).
    void setParentConjugateMode(bool on) noexcept { _parentConjugateMode = on ? 1 : 0; }
    bool isParentConjugateMode() const noexcept { return _parentConjugateMode != 0; }
    // The literal-joining stack (used by the complex build). It emits into the parser's current
    // token list unless whoever starts a conversion points it elsewhere.
    CmplxStack<T>& getCmplxStack() noexcept { return _cmplxStack; }
    const CmplxStack<T>& getCmplxStack() const noexcept { return _cmplxStack; }

    TokenType getLastTokenType() const noexcept { return _lastTokenType; }

    // ---- symbol table ------------------------------------------------------------------------
    // The symbol index of the name. When it is absent and add is not 0 the name is added under
    // a new index, which is returned: the slot count of the name pool when appending, else
    // _nVars, which then grows by one. Absent and add 0: -1. A null name is never a symbol.
    int findOrAddSymbol(const char* name, unsigned char add = 1);
    int findOrAddSymbol(const td::String& name, unsigned char add = 1);
    int findOrAddSymbol(const td::PooledString* name, unsigned char add = 1);
    // Names an existing slot.
    void addSymbol(const td::String& name, int index);
    void addSymbol(const td::PooledString& name, int index);
    int findSymbol(const char* name) const;
    int findSymbol(const td::String& name) const;
    bool variableAlreadyExists(const td::PooledString* name) const;
    const td::PooledString& getVariableName(int index) const;
    const td::PooledString& getParamName(int index) const;
    const td::PooledString& getSymbolName(int index) const;

    // ---- messages ----------------------------------------------------------------------------
    // Passes a key with its position to the record's logger; nothing without one.
    void translateAndAddLog(const char* key, unsigned line, unsigned column, sc::ILog::Type type) const;

    // ---- statements of a tokenized model -----------------------------------------------------
    // Converts the tokens first .. last-1 (last capped at the statement's token count) of the
    // statement at the iterator's line and appends them to the current token list. exprType
    // receives 1 ordinary statement, 2 "if", 3 "else", 4 "switch", 6 "end", or 0 after an error
    // in the first token. Every problem is logged once with the statement's line and the
    // token's column and gives false; the tokens already appended stay in the list.
    bool createTokenList(const FrontEndTokens& tokens, const sc::TokenizedModel::iterator& it, unsigned first,
                         sc::ExpressionType& exprType, unsigned last);

    // ---- complex literals and conjugate variables (complex build) ---------------------------
    // Reads a literal, an operator and a literal at tokens[position] .. tokens[position + 2] and
    // computes the value: "+", "-", "*", "/" or "^" (principal value). false when one of the
    // three is not what it must be (a lone literal included), for any other operator, for a
    // division by zero, for 0 to a power without positive real part, and when the three
    // tokens do not all lie in the store.
    bool getComplexValue(const FrontEndTokens& tokens, std::complex<double>& result, unsigned position) const
        requires isComplex<T>;
    // Adds the conjugate symbol "#" + name of a variable under a new index and returns it: the
    // slot count of the name pool when appending, else _nVars, which then grows by one.
    // addVariable must be 1; a null name gives -1.
    int getConjVariableIndex(const td::PooledString* name, unsigned char addVariable)
        requires isComplex<T>;

    // ---- expressions given as text -----------------------------------------------------------
    // Size of the text lexer's token buffer; a longer token is an unexpected token.
    static constexpr std::size_t TokenBufferSize = 256;

    // Empties the current token list, checks the brackets of the whole text, then converts it.
    // Problems are written into the solver's error text. A null text gives false; true when the
    // whole text became tokens ("" gives an empty list).
    bool parse(const char* text);
    // The same for a string: a null handle is the empty text.
    bool parse(const td::PooledString* text);
    // The same for a string: false for a null or empty string.
    bool parse(const td::String& text);
    // Converts the text from its first character and appends the tokens to the current list;
    // lastType receives the type of the last lexer token (end of line after a success).
    bool createTokenList(const char* text, TokenType& lastType);
    // The text lexer: reads the next token of text from the text position, advances the
    // position past it, writes its characters NUL-terminated into buffer (bufferSize bytes, at
    // least 2) and its type into *type. An unknown character, a number with an exponent mark
    // but no exponent digit and a token that does not fit the buffer give NoToken.
    void getNextToken(const char* text, char* buffer, TokenType* type, std::size_t bufferSize = TokenBufferSize);
    std::int32_t getTextPosition() const noexcept { return _textPos; }

    // ---- vocabulary queries ------------------------------------------------------------------
    // Every name of the function table, in table order (by packed key).
    static cnt::SafeFullVector<td::String> getFunctionNames();
    // The four logical words in table order: "or", "and", "xor", "not".
    static cnt::SafeFullVector<td::String> getLogicOperators();
    // Fills the process-wide tables of the build that are still empty.
    void setSupportedFunctions() const;
    static void fillTables();

    // No virtual destructor: the compiler object lives on the stack and is never deleted
    // through this base.
    ~RPNParser() = default;

protected:
    bool logError(const char* key, unsigned line, unsigned column) const;
    // Text conversion: writes the message (with the token text for its "@") after the intro
    // of the current model and place into the solver's error text; returns false.
    bool textError(const char* message) const;
    bool textError(const char* format, const char (&tokenText)[TokenBufferSize]) const;
    // Resolves a name of a text expression into tok; false when it resolves to nothing.
    bool resolveTextName(const char* name, std::size_t length, Tok& tok);

    // Complex build: what a token other than a literal does to the conj state and the literal
    // stack before it is emitted.
    enum class Pass : std::uint8_t
    {
        Emit,         // emit the token (the stack has emitted what it held)
        Consumed,     // the token is the operator between two held parts: emit nothing
        TwoOperators, // a second "+"/"-" after a held literal and its operator
        NestedConj    // "conj" inside the argument list of another "conj"
    };
    Pass passToken(TokenType type, std::uint32_t index = 0);
    // Complex build: offers a literal to the stack; true when held (emit nothing), false when
    // the caller emits it (the stack has emitted what it held).
    bool passLiteral(TokenType type, double value);
    // Starts a conversion: the stack in its start state, no open conj.
    void startConversion();
    void emit(const Tok& tok);
    // Emits a token of the type with neither value nor index; it becomes the last token type.
    void emitType(TokenType type);
    // A unary minus as subtraction from 0: emits "0" and "-". The last token type becomes "-",
    // so that a second "-" right after it stays an operator and the tree builder rejects
    // "- -x" like "++x".
    void emitUnaryMinus();
    // Offers a literal to the stack and emits it unless held; it becomes the last token type.
    void emitLiteral(TokenType type, double value);
    // An operator token that this build's tree builder does not take.
    static bool isUnsupportedOperator(TokenType type);
    // The index of a new symbol: the end of the pool when symbols are appended, otherwise the
    // next variable.
    int newSymbolIndex();
    int addNewSymbol(const char* name, std::uint32_t length);

    // The token handlers of createTokenList share one ListState (RPNParser.cpp) and answer
    // whether the conversion goes on, stops (true) or fails (false, logged).
    enum class Step : std::uint8_t
    {
        GoOn,
        Stop,
        Fail
    };
    struct ListState;
    // The first token of a statement when it is a reserved word: the statement's kind.
    Step onStatementKind(ListState& s, const sc::_TokV& t, sc::ExpressionType& exprType);
    // Every other token.
    Step onToken(ListState& s, const sc::_TokV& t);
    // The "(" that must follow a function name.
    Step onFunctionBracket(ListState& s, const sc::_TokV& t);
    Step onFunction(ListState& s, const sc::_TokV& t, Tok& tok);
    Step onParamRef(ListState& s, const sc::_TokV& t, Tok& tok, bool fromParent);
    Step onSymbol(ListState& s, const sc::_TokV& t, Tok& tok);
    // "=" and the other assignment operators.
    Step onAssign(ListState& s, const sc::_TokV& t, Tok& tok, TokenType type);
    Step onLiteralOrOperator(ListState& s, const sc::_TokV& t, Tok& tok, TokenType type);
    // Emits tok, which becomes the last token type.
    Step emitToken(ListState& s, const Tok& tok, sc::Token kind);
    Step failAt(const ListState& s, const char* key, unsigned column) const;
    // Complex build: a token other than a literal passes the conj state and the literal stack
    // (s.consumed tells whether the stack held it); false after logging the failure.
    bool passChecked(ListState& s, TokenType type, std::uint32_t index, unsigned column);

    // Pools, freed as a whole with the parser.
    TreeNodePool _treeNodePool;
    TokenListNodePool _tokenListNodePool;
    NodeStackEntryPool _nodeStackEntryPool;
    TokenPool _tokenPool;
    TreePool _treePool;
    FnStackEntryPool _fnStackEntryPool;

    TokenList _tokenList;
    sc::StringPool* _pStringPool;
    std::vector<T>* _pValues;
    SolverData<T>* _pSolverData = nullptr;
    CmplxStack<T> _cmplxStack; // complex build only
    SpecialNames _specialNames;
    std::int32_t _textPos = 0;
    const char* _pLexText = nullptr; // the text that _textPos is a position in
    std::int32_t _nVars = 0;
    std::int32_t _nParams = 0;
    std::uint32_t _nEquations = 0;
    std::int32_t _nParentVars = 0;
    TokenType _lastTokenType = Tok::None;
    std::uint8_t _appendSymbols = 0;
    std::uint8_t _acceptUnknown = 0;
    // Complex build only. The conj depth counts the "(" opened since the "conj" and not yet
    // closed; it is wide enough for any nesting a text can hold.
    std::uint8_t _inConj = 0;
    std::uint32_t _conjDepth = 0;
    std::uint8_t _conjugateMode = 1;
    std::uint8_t _parentConjugateMode = 0;
};

extern template class RPNParser<double>;
extern template class RPNParser<std::complex<double>>;
} // namespace sl

namespace slDbl
{
using RPNParser = sl::RPNParser<double>;
using ParserTables = sl::ParserTables<double>;
inline auto& s_mapFunctionToIndex = sl::ParserTables<double>::s_mapFunctionToIndex;
inline auto& s_mapLogicOperators = sl::ParserTables<double>::s_mapLogicOperators;
inline auto& s_setSupportedOperatorTokens = sl::ParserTables<double>::s_setSupportedOperatorTokens;
} // namespace slDbl

namespace slCmplx
{
using RPNParser = sl::RPNParser<std::complex<double>>;
using ParserTables = sl::ParserTables<std::complex<double>>;
inline auto& s_mapFunctionToIndex = sl::ParserTables<std::complex<double>>::s_mapFunctionToIndex;
inline auto& s_mapLogicOperators = sl::ParserTables<std::complex<double>>::s_mapLogicOperators;
inline auto& s_setSupportedOperatorTokens = sl::ParserTables<std::complex<double>>::s_setSupportedOperatorTokens;
} // namespace slCmplx
