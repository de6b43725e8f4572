// What the model compiler asks of a loaded model while it walks a group: the attribute values of
// the current line, the kind of statement the line holds and the number of statements directly
// inside a block.
//
// The block counters check the structure they walk and report the first fault straight to the
// log (no error gate: the compiler stops at the first one anyway). A record's token ranges are
// taken as the load left them, but every index is checked against its store, so a cursor built
// by hand over any records never reads outside the stores.

#include "solver/frontend/TokenizedModel.h"

#include "foundation/Assert.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <type_traits>

namespace sc
{
namespace
{
// The colour attributes carry a colour id, not a number: reading one as a number is a
// programming error of the caller.
constexpr bool isColor(AttribID id) noexcept
{
    return id == AttribID::ColorL || id == AttribID::ColorD || id == AttribID::BackColor;
}

constexpr std::uint32_t reservedId(ReservedID id) noexcept { return static_cast<std::uint32_t>(id); }

// Statement kinds by reserved word, indexed by the word's id minus 1 (repeat .. end).
constexpr ExpressionType s_reservedExpressionTypes[9] = {
    ExpressionType::Repeat, // repeat
    ExpressionType::NA,     // s
    ExpressionType::Group,  // group
    ExpressionType::If,     // if
    ExpressionType::Else,   // else
    ExpressionType::NA,     // switch
    ExpressionType::NA,     // case
    ExpressionType::NA,     // default
    ExpressionType::End     // end
};

// A copy of the first statement token of a record, or none when the record has none (or its
// range lies outside the store).
std::optional<_TokV> firstToken(const _tl& line, const TokenizedModel::ExpressionTokens* tokens)
{
    if (!tokens || line.nTokens == 0 || line.firstToken >= tokens->size())
        return std::nullopt;
    return (*tokens)[line.firstToken];
}

// The value token of the first attribute `attID` on the iterator's current line, or null.
const _TokV* findAttrib(const TokenizedModel::iterator& it, AttribID attID)
{
    if (it.current >= it.end || !it.pLines || !it.pAttribTokens || it.current >= it.pLines->size())
        return nullptr;
    const _tl& line = (*it.pLines)[it.current];
    const TokenizedModel::AttribTokens& attribs = *it.pAttribTokens;
    const std::uint64_t last = std::min<std::uint64_t>(std::uint64_t(line.firstAttrib) + line.nAttribs,
                                                       attribs.size());
    const auto wanted = static_cast<std::uint8_t>(attID);
    for (std::uint64_t i = line.firstAttrib; i < last; ++i)
    {
        const _TokV& tok = attribs[static_cast<std::uint32_t>(i)];
        if (tok.attrib == wanted)
            return &tok;
    }
    return nullptr;
}

// Converts a number or truth value token; false (output untouched) for any other kind.
template <typename T>
bool convertAttrib(const _TokV& tok, T& out)
{
    switch (tok.kind)
    {
        case Token::Integer:
            if constexpr (std::is_same_v<T, bool>)
                out = tok.getInt() != 0;
            else
                out = static_cast<T>(tok.getInt());
            return true;
        case Token::Real:
        case Token::Imaginary:
            if constexpr (std::is_same_v<T, bool>)
                out = tok.getDouble() != 0.0;
            else
                out = static_cast<T>(tok.getDouble());
            return true;
        case Token::True:
            out = static_cast<T>(1);
            return true;
        case Token::False:
            out = static_cast<T>(0);
            return true;
        default:
            return false;
    }
}

template <typename T>
bool readAttrib(const TokenizedModel::iterator& it, AttribID attID, T& out)
{
    TQ_ASSERT(!sc::isColor(attID));
    const _TokV* tok = findAttrib(it, attID);
    return tok && convertAttrib(*tok, out);
}

// The walk of the lines after the iterator's current line, up to its end (never past the store).
struct LineRange
{
    std::uint64_t first;
    std::uint64_t last;
};

LineRange linesAfter(const TokenizedModel::iterator& it)
{
    if (!it.pLines)
        return {0, 0};
    const std::uint64_t last = std::min<std::uint64_t>(it.end, it.pLines->size());
    return {std::uint64_t(it.current) + 1, last};
}
} // namespace

// ---- attribute readers ----------------------------------------------------------------------

const td::PooledString* TokenizedModel::iterator::getAttribValueStrPtr(AttribID attID) const
{
    const _TokV* tok = findAttrib(*this, attID);
    if (!tok || (tok->kind != Token::String && tok->kind != Token::LabelValue))
        return nullptr;
    return tok->getStr();
}

const _TokV* TokenizedModel::iterator::getAttribToken(AttribID attID) const
{
    return findAttrib(*this, attID);
}

template <>
bool TokenizedModel::iterator::getAttribValue<bool>(AttribID attID, bool& out) const
{
    return readAttrib(*this, attID, out);
}

template <>
bool TokenizedModel::iterator::getAttribValue<double>(AttribID attID, double& out) const
{
    return readAttrib(*this, attID, out);
}

template <>
bool TokenizedModel::iterator::getAttribValue<float>(AttribID attID, float& out) const
{
    return readAttrib(*this, attID, out);
}

// ---- statement kind ---------------------------------------------------------------------------

ExpressionType TokenizedModel::getExpressionType(const iterator& it, unsigned short) const
{
    if (it.current >= it.end || !it.pLines || it.current >= it.pLines->size())
        return ExpressionType::NA;
    const std::optional<_TokV> tok = firstToken((*it.pLines)[it.current], it.pExpressionTokens);
    if (!tok)
        return ExpressionType::NA;
    if (tok->kind != Token::Reserved)
        return ExpressionType::Ordinary;
    if (tok->id >= 1 && tok->id <= 9)
        return s_reservedExpressionTypes[tok->id - 1];
    return ExpressionType::NA;
}

// ---- block counters ---------------------------------------------------------------------------

void TokenizedModel::reportBlockError(const char* key, std::uint32_t lineNo) const
{
    if (_log)
        _log->add(ILog::LE{translate(key), lineNo, 1}, ILog::Error);
}

unsigned TokenizedModel::countChildren(const iterator& it, unsigned short, Group group,
                                       ExpressionType blockType) const
{
    const LineRange range = linesAfter(it);
    unsigned depth = 0;
    unsigned count = 0;
    for (std::uint64_t i = range.first; i < range.last; ++i)
    {
        const _tl& line = (*it.pLines)[static_cast<std::uint32_t>(i)];
        const std::optional<_TokV> tok = firstToken(line, it.pExpressionTokens);
        if (!tok)
        {
            reportBlockError("@CE.NoTokensInExpr", line.line);
            return 0;
        }
        if (tok->kind != Token::Reserved)
        {
            if (depth == 0)
                ++count;
            continue;
        }
        switch (tok->id)
        {
            case reservedId(ReservedID::Group):
            case reservedId(ReservedID::If):
            case reservedId(ReservedID::Switch):
            case reservedId(ReservedID::LinePlot):
            case reservedId(ReservedID::BarPlot):
            case reservedId(ReservedID::PiePlot):
                if (depth == 0)
                    ++count;
                ++depth;
                break;
            case reservedId(ReservedID::Else):
                if (depth == 0)
                {
                    if (blockType == ExpressionType::If)
                        return count;
                    reportBlockError("@CE.ElseWoEnd", line.line);
                    return 0;
                }
                break;
            case reservedId(ReservedID::End):
                if (depth == 0)
                    return count;
                --depth;
                break;
            case reservedId(ReservedID::Case):
            case reservedId(ReservedID::Default):
                if (depth == 0)
                    return count;
                break;
            case reservedId(ReservedID::Repeat):
                if (group != Group::Repeats)
                {
                    reportBlockError("@CE.RepeatWrongPos", line.line);
                    return 0;
                }
                if (depth == 0)
                    ++count;
                break;
            default:
                reportBlockError("@CE.EqStartWReservedKW", line.line);
                return 0;
        }
    }
    // The block's end is missing: the statement pass checks the nesting, so only a cursor that
    // stops inside a block gets here.
    return 0;
}

unsigned TokenizedModel::countSwitchCases(const iterator& it, unsigned short, Group group,
                                          bool& hasDefault) const
{
    hasDefault = false;
    const LineRange range = linesAfter(it);
    unsigned count = 0;
    for (std::uint64_t i = range.first; i < range.last; ++i)
    {
        const _tl& line = (*it.pLines)[static_cast<std::uint32_t>(i)];
        const std::optional<_TokV> tok = firstToken(line, it.pExpressionTokens);
        if (!tok)
        {
            reportBlockError("@CE.NoTokensInExpr", line.line);
            return 0;
        }
        if (tok->kind != Token::Reserved)
            continue;
        switch (tok->id)
        {
            case reservedId(ReservedID::Case):
                if (hasDefault)
                {
                    reportBlockError("@CE.CaseAfterDefault", line.line);
                    return 0;
                }
                ++count;
                break;
            case reservedId(ReservedID::Default):
                if (hasDefault)
                {
                    reportBlockError("@CE.DblDefaultInCase", line.line);
                    return 0;
                }
                hasDefault = true;
                ++count;
                break;
            case reservedId(ReservedID::End):
                return count;
            case reservedId(ReservedID::Repeat):
                if (group != Group::Repeats)
                {
                    reportBlockError("@CE.RepeatWrongPos", line.line);
                    return 0;
                }
                break;
            default:
                reportBlockError("@CE.EqStartWReservedKW", line.line);
                return 0;
        }
    }
    return 0;
}

} // namespace sc
