// The text front door of the expression parser: expressions given as plain text (the
// equations, conditions and initial values of XML model documents) are lexed here and converted
// into the same infix token lists as statements of a tokenized model. Problems are written as
// English texts into the solver's error text, each after the intro of the current model and
// place, instead of being logged as message keys.
//
// The text lexer never writes past its token buffer: a token that does not fit is an unexpected
// token. A conversion always starts at the first character of its text, whatever an earlier
// failed conversion left in the text position.

#include "solver/expr/RPNParser.h"

#include "foundation/Assert.h"
#include "foundation/NumberParser.h"
#include "solver/program/SolverData.h"

#include <cstring>
#include <numbers>

namespace sl
{
namespace
{
constexpr bool isLetter(unsigned char c) noexcept
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

constexpr bool isDigit(unsigned char c) noexcept
{
    return c >= '0' && c <= '9';
}

constexpr bool isNameChar(unsigned char c) noexcept
{
    return isLetter(c) || isDigit(c) || c == '_';
}

// Appends characters to a token buffer without ever writing past it; remembers whether a
// character was lost.
class TokenText
{
public:
    TokenText(char* buffer, std::size_t size) noexcept
        : _buffer(buffer)
        , _size(size)
    {
        _buffer[0] = 0;
    }

    void add(char c) noexcept
    {
        if (_length + 1 < _size)
            _buffer[_length++] = c;
        else
            _overflow = true;
        _buffer[_length] = 0;
    }

