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
//
// A differential equation "x' = ..." of a DAE model is keyed with its prime, then extended by
// the step's rows (extendForSteps): a byte per placeholder that tells whether its variable is a
// state, the method, and the row of the step (setRow). The extended variables are the
// statement's, then the stage variables of its states by rank and stage; since the stage
// variables follow the declared ones and are laid out in ascending state order, they stay in
// ascending order, and a renaming that keeps the order of the statement's variables keeps theirs.
// The history parameters of the states are the statement's by rank (history()).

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
    // With derivative, the statement's second token may be the prime of a differential equation.
    bool read(const FrontEndTokens& tokens, const sc::_tl& statement, std::uint32_t nVars, bool derivative = false)
    {
        _size = 0;
        _nVars = 0;
        _nExtended = 0;
        _hasHistory = false;
        const std::uint32_t n = statement.nTokens;
        if (n == 0 || n > maxTokens)
            return false;
        char* out = _bytes;
        std::uint64_t hash = n;
        for (std::uint32_t i = 0; i < n; ++i)
        {
            const sc::_TokV& t = tokens[statement.firstToken + i];
            if (!isPlain(t) && !(derivative && i == 1 && t.kind == sc::Token::Prime))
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
        _nExtended = _nVars;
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

    // Extends the key read last by the rows of a time step of the method with nStages stages.
    // stateOf(var) gives a state's first stage variable and its history parameter (the index
    // among the parameters), a negative history for a variable that is no state. False when
    // the stage variables would not follow in ascending order (no key then).
    template <typename StateOf>
    bool extendForSteps(std::uint8_t method, std::uint32_t nStages, StateOf&& stateOf)
    {
        if (nStages > maxStages || _size == 0)
            return false;
        char* out = _bytes + _size;
        std::uint64_t hash = _hash;
        std::uint32_t n = _nVars;
        for (std::uint32_t r = 0; r < _nVars; ++r)
        {
            const auto [firstStage, history] = stateOf(_sorted[r]);
            const bool state = history >= 0;
            *out++ = state ? 1 : 0;
            hash = mix(hash, state ? 1u : 0u);
            _history[r] = state ? std::uint32_t(history) : noHistory;
            _hasHistory = _hasHistory || state;
            for (std::uint32_t j = 0; state && j < nStages; ++j)
            {
                const std::uint32_t k = std::uint32_t(firstStage) + j;
                if (firstStage < 0 || k <= _sorted[n - 1])
                    return false;
                _sorted[n++] = k;
            }
        }
        *out++ = static_cast<char>(method);
        _extendedHash = mix(hash, method);
        _size = std::size_t(out - _bytes) + 1;
        _nExtended = n;
        setRow(0);
        return true;
    }

    // The row of the step that the key names (after extendForSteps).
    void setRow(std::uint8_t row)
    {
        _bytes[_size - 1] = static_cast<char>(row);
        const std::uint64_t hash = mix(_extendedHash, row);
        _hash = hash ^ (hash >> 29);
    }

    // Whether the key was extended by rows that read history parameters.
    bool hasHistory() const noexcept { return _hasHistory; }
    // The rank whose state has the history parameter; variables().size() when there is none.
    std::uint32_t historyRankOf(std::uint32_t param) const
    {
        if (_hasHistory)
            for (std::uint32_t r = 0; r < _nVars; ++r)
                if (_history[r] == param)
                    return r;
        return _nExtended;
    }
    // The history parameter of the state of rank r.
    std::uint32_t history(std::uint32_t r) const { return _history[r]; }

    // A hash of the key read last: equal keys have equal hashes.
    std::uint64_t hash() const noexcept { return _hash; }

    // The bytes of the key read last.
    std::string_view bytes() const noexcept { return std::string_view(_bytes, _size); }
    // The statement's distinct variables by ascending index, then the extension's stage
    // variables: rank r is variable variables()[r].
    std::span<const std::uint32_t> variables() const noexcept { return {_sorted, _nExtended}; }
    // The rank of a variable of the statement; variables().size() when it is none of them.
    std::uint32_t rankOf(std::uint32_t var) const
    {
        const std::uint32_t* end = _sorted + _nExtended;
        const std::uint32_t* found = std::lower_bound(_sorted, end, var);
        return found != end && *found == var ? std::uint32_t(found - _sorted) : _nExtended;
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

    static constexpr std::uint32_t noHistory = 0xFFFFFFFFu;
    // The most stages of a step.
    static constexpr std::uint32_t maxStages = 3;

    // Per token 6 bytes and 8 more for a literal; one byte per variable for the ranks; the
    // extension's byte per variable, method and row.
    char _bytes[maxTokens * 16 + 2];
    std::size_t _size = 0;
    std::uint64_t _hash = 0;
    std::uint64_t _extendedHash = 0;
    // The statement's distinct variables by first appearance, and by ascending index followed
    // by the extension's stage variables.
    std::uint32_t _firstSeen[maxTokens];
    std::uint32_t _sorted[maxTokens * (1 + maxStages)];
    std::uint32_t _nVars = 0;
    std::uint32_t _nExtended = 0;
    // The history parameter of the variable of each rank (noHistory: no state).
    std::uint32_t _history[maxTokens];
    bool _hasHistory = false;
};
} // namespace sl
