/*
 * Runs the header pass of a model load and reads the model information from the first parsed line.
 * The constructor binds the per-level symbol maps and the caller's output tables. The message
 * helpers count errors whether or not a log is attached. loadHeaders wraps a file or string in a
 * line loader and runs loadHeader, which drives the HeaderPass state machine over each header
 * line. It hands back the line number of "end" and the reader position after it, and the variable
 * and parameter pass then continues from that same line loader. getSolverType reads Model or
 * SubModel attributes into _MI.
 */
#include "solver/frontend/ModelLoader.h"

#include "foundation/Assert.h"
#include "foundation/NumberParser.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <string_view>

namespace sc
{

namespace
{
constexpr std::uint8_t HeaderParamNone = static_cast<std::uint8_t>(HeaderParam::NA);

// Header states: a parameter name, its '=', its value.
constexpr int ExpectName = 0;
// Each header parameter line moves through these states in order: name, '=', value, then back to
// name.
constexpr int ExpectAssign = 1;
constexpr int ExpectValue = 2;

bool isParam(std::uint8_t param, HeaderParam which) noexcept
{
    return param == static_cast<std::uint8_t>(which);
}

// The text of a pooled string, empty for none.
std::string_view textOf(const td::PooledString* s) noexcept
{
    // A missing string reads as empty text.
    if (!s)
        return {};
    return std::string_view(s->c_str(), s->length());
}

bool isEndOfLine(Token kind) noexcept
{
    // A line comment ends a line's tokens just like the end of the line.
    return kind == Token::EndOfLine || kind == Token::LineComment;
}

// Column of a token in a message: 1-based, so just after the last character for an end of line.
unsigned messageColumn(const TokenizerBase<true>& lexer) noexcept
{
    // The lexer column is 0-based, and messages show it 1-based.
    return lexer.getTokenColumn() + 1;
}
} // namespace

// ---- construction -----------------------------------------------------------------------------

ModelLoader::ModelLoader(Naming& naming, TokenizerBase<true>& tokenizer, ModelAttribs& modelAttribs,
                         LineRanges& locationOfVars, LineRanges& locationOfParams, LineRanges& locationOfDistribs,
                         LineRanges& locationOfStats, LineRanges& locationOfModels,
                         cnt::Array<int, 2>& indexOfDeltaTimeParam, cnt::Array<int, 2>& indexOfTimeParam,
                         cnt::Array<unsigned, 2>& nLimCalls, TranslationFn translate, const td::String& complexValue,
                         bool cleanNaming)
    : _tokenizer(tokenizer)
    , _mainVars(&naming.getUserSymbolMap(UserLabel::Var))
    , _mainParams(&naming.getUserSymbolMap(UserLabel::Param))
    , _mainDistribs(&naming.getUserSymbolMap(UserLabel::Distrib))
    , _mainStats(&naming.getUserSymbolMap(UserLabel::Stat))
    , _subVars(&naming.getUserSymbolSubModelMap(UserLabel::Var))
    , _subParams(&naming.getUserSymbolSubModelMap(UserLabel::Param))
    , _subDistribs(&naming.getUserSymbolSubModelMap(UserLabel::Distrib))
    , _subStats(&naming.getUserSymbolSubModelMap(UserLabel::Stat))
    , _stringMemory(&naming.getStringMemManager())
    , _duplicates(naming.getDuplicatedVarsAndParams())
    , _translate(translate)
    , _complexValue(complexValue)
    , _modelAttribs(modelAttribs)
    , _locationOfVars(locationOfVars)
    , _locationOfParams(locationOfParams)
    , _locationOfDistribs(locationOfDistribs)
    , _locationOfStats(locationOfStats)
    , _locationOfModels(locationOfModels)
    , _indexOfDeltaTimeParam(indexOfDeltaTimeParam)
    , _indexOfTimeParam(indexOfTimeParam)
    , _nLimCalls(nLimCalls)
{
    // The naming is cleaned only after all the symbol-map pointers above have been taken from it.
    if (cleanNaming)
        naming.clean();
}

void ModelLoader::setDictionaries(const FunctionDict* realFunctions, const FunctionDict* complexFunctions,
                                  const ReservedDict* reservedWords, const GroupDict* groups,
                                  const AttribDict* attributes, const SpecialConstantDict* specialConstants) noexcept
{
    _realFunctions = realFunctions;
    _complexFunctions = complexFunctions;
    _reservedWords = reservedWords;
    _groups = groups;
    _attributes = attributes;
    _specialConstants = specialConstants;
}

Naming::SymbolMap& ModelLoader::symbolMap(ModelLevel level, UserLabel label) noexcept
{
    const bool main = level == ModelLevel::MainModel;
    switch (label)
    {
        case UserLabel::Var:
            return main ? *_mainVars : *_subVars;
        case UserLabel::Param:
            return main ? *_mainParams : *_subParams;
        case UserLabel::Distrib:
            return main ? *_mainDistribs : *_subDistribs;
        // Stat and any other label map to the stats table.
        default:
            return main ? *_mainStats : *_subStats;
    }
}

bool ModelLoader::nextLine(tq::LineLoader& lineLoader, td::MutableString& line, bool& atEnd)
{
    if (atEnd)
        return false;
    const bool editor = lineLoader.getSourceKind() == tq::LineLoader::Source::TextEdit;
    // For editor sources the line is cleared first, because getLine may leave it untouched.
    if (editor)
        line.clear(); // a missing editor must not leave the previous line behind
    if (lineLoader.getLine(line))
        return true;
    atEnd = true;
    // With an editor source, a non-empty last line that arrived together with the end is still
    // returned once. After that, atEnd stops every further call.
    return editor && line.length() != 0;
}

const char* ModelLoader::lineStart(const td::MutableString& line, const tq::LineLoader& lineLoader) noexcept
{
    const char* s = line.c_str();
    // A UTF-8 byte order mark (EF BB BF) is skipped, but only on the first line of the source.
    if (lineLoader.getPreviousPosition() == 0 && line.length() >= 3 && static_cast<unsigned char>(s[0]) == 0xEF &&
        static_cast<unsigned char>(s[1]) == 0xBB && static_cast<unsigned char>(s[2]) == 0xBF)
        return s + 3;
    return s;
}

// ---- messages ---------------------------------------------------------------------------------

td::String ModelLoader::translate(const char* key) const
{
    // With a translator, a null key is passed as empty text. Without one, the key itself becomes
    // the message.
    if (_translate)
        return _translate(key ? key : "");
    return td::String(key);
}

void ModelLoader::countAndAdd(const ILog::LE& entry, ILog::Type type)
{
    // Errors counted here are logged with no limit.
    if (type == ILog::Error)
        ++_nErrors;
    if (_log)
        _log->add(entry, type);
}

void ModelLoader::addLogEntry(const ILog::LE& entry, ILog::Type type)
{
    if (type == ILog::Error)
        ++_nErrors;
    if (!_log)
        return;
    // An error past the log's limit is still counted but is not logged.
    if (type == ILog::Error && _log->getNoOfErrors() >= _errorLimit)
        return;
    _log->add(entry, type);
}

void ModelLoader::addError(const char* key, unsigned line, unsigned column)
{
    // Nothing to compose without a log; the error still counts.
    if (!_log)
    {
        // Without a log, nothing is translated or composed, but the error still counts.
        ++_nErrors;
        return;
    }
    addLogEntry(ILog::LE{translate(key), line, column}, ILog::Error);
}

void ModelLoader::addErrorWithText(const char* key, const char* text, unsigned line, unsigned column)
{
    if (!_log)
    {
        ++_nErrors;
        return;
    }
    const td::String head = translate(key);
    // The message is the translated key, a colon, then the text, for example "heading:detail".
    std::string msg(head.c_str(), head.length());
    msg += ':';
    msg += text ? text : "";
    addLogEntry(ILog::LE{td::String(msg), line, column}, ILog::Error);
}

void ModelLoader::headerMessage(const char* key, unsigned line, unsigned column, ILog::Type type)
{
    if (type == ILog::Error)
        ++_nErrors;
    // The log translates the key itself, and header messages bypass the error limit.
    if (_log)
        _log->translateAndAdd(key, line, column, type);
}

void ModelLoader::headerMessage(const char* key)
{
    // This overload has no position and always counts an error.
    ++_nErrors;
    if (_log)
        _log->translateAndAdd(key, ILog::Error);
}

void ModelLoader::modelInfoMessage(const char* key, unsigned line, unsigned column, ILog::Type type)
{
    if (!_log)
    {
        // Without a log, only errors are counted; warnings are dropped.
        if (type == ILog::Error)
            ++_nErrors;
        return;
    }
    countAndAdd(ILog::LE{translate(key), line, column}, type);
}

// ---- header pass ------------------------------------------------------------------------------

HeaderParam ModelLoader::getHeaderParam(const char* name, std::uint32_t length) noexcept
{
    if (!name)
        return HeaderParam::NA;
    const std::string_view text(name, length);
    // The search is linear over the names, and the index of a match is the HeaderParam value.
    for (unsigned i = 0; i < NumberOfHeaderParams; ++i)
        if (text == HeaderParamNames[i])
            return static_cast<HeaderParam>(i);
    return HeaderParam::NA;
}

template <bool MODEL_LANGUAGE, bool FROM_FILE>
unsigned ModelLoader::loadHeaders(td::MutableString& line, TokenizerBase<true>&, std::ifstream& file,
                                  HeaderValues& headerValues)
{
    // The static_assert limits this template to the <true, true> instantiation listed below.
    static_assert(MODEL_LANGUAGE && FROM_FILE, "the file form of the header pass");
    tq::LineLoader lineLoader(0, tq::LineLoader::Source::File);
    lineLoader.setSource(&file);
    return loadHeadersFrom(lineLoader, line, headerValues);
}

template <bool MODEL_LANGUAGE>
unsigned ModelLoader::loadHeaders(td::MutableString& line, TokenizerBase<true>&, const td::String& text,
                                  HeaderValues& headerValues)
{
    static_assert(MODEL_LANGUAGE, "the string form of the header pass");
    // Only the string form clears the log before reading.
    if (_log)
        _log->clean();
    tq::LineLoader lineLoader(0, tq::LineLoader::Source::String);
    lineLoader.setSource(&text);
    return loadHeadersFrom(lineLoader, line, headerValues);
}

unsigned ModelLoader::loadHeadersFrom(tq::LineLoader& lineLoader, td::MutableString& line, HeaderValues& headerValues)
{
    const std::uint64_t header = loadHeader(headerValues, line, lineLoader);
    const std::uint32_t endLine = static_cast<std::uint32_t>(header);
    const std::uint32_t bodyStart = static_cast<std::uint32_t>(header >> 32);
    // A zero in either half means the header failed; that failure has already been reported inside
    // loadHeader.
    if (endLine != 0 && bodyStart != 0)
    {
        _lineOffset = endLine;
        loadVarsAndParams(lineLoader, line);
        return bodyStart;
    }
    _lineOffset = 0;
    headerMessage("@ML.HeaderIncorrectOrMissing");
    return 0;
}

template unsigned ModelLoader::loadHeaders<true, true>(td::MutableString&, TokenizerBase<true>&, std::ifstream&,
                                                       HeaderValues&);
template unsigned ModelLoader::loadHeaders<true>(td::MutableString&, TokenizerBase<true>&, const td::String&,
                                                 HeaderValues&);

// The parameter lines of the header block, one token at a time. A handler answers whether the
// pass reads the next token or line, has read the "end" line, or has failed (reported).
struct ModelLoader::HeaderPass
{
    enum class Step : std::uint8_t
    {
        NextToken,
        LineDone,
        Ended,
        Failed
    };

