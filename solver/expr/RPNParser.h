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
#include "solver/expr/ExpTreeNode.h"
#include "solver/expr/ExpressionTree.h"
#include "solver/expr/StringPool.h"
#include "solver/expr/Token.h"
#include "solver/frontend/SCLib.h"
#include "solver/frontend/TokenizedModel.h"

#include <complex>
#include <cstdint>
#include <vector>

namespace sl
{
template <typename T>
struct SolverData;
template <typename T>
class CmplxStack;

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
    // The type of a special name; false when the name is not the special one.
    bool findSpecialName(const char* name, TokenType& type) const;
    const SpecialNames& getSpecialNames() const noexcept { return _specialNames; }

    // Complex build: conjugate mode (1 after construction; the compiler sets or clears it while
    // it reads the declarations) and the literal-joining stack that the compiler points at the
    // token list before each conversion. Neither changes the conversion of this build yet.
    void setConjugateMode(bool on) noexcept { _conjugateMode = on ? 1 : 0; }
    bool isConjugateMode() const noexcept { return _conjugateMode != 0; }
    void setCmplxStack(CmplxStack<T>* pStack) noexcept { _pCmplxStack = pStack; }
    CmplxStack<T>* getCmplxStack() const noexcept { return _pCmplxStack; }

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
    void emit(const Tok& tok);
    int addNewSymbol(const char* name, std::uint32_t length);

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
    CmplxStack<T>* _pCmplxStack = nullptr; // complex build only
    SpecialNames _specialNames;
    std::int32_t _textPos = 0;
    std::int32_t _nVars = 0;
    std::int32_t _nParams = 0;
    std::uint32_t _nEquations = 0;
    std::int32_t _nParentVars = 0;
    TokenType _lastTokenType = Tok::None;
    std::uint8_t _appendSymbols = 0;
    std::uint8_t _acceptUnknown = 0;
    // Complex build only.
    std::uint8_t _inConj = 0;
    std::uint8_t _conjDepth = 0;
    std::uint8_t _conjugateMode = 1;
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
