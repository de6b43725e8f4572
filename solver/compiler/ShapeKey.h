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
// statement's, then the stage variables of its states by rank and stage. Where the stage
// variables follow the declared ones in ascending state order (the model text's layout), they
// stay in ascending order, and a renaming that keeps the order of the statement's variables keeps
// theirs. Where each state's stage variables follow the state (a model document's layout), they
// interleave with the statement's variables: the ranks are then taken over all of them, and the
// key holds which variable stands at each rank, so that equal keys have equal orders.
// The history parameters of the states are the statement's by rank (history()).
//
// A model document's statement is keyed from the expression parser's tokens of its right side
// (readParsed), with its state in front: the same kinds of token take part.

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
        start();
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
            put(out, hash, std::uint8_t(t.kind), t.attrib, id);
            if (isLiteral(t.kind))
                putValue(out, hash, t.value);
        }
        finish(out, hash);
        return true;
    }

    // No state in front of a parsed statement.
    static constexpr std::uint32_t noState = 0xFFFFFFFFu;

    // Reads the key of a document's statement as the expression parser left it: an equation,
    // or with a state the right side of that state's differential equation (the state, then the
    // tokens). False when it has none, as read() tells.
    template <typename List>
    bool readParsed(const List& list, std::uint32_t nVars, std::uint32_t state = noState)
    {
        start();
        if (state != noState && state >= nVars)
            return false;
        char* out = _bytes;
        // A parsed key starts with a byte no front-end kind has; a state's record has it too.
        *out++ = static_cast<char>(parsedMark);
        std::uint64_t hash = parsedMark;
        if (state != noState)
            put(out, hash, parsedMark, 0, placeholderOf(state));
        // The state takes a token's place: at most maxTokens variables in all.
        const std::uint32_t limit = state != noState ? maxTokens - 1 : maxTokens;
        std::uint32_t n = 0;
        for (const Tok& t : list)
        {
            if (++n > limit || !isPlainParsed(t))
                return false;
            std::uint32_t id = t.index;
            if (t.type == Tok::Symbol && id < nVars)
                id = placeholderOf(id);
            put(out, hash, std::uint8_t(t.type), t.symbolOrigin, id);
            if (t.isConstant())
            {
                if constexpr (Tok::Cmplx)
                {
                    putValue(out, hash, t.value.real());
                    putValue(out, hash, t.value.imag());
                }
                else
                    putValue(out, hash, t.value);
            }
        }
        if (n == 0)
            return false;
        finish(out, hash);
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
        bool ascending = true;
        for (std::uint32_t r = 0; r < _nVars; ++r)
        {
            _role[r] = r;
            const auto [firstStage, history] = stateOf(_sorted[r]);
            const bool state = history >= 0;
            *out++ = state ? 1 : 0;
            hash = mix(hash, state ? 1u : 0u);
            _history[r] = state ? std::uint32_t(history) : noHistory;
            _hasHistory = _hasHistory || state;
            for (std::uint32_t j = 0; state && j < nStages; ++j)
            {
                if (firstStage < 0)
                    return false;
                const std::uint32_t k = std::uint32_t(firstStage) + j;
                ascending = ascending && k > _sorted[n - 1];
                _role[n] = (j + 1) << 8 | r;
                _sorted[n++] = k;
            }
        }
        // Stage variables laid out right after their states (a document's layout) interleave
        // with the statement's variables: the ranks are then the order of all of them, and the
        // key tells which variable stands at each rank.
        *out++ = ascending ? 0 : 1;
        hash = mix(hash, ascending ? 0u : 1u);
        if (!ascending && !sortExtended(n, out, hash))
            return false;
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
    // The kind byte of a parsed key's state and first byte (no front-end kind and no token
    // type is as large).
    static constexpr std::uint8_t parsedMark = 0xFF;

    void start() noexcept
    {
        _size = 0;
        _nVars = 0;
        _nExtended = 0;
        _hasHistory = false;
    }

    void put(char*& out, std::uint64_t& hash, std::uint8_t kind, std::uint8_t attrib, std::uint32_t id) noexcept
    {
        out[0] = static_cast<char>(kind);
        out[1] = static_cast<char>(attrib);
        std::memcpy(out + 2, &id, sizeof id);
        out += 6;
        hash = mix(hash, std::uint64_t(kind) | std::uint64_t(attrib) << 8 | std::uint64_t(id) << 16);
    }

    void putValue(char*& out, std::uint64_t& hash, std::uint64_t bits) noexcept
    {
        std::memcpy(out, &bits, sizeof bits);
        out += sizeof bits;
        hash = mix(hash, bits);
    }

    void putValue(char*& out, std::uint64_t& hash, double value) noexcept
    {
        std::uint64_t bits = 0;
        std::memcpy(&bits, &value, sizeof bits);
        putValue(out, hash, bits);
    }

    // The ranks after the tokens: the placeholders by ascending variable index (fewer than 256
    // of them).
    void finish(char* out, std::uint64_t hash)
    {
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
    }

    // Sorts the n extended variables and writes the role of each rank: two bytes, the stage
    // (0: the statement's own variable) and the rank among the statement's variables. False
    // when a stage variable is one of the statement's.
    bool sortExtended(std::uint32_t n, char*& out, std::uint64_t& hash)
    {
        for (std::uint32_t k = 0; k < n; ++k)
            _pairs[k] = std::uint64_t(_sorted[k]) << 32 | _role[k];
        std::sort(_pairs, _pairs + n);
        for (std::uint32_t k = 0; k < n; ++k)
        {
            _sorted[k] = std::uint32_t(_pairs[k] >> 32);
            if (k > 0 && _sorted[k] == _sorted[k - 1])
                return false;
            const std::uint32_t role = std::uint32_t(_pairs[k]);
            out[0] = static_cast<char>(role >> 8);
            out[1] = static_cast<char>(role & 0xFFu);
            out += 2;
            hash = mix(hash, role);
        }
        return true;
    }

    // A parsed token of a plain statement (see read()).
    static bool isPlainParsed(const Tok& t) noexcept
    {
        if (t.isConstant())
            return true;
        switch (t.type)
        {
            case Tok::Symbol:
                return t.symbolOrigin == 0;
            case Tok::Function:
                return t.index == std::uint32_t(t.functionID()) && t.functionID() >= Tok::FirstFunction &&
                       isPlainFunction(std::uint32_t(t.functionID()) - Tok::FirstFunction);
            case Tok::OPEN_PARENTHESIS:
            case Tok::CLOSE_PARENTHESIS:
            case Tok::Comma:
            case Tok::Semicolon:
            case Tok::EndOfLine:
            case Tok::Add:
            case Tok::Sub:
            case Tok::Mult:
            case Tok::Div:
            case Tok::Pow:
            case Tok::Or:
            case Tok::And:
            case Tok::Xor:
            case Tok::Greater:
            case Tok::GreaterEq:
            case Tok::Less:
            case Tok::LessEq:
            case Tok::Equal:
            case Tok::NotEqual:
            case Tok::Not:
                return true;
            default:
                return false;
        }
    }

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

    // Per token 6 bytes and 8 or 16 more for a literal; one byte per variable for the ranks;
    // the extension's byte per variable, two per extended variable when they interleave, its
    // order byte, method and row; a parsed key's mark and state.
    char _bytes[maxTokens * 32 + 16];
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
    // While the key is extended: the role of each extended variable (the stage, 0 for the
    // statement's own, then the rank among the statement's), and variables paired with roles.
    std::uint32_t _role[maxTokens * (1 + maxStages)];
    std::uint64_t _pairs[maxTokens * (1 + maxStages)];
    bool _hasHistory = false;
};
} // namespace sl