    ModelLoader& loader;
    HeaderValues& headerValues;
    TokenizerBase<true>& lexer;
    std::uint32_t lineNo = 0;
    // Per line: a parameter name, its '=', its value; the parameter.
    int state = ExpectName;
    // HeaderParamNone means no parameter has been named yet on this line.
    std::uint8_t param = HeaderParamNone;

    // On every error: its one message, then the pass fails.
    Step fail(const char* key)
    {
        loader.headerMessage(key, lineNo, messageColumn(lexer), ILog::Error);
        return Step::Failed;
    }

    void startLine() noexcept
    {
        state = ExpectName;
        param = HeaderParamNone;
    }

    Step onToken(Token kind)
    {
        if (isEndOfLine(kind))
            return state != ExpectName ? fail("@ML.HeaderParamIncomplete") : Step::LineDone;
        switch (kind)
        {
            case Token::Label:
                return onLabel();
            case Token::Assign:
                if (state != ExpectAssign)
                    return fail("@ML.HeaderWrong=Pos");
                state = ExpectValue;
                return Step::NextToken;
            case Token::Error:
                return fail("@ML.HeaderTokError");
            case Token::Integer:
            case Token::SpecialConst:
            case Token::Real:
                return onNumber();
            case Token::True:
            case Token::False:
            case Token::Boolean:
                return onTruth();
            case Token::String:
                if (state != ExpectValue)
                    return fail("@ML.HeaderWrongConstPos");
                if (!isParam(param, HeaderParam::TxtFile))
                    return fail("@ML.HeaderWrongParamType");
                // Only TxtFile takes a string value, which is stored as a copy of the token text.
                headerValues[param] = td::Variant(td::String(lexer.getTokenChars()));
                state = ExpectName;
                return Step::NextToken;
            default:
                // Skipped with a warning; the state stays.
                loader.headerMessage("@ML.HeaderUnknownParamType", lineNo, messageColumn(lexer), ILog::Warning);
                return Step::NextToken;
        }
    }

