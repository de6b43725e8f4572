// The loading driver of a tokenized model: builds the loader of one load, runs its passes in
// order (header and declarations, the symbol tables, statements), counts the statements of every
// group and fills the model information.
//
// A regular file is read by every pass from its one open descriptor through a window
// (ModelFileBuffer), not copied whole; a file that changes while it is read is refused. A text
// (a file's or a string) with a NUL byte is refused before the first pass, at the byte's line and
// column.
//
// A load fails when any pass found an error, whether or not the error reached the log: a model
// whose declarations clash would otherwise load with statements bound to the wrong names.

#include "solver/frontend/TokenizedModel.h"

#include "foundation/Assert.h"
#include "foundation/ILineLoader.h"
#include "foundation/LineLoader.h"
#include "solver/frontend/ModelFileBuffer.h"
#include "solver/frontend/ModelLoader.h"
#include "solver/frontend/TokenizerBase.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <ios>
#include <string>

namespace sc
{

namespace
{
// A NUL byte would end its line unseen, and what follows it on the line would be lost: a text
// that holds one is refused, with the place of the first (line from 1; column in characters from
// 1, after a byte-order mark, as the loader counts them). The lines are those of the loader that
// reads the text, so a file and a string count their line ends each by its own rules. The text
// is known to hold a NUL byte.
void findNul(tq::LineLoader& lines, unsigned& lineNo, unsigned& column)
{
    td::MutableString line;
    for (lineNo = 1; lines.getLine(line); ++lineNo)
    {
        const char* start = ModelLoader::lineStart(line, lines);
        const std::size_t length = line.length() - static_cast<std::size_t>(start - line.c_str());
        const char* nul = static_cast<const char*>(std::memchr(start, '\0', length));
        if (nul)
        {
            column = td::countGlyphs(start, static_cast<std::size_t>(nul - start)) + 1;
            return;
        }
    }
    // A NUL the lines do not show (a file's line beyond the longest string) is still refused.
    column = 0;
}

// True, with the error logged, when the text (holdsNul says whether it holds a NUL byte) read by
// lines holds a NUL byte.
bool refuseNul(ILog* log, bool holdsNul, tq::LineLoader& lines)
{
    if (!holdsNul)
        return false;
    unsigned lineNo = 0;
    unsigned column = 0;
    findNul(lines, lineNo, column);
    if (log)
        log->translateAndAdd("@ML.NulCharInText", lineNo, column, ILog::Error);
    return true;
}

// The statement-counting rules of one reserved word at the start of a record.
constexpr std::uint32_t reservedId(ReservedID id) noexcept
{
    return static_cast<std::uint32_t>(id);
}
} // namespace

// ---- preparation ------------------------------------------------------------------------------

void TokenizedModel::initModelLoader(ModelLoader& loader)
{
    loader.setErrorLimit(ModelLoader::DefaultErrorLimit);
    loader.resetErrorCount();
    loader.setLog(_log);
    // A vocabulary that was never set up leaves the loader without words; the load functions
    // refuse such a model before they get here.
    if (_vocabulary < s_commonFunctions.size() && _vocabulary < s_commonReservedMaps.size() &&
        _vocabulary < s_commonGroupMaps.size() && _vocabulary < s_commonAttribMaps.size())
    {
        loader.setDictionaries(&s_commonFunctions[_vocabulary][static_cast<int>(FunctionSet::Real)],
                               &s_commonFunctions[_vocabulary][static_cast<int>(FunctionSet::Complex)],
                               &s_commonReservedMaps[_vocabulary], &s_commonGroupMaps[_vocabulary],
                               &s_commonAttribMaps[_vocabulary], &s_specialConstantMap);
    }
    else
        loader.setDictionaries(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
}

namespace
{
// The process-wide lexer at the start of a load: the real domain (one model's domain never
// carries over into the next load), no line, this model's vocabulary.
bool prepareSharedLexer(unsigned short vocabulary)
{
    s_tokenizer.resetComplex();
    s_tokenizer.reset();
    return s_tokenizer.setVocabulary(vocabulary);
}
} // namespace

// ---- the three loads --------------------------------------------------------------------------

ModelLoader TokenizedModel::newLoader(bool withDeclarations)
{
    return ModelLoader(_naming, s_tokenizer, _modelAttribs, _locationOfVars, _locationOfParams, _locationOfDistribs,
                       _locationOfStats, _locationOfModels, _indexOfDeltaTimeParam, _indexOfTimeParam, _nLimCalls,
                       _translate, s_strComplexAttribValue, withDeclarations);
}

bool TokenizedModel::loadFromFile(const td::String& path)
{
    if (!prepareSharedLexer(_vocabulary))
        return false;
    ModelLoader loader = newLoader(true);
    initModelLoader(loader);

    ModelFileBuffer buffer;
    if (!buffer.open(path, tq::LineLoader::MaxFileSize))
    {
        reportUnreadable(path);
        return false;
    }
    std::ifstream stream;
    static_cast<std::istream&>(stream).rdbuf(&buffer);
    // The stream must not outlive the buffer it reads.
    struct Detach
    {
        std::ifstream& stream;
        ~Detach() { static_cast<std::istream&>(stream).rdbuf(nullptr); }
    } detach{stream};

    {
        tq::LineLoader lines(0, tq::LineLoader::Source::File);
        lines.setSource(&stream);
        if (refuseNul(_log, buffer.holdsNul(), lines))
            return false;
        stream.clear();
    }

    td::MutableString line;
    const unsigned bodyStart = loader.loadHeaders<true, true>(line, s_tokenizer, stream, _headerValues);
    int unused = 0;
    if (!loadVarsAndParams(loader, line, unused))
        return false;

    // The statement pass reads the file again from the body start (the first line when the
    // header failed).
    stream.clear();
    tq::LineLoader lineLoader(bodyStart, tq::LineLoader::Source::File);
    lineLoader.setSource(&stream);
    const bool ok = loadContent(loader, lineLoader, line, 0);
    // Every pass must have read the same bytes, and all of them.
    if (buffer.readFailed() || !buffer.unchanged())
    {
        reportUnreadable(path);
        return false;
    }
    return ok && loader.getNumberOfErrors() == 0;
}

void TokenizedModel::reportUnreadable(const td::String& path) const
{
    if (_log)
        _log->translateAndAdd("QV.CannotReadFile", 0, 0, ILog::Error, path.c_str(), static_cast<const char*>(nullptr));
}

bool TokenizedModel::loadFromString(const td::String& modelText)
{
    if (!prepareSharedLexer(_vocabulary))
        return false;
    tq::LineLoader lines(0, tq::LineLoader::Source::String);
    lines.setSource(&modelText);
    const bool holdsNul =
        modelText.length() != 0 && std::memchr(modelText.c_str(), '\0', modelText.length()) != nullptr;
    if (refuseNul(_log, holdsNul, lines))
        return false;
    ModelLoader loader = newLoader(true);
    initModelLoader(loader);

    td::MutableString line;
    const unsigned bodyStart = loader.loadHeaders<true>(line, s_tokenizer, modelText, _headerValues);
    int unused = 0;
    if (!loadVarsAndParams(loader, line, unused))
        return false;

    tq::LineLoader lineLoader(bodyStart, tq::LineLoader::Source::String);
    lineLoader.setSource(&modelText);
    const bool ok = loadContent(loader, lineLoader, line, 0);
    return ok && loader.getNumberOfErrors() == 0;
}

bool TokenizedModel::loadFromEditor(tq::ILineLoader* source, bool withDeclarations, Domain)
{
    // Without an editor there is no text to load.
    if (!source || !prepareSharedLexer(_vocabulary))
        return false;
    ModelLoader loader = newLoader(withDeclarations);
    initModelLoader(loader);

    td::MutableString line;
    if (withDeclarations)
    {
        tq::LineLoader declarations(0, tq::LineLoader::Source::TextEdit);
        declarations.setSource(source);
        loader.loadVarsAndParams(declarations, line);
        int unused = 0;
        if (!loadVarsAndParams(loader, line, unused))
            return false;
    }
    tq::LineLoader statements(0, tq::LineLoader::Source::TextEdit);
    statements.setSource(source);
    const bool ok = loadContent(loader, statements, line, 0);
    return ok && loader.getNumberOfErrors() == 0;
}

// ---- between the passes -----------------------------------------------------------------------

bool TokenizedModel::loadVarsAndParams(ModelLoader& loader, td::MutableString&, int&)
{
    _copyPars = loader.getCopyPars();
    Naming::SymbolMap& subParams = _naming.getUserSymbolSubModelMap(UserLabel::Param);
    const Naming::SymbolMap& mainParams = _naming.getUserSymbolMap(UserLabel::Param);
    _nOwnSubModelParams = static_cast<std::uint32_t>(subParams.size());
    _naming.buildNamePositions(loader.mainNames());

    if (_copyPars == 0)
    {
        _nCopiedParams = 0;
        return true;
    }
    const std::uint32_t nMain = static_cast<std::uint32_t>(mainParams.size());
    if (_copyPars > 0 && static_cast<std::uint32_t>(_copyPars) < nMain)
    {
        // The first n main parameters, by index, follow the submodel's own.
        _nCopiedParams = static_cast<std::uint32_t>(_copyPars);
        for (std::uint32_t i = 0; i < _nCopiedParams; ++i)
        {
            const td::PooledString* name = _naming.getParamName(i, ModelLevel::MainModel);
            if (!name || name->isEmpty())
            {
                if (_log)
                    _log->translateAndAdd("@SC.EmpryParamName", ILog::Error);
                return false;
            }
            subParams.insert_or_assign(*name, _nOwnSubModelParams + i);
        }
        return true;
    }
    // All of them (a negative or large copyPars).
    _nCopiedParams = nMain;
    for (const auto& entry : mainParams)
        subParams.insert_or_assign(entry.first, _nOwnSubModelParams + entry.second);
    return true;
}

// ---- statements, counts, model information ----------------------------------------------------

bool TokenizedModel::loadContent(ModelLoader& loader, tq::LineLoader& lineLoader, td::MutableString& line, int)
{
    _complex = loader.isComplex() ? 1 : 0;
    _copyPars = loader.getCopyPars();
    if (!loader.createTokenLists(lineLoader, line, _attribTokens, _expressionTokens, _subModelLines, _lines,
                                 _subModelCounters, _counters, _complex ? Domain::Complex : Domain::Real))
        return false;
    if (!countExpressions(_counters, _lines, ModelLevel::MainModel))
        return false;
    if (!countExpressions(_subModelCounters, _subModelLines, ModelLevel::SubModel))
        return false;
    if (_subModelCounters[static_cast<int>(Group::Vars)].lines > 0 &&
        !loader.getSolverType(_subModelLines, _expressionTokens, _attribTokens, _subModelInfo, _vocabulary))
        return false;
    return loader.getSolverType(_lines, _expressionTokens, _attribTokens, _mainModelInfo, _vocabulary);
}

bool TokenizedModel::countExpressions(GroupCounters& counters, const Lines& lines, ModelLevel level)
{
    auto fail = [&](const char* key) {
        if (_log)
            _log->add(ILog::LE{translate(key), 0, 0}, ILog::Error);
        return false;
    };

    for (unsigned g = 0; g < NumberOfGroups; ++g)
    {
        _CP& cp = counters[static_cast<int>(g)];
        if (g <= static_cast<unsigned>(Group::Stats))
        {
            cp.statements = cp.lines;
            continue;
        }
        if (cp.lines == 0)
        {
            cp.statements = 0;
            continue;
        }
        // Records first + 1 .. first + lines; a group named twice can count past the store.
        const std::uint64_t end = std::min<std::uint64_t>(std::uint64_t(cp.first) + cp.lines + 1, lines.size());
        unsigned depth = 0;
        std::uint32_t count = 0;
        for (std::uint64_t i = std::uint64_t(cp.first) + 1; i < end; ++i)
        {
            const _tl& rec = lines[static_cast<std::uint32_t>(i)];
            if (rec.nTokens == 0 || rec.firstToken >= _expressionTokens.size())
                return fail("@CE.NoTokensCountExpr");
            const _TokV& tok = _expressionTokens[rec.firstToken];
            if (tok.kind != Token::Reserved)
            {
                count += depth == 0;
                continue;
            }
            switch (tok.id)
            {
                case reservedId(ReservedID::Group):
                case reservedId(ReservedID::If):
                case reservedId(ReservedID::Switch):
                case reservedId(ReservedID::LinePlot):
                case reservedId(ReservedID::BarPlot):
                case reservedId(ReservedID::PiePlot):
                    count += depth == 0;
                    ++depth;
                    break;
                case reservedId(ReservedID::End):
                    if (depth == 0)
                        return fail("@CE.OutOfModel");
                    --depth;
                    break;
                case reservedId(ReservedID::Main):
                    if (level == ModelLevel::MainModel)
                        return fail("@CE.MainRefInMainModel");
                    count += depth == 0;
                    break;
                case reservedId(ReservedID::Repeat):
                    if (g != static_cast<unsigned>(Group::Repeats))
                        return fail("@CE.RepeatOnlyInRepeatsGroup");
                    count += depth == 0;
                    break;
                default:
                    break; // s, else, case, default and the plot markers do not count
            }
        }
        cp.statements = count;
    }
    return true;
}

} // namespace sc
