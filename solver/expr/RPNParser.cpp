/*
 * Implements the expression parser. It fills the process-wide name tables once, keeps the symbol
 * table on the solver's name pool, and converts one statement's front-end tokens into the infix
 * token list. createTokenList sets up a ListState and resets the conversion state through
 * startConversion. It then hands the first token to onStatementKind when that token is a reserved
 * word, and every other token to onToken, which dispatches to per-kind handlers. A token other
 * than a literal passes passChecked and passToken, which track "conj" nesting and the complex
 * literal stack; a literal goes through emitLiteral and passLiteral. Everything reaches _tokenList
 * through emit, and _lastTokenType records what came last so that a leading "-" can be recognised
 * as unary.
 */
#include "solver/expr/RPNParser.h"

#include "foundation/Assert.h"
#include "solver/program/SolverData.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace sl
{
// ---------------------------------------------------------------------------------------------
// Process-wide tables. Their default construction is constant: they are empty before any
// dynamic initialiser runs and are filled by the first parser.

template <typename T>
typename ParserTables<T>::NameMap ParserTables<T>::s_mapFunctionToIndex;
template <typename T>
typename ParserTables<T>::NameMap ParserTables<T>::s_mapLogicOperators;
template <typename T>
cnt::Set<typename ParserTables<T>::Type> ParserTables<T>::s_setSupportedOperatorTokens;

// Explicit instantiations for both builds emit the static table definitions above in this
// translation unit; they pair with the extern template declarations in the header.
template struct ParserTables<double>;
template struct ParserTables<std::complex<double>>;

// The second name of int: the integral sign U+222B in UTF-8.
static constexpr const char* s_integralSign = "\xE2\x88\xAB";

// Real name i maps to FirstFunction + i. In the complex build, complex name j maps to
// FirstFunction + NREAL + j. The integral sign is added last as a second key for FnInt, so int can
// be looked up under either name.
template <typename T, unsigned NREAL, unsigned NCMPLX>
void setFunctionNames(const char* const (&realNames)[NREAL], const char* const (&complexNames)[NCMPLX])
{
    using Tok = Token<T>;
    using Type = typename Tok::Type;
    // Position i of the real-name array must be exactly function ID FirstFunction + i, so the
    // array must span FirstFunction..LastRealFunction with no gap.
    static_assert(NREAL == unsigned(Tok::LastRealFunction) - unsigned(Tok::FirstFunction) + 1,
                  "function IDs follow the real function names");
    // Only the complex build checks that the two arrays together name every function; the real
    // build never reads the complex array.
    static_assert(!Tok::Cmplx || NREAL + NCMPLX == Tok::NumberOfFunctions,
                  "complex function IDs follow the real ones");

    auto& map = ParserTables<T>::s_mapFunctionToIndex;
    // Reserves room for the whole table up front, and the inserts are bracketed as one bulk
    // update.
    map.reserve(ParserTables<T>::NumberOfFunctionNames);
    map.startBulkUpdate();
    for (unsigned i = 0; i < NREAL; ++i)
        map.insert(td::StrKey(realNames[i]), static_cast<Type>(Tok::FirstFunction + i));
    if constexpr (Tok::Cmplx)
    {
        for (unsigned j = 0; j < NCMPLX; ++j)
            map.insert(td::StrKey(complexNames[j]), static_cast<Type>(Tok::FirstFunction + NREAL + j));
    }
    map.insert(td::StrKey(s_integralSign), Tok::FnInt);
    map.endBulkUpdate();
}

// One instantiation per build, both with the vocabulary's array sizes; the template is defined
// only here.
template void setFunctionNames<double, sc::NumberOfRealFunctions, sc::NumberOfComplexFunctions>(
    const char* const (&)[sc::NumberOfRealFunctions], const char* const (&)[sc::NumberOfComplexFunctions]);
template void setFunctionNames<std::complex<double>, sc::NumberOfRealFunctions, sc::NumberOfComplexFunctions>(
    const char* const (&)[sc::NumberOfRealFunctions], const char* const (&)[sc::NumberOfComplexFunctions]);

// Each of the three tables is filled only while it is empty, and emptiness is the only guard.
// After the first call, every constructor and every static query finds all three filled and does
// nothing.
template <typename T>
void RPNParser<T>::fillTables()
{
    using Tables = ParserTables<T>;
    auto& logic = Tables::s_mapLogicOperators;
    if (logic.isEmpty())
    {
        // Room for exactly the four logical words inserted below.
        logic.reserve(4);
        logic.startBulkUpdate();
        logic.insert(td::StrKey("and"), Tok::And);
        logic.insert(td::StrKey("or"), Tok::Or);
        logic.insert(td::StrKey("xor"), Tok::Xor);
        logic.insert(td::StrKey("not"), Tok::Not);
        logic.endBulkUpdate();
    }
    auto& ops = Tables::s_setSupportedOperatorTokens;
    if (ops.isEmpty())
    {
        // Eighteen types, matching the reserve below. An operator type in the FirstOperator..Not
        // range that is missing from this list is rejected by isUnsupportedOperator.
        static constexpr TokenType supported[] = {
            Tok::OPEN_PARENTHESIS, Tok::CLOSE_PARENTHESIS, Tok::Comma, Tok::Add, Tok::Sub, Tok::Mult,
            Tok::Div, Tok::Pow, Tok::Or, Tok::And, Tok::Xor, Tok::Greater, Tok::GreaterEq, Tok::Less,
            Tok::LessEq, Tok::Equal, Tok::NotEqual, Tok::Not};
        ops.reserve(18);
        ops.startBulkUpdate();
        for (TokenType t : supported)
            ops.insert(t);
        ops.endBulkUpdate();
    }
    // NREAL and NCMPLX are deduced from the vocabulary arrays, so the static_asserts in
    // setFunctionNames check them against this build's token IDs.
    if (Tables::s_mapFunctionToIndex.isEmpty())
        setFunctionNames<T>(sc::RealFunctionNames, sc::ComplexFunctionNames);
}

template <typename T>
void RPNParser<T>::setSupportedFunctions() const
{
    fillTables();
}

namespace
{
// The names of a name table, in table order.
template <typename Map>
cnt::SafeFullVector<td::String> namesOf(const Map& map)
{
    // The vector is sized to the table first; slot i then receives the i-th key in the
    // dictionary's iteration order.
    cnt::SafeFullVector<td::String> names(map.size());
    std::uint32_t i = 0;
    for (const auto& e : map)
        e.key.toString(names[i++]);
    return names;
}

// Whether the pool already has a slot at index, which is then named in place. Otherwise the
// gap up to the index is filled with empty slots, so that the name appended next lands at
// the index: a name outside the slot its index names could never be found again.
bool hasSlot(sc::StringPool& pool, int index)
{
    // Example: with a pool of 5 slots, index 8 resizes the pool to 8 and returns false, so the
    // caller's append lands at 8. Index 5 needs no resize, because the append already lands there.
    if (std::uint32_t(index) < pool.size())
        return true;
    if (std::uint32_t(index) > pool.size())
        pool.resize(std::uint32_t(index));
    return false;
}
} // namespace

template <typename T>
cnt::SafeFullVector<td::String> RPNParser<T>::getFunctionNames()
{
    // Static, so it may run before any parser exists; it fills the tables itself before reading
    // them.
    fillTables();
    return namesOf(ParserTables<T>::s_mapFunctionToIndex);
}

template <typename T>
cnt::SafeFullVector<td::String> RPNParser<T>::getLogicOperators()
{
    fillTables();
    return namesOf(ParserTables<T>::s_mapLogicOperators);
}

// ---------------------------------------------------------------------------------------------

template <typename T>
RPNParser<T>::RPNParser(sc::StringPool* pStringPool, std::vector<T>* pValues)
    : _pStringPool(pStringPool)
    , _pValues(pValues)
    , _cmplxStack(&_tokenListNodePool, &_tokenList)
{
    // Every parser fills any table still empty. The literal stack was built above on the node pool
    // and the current token list, so by default it flushes into _tokenList.
    setSupportedFunctions();
}

// The base parser never reports used variables, so the addLastUsedVar check in onSymbol is skipped
// unless the compiler overrides this.
template <typename T>
bool RPNParser<T>::isClearLastUsed()
{
    return false;
}

// The base accepts every index.
template <typename T>
bool RPNParser<T>::addLastUsedVar(int)
{
    return true;
}

// The pointers refer to members of this parser, so the record may use them only while the parser
// lives.
template <typename T>
void RPNParser<T>::initSolverData(SolverData<T>* pSolverData)
{
    TQ_ASSERT(pSolverData);
    pSolverData->pMemMgrETN = &_treeNodePool;
    pSolverData->pMemMgrTokenList = &_tokenListNodePool;
    pSolverData->pMemMgrNodeStack = &_nodeStackEntryPool;
    // Both node-stack managers of the record share the one entry pool.
    pSolverData->pMemMgrStackETN = &_nodeStackEntryPool;
    pSolverData->pMemMgrToken = &_tokenPool;
    pSolverData->pMemMgrTree = &_treePool;
    pSolverData->pMemMgrFnStack = &_fnStackEntryPool;
    pSolverData->pStringPool = _pStringPool;
    pSolverData->pInitialValues = _pValues;
}

template <typename T>
void RPNParser<T>::setSpecialName(const char* name, TokenType type)
{
    TQ_ASSERT(name && *name);
    // Clearing first leaves at most one special name at a time; a second call replaces the first
    // name.
    _specialNames.clear();
    _specialNames.startBulkUpdate();
    _specialNames.insert(td::StrKey(name), type);
    _specialNames.endBulkUpdate();
}

template <typename T>
bool RPNParser<T>::findSpecialName(const char* name, TokenType& type) const
{
    // A null or empty name, or no special name set, gives false without a lookup.
    if (!name || !*name || _specialNames.isEmpty())
        return false;
    return _specialNames.find(td::StrKey(name), type);
}

// ---------------------------------------------------------------------------------------------
// Symbol table

template <typename T>
int RPNParser<T>::newSymbolIndex()
{
    // Example: with _nVars 3 and not appending, this returns 3 and _nVars becomes 4. When
    // appending, it returns the pool's slot count and _nVars is left unchanged.
    return _appendSymbols ? int(_pStringPool->size()) : _nVars++;
}

template <typename T>
int RPNParser<T>::addNewSymbol(const char* name, std::uint32_t length)
{
    TQ_ASSERT(_pStringPool);
    const int index = newSymbolIndex();
    const td::String text(name, length);
    // hasSlot either reports an existing slot at index, which is named in place, or pads the pool
    // so that the append lands exactly at index.
    if (hasSlot(*_pStringPool, index))
        _pStringPool->setString(text, index);
    else
        _pStringPool->addString(text, index);
    return index;
}

template <typename T>
int RPNParser<T>::findOrAddSymbol(const char* name, unsigned char add)
{
    if (!name)
        return -1;
    // A negative index means the name is absent; with add 0 that negative value is returned
    // unchanged.
    const int index = _pStringPool->getIndex(name);
    if (index >= 0 || !add)
        return index;
    return addNewSymbol(name, std::uint32_t(std::strlen(name)));
}

template <typename T>
int RPNParser<T>::findOrAddSymbol(const td::String& name, unsigned char add)
{
    // A reference cannot be null, so unlike the other overloads there is no early -1.
    const int index = _pStringPool->getIndex(name);
    if (index >= 0 || !add)
        return index;
    return addNewSymbol(name.c_str(), name.length());
}

template <typename T>
int RPNParser<T>::findOrAddSymbol(const td::PooledString* name, unsigned char add)
{
    if (!name)
        return -1;
    const int index = _pStringPool->getIndex(*name);
    if (index >= 0 || !add)
        return index;
    return addNewSymbol(name->c_str(), name->length());
}

template <typename T>
void RPNParser<T>::addSymbol(const td::String& name, int index)
{
    // Names the slot by index only; neither _nVars nor _nParams changes.
    _pStringPool->setString(name, index);
}

template <typename T>
void RPNParser<T>::addSymbol(const td::PooledString& name, int index)
{
    _pStringPool->setString(name, index);
}

template <typename T>
int RPNParser<T>::findSymbol(const char* name) const
{
    return _pStringPool->getIndex(name);
}

template <typename T>
int RPNParser<T>::findSymbol(const td::String& name) const
{
    return _pStringPool->getIndex(name);
}

template <typename T>
bool RPNParser<T>::variableAlreadyExists(const td::PooledString* name) const
{
    // Searches the whole pool, so a parameter or appended symbol also counts as existing.
    return name && _pStringPool->getIndex(*name) >= 0;
}

template <typename T>
const td::PooledString& RPNParser<T>::getVariableName(int index) const
{
    TQ_ASSERT(index >= 0 && index < _nVars);
    return _pStringPool->getString(index);
}

template <typename T>
const td::PooledString& RPNParser<T>::getParamName(int index) const
{
    TQ_ASSERT(index >= 0 && index < _nParams);
    // Parameter k lives in slot _nVars + k; for example, with _nVars 4, parameter 1 is slot 5.
    return _pStringPool->getString(_nVars + index);
}

template <typename T>
const td::PooledString& RPNParser<T>::getSymbolName(int index) const
{
    // The range covers variables, parameters and the embedded parameters after them.
    TQ_ASSERT(index >= 0 && index < _nVars + _nParams + int(sc::EmbeddedParam::Last));
    return _pStringPool->getString(index);
}

// ---------------------------------------------------------------------------------------------
// Messages

template <typename T>
void RPNParser<T>::translateAndAddLog(const char* key, unsigned line, unsigned column, sc::ILog::Type type) const
{
    // Without a solver record, or without a logger in it, the message is dropped.
    if (!_pSolverData)
        return;
    if (sc::ILog* log = _pSolverData->getLogger())
        log->translateAndAdd(key, line, column, type);
}

template <typename T>
bool RPNParser<T>::logError(const char* key, unsigned line, unsigned column) const
{
    translateAndAddLog(key, line, column, sc::ILog::Error);
    // Always false, so error paths can return the call directly.
    return false;
}

template <typename T>
void RPNParser<T>::emit(const Tok& tok)
{
    // Appends through the node pool. Unlike emitType, this leaves _lastTokenType untouched, so
    // callers update it themselves.
    _tokenListNodePool.push_back(_tokenList, tok);
}

template <typename T>
void RPNParser<T>::emitType(TokenType type)
{
    Tok tok;
    tok.type = type;
    emit(tok);
    _lastTokenType = type;
}

template <typename T>
void RPNParser<T>::emitUnaryMinus()
{
    // The 0 goes straight to the list and is not offered to the literal stack.
    Tok zero;
    zero.type = Tok::IntConst;
    zero.value = T(0);
    emit(zero);
    emitType(Tok::Sub);
}

template <typename T>
void RPNParser<T>::emitLiteral(TokenType type, double value)
{
    // In the complex build the stack may hold the literal to join it with a neighbour. Even then
    // the type becomes the last token type, so a following "-" is read as binary.
    if (!passLiteral(type, value))
    {
        Tok tok;
        tok.type = type;
        // An imaginary literal becomes (0, value); every other literal becomes (value, 0).
        if constexpr (Tok::Cmplx)
            tok.value = (type == Tok::ImagConst) ? T(0, value) : T(value, 0);
        else
            tok.value = value;
        emit(tok);
    }
    _lastTokenType = type;
}

template <typename T>
bool RPNParser<T>::isUnsupportedOperator(TokenType type)
{
    // Types outside FirstOperator..Not are never unsupported, whatever the set holds.
    return type >= Tok::FirstOperator && type <= Tok::Not &&
           !ParserTables<T>::s_setSupportedOperatorTokens.findKey(type);
}

// ---------------------------------------------------------------------------------------------
// Statements of a tokenized model

namespace
{
constexpr unsigned kindOf(sc::Token k) noexcept
{
    return static_cast<unsigned>(k);
}

// Operator and punctuation kinds of the front end, "+" to "!=".
constexpr bool isOperatorKind(sc::Token k) noexcept
{
    // Relies on Plus through NotEqual being contiguous in the front end's kind enum; the same
    // holds for String through Boolean below.
    return kindOf(k) >= kindOf(sc::Token::Plus) && kindOf(k) <= kindOf(sc::Token::NotEqual);
}

// Literal kinds of the front end (string to boolean value kind).
constexpr bool isLiteralKind(sc::Token k) noexcept
{
    return kindOf(k) >= kindOf(sc::Token::String) && kindOf(k) <= kindOf(sc::Token::Boolean);
}
} // namespace

// ---------------------------------------------------------------------------------------------
// Complex literals and the conj state, shared by both conversions

template <typename T>
void RPNParser<T>::startConversion()
{
    // None lets a "-" at the very start be read as unary.
    _lastTokenType = Tok::None;
    if constexpr (Tok::Cmplx)
    {
        _cmplxStack.reset();
        _inConj = 0;
        _conjDepth = 0;
    }
}

template <typename T>
typename RPNParser<T>::Pass RPNParser<T>::passToken(TokenType type, std::uint32_t index)
{
    if constexpr (Tok::Cmplx)
    {
        // The low byte of the index is compared with FnConj. A second "conj" while one is open is
        // refused before any state changes.
        if (type == Tok::Function && (index & 0xFFu) == Tok::FnConj)
        {
            if (_inConj)
                return Pass::NestedConj;
            _inConj = 1;
            _conjDepth = 0;
        }
        else if (_inConj)
        {
            // Example: in "conj ( a ( b ) )" the depth goes 1, 2, 1, 0, and the ")" that brings it
            // back to 0 closes the conj.
            if (type == Tok::OPEN_PARENTHESIS)
                ++_conjDepth;
            else if (type == Tok::CLOSE_PARENTHESIS && _conjDepth > 0 && --_conjDepth == 0)
                _inConj = 0;
        }

        // "(" always ends what the stack holds; it then starts a place where a pair may join.
        if (type == Tok::OPEN_PARENTHESIS)
            _cmplxStack.transferToTokenList(false);
        bool twoOperators = false;
        // true means the stack took the operator between two held literal parts.
        if (_cmplxStack.addOperator(type, twoOperators))
            return Pass::Consumed;
        if (twoOperators)
            return Pass::TwoOperators;
        // The token is not joinable: the stack flushes what it held, so that part precedes this
        // token in the list.
        _cmplxStack.transferToTokenList(false);
    }
    return Pass::Emit;
}

template <typename T>
bool RPNParser<T>::passLiteral(TokenType type, double value)
{
    if constexpr (Tok::Cmplx)
    {
        // true means the stack holds the literal and the caller emits nothing. The real build
        // always returns false.
        if (_cmplxStack.addValuePart(type, value))
            return true;
        _cmplxStack.transferToTokenList(false);
    }
    return false;
}

namespace
{
// The principal value exp(w log z) of z^w for z != 0. Where it has a closed form the closed
// form is used, so that "-2 ^ 2" is exactly 4 and not 4 - 1e-15i: a positive real base with a
// real exponent, and a real integral exponent (repeated squaring, at most 64 steps).
std::complex<double> principalPower(const std::complex<double>& z, const std::complex<double>& w)
{
    if (w.imag() == 0)
    {
        const double n = w.real();
        // A positive real base takes std::pow on reals, which gives an exact real result.
        if (z.imag() == 0 && z.real() > 0)
            return {std::pow(z.real(), n), 0};
        // The magnitude bound keeps |n| below 2^63, so the conversion to uint64 is defined.
        if (n == std::trunc(n) && std::fabs(n) < 9.2e18)
        {
            std::uint64_t e = std::uint64_t(std::fabs(n));
            std::complex<double> base = z, r(1, 0);
            // Example: z = -2, n = 2. The low bit is 0, so e becomes 1 and base becomes 4. The
            // next bit is 1, so r = 4 and e becomes 0. The result is exactly 4.
            while (e)
            {
                if (e & 1)
                    r *= base;
                e >>= 1;
                if (e)
                    base *= base;
            }
            // A negative exponent inverts the result; for example, (-2)^-1 gives r = -2 and
            // returns -0.5.
            return n < 0 ? std::complex<double>(1, 0) / r : r;
        }
    }
    // The general case uses the principal branch of std::log, so the result is the principal
    // value.
    return std::exp(w * std::log(z));
}
} // namespace

// The bound is checked against the whole store, not the statement; callers check the statement's
// own end. Example: with a store of 10 tokens, position 7 is accepted and position 8 is refused.
template <typename T>
bool RPNParser<T>::getComplexValue(const FrontEndTokens& tokens, std::complex<double>& result, unsigned position) const
    requires isComplex<T>
{
    using C = std::complex<double>;
    if (std::size_t(position) + 2 >= std::size_t(tokens.size()))
        return false;
    auto literal = [](const sc::_TokV& t, C& v) {
        // Only numeric and boolean literal kinds give a value; a string literal makes the whole
        // read fail.
        switch (t.kind)
        {
        case sc::Token::Integer:
            v = C(double(t.getInt()), 0);
            return true;
        case sc::Token::SpecialConst:
        case sc::Token::Real:
            v = C(t.getDouble(), 0);
            return true;
        case sc::Token::Imaginary:
            v = C(0, t.getDouble());
            return true;
        case sc::Token::True:
            v = C(1, 0);
            return true;
        case sc::Token::False:
            v = C(0, 0);
            return true;
        default:
            return false;
        }
    };
    C a, b;
    if (!literal(tokens[position], a))
        return false;
    const sc::Token oper = tokens[position + 1].kind;
    if (!isOperatorKind(oper))
        return false;
    if (!literal(tokens[position + 2], b))
        return false;
    switch (oper)
    {
    case sc::Token::Plus:
        result = a + b;
        return true;
    case sc::Token::Minus:
        result = a - b;
        return true;
    case sc::Token::Mult:
        result = a * b;
        return true;
    case sc::Token::Div:
        // Division by an exact complex zero gives false rather than an infinite or NaN constant.
        if (b == C(0, 0))
            return false;
        result = a / b;
        return true;
    case sc::Token::Pow:
        // exp(b log a) is undefined at a = 0; the limits are 1 for b = 0 and 0 for a positive
        // real part of b. Any other power of 0 divides by zero.
        if (a == C(0, 0))
        {
            // Examples: 0^0 gives 1, and 0^(1+i) gives 0. Both 0^(-1) and 0^i give false, because
            // their real parts are not positive.
            if (b == C(0, 0))
                result = C(1, 0);
            else if (b.real() > 0)
                result = C(0, 0);
            else
                return false;
            return true;
        }
        result = principalPower(a, b);
        return true;
    default:
        return false;
    }
}

// Takes its index from newSymbolIndex, as addNewSymbol does, so when not appending _nVars grows by
// one. The pool stores the name with the '#' mark.
template <typename T>
int RPNParser<T>::getConjVariableIndex(const td::PooledString* name, unsigned char addVariable)
    requires isComplex<T>
{
    TQ_ASSERT(addVariable == 1);
    TQ_ASSERT(_pStringPool);
    if (!name)
        return -1;
    // Like a new symbol, the conjugate must land in the slot its index names.
    const int index = newSymbolIndex();
    if (hasSlot(*_pStringPool, index))
        _pStringPool->setString(*name, index, '#');
    else
        _pStringPool->addString(name, index, '#');
    return index;
}

// ---------------------------------------------------------------------------------------------
// Statements of a tokenized model

// The state of one statement's conversion, shared by its token handlers.
template <typename T>
struct RPNParser<T>::ListState
{
    // Refers to the caller's store. The absolute position of the token at hand is base + i.
    const FrontEndTokens& tokens;
    const std::uint32_t base; // the statement's first token in the store
    // Every message of the statement is logged on this line.
    const unsigned line;
    const unsigned end; // one past the last token converted
    unsigned i = 0;     // the token at hand
    sc::Token prevKind = sc::Token::EndOfLine;
    bool fnPending = false; // the previous token was a function name
    // Column of the pending function name, used when the statement ends before its "(".
    unsigned fnColumn = 0;
    bool equation = false; // "=" was rewritten with an opening parenthesis
    bool consumed = false; // the last token passed was held by the literal stack
};

template <typename T>
bool RPNParser<T>::createTokenList(const FrontEndTokens& tokens, const sc::TokenizedModel::iterator& it,
                                   unsigned first, sc::ExpressionType& exprType, unsigned last)
{
    const sc::_tl& stmt = it.getLine();
    // The end is capped at the statement's token count, so a larger last converts the whole
    // statement.
    ListState s{tokens, stmt.firstToken, stmt.line, std::min(stmt.nTokens, last)};

    exprType = sc::ExpressionType::NA;
    // An empty range is an error reported at column 1.
    if (s.end <= first)
        return logError("@SC.BadExpression", s.line, 1);

    startConversion();
    for (s.i = first; s.i < s.end; ++s.i)
    {
        const sc::_TokV& t = tokens[s.base + s.i];
        Step step;
        // "s" (the Laplace operator) may open the expression of a transfer function.
        if (s.i == first && t.kind == sc::Token::Reserved && static_cast<sc::ReservedID>(t.id) != sc::ReservedID::S)
            step = onStatementKind(s, t, exprType);
        else
        {
            if (s.i == first)
                exprType = sc::ExpressionType::Ordinary;
            step = onToken(s, t);
        }
        // Stop ends the conversion with true, and Fail with false after the handler has logged the
        // problem.
        if (step != Step::GoOn)
            return step == Step::Stop;
    }

    if (s.fnPending)
        return logError("@SC.Missing(AfterFnName", s.line, s.fnColumn);
    // Example: for "x = y + 1" the "=" emits "-" and "(", and the ")" emitted below closes it,
    // giving x - ( y + 1 ).
    _cmplxStack.transferToTokenList(true);
    if (s.equation)
        emitType(Tok::CLOSE_PARENTHESIS);
    return true;
}

template <typename T>
typename RPNParser<T>::Step RPNParser<T>::failAt(const ListState& s, const char* key, unsigned column) const
{
    // Logs with the statement's line and the token's column.
    logError(key, s.line, column);
    return Step::Fail;
}

template <typename T>
bool RPNParser<T>::passChecked(ListState& s, TokenType type, std::uint32_t index, unsigned column)
{
    // Reset on every call, so consumed describes only this token.
    s.consumed = false;
    switch (passToken(type, index))
    {
        case Pass::Consumed:
            s.consumed = true;
            return true;
        case Pass::TwoOperators:
            return logError("@SC.TwoConsOperands", s.line, column);
        case Pass::NestedConj:
            return logError("@SC.NestedConjNotAllowed", s.line, column);
        default:
            // The real build's passToken always gives Emit, so it always lands here.
            return true;
    }
}

template <typename T>
typename RPNParser<T>::Step RPNParser<T>::emitToken(ListState& s, const Tok& tok, sc::Token kind)
{
    emit(tok);
    _lastTokenType = tok.type;
    s.prevKind = kind;
    return Step::GoOn;
}

template <typename T>
typename RPNParser<T>::Step RPNParser<T>::onStatementKind(ListState& s, const sc::_TokV& t,
                                                          sc::ExpressionType& exprType)
{
    // Only if, else, switch and end may open a statement. The word itself emits no token.
    switch (static_cast<sc::ReservedID>(t.id))
    {
        case sc::ReservedID::If:
            exprType = sc::ExpressionType::If;
            return Step::GoOn;
        case sc::ReservedID::Else:
            exprType = sc::ExpressionType::Else;
            return Step::GoOn;
        case sc::ReservedID::Switch:
            exprType = sc::ExpressionType::Switch;
            return Step::GoOn;
        case sc::ReservedID::End:
            exprType = sc::ExpressionType::End;
            return Step::GoOn;
        default:
            exprType = sc::ExpressionType::NA;
            return failAt(s, "@SC.WrongExprType", t.column);
    }
}

template <typename T>
typename RPNParser<T>::Step RPNParser<T>::onToken(ListState& s, const sc::_TokV& t)
{
    const sc::Token kind = t.kind;
    const unsigned column = t.column;

    // A function name must be followed by "(", whatever comes next. (Checked before the special
    // constants, "s" and the closing colon, so that "sin pi" or a range ending in a bare function
    // name cannot hand the tree builder a function without its bracket.)
    if (s.fnPending)
        return onFunctionBracket(s, t);

    // "s" is passed to the stack and conj state as the Laplace operator and emitted with no value.
    if (kind == sc::Token::Reserved && static_cast<sc::ReservedID>(t.id) == sc::ReservedID::S)
    {
        if (!passChecked(s, Tok::Laplace, 0, column))
            return Step::Fail;
        emitType(Tok::Laplace);
        s.prevKind = kind;
        return Step::GoOn;
    }

    if (kind == sc::Token::Colon)
    {
        // A colon is accepted only as the statement's last token; it flushes the stack and stops.
        if (s.i + 1 != s.end)
            return failAt(s, "@SC.MissingColor", column);
        _cmplxStack.transferToTokenList(true);
        return Step::Stop;
    }

    TokenType type = tokenTypeOf<T>(kind);
    if (type == Tok::NoToken)
        return failAt(s, "@SC.UnexpectedToken", column);

    Tok tok;
    // Attribute 1 on a variable or parameter marks a symbol of the parent model. Whatever
    // tokenTypeOf gave, it then becomes a ParamRef with origin 1.
    const bool fromParent = t.attrib == 1 && (kind == sc::Token::Var || kind == sc::Token::Param);
    if (fromParent)
    {
        tok.symbolOrigin = 1;
        type = Tok::ParamRef;
    }

    if (kind == sc::Token::SpecialConst)
    {
        // Not offered to the stack: pi and e of a model text stay constants of their own.
        _cmplxStack.transferToTokenList(false);
        double v = 0;
        t.getValue(v);
        tok.type = Tok::RealConst;
        tok.value = T(v);
        return emitToken(s, tok, kind);
    }

    // Example: in "( -x" the last type is "(", so the "-" becomes "0 -".
    if (type == Tok::Sub &&
        (_lastTokenType == Tok::Comma || _lastTokenType == Tok::None || _lastTokenType == Tok::OPEN_PARENTHESIS))
    {
        // Unary minus. The stack sees the "-": "- 2 + 3i" is 0 - (2 - 3i).
        if (!passChecked(s, Tok::Sub, 0, column))
            return Step::Fail;
        emitUnaryMinus();
        s.prevKind = kind;
        return Step::GoOn;
    }

    // Any statement-ending token flushes the stack and stops without reading the tokens after it;
    // the text position is reset.
    if (type == Tok::Semicolon || type == Tok::EndOfLine || type == Tok::EndMark)
    {
        _cmplxStack.transferToTokenList(true);
        _textPos = 0;
        return Step::Stop;
    }

    switch (type)
    {
        case Tok::Function:
            return onFunction(s, t, tok);
        case Tok::ParamRef:
            return onParamRef(s, t, tok, fromParent);
        case Tok::Symbol:
            return onSymbol(s, t, tok);
        case Tok::Assign:
            return onAssign(s, t, tok, type);
        case Tok::RndGen:
        case Tok::Stat:
            tok.type = type;
            // The front end's id becomes the token index unchanged.
            tok.index = t.id;
            if (!passChecked(s, type, 0, column))
                return Step::Fail;
            return emitToken(s, tok, kind);
        case Tok::Unresolved:
            return failAt(s, "@SC.UnkownSymbol", column);
        default:
            return onLiteralOrOperator(s, t, tok, type);
    }
}

template <typename T>
typename RPNParser<T>::Step RPNParser<T>::onFunctionBracket(ListState& s, const sc::_TokV& t)
{
    // Any token other than "(" after a function name is an error at that token's column.
    if (t.kind != sc::Token::LParen)
        return failAt(s, "@SC.Missing(AfterFnName", t.column);
    // Passing the "(" lets passToken start counting depth for an open conj.
    if (!passChecked(s, Tok::OPEN_PARENTHESIS, 0, t.column))
        return Step::Fail;
    emitType(Tok::OPEN_PARENTHESIS);
    s.prevKind = t.kind;
    s.fnPending = false;
    return Step::GoOn;
}

template <typename T>
typename RPNParser<T>::Step RPNParser<T>::onFunction(ListState& s, const sc::_TokV& t, Tok& tok)
{
    // IDs at or beyond the function count are refused before any index is built.
    if (t.id >= Tok::NumberOfFunctions)
        return failAt(s, "@SC.UnexpectedToken", t.column);
    tok.type = Tok::Function;
    tok.index = Tok::FirstFunction + t.id;
    // The function index is passed so that passToken can recognise "conj".
    if (!passChecked(s, Tok::Function, tok.index, t.column))
        return Step::Fail;
    s.fnPending = true;
    s.fnColumn = t.column;
    return emitToken(s, tok, t.kind);
}

template <typename T>
typename RPNParser<T>::Step RPNParser<T>::onParamRef(ListState& s, const sc::_TokV& t, Tok& tok, bool fromParent)
{
    const sc::Token kind = t.kind;
    tok.type = Tok::Symbol;
    // Examples with _nVars 4 and _nParams 2: embedded parameter 1 takes index 7, and own parameter
    // 1 takes index 5. With _nParentVars 6, parent parameter 2 takes index 8.
    if (kind == sc::Token::EmbeddedParam)
        tok.index = std::uint32_t(_nVars + _nParams) + t.id;
    else if (!fromParent)
        tok.index = std::uint32_t(_nVars) + t.id;
    else if (kind == sc::Token::Var)
        tok.index = (Tok::Cmplx && _parentConjugateMode) ? 2 * t.id : t.id;
    else
        tok.index = t.id + std::uint32_t(_nParentVars);
    // The literal stack sees a symbol with no index, so the index computed above does not affect
    // joining.
    if (!passChecked(s, Tok::Symbol, 0, t.column))
        return Step::Fail;
    return emitToken(s, tok, kind);
}

template <typename T>
typename RPNParser<T>::Step RPNParser<T>::onSymbol(ListState& s, const sc::_TokV& t, Tok& tok)
{
    tok.type = Tok::Symbol;
    tok.index = t.id;
    if constexpr (Tok::Cmplx)
    {
        if (_conjugateMode)
        {
            // Variable k and its conjugate take 2k and 2k + 1.
            const Tok& tokenEntry = tok;
            // Example: variable 3 takes index 6. The check below requires the doubled index to
            // stay under _nVars, which in this mode counts both slots.
            tok.index = 2 * t.id;
            if (!(std::int64_t(tokenEntry.index) < std::int64_t(_nVars)))
                tq::assertionFailed(__FILE__, __LINE__, "tokenEntry.index < _nVars");
        }
    }
    // Runs only when the compiler's override asks for used variables; a refused index fails at the
    // symbol's column.
    if (isClearLastUsed() && !addLastUsedVar(int(tok.index)))
        return failAt(s, "@SC.VarOutOfIndex", t.column);
    if (!passChecked(s, Tok::Symbol, 0, t.column))
        return Step::Fail;
    return emitToken(s, tok, t.kind);
}

template <typename T>
typename RPNParser<T>::Step RPNParser<T>::onAssign(ListState& s, const sc::_TokV& t, Tok& tok, TokenType type)
{
    const sc::Token kind = t.kind;
    // Everything before an assignment is complete: a held pair joins, and a pair may start right
    // after it.
    _cmplxStack.transferToTokenList(true);
    // After the flush the stack starts from its initial state, so a pair may start right after the
    // operator.
    _cmplxStack.reset();
    if (kind != sc::Token::Assign)
    {
        tok.type = type; // "<<", ">>", "<-", "->": an assignment operator for the tree builder
        return emitToken(s, tok, kind);
    }
    // Checks run in order: an operator just before "=", a second "=", and "=" as the last token.
    if (isOperatorKind(s.prevKind))
        return failAt(s, "@SC.OperatorAfter=", t.column);
    if (s.equation)
        return failAt(s, "@SC.Double=", t.column);
    if (s.i + 1 == s.end)
        return failAt(s, "@SC.EqEndsWith=", t.column);
    if constexpr (Tok::Cmplx)
    {
        // "left = 1 + 2i": the right side is one complex constant.
        std::complex<double> v;
        // Exactly three tokens follow the "=". Example: "x = 1 + 2i" becomes x, "-" and one
        // complex constant, and conversion stops there.
        if (s.i + 4 == s.end && getComplexValue(s.tokens, v, s.base + s.i + 1))
        {
            Tok minus;
            minus.type = Tok::Sub;
            minus.index = 0xFFFFFFFFu;
            emit(minus);
            Tok value;
            value.type = Tok::CmplxConst;
            value.value = v;
            emit(value);
            _lastTokenType = Tok::CmplxConst;
            return Step::Stop;
        }
    }
    // Exactly one token follows the "=": a literal reading 0 leaves x alone, while any other token
    // gets a bare "-" before it.
    if (s.i + 2 == s.end)
    {
        const sc::_TokV& next = s.tokens[s.base + s.i + 1];
        double v = 1;
        if (isLiteralKind(next.kind) && next.getValue(v) && v == 0)
            return Step::Stop; // "left = 0": the left side alone
        Tok minus;
        minus.type = Tok::Sub;
        minus.index = 0xFFFFFFFFu;
        emit(minus);
        _lastTokenType = Tok::Sub;
        s.prevKind = sc::Token::Minus;
        return Step::GoOn;
    }
    // A longer right side becomes "- (", with the ")" added after the loop once equation is set.
    emitType(Tok::Sub);
    emitType(Tok::OPEN_PARENTHESIS);
    s.prevKind = sc::Token::LParen;
    s.equation = true;
    return Step::GoOn;
}

template <typename T>
typename RPNParser<T>::Step RPNParser<T>::onLiteralOrOperator(ListState& s, const sc::_TokV& t, Tok& tok,
                                                              TokenType type)
{
    const sc::Token kind = t.kind;
    if (isLiteralKind(kind))
    {
        // The front end never stores a joined complex constant, and an imaginary literal has no
        // value in the real build.
        if (kind == sc::Token::Imaginary && !Tok::Cmplx)
            return failAt(s, "@SC.UnexpectedToken", t.column);
        // A joined complex constant never comes from the front end, so one arriving here is
        // refused.
        if (type == Tok::CmplxConst)
            return failAt(s, "@SC.UnexpectedToken", t.column);
        double v = 0;
        t.getValue(v);
        emitLiteral(type, v);
        s.prevKind = kind;
        return Step::GoOn;
    }
    if (isUnsupportedOperator(type))
        return failAt(s, "@SC.UnsupportedToken", t.column);
    if (!passChecked(s, type, 0, t.column))
        return Step::Fail;
    // The stack holds the operator between two literal parts. Nothing is emitted, but the last
    // types still move on so that a following "-" stays binary.
    if (s.consumed)
    {
        _lastTokenType = type;
        s.prevKind = kind;
        return Step::GoOn;
    }
    tok.type = type;
    return emitToken(s, tok, kind);
}

// Instantiates the parser for both builds, pairing with the extern template declarations in the
// header.
template class RPNParser<double>;
template class RPNParser<std::complex<double>>;
} // namespace sl