    // A parameter name, "end", or the value of Report.
    Step onLabel()
    {
        const std::string_view text(lexer.getTokenChars(), lexer.getTokenTextLength());
        if (state == ExpectName)
        {
            if (text == "end")
                return isEndOfLine(lexer.getNextToken()) ? Step::Ended : fail("@ML.HeaderEndAfter");
            const HeaderParam hp = getHeaderParam(text.data(), static_cast<std::uint32_t>(text.size()));
            if (hp == HeaderParam::NA)
                return fail("@ML.HeaderParamUnknown");
            param = static_cast<std::uint8_t>(hp);
            state = ExpectAssign;
            return Step::NextToken;
        }
        if (state == ExpectAssign)
            return fail("@ML.HeaderParamExp=");
        if (!isParam(param, HeaderParam::Report))
            return fail("@ML.HeaderReportExp");
        // Report maps "Solved" to 0 and "All" to 1. Any other label gives 2.
        const int report = text == "Solved" ? 0 : (text == "All" ? 1 : 2);
        headerValues[param] = td::Variant(report);
        state = ExpectName;
        param = HeaderParamNone;
        return Step::NextToken;
    }

    Step onNumber()
    {
        if (state != ExpectValue)
            return fail("@ML.HeaderWrongConstPos");
        // Every number token is judged by the type declared for the parameter, not by its own
        // kind.
        const Token declared = HeaderParamTypes[param];
        if (declared == Token::Integer)
        {
            // Any number: read as a real and truncated toward zero; a value that no int holds (or
            // none at all) is the wrong type for the parameter.
            const double value = std::trunc(tq::toDouble(lexer.getTokenChars()));
            // NaN fails this test too, since both comparisons are false. So 3.9 becomes 3, -2.5
            // becomes -2, and 3e9 fails.
            if (!(value >= -2147483648.0 && value <= 2147483647.0))
                return fail("@ML.HeaderWrongParamType");
            headerValues[param] = td::Variant(static_cast<int>(value));
        }
        else if (declared == Token::Real)
            headerValues[param] = td::Variant(tq::toDouble(lexer.getTokenChars()));
        else if (declared == Token::SpecialConst)
            return fail("@ML.HeaderWrongParType");
        else
            return fail("@ML.HeaderWrongParamType");
        state = ExpectName;
        return Step::NextToken;
    }