    bool overflow() const noexcept { return _overflow; }

private:
    char* _buffer;
    std::size_t _size;
    std::size_t _length = 0;
    bool _overflow = false;
};
} // namespace

// ---------------------------------------------------------------------------------------------
// The text lexer

template <typename T>
void RPNParser<T>::getNextToken(const char* text, char* buffer, TokenType* type, std::size_t bufferSize)
{
    TQ_ASSERT(text && buffer && type && bufferSize >= 2);
    // The position belongs to the text it was advanced on; another text starts at its beginning.
    if (text != _pLexText || _textPos < 0)
    {
        _pLexText = text;
        _textPos = 0;
    }

    TokenText out(buffer, bufferSize);
    const auto* s = reinterpret_cast<const unsigned char*>(text);
    std::size_t pos = std::size_t(_textPos);
    while (s[pos] == ' ' || s[pos] == '\t')
        ++pos;
    _textPos = std::int32_t(pos);

    const unsigned char c = s[pos];
    if (c == 0 || c == '\n' || c == '\r')
    {
        *type = Tok::EndOfLine;
        return;
    }

    // A name: letters, digits and "_"; a name of "_" alone is nothing.
    if (isLetter(c) || c == '_')
    {
        bool onlyUnderscores = true;
        while (isNameChar(s[pos]))
        {
            onlyUnderscores = onlyUnderscores && s[pos] == '_';
            out.add(char(s[pos++]));
        }
        _textPos = std::int32_t(pos);
        *type = (onlyUnderscores || out.overflow()) ? Tok::NoToken : Tok::Unresolved;
        return;
    }

    // A number, or a "-" that starts a negative number right after "(", ",", "*", "/", "^" or
    // at the start of the expression.
    const bool negative = c == '-' && isDigit(s[pos + 1]) &&
                          (_lastTokenType == Tok::OPEN_PARENTHESIS || _lastTokenType == Tok::Comma ||
                           _lastTokenType == Tok::Mult || _lastTokenType == Tok::Div ||
                           _lastTokenType == Tok::Pow || _lastTokenType == Tok::None);
    if (isDigit(c) || negative)
    {
        if (negative)
            out.add(char(s[pos++]));
        TokenType result = Tok::IntConst;
        while (isDigit(s[pos]))
            out.add(char(s[pos++]));
        if (s[pos] == '.')
        {
            result = Tok::RealConst;
            out.add(char(s[pos++]));
            while (isDigit(s[pos]))
                out.add(char(s[pos++]));
        }
        if (s[pos] == 'e' || s[pos] == 'E')
        {
            result = Tok::RealConst;
            out.add(char(s[pos++]));
            if (s[pos] == '+' || s[pos] == '-')
                out.add(char(s[pos++]));
            if (!isDigit(s[pos]))
                result = Tok::NoToken;
            while (isDigit(s[pos]))
                out.add(char(s[pos++]));
        }
        if constexpr (Tok::Cmplx)
        {
            // "i" right after the number makes it imaginary; the token text is the number.
            if (result != Tok::NoToken && s[pos] == 'i')
            {
                ++pos;
                result = Tok::ImagConst;
            }
        }
        _textPos = std::int32_t(pos);
        *type = out.overflow() ? Tok::NoToken : result;
        return;
    }

    // Operators and punctuation, with their two-character forms.
    const unsigned char next = s[pos + 1];
    TokenType single = Tok::NoToken;
    TokenType withAssign = Tok::NoToken; // the form with "=" after the first character
    switch (c)
    {
    case '!': single = Tok::Not; withAssign = Tok::NotEqual; break;
    case '(': single = Tok::OPEN_PARENTHESIS; break;
    case ')': single = Tok::CLOSE_PARENTHESIS; break;
    case '*': single = Tok::Mult; withAssign = Tok::MultAssign; break;
    case '+': single = Tok::Add; withAssign = Tok::AddAssign; break;
    case ',': single = Tok::Comma; break;
    case '-': single = Tok::Sub; withAssign = Tok::SubAssign; break;
    case '.': single = Tok::FullStop; break;
    case '/': single = Tok::Div; withAssign = Tok::DivAssign; break;
    case ':': single = Tok::Colon; break;
    case '<': single = Tok::Less; withAssign = Tok::LessEq; break;
    case '=': single = Tok::Assign; withAssign = Tok::Equal; break;
    case '>': single = Tok::Greater; withAssign = Tok::GreaterEq; break;
    case '^': single = Tok::Pow; withAssign = Tok::PowAssign; break;
    default: break;
    }

    if (single == Tok::NoToken)
    {
        // Unknown character: it is the token's text (a whole UTF-8 sequence, so that the message
        // stays readable), and the position stays on it.
        out.add(char(c));
        if (c >= 0xC0)
        {
            for (std::size_t k = 1; k < 4 && s[pos + k] >= 0x80 && s[pos + k] < 0xC0; ++k)
                out.add(char(s[pos + k]));
        }
        *type = Tok::NoToken;
        return;
    }

    if (c == '/' && next == '/')
    {
        // A comment: the rest of the text is not part of the expression.
        out.add('/');
        out.add('/');
        *type = Tok::EndOfLine;
        return;
    }

    out.add(char(c));
    ++pos;
    TokenType result = single;
    if (withAssign != Tok::NoToken && next == '=')
    {
        out.add('=');
        ++pos;
        result = withAssign;
    }
    _textPos = std::int32_t(pos);
    *type = result;
}

// ---------------------------------------------------------------------------------------------
// Messages

template <typename T>
bool RPNParser<T>::textError(const char* message) const
{
    if (_pSolverData)
        _pSolverData->appendError(message);
    return false;
}

template <typename T>
bool RPNParser<T>::textError(const char* format, const char (&tokenText)[TokenBufferSize]) const
{
    if (_pSolverData)
        _pSolverData->appendError(format, tokenText);
    return false;
}

// ---------------------------------------------------------------------------------------------
// Names

template <typename T>
bool RPNParser<T>::resolveTextName(const char* name, std::size_t length, Tok& tok)
{
    // Constants.
    static constexpr struct
    {
        const char* name;
        TokenType type;
        double value;
    } constants[] = {{"e", Tok::E, std::numbers::e},
                     {"pi", Tok::Pi, std::numbers::pi},
                     {"true", Tok::True, 1.0},
                     {"false", Tok::False, 0.0}};
    for (const auto& k : constants)
    {
        if (std::strcmp(name, k.name) == 0)
        {
            tok.type = k.type;
            tok.value = T(k.value);
            return true;
        }
    }

    const td::StrKey key(name, int(length));
    TokenType found = Tok::NoToken;
    if (ParserTables<T>::s_mapFunctionToIndex.find(key, found))
    {
        tok.type = Tok::Function;
        tok.index = found;
        return true;
    }
    if ((length == 2 || length == 3) && ParserTables<T>::s_mapLogicOperators.find(key, found))
    {
        tok.type = found;
        return true;
    }

    if (_pStringPool)
    {
        const int index = _pStringPool->getIndex(name);
        if (index >= 0)
        {
            tok.type = Tok::Symbol;
            tok.index = std::uint32_t(index);
            if (index < _nVars && isClearLastUsed())
                addLastUsedVar(index);
            return true;
        }
    }

    if (_pSolverData && _pSolverData->pRndGenManager)
    {
        const auto& gens = *_pSolverData->pRndGenManager;
        for (std::size_t i = 0; i < gens.size(); ++i)
        {
            const td::PooledString* genName = gens[i].name;
            if (genName && genName->length() == length && std::memcmp(genName->c_str(), name, length) == 0)
            {
                tok.type = Tok::RndGen;
                tok.index = std::uint32_t(i);
                return true;
            }
        }
    }
    if (_pSolverData && _pSolverData->pStatsManager)
    {
        const int index = _pSolverData->pStatsManager->find(name);
        if (index >= 0)
        {
            tok.type = Tok::Stat;
            tok.index = std::uint32_t(index);
            return true;
        }
    }

    if (length <= 4 && findSpecialName(name, found))
    {
        tok.type = found;
        tok.index = 0xFFFFFFFFu;
        return true;
    }

    if (_acceptUnknown)
    {
        tok.type = Tok::Symbol;
        tok.index = 0xFFFFFFFFu;
        return true;
    }
    return false;
}

// ---------------------------------------------------------------------------------------------
// Conversion

template <typename T>
bool RPNParser<T>::createTokenList(const char* text, TokenType& lastType)
{
    lastType = Tok::NoToken;
    if (!text)
        return false;

    // Always from the first character.
    _pLexText = text;
    _textPos = 0;
    startConversion();
    if constexpr (Tok::Cmplx)
    {
        _cmplxStack.setNodePool(&_tokenListNodePool);
        _cmplxStack.setTokenList(&_tokenList);
    }

    char buffer[TokenBufferSize];
    TokenType ty = Tok::NoToken;
    bool fnPending = false;

    // A token other than a literal passes the conj state and the literal stack (complex
    // build); false after writing the failure.
    auto pass = [&](TokenType type, std::uint32_t index, bool& consumed) {
        consumed = false;
        switch (passToken(type, index))
        {
        case Pass::Consumed:
            consumed = true;
            return true;
        case Pass::TwoOperators:
            return textError("Error in expression (two consecutive numbers without operator)");
        case Pass::NestedConj:
            return textError("Nested complex conj functions are not allowed!");
        default:
            return true;
        }
    };
    bool consumed = false;

    // Every round consumes at least one character or ends the conversion, so the loop is
    // bounded by the length of the text.
    for (;;)
    {
        getNextToken(text, buffer, &ty);
        lastType = ty;
        if (ty == Tok::NoToken)
            return textError("Unexpected token: @", buffer);

        Tok tok;
        if (ty == Tok::Sub && (_lastTokenType == Tok::Comma || _lastTokenType == Tok::None ||
                               _lastTokenType == Tok::OPEN_PARENTHESIS))
        {
            if (!pass(Tok::Sub, 0, consumed))
                return false;
            emitUnaryMinus();
            continue;
        }

        if (fnPending)
        {
            if (ty != Tok::OPEN_PARENTHESIS)
                return textError("Missing open bracket after function name!");
            if (!pass(Tok::OPEN_PARENTHESIS, 0, consumed))
                return false;
            emitType(Tok::OPEN_PARENTHESIS);
            fnPending = false;
            continue;
        }

        if (ty == Tok::Unresolved)
        {
            if (!resolveTextName(buffer, std::strlen(buffer), tok))
                return textError("Unknown variable or parameter: @", buffer);
            if (tok.isConstant())
            {
                // e, pi, true, false: literals like the numbers.
                emitLiteral(tok.type, std::real(tok.value));
                continue;
            }
            if (!pass(tok.type, tok.index, consumed))
                return false;
            if (tok.type == Tok::Function)
                fnPending = true;
            emit(tok);
            const bool logicalWord =
                tok.type == Tok::Or || tok.type == Tok::And || tok.type == Tok::Xor || tok.type == Tok::Not;
            _lastTokenType = logicalWord ? tok.type : Tok::Unresolved;
            continue;
        }

        if (ty == Tok::IntConst || ty == Tok::RealConst || ty == Tok::ImagConst)
        {
            // Digits only (an optional "-", "." and exponent for a real): the "C" parser reads
            // the whole token, and an integer too long for any integer type keeps its value.
            emitLiteral(ty, tq::toDouble(buffer));
            continue;
        }

        if (ty == Tok::Semicolon || ty == Tok::EndOfLine || ty == Tok::EndMark)
        {
            _cmplxStack.transferToTokenList(true);
            _textPos = 0;
            return true;
        }

        if (isUnsupportedOperator(ty))
            return textError("Unsupported token: @", buffer);
        if (ty == Tok::Assign)
        {
            // Everything before "=" is complete: a held pair joins, and a pair may start after it.
            _cmplxStack.transferToTokenList(true);
            _cmplxStack.reset();
        }
        else
        {
            if (!pass(ty, 0, consumed))
                return false;
            if (consumed)
            {
                _lastTokenType = ty;
                continue;
            }
        }
        tok.type = ty;
        emit(tok);
        _lastTokenType = ty;
    }
}

template <typename T>
bool RPNParser<T>::parse(const char* text)
{
    clearTokenList();
    if (!text)
        return false;

    // The brackets of the whole text must balance before anything is read.
    std::size_t depth = 0;
    for (const char* p = text; *p; ++p)
    {
        if (*p == '(')
            ++depth;
        else if (*p == ')')
        {
            if (depth == 0)
                return textError("Brackets mismatch");
            --depth;
        }
    }
    if (depth != 0)
        return textError("Brackets mismatch");

    TokenType lastType;
    return createTokenList(text, lastType);
}

template <typename T>
bool RPNParser<T>::parse(const td::PooledString* text)
{
    return parse(text ? text->c_str() : "");
}

template <typename T>
bool RPNParser<T>::parse(const td::String& text)
{
    if (text.isEmpty())
    {
        clearTokenList();
        return false;
    }
    return parse(text.c_str());
}

#define SL_RPNPARSER_TEXT_INSTANCES(T)                                                                     \
    template void RPNParser<T>::getNextToken(const char*, char*, TokenType*, std::size_t);                \
    template bool RPNParser<T>::textError(const char*) const;                                             \
    template bool RPNParser<T>::textError(const char*, const char (&)[TokenBufferSize]) const;            \
    template bool RPNParser<T>::resolveTextName(const char*, std::size_t, Tok&);                          \
    template bool RPNParser<T>::createTokenList(const char*, TokenType&);                                 \
    template bool RPNParser<T>::parse(const char*);                                                       \
    template bool RPNParser<T>::parse(const td::PooledString*);                                           \
    template bool RPNParser<T>::parse(const td::String&);

SL_RPNPARSER_TEXT_INSTANCES(double)
SL_RPNPARSER_TEXT_INSTANCES(std::complex<double>)
#undef SL_RPNPARSER_TEXT_INSTANCES
} // namespace sl
