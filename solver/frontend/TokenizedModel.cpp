#include "solver/frontend/TokenizedModel.h"

#include "foundation/Assert.h"

#include <algorithm>
#include <cstdint>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace sc
{

bool _TokV::getValue(double& out) const noexcept
{
    switch (kind)
    {
        case Token::Integer:
            out = static_cast<double>(getInt());
            return true;
        case Token::SpecialConst:
        case Token::Real:
        case Token::Imaginary:
            out = getDouble();
            return true;
        case Token::True:
            out = 1.0;
            return true;
        case Token::False:
            out = 0.0;
            return true;
        default:
            return false;
    }
}

namespace
{
// Stores of at least this many bytes are handed back to the system when the model goes.
constexpr std::uint64_t ReturnToSystemBytes = std::uint64_t(64) << 20;
} // namespace

TokenizedModel::~TokenizedModel()
{
    // The stores of a large model are hundreds of megabytes in blocks small enough for the
    // allocator's heap, which keeps freed pages resident for later requests: a solve that
    // follows the compile (whose large arrays come from fresh pages) would add its memory on
    // top of them. So the stores go first and their pages are returned.
    const std::uint64_t bytes = _expressionTokens.recordBytes() +
                                std::uint64_t(_attribTokens.capacity()) * sizeof(_TokV) +
                                _lines.recordBytes() + _subModelLines.recordBytes();
    _expressionTokens = ExpressionTokens();
    _attribTokens = AttribTokens();
    _lines = Lines();
    _subModelLines = Lines();
#if defined(__GLIBC__)
    if (bytes >= ReturnToSystemBytes)
        malloc_trim(0);
#else
    (void)bytes;
#endif
}

TokenizedModel::TokenizedModel(ILog* log, cnt::SafeFullVector<td::Variant>& headerValues, TranslationFn translate,
                               Naming& naming, unsigned short vocabulary)
    : _headerValues(headerValues)
    , _translate(translate)
    , _naming(naming)
    , _log(log)
    , _vocabulary(vocabulary)
{
    // Until the declaration pass finds them, neither level has the time parameters.
    for (int level = 0; level < 2; ++level)
    {
        _indexOfDeltaTimeParam[level] = -1;
        _indexOfTimeParam[level] = -1;
    }
}

// ---- model information ----------------------------------------------------------------------

const _MI& TokenizedModel::getModelInfo(ModelLevel level) const
{
    TQ_ASSERT(levelIndex(level) < 2);
    return level == ModelLevel::MainModel ? _mainModelInfo : _subModelInfo;
}

bool TokenizedModel::hasRepetitions() const
{
    return _counters[static_cast<int>(Group::Repeats)].statements > 0;
}

int TokenizedModel::getIndexOfTimeParam(ModelLevel) const
{
    return _indexOfTimeParam[levelIndex(ModelLevel::MainModel)];
}

int TokenizedModel::getIndexOfDeltaTimeParam(ModelLevel) const
{
    return _indexOfDeltaTimeParam[levelIndex(ModelLevel::MainModel)];
}

// ---- groups, lines and tokens -----------------------------------------------------------------

unsigned TokenizedModel::getNumberOfExpressions(Group group, ModelLevel level) const
{
    return getGroupCounters(level)[static_cast<int>(group)].statements;
}

const TokenizedModel::GroupCounters& TokenizedModel::getGroupCounters(ModelLevel level) const
{
    TQ_ASSERT(levelIndex(level) < 2);
    return level == ModelLevel::MainModel ? _counters : _subModelCounters;
}

const TokenizedModel::Lines& TokenizedModel::getLines(ModelLevel level) const
{
    TQ_ASSERT(levelIndex(level) < 2);
    return level == ModelLevel::MainModel ? _lines : _subModelLines;
}

unsigned TokenizedModel::getNumberOfLimCalls(ModelLevel level) const
{
    return _nLimCalls[levelIndex(level)];
}

TokenizedModel::iterator TokenizedModel::getIterator(Group group, ModelLevel level) const
{
    return makeIterator(group, level, false);
}

TokenizedModel::iterator TokenizedModel::getGroupLineIterator(Group group, ModelLevel level) const
{
    return makeIterator(group, level, true);
}

TokenizedModel::iterator TokenizedModel::makeIterator(Group group, ModelLevel level, bool atGroupLine) const
{
    const Lines& lines = getLines(level);
    const _CP& cp = getGroupCounters(level)[static_cast<int>(group)];
    // The group's records are first + 1 .. first + lines. A group whose naming line is record 0
    // (Model, SubModel) counts only its closing "end" in `lines`, which does not follow the
    // naming line, so its end stays at `lines` and only the naming line itself can be read.
    std::uint64_t end = std::uint64_t(cp.first) + cp.lines;
    if (cp.lines != 0 && cp.first != 0)
        ++end;
    // A group named twice in one level keeps the second naming line as first but adds up the
    // statements of both, which can point past the last record; the cursor never leaves the store.
    end = std::min<std::uint64_t>(end, lines.size());
    const std::uint32_t current = atGroupLine ? cp.first : cp.first + 1;
    return iterator(&lines, &_expressionTokens, &_attribTokens, current, static_cast<std::uint32_t>(end));
}

// ---- giving back statement tokens ------------------------------------------------------------

namespace
{
// Blocks of statement tokens given back at a time while a group's compile goes on: a run of this
// many tokens keeps the walks over the group's blocks few.
constexpr std::uint32_t TokenReleaseRun = 16 * 4096;
#if defined(__GLIBC__)
// Tokens given back between two returns of free pages to the system (32 megabytes).
constexpr std::uint32_t TokenTrimRun = 32 * 65536;
#endif
} // namespace

bool TokenizedModel::tokenRangeOf(const Lines& lines, std::uint64_t begin, std::uint64_t end, std::uint32_t& first,
                                  std::uint32_t& last) const
{
    end = std::min<std::uint64_t>(end, lines.size());
    bool any = false;
    for (std::uint64_t i = begin; i < end; ++i)
    {
        const _tl& rec = lines[static_cast<std::uint32_t>(i)];
        if (rec.nTokens == 0)
            continue;
        const std::uint32_t recEnd = rec.firstToken + rec.nTokens;
        if (!any || rec.firstToken < first)
            first = rec.firstToken;
        if (!any || recEnd > last)
            last = recEnd;
        any = true;
    }
    return any;
}

bool TokenizedModel::ownsTokenRange(Group group, ModelLevel level, std::uint32_t& first, std::uint32_t& end) const
{
    const iterator own = makeIterator(group, level, false);
    if (!own.isValid() || !tokenRangeOf(getLines(level), own.current, own.end, first, end))
        return false;
    for (int lv = 0; lv < 2; ++lv)
    {
        const ModelLevel otherLevel = static_cast<ModelLevel>(lv);
        const Lines& lines = getLines(otherLevel);
        auto overlaps = [&](std::uint64_t begin, std::uint64_t stop) {
            std::uint32_t f = 0;
            std::uint32_t e = 0;
            return tokenRangeOf(lines, begin, stop, f, e) && f < end && first < e;
        };
        // The model line, which the solvers read for the model's attributes.
        if (overlaps(0, 1))
            return false;
        for (unsigned g = 0; g < NumberOfGroups; ++g)
        {
            const iterator other = makeIterator(static_cast<Group>(g), otherLevel, true);
            // The group's own statements are the range; its naming line is another reader's.
            const std::uint64_t stop = (otherLevel == level && static_cast<Group>(g) == group)
                                           ? std::uint64_t(other.current) + 1
                                           : other.end;
            if (overlaps(other.current, stop))
                return false;
        }
    }
    return true;
}

void TokenizedModel::giveBackStatementTokens(Group group, ModelLevel level, std::uint32_t endLine) const
{
    if (!_tokenReleaseAllowed || levelIndex(level) >= 2 || static_cast<unsigned>(group) >= NumberOfGroups)
        return;
    TokenRelease& r = _tokenRelease;
    if (r.group != static_cast<int>(group) || r.level != levelIndex(level))
    {
        r = TokenRelease{};
        r.group = static_cast<int>(group);
        r.level = levelIndex(level);
        r.allowed = ownsTokenRange(group, level, r.first, r.end);
        r.released = r.first;
        r.trimmed = r.first;
    }
    if (!r.allowed)
        return;
    // The tokens before the first statement token of record endLine (all of the group's once
    // endLine is past its last record).
    const Lines& lines = getLines(level);
    std::uint32_t limit = r.end;
    for (std::uint64_t i = endLine; i < lines.size(); ++i)
    {
        const _tl& rec = lines[static_cast<std::uint32_t>(i)];
        if (rec.nTokens != 0)
        {
            limit = rec.firstToken;
            break;
        }
    }
    limit = std::clamp(limit, r.first, r.end);
    if (limit <= r.released || (limit < r.end && limit - r.released < TokenReleaseRun))
        return;
    // From the group's first token: the blocks given back already are passed over, and the one
    // where the last release ended goes once the records after it are done too. The group's first
    // and last blocks, which it may share, stay.
    _expressionTokens.releaseBlocks(r.first, limit);
    r.released = limit;
#if defined(__GLIBC__)
    // The allocator keeps freed blocks resident for its later requests; beyond what the compile
    // reuses, the pages go back to the system every so often, so that the compile's memory
    // replaces the tokens' instead of adding to it.
    if (limit - r.trimmed >= TokenTrimRun)
    {
        malloc_trim(0);
        r.trimmed = limit;
    }
#endif
}

// ---- header values ----------------------------------------------------------------------------

const td::Variant& TokenizedModel::headerValue(unsigned index) const
{
    TQ_ASSERT(index < _headerValues.size());
    return _headerValues[index];
}

int TokenizedModel::getHeaderParamValue(HeaderParam param, double& value) const
{
    const unsigned index = static_cast<unsigned>(param);
    if (index >= NumberOfHeaderParams)
        return 0;
    const td::Variant& v = headerValue(index);
    if (v.getType() != td::real8)
        return -1;
    value = v.r8Val();
    return 1;
}

int TokenizedModel::getHeaderParamValue(HeaderParam param, int& value) const
{
    const unsigned index = static_cast<unsigned>(param);
    if (index >= NumberOfHeaderParams)
        return 0;
    const td::Variant& v = headerValue(index);
    if (v.getType() != td::int4)
        return -1;
    value = v.i4Val();
    return 1;
}

bool TokenizedModel::getHeaderVariantValue(HeaderParam param, td::Variant& value) const
{
    const unsigned index = static_cast<unsigned>(param);
    if (index >= NumberOfHeaderParams)
        return false;
    value = headerValue(index);
    return true;
}

td::String TokenizedModel::getHeaderParamString(HeaderParam param) const
{
    const unsigned index = static_cast<unsigned>(param);
    if (index >= NumberOfHeaderParams)
        return td::String();
    const td::Variant& v = headerValue(index);
    if (v.getType() != td::string8)
        return td::String();
    return v.strVal();
}

std::uint8_t TokenizedModel::getReportingType() const
{
    // i4Val checks the type: the header pass always stores "report" as an int4.
    return static_cast<std::uint8_t>(headerValue(static_cast<unsigned>(HeaderParam::Report)).i4Val() & 0xFF);
}

// ---- out-marked symbols -------------------------------------------------------------------------

void TokenizedModel::countOutSymbols()
{
    _nVars = _naming.getNumberOfVars(ModelLevel::MainModel);
    _nParams = _naming.getNumberOfParams(ModelLevel::MainModel);
    _nOutVars = countOutInGroup(Group::Vars, _nVars);
    _nOutParams = countOutInGroup(Group::Params, _nParams);
}

bool TokenizedModel::namesGroup(const Lines& lines, std::uint32_t index, Group group) const
{
    if (index >= lines.size())
        return false;
    const _tl& line = lines[index];
    if (line.nTokens == 0 || line.firstToken >= _expressionTokens.size())
        return false;
    const _TokV& first = _expressionTokens[line.firstToken];
    return first.kind == Token::Group && first.id == static_cast<std::uint32_t>(group);
}

bool TokenizedModel::isMarkedOut(const _tl& line) const
{
    const std::uint64_t last = std::min<std::uint64_t>(std::uint64_t(line.firstAttrib) + line.nAttribs,
                                                       _attribTokens.size());
    for (std::uint64_t i = line.firstAttrib; i < last; ++i)
    {
        const _TokV& tok = _attribTokens[static_cast<std::uint32_t>(i)];
        if (tok.attrib != static_cast<std::uint8_t>(AttribID::Out))
            continue;
        // Only the first "out" of a line counts, as for every attribute reader.
        switch (tok.kind)
        {
            case Token::Integer:
                return tok.getInt() != 0;
            case Token::Real:
            case Token::Imaginary:
                return tok.getDouble() != 0.0;
            case Token::True:
                return true;
            default:
                return false;
        }
    }
    return false;
}

unsigned TokenizedModel::countOutInGroup(Group group, unsigned nSymbols) const
{
    const _CP& cp = _counters[static_cast<int>(group)];
    // A group that does not occur has no naming line; its counters point at some other record.
    if (!namesGroup(_lines, cp.first, group))
        return 0;
    if (isMarkedOut(_lines[cp.first]))
        return nSymbols;
    const std::uint64_t end = std::min<std::uint64_t>(std::uint64_t(cp.first) + cp.lines + 1, _lines.size());
    unsigned n = 0;
    for (std::uint64_t i = std::uint64_t(cp.first) + 1; i < end; ++i)
        if (isMarkedOut(_lines[static_cast<std::uint32_t>(i)]))
            ++n;
    return std::min(n, nSymbols);
}

void TokenizedModel::populateOutVars(int*)
{
    TQ_ASSERT(false);
}

void TokenizedModel::populateOutParams(int*, int)
{
    TQ_ASSERT(false);
}

void TokenizedModel::populateOutSymbols(cnt::SafeFullVector<_SI>&, unsigned)
{
    TQ_ASSERT(false);
}

// ---- messages -----------------------------------------------------------------------------------

void TokenizedModel::addLogEntry(const ILog::LE& entry, ILog::Type type)
{
    if (_log)
        _log->add(entry, type);
}

td::String TokenizedModel::translate(const char* key) const
{
    if (_translate)
        return _translate(key ? key : "");
    return td::String(key);
}

} // namespace sc