    Step onTruth()
    {
        if (state != ExpectValue)
            return fail("@ML.HeaderWrongConstPos");
        if (!isParam(param, HeaderParam::OutToTxt) && !isParam(param, HeaderParam::NewTab) &&
            !isParam(param, HeaderParam::DrawPlots))
            return fail("@ML.HeaderWrongParamType");
        const char* t = lexer.getTokenChars();
        const bool yes =
            lexer.getTokenTextLength() == 4 && (t[0] == 't' || t[0] == 'T') && std::memcmp(t + 1, "rue", 3) == 0;
        headerValues[param] = td::Variant(yes);
        state = ExpectName;
        return Step::NextToken;
    }
};

std::uint64_t ModelLoader::loadHeader(HeaderValues& headerValues, td::MutableString& line, tq::LineLoader& lineLoader)
{
    // 1. The ten defaults, whatever the vector held before.
    if (headerValues.size() != NumberOfHeaderParams)
    {
        headerValues.clean();
        headerValues.reserve(NumberOfHeaderParams);
    }
    // String defaults are taken through takeFromString; every other default is assigned as is.
    for (unsigned i = 0; i < NumberOfHeaderParams; ++i)
    {
        const td::Variant& def = HeaderDefaultValues[i];
        if (def.getType() == td::string8)
            headerValues[i].takeFromString(def.strVal());
        else
            headerValues[i] = def;
    }

    // 2. A lexer of the header's own, without any vocabulary: every word is a label.
    TokenizerBase<true> lexer(1024);
    HeaderPass pass{*this, headerValues, lexer};
    // This wraps pass.fail so an early return yields the 0 that callers read as failure.
    auto fail = [&](const char* key) -> std::uint64_t {
        pass.fail(key);
        return 0;
    };
    bool inHeader = false;

    bool atEnd = false;
    while (nextLine(lineLoader, line, atEnd))
    {
        // lineNo counts blank lines too, so messages carry the source's line numbers.
        ++pass.lineNo;
        if (line.length() == 0)
            continue;
        lexer.setLine(lineStart(line, lineLoader));

        if (!inHeader)
        {
            const Token first = lexer.getNextToken();
            // Lines holding only a comment before "Header:" are skipped.
            if (isEndOfLine(first))
                continue;
            if (first == Token::Error)
                return fail("@ML.HeaderTokError");
            // The first real line must be exactly the label "Header", then a colon, then the end
            // of the line.
            if (first != Token::Label || std::string_view(lexer.getTokenChars(), lexer.getTokenTextLength()) != "Header")
                return fail("@ML.HeaderFirstTokenErr");
            if (lexer.getNextToken() != Token::Colon)
                return fail("@ML.HeaderWithout:");
            if (!isEndOfLine(lexer.getNextToken()))
                return fail("@ML.HeaderTokenAfter:");
            inHeader = true;
            continue;
        }

        pass.startLine();
        HeaderPass::Step step = HeaderPass::Step::NextToken;
        while (step == HeaderPass::Step::NextToken)
            step = pass.onToken(lexer.getNextToken());
        if (step == HeaderPass::Step::Failed)
            return 0;
        if (step == HeaderPass::Step::Ended)
            return std::uint64_t(pass.lineNo) | (std::uint64_t(lineLoader.getCurrentPosition()) << 32);
    }
    // The text ended before "end".
    return 0;
}

// ---- model information ------------------------------------------------------------------------

bool ModelLoader::getSolverType(const Lines& lines, const ExpressionTokens& expressionTokens,
                                const AttribTokens& attribTokens, _MI& modelInfo, unsigned short)
{
    // These fields are reset first, so every early return below leaves them at their defaults.
    modelInfo.eps = 0.0;
    modelInfo.pMethod = nullptr;
    modelInfo.modelType = ModelTypeNone;
    modelInfo.complex = 0;

    if (lines.size() == 0)
        return true;
    const _tl& first = lines[0];
    // A first line with no tokens or no attributes is not an error; the model simply keeps the
    // defaults.
    if (first.nTokens == 0 || first.nAttribs == 0)
        return true;
    if (first.firstToken >= expressionTokens.size())
        return true;
    const _TokV& head = expressionTokens[first.firstToken];
    // Only a Model or SubModel group at the head of the first line carries these attributes.
    if (head.kind != Token::Group ||
        (head.id != static_cast<std::uint32_t>(Group::Model) && head.id != static_cast<std::uint32_t>(Group::SubModel)))
        return true;

    const std::uint64_t end =
        std::min<std::uint64_t>(std::uint64_t(first.firstAttrib) + first.nAttribs, attribTokens.size());
    for (std::uint64_t i = first.firstAttrib; i < end; ++i)
    {
        const _TokV& tok = attribTokens[static_cast<std::uint32_t>(i)];
        auto fail = [&](const char* key) {
            modelInfoMessage(key, first.line, tok.column, ILog::Error);
            return false;
        };
        switch (static_cast<AttribID>(tok.attrib))
        {
            case AttribID::Domain:
                if (tok.kind != Token::LabelValue)
                    return fail("@ML.MissDomainEn");
                // The domain is complex only when its value equals the complexValue text given to
                // the constructor.
                if (textOf(tok.getStr()) == std::string_view(_complexValue.c_str(), _complexValue.length()))
                    modelInfo.complex = 1;
                break;
            case AttribID::Type:
            {
                if (tok.kind != Token::LabelValue)
                    return fail("@ML.MissModelTypeEn");
                const std::string_view type = textOf(tok.getStr());
                if (type == "NL")
                    modelInfo.modelType = ModelTypeNL;
                else if (type == "WLS")
                    modelInfo.modelType = ModelTypeWLS;
                else if (type == "ODE")
                    modelInfo.modelType = ModelTypeODE;
                else if (type == "DAE")
                    modelInfo.modelType = ModelTypeDAE;
                else
                    return fail("@ML.WrongModelType");
                break;
            }
            case AttribID::Method:
                if (tok.kind != Token::LabelValue)
                    return fail("@ML.WrongMethodType");
                // Method and Name keep the token's string pointer as it is.
                modelInfo.pMethod = tok.getStr();
                break;
            case AttribID::Eps:
            {
                double eps;
                if (tok.kind == Token::Integer)
                    eps = static_cast<double>(tok.getInt());
                else if (tok.kind == Token::Real)
                    eps = tok.getDouble();
                else
                    return fail("@ML.WrongEpsType");
                // A negative eps is replaced by 1e-6 with a warning, for example -0.5 becomes
                // 1e-6. Zero is kept.
                if (eps < 0.0)
                {
                    eps = 1e-6;
                    modelInfoMessage("@ML.NegativeEpsUseDefault", first.line, tok.column, ILog::Warning);
                }
                modelInfo.eps = eps;
                break;
            }
            case AttribID::Name:
                if (tok.kind != Token::String)
                    return fail("@ML.WrongModelNameType");
                modelInfo.pName = tok.getStr();
                break;
            // Attributes not listed here are ignored.
            default:
                break;
        }
    }
    return true;
}

} // namespace sc
