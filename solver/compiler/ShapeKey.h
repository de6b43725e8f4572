#pragma once
// The shape of an equation statement, read straight from its front-end tokens: two statements
// of equal shape are the same statement up to a renaming of their variables that keeps both
// which of them are equal and their order by index.
//
// Per token the key holds its kind and attribute byte, then for a variable the number of its
// first appearance in the statement (its placeholder), for any other token its vocabulary or
// symbol index and, for a literal, the bits of its value. After the tokens come the ranks of the
// placeholders among the statement's distinct variables by ascending index. Parameters keep
// their own index.
//
// Only plain statements take part: variables and parameters of this model, literals and special
// constants, operators, brackets, commas and the functions without state of their own. A
// statement with any other token (a block, lim(), a statistic or distribution, a random draw,
// int(), diff(), round(), a symbol of the main model, a string, a label, ...) or with more than
// maxTokens tokens has no key.

#include "solver/program/Token.h"
#include "solver/frontend/TokenizedModel.h"

#include "foundation/containers/BlockVector.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string_view>

namespace sl
{
template <typename T>
class ShapeKey
{
public:
    using FrontEndTokens = cnt::BlockVector<sc::_TokV, 4096>;
    // The longest statement (in tokens) that has a key.
    static constexpr std::uint32_t maxTokens = 256;

    // Reads the key of the statement; false when the statement has none. Variables whose index
    // is not below nVars give no key either: such a statement goes the whole road, which
    // reports them.
    bool read(const FrontEndTokens& tokens, const sc::_tl& statement, std::uint32_t nVars)
    {
        _size = 0;
        _nVars = 0;
        const std::uint32_t n = statement.nTokens;
        if (n == 0 || n > maxTokens)
            return false;
        char* out = _bytes;
        std::uint64_t hash = n;
        for (std::uint32_t i = 0; i < n; ++i)
        {
            const sc::_TokV& t = tokens[statement.firstToken + i];
            if (!isPlain(t))
                return false;
            std::uint32_t id = t.id;
            if (t.kind == sc::Token::Var)
            {
                if (id >= nVars)
                    return false;
                id = placeholderOf(id);
            }
            out[0] = static_cast<char>(t.kind);
            out[1] = static_cast<char>(t.attrib);
            std::memcpy(out + 2, &id, sizeof id);
            out += 6;
            hash = mix(hash, std::uint64_t(t.kind) | std::uint64_t(t.attrib) << 8 | std::uint64_t(id) << 16);
            if (isLiteral(t.kind))
            {
                std::memcpy(out, &t.value, sizeof t.value);
                out += sizeof t.value;
                hash = mix(hash, t.value);
            }
        }
        // The ranks: the placeholders by ascending variable index (fewer than 256 of them).
        std::copy(_firstSeen, _firstSeen + _nVars, _sorted);
        std::sort(_sorted, _sorted + _nVars);
        for (std::uint32_t k = 0; k < _nVars; ++k)
        {
            const std::uint32_t rank = rankOf(_firstSeen[k]);
            *out++ = static_cast<char>(rank);
            hash = mix(hash, rank);
        }
        _size = std::size_t(out - _bytes);
        _hash = hash ^ (hash >> 29);
        return true;
    }

    // A hash of the key read last: equal keys have equal hashes.
    std::uint64_t hash() const noexcept { return _hash; }

    // The bytes of the key read last.
    std::string_view bytes() const noexcept { return std::string_view(_bytes, _size); }
    // The statement's distinct variables by ascending index: rank r is variable variables()[r].
    std::span<const std::uint32_t> variables() const noexcept { return {_sorted, _nVars}; }
    // The rank of a variable of the statement; variables().size() when it is none of them.
    std::uint32_t rankOf(std::uint32_t var) const
    {
        const std::uint32_t* end = _sorted + _nVars;
        const std::uint32_t* found = std::lower_bound(_sorted, end, var);
        return found != end && *found == var ? std::uint32_t(found - _sorted) : _nVars;
    }

private:
    using Tok = Token<T>;

    static bool isLiteral(sc::Token kind) noexcept
    {
        switch (kind)
        {
            case sc::Token::Integer:
            case sc::Token::SpecialConst:
            case sc::Token::Real:
            case sc::Token::Imaginary:
            case sc::Token::True:
            case sc::Token::False:
                return true;
            default:
                return false;
        }
    }

    // A function that computes its value from its arguments alone.
    static bool isPlainFunction(std::uint32_t frontEndId) noexcept
    {
        if (frontEndId >= Tok::NumberOfFunctions)
            return false;
        const std::uint32_t id = Tok::FirstFunction + frontEndId;
        if (id >= Tok::FnAbs && id <= Tok::FnMax)
            return true;
        if (id == Tok::FnSign || (id >= Tok::FnSinh && id <= Tok::FnAtgh))
            return true;
        if constexpr (Tok::Cmplx)
            return id >= Tok::FnCabs && id <= Tok::FnImag;
        return false;
    }

    static bool isPlain(const sc::_TokV& t) noexcept
    {
        if (isLiteral(t.kind))
            return true;
        switch (t.kind)
        {
            case sc::Token::Var:
            case sc::Token::Param:
            case sc::Token::EmbeddedParam:
                return t.attrib == 0; // 1: a symbol of the main model
            case sc::Token::Function:
                return isPlainFunction(t.id);
            case sc::Token::LParen:
            case sc::Token::RParen:
            case sc::Token::Plus:
            case sc::Token::Minus:
            case sc::Token::Mult:
            case sc::Token::Div:
            case sc::Token::Backslash:
            case sc::Token::Pow:
            case sc::Token::Assign:
            case sc::Token::Not:
            case sc::Token::Or:
            case sc::Token::And:
            case sc::Token::Xor:
            case sc::Token::Less:
            case sc::Token::LessEq:
            case sc::Token::Greater:
            case sc::Token::GreaterEq:
            case sc::Token::Equal:
            case sc::Token::NotEqual:
            case sc::Token::Comma:
            case sc::Token::Semicolon:
                return true;
            default:
                return false;
        }
    }

    static std::uint64_t mix(std::uint64_t hash, std::uint64_t word) noexcept
    {
        return (hash ^ word) * 0x9E3779B97F4A7C15ull;
    }

    std::uint32_t placeholderOf(std::uint32_t var)
    {
        for (std::uint32_t k = 0; k < _nVars; ++k)
            if (_firstSeen[k] == var)
                return k;
        _firstSeen[_nVars] = var;
        return _nVars++;
    }

    // Per token 6 bytes and 8 more for a literal; one byte per variable for the ranks.
    char _bytes[maxTokens * 15];
    std::size_t _size = 0;
    std::uint64_t _hash = 0;
    // The statement's distinct variables by first appearance, and by ascending index.
    std::uint32_t _firstSeen[maxTokens];
    std::uint32_t _sorted[maxTokens];
    std::uint32_t _nVars = 0;
};
} // namespace sl
