// Pass 1 of a load: the Model and SubModel lines with their bracketed attributes, the line ranges
// of the declaration groups of both levels, and every declared name into the Naming, before any
// statement is tokenised. Pass 2 then resolves every name against what this pass declared.
//
// The pass runs on the process-wide lexer and never stops early on an error: it reports what it
// finds through the error gate and always answers true; the driver fails the load on the count.

#include "solver/frontend/ModelLoader.h"

#include "foundation/Assert.h"
#include "foundation/NumberParser.h"

#include <cmath>
#include <string>
#include <string_view>

namespace sc
{

namespace
{
// The current declaration group of pass 1.
enum class DeclGroup : std::uint8_t
{
    None = 0,
    Vars,
    Params,
    Distribs,
    Stats
};

// Attribute states: an attribute name, its '=', its value.
constexpr int AttExpectName = 0;
constexpr int AttExpectAssign = 1;
constexpr int AttExpectValue = 2;

constexpr std::uint32_t NotSet = td::Range<unsigned>::notSet;

std::string_view tokenText(const TokenizerBase<true>& lexer) noexcept { return lexer.getTokenView(); }

// Whether the token after the current one is ':' (blanks between them are skipped as the lexer
// skips them).
bool colonFollows(const TokenizerBase<true>& lexer) noexcept
{
    const char* line = lexer.getLine();
    if (!line)
        return false;
    const char* s = line + lexer.getBytePosition();
    while (*s == ' ' || *s == '\t')
        ++s;
    return *s == ':';
}

// Number of '=' characters in a line: the attribute vector of a Model or SubModel line is reserved
// to it, which bounds the number of attributes the line can give values to.
std::size_t countAssigns(const td::MutableString& line)
{
    std::size_t n = 0;
    const char* s = line.c_str();
    for (std::uint32_t i = 0, len = line.length(); i < len; ++i)
        n += s[i] == '=';
    return n;
}

// A number as an int, truncated toward zero and clamped to the int range (a large copyPars means
// "all"); NaN gives 0.
std::int32_t clampToInt(double value) noexcept
{
    if (!(value == value))
        return 0;
    value = std::trunc(value);
    if (value <= -2147483648.0)
        return INT32_MIN;
    if (value >= 2147483647.0)
        return INT32_MAX;
    return static_cast<std::int32_t>(value);
}
} // namespace

// The state of pass 1, shared by its token handlers and the attribute rules. A handler answers
// whether the pass reads the next token, skips the rest of the line or has ended.
struct ModelLoader::DeclarationState
{
    enum class Step : std::uint8_t
    {
        NextToken,
        LineDone,
        PassDone
    };

    ModelLoader& loader;
    const tq::LineLoader& lineLoader;
    const td::MutableString& line;
    std::uint32_t lineNo;
    int levelCounter = 0; // Model and SubModel lines seen
    DeclGroup current = DeclGroup::None;

    // Per line: a name here is the first of its statement; a group name was read.
    bool statementStart = true;
    bool groupSeen = false;
    // Level whose Model or SubModel attributes are being read, -1 when not in attribute mode.
    int attribLevel = -1;
    int attribState = AttExpectName;
    // Set when a token ends the reading of the line.
    bool lineDone = false;

    void startLine() noexcept;
    Step onToken(Token kind, unsigned column);
    Step onEnd();
    Step onLabel(unsigned column);
    Step onGroup(unsigned column);
    // The end of a statement group's name: the declaration group before it is closed; in the
    // main model the declarations are complete, in the submodel the pass reads on to its end.
    Step endDeclarations();
    // The current line lies in the submodel.
    bool inSubModel() const
    {
        return static_cast<std::uint8_t>(loader.getLocation(lineNo)) >=
               static_cast<std::uint8_t>(Location::SubModelElsewhere);
    }
    LineRanges& rangesOf(DeclGroup group) const noexcept;
    // A group name ends whatever declaration group ran before it.
    void open(DeclGroup group);
    void closeCurrent();
};

// ---- places of lines --------------------------------------------------------------------------

Location ModelLoader::getLocation(unsigned n) const
{
    const td::Range<unsigned>& m0 = _locationOfModels[0];
    const td::Range<unsigned>& m1 = _locationOfModels[1];
    if (n < m0.location)
        return Location::BeforeModel;
    if (n == m0.location)
        return Location::ModelLine;
    if (m0.length != NotSet && std::uint64_t(m0.location) + m0.length < n)
        return Location::AfterMainModel;
    if (_locationOfVars[0].location >= n && _locationOfParams[0].location >= n)
        return Location::MainBeforeDecl;
    if (_locationOfDistribs[0].contains(n) || _locationOfStats[0].contains(n))
        return Location::MainBeforeDecl;
    if (m1.contains(n))
    {
        if (_locationOfVars[1].contains(n))
            return Location::SubModelVars;
        if (_locationOfParams[1].contains(n))
            return Location::SubModelParams;
        if (_locationOfDistribs[1].contains(n))
            return Location::SubModelDistribs;
        if (_locationOfStats[1].contains(n))
            return Location::SubModelStats;
        return Location::SubModelElsewhere;
    }
    if (_locationOfVars[0].contains(n))
        return Location::MainVars;
    if (_locationOfParams[0].contains(n))
        return Location::MainParams;
    if (_locationOfDistribs[0].contains(n))
        return Location::MainDistribs;
    if (_locationOfStats[0].contains(n))
        return Location::MainStats;
    return Location::MainElsewhere;
}

unsigned ModelLoader::levelIndexOf(unsigned line) const
{
    return static_cast<std::uint8_t>(getLocation(line)) < static_cast<std::uint8_t>(Location::SubModelElsewhere) ? 0 : 1;
}

void ModelLoader::openRange(LineRanges& ranges, unsigned line)
{
    ranges[static_cast<int>(levelIndexOf(line))].location = line;
}

void ModelLoader::closeRange(LineRanges& ranges, unsigned line)
{
    td::Range<unsigned>& range = ranges[static_cast<int>(levelIndexOf(line))];
    // Only a range opened on an earlier line can be closed; every group name stands on a line of
    // its own (a second one on a line is refused before it gets here).
    if (range.location != NotSet && range.location < line)
        range.length = line - range.location;
}

// ---- model attributes -------------------------------------------------------------------------

void ModelLoader::startModelAttribs(ModelLevel level, const td::MutableString& line)
{
    cnt::PushBackVector<td::Variant>& attribs = _modelAttribs[static_cast<int>(level)];
    const std::size_t n = countAssigns(line);
    if (n == 0)
    {
        attribs.reserve(0);
        return;
    }
    // Every slot int4 0: an attribute without a usable value keeps it.
    attribs.reserve(n);
    for (std::size_t i = 0; i < n; ++i)
        attribs.push_back() = td::Variant(0);
    attribs.reserve(n);
}

void ModelLoader::readModelAttrib(DeclarationState& state, Token kind)
{
    const ModelLevel level = state.attribLevel == 0 ? ModelLevel::MainModel : ModelLevel::SubModel;
    cnt::PushBackVector<td::Variant>& attribs = _modelAttribs[state.attribLevel];

    if (kind == Token::Attrib)
    {
        if (_tokenizer.getSignedID() >= 0)
        {
            // int4 0 until a usable value follows.
            td::Variant element(0);
            element.setAttribID(_tokenizer.getID());
            attribs.push_back(std::move(element));
            state.attribState = AttExpectAssign;
        }
        return;
    }
    if (state.attribState == AttExpectAssign)
    {
        if (kind == Token::Assign)
            state.attribState = AttExpectValue;
        else
            state.lineDone = true;
        return;
    }
    if (state.attribState != AttExpectValue)
        return; // '[', ']', ',', ':' and the like between attributes

    state.attribState = AttExpectName;
    if (attribs.isEmpty())
        return;
    td::Variant& element = attribs.back();
    const AttribID id = static_cast<AttribID>(element.getAttribID());
    // The value replaces the element as a whole, so it is given the element's id first.
    auto store = [&](td::Variant&& value) {
        value.setAttribID(element.getAttribID());
        element = std::move(value);
    };
    switch (kind)
    {
        case Token::LabelValue:
        {
            const std::string_view text = tokenText(_tokenizer);
            store(td::Variant(td::String(text.data(), text.size())));
            if (level == ModelLevel::MainModel)
            {
                if (id == AttribID::Domain)
                {
                    const bool complex = text == std::string_view(_complexValue.c_str(), _complexValue.length());
                    _complex = complex ? 1 : 0;
                    _tokenizer.setComplex(complex);
                }
                else if (id == AttribID::Type)
                    _timeDomain = (text == "ODE" || text == "DAE") ? 1 : 0;
            }
            break;
        }
        case Token::String:
        {
            const std::string_view text = tokenText(_tokenizer);
            store(td::Variant(td::String(text.data(), text.size())));
            break;
        }
        case Token::True:
            store(td::Variant(true));
            break;
        case Token::False:
            store(td::Variant(false));
            break;
        case Token::Integer:
        case Token::SpecialConst:
        case Token::Real:
        {
            double value;
            if (kind == Token::SpecialConst && _tokenizer.getID() < 3)
                value = SpecialConstantValues[_tokenizer.getID()];
            else
                value = tq::toDouble(_tokenizer.getTokenChars());
            store(td::Variant(value));
            if (level == ModelLevel::SubModel && id == AttribID::CopyPars)
                _copyPars = clampToInt(value);
            break;
        }
        default:
            break; // the element keeps its slot's content
    }
}

// ---- declarations -----------------------------------------------------------------------------

bool ModelLoader::insertVarPrParam(std::string_view name, unsigned, unsigned line, unsigned column,
                                   Location location)
{
    struct Probe
    {
        Naming::SymbolMap* map;
        const char* key;
    };
    Probe probes[4] = {};
    unsigned nProbes = 0;
    Naming::SymbolMap* target = nullptr;
    unsigned duplicateSet = 0;

    switch (location)
    {
        case Location::MainVars:
            probes[nProbes++] = {_mainVars, "@ML.VarDDVars"};
            target = _mainVars;
            duplicateSet = 0;
            break;
        case Location::MainParams:
            probes[nProbes++] = {_mainParams, "@ML.ParDDInPars"};
            probes[nProbes++] = {_mainVars, "@ML.ParDDInVars"};
            target = _mainParams;
            duplicateSet = 1;
            break;
        case Location::MainDistribs:
        case Location::MainStats:
            probes[nProbes++] = {_mainParams, "@ML.DistDDInPars"};
            probes[nProbes++] = {_mainVars, "@ML.DistDDInVars"};
            probes[nProbes++] = {_mainDistribs, "@ML.DistDDInDists"};
            probes[nProbes++] = {_mainStats, "@ML.DistDDInDists"};
            target = location == Location::MainDistribs ? _mainDistribs : _mainStats;
            duplicateSet = 1;
            break;
        case Location::SubModelVars:
            probes[nProbes++] = {_subVars, "@ML.SubVarDDSubVars"};
            target = _subVars;
            duplicateSet = 2;
            break;
        case Location::SubModelParams:
            probes[nProbes++] = {_subVars, "@ML.SubParDDSubVars"};
            probes[nProbes++] = {_subParams, "@ML.SubParDDSubPars"};
            probes[nProbes++] = {_mainParams, "@ML.SubParDDInPars"};
            target = _subParams;
            duplicateSet = 3;
            break;
        case Location::SubModelDistribs:
        case Location::SubModelStats:
            probes[nProbes++] = {_subVars, "@ML.DistDDInVars"};
            probes[nProbes++] = {_subParams, "@ML.DistDDInPars"};
            probes[nProbes++] = {_subDistribs, "@ML.DistDDInDists"};
            probes[nProbes++] = {_subStats, "@ML.DistDDInDists"};
            target = location == Location::SubModelDistribs ? _subDistribs : _subStats;
            duplicateSet = 1;
            break;
        default:
            return false;
    }

    const std::string_view text = name;
    if (text.empty())
        return false;
    // "<translated key> (<name>)", through the gate; the name's pooled copy goes to the
    // duplicate set.
    auto duplicate = [&](const char* key, td::PooledString* copy) {
        if (_log)
        {
            const td::String head = translate(key);
            std::string msg(head.c_str(), head.length());
            msg += " (";
            msg.append(text);
            msg += ')';
            addLogEntry(ILog::LE{td::String(msg), line, column}, ILog::Error);
        }
        else
            ++_nErrors;
        if (copy)
            _duplicates[duplicateSet].insert(*copy);
        return false;
    };
    const auto length = static_cast<std::uint32_t>(text.size());
    if (nProbes == 1 && probes[0].map == target)
    {
        // The only map to look in is the target: one insertion both looks and enters, and the
        // pooled name serves as the duplicate's copy when it finds the name.
        if (td::PooledString* key = _stringMemory->allocName(text.data(), length))
        {
            const unsigned index = static_cast<unsigned>(target->size());
            const auto [entry, inserted] = target->emplace(*key, index);
            if (!inserted)
                return duplicate(probes[0].key, key);
            addMainName(target, &entry->first, index);
            return true;
        }
    }
    for (unsigned i = 0; i < nProbes; ++i)
    {
        if (probes[i].map->find(text) != probes[i].map->end())
            return duplicate(probes[i].key, _stringMemory->allocName(text.data(), length));
    }
    td::PooledString* key = _stringMemory->allocName(text.data(), length);
    const unsigned index = static_cast<unsigned>(target->size());
    const auto entry = target->emplace(*key, index).first;
    addMainName(target, &entry->first, index);
    return true;
}

void ModelLoader::addMainName(const Naming::SymbolMap* map, const td::PooledString* key, unsigned index)
{
    // The rank is the order in which the statement pass asks the maps.
    const Naming::SymbolMap* const mainMaps[4] = {_mainVars, _mainParams, _mainDistribs, _mainStats};
    static constexpr Token kinds[4] = {Token::Var, Token::Param, Token::Distrib, Token::Stat};
    for (std::uint8_t k = 0; k < 4; ++k)
        if (map == mainMaps[k])
        {
            _mainNames.add(key, index, kinds[k], k);
            return;
        }
}

bool ModelLoader::findOrInsertTimeParam(const char* name, int& index)
{
    const std::string_view text(name);
    const auto it = _mainParams->find(text);
    if (it != _mainParams->end())
    {
        index = static_cast<int>(it->second);
        return false;
    }
    td::PooledString* key = _stringMemory->allocName(text.data(), static_cast<std::uint32_t>(text.size()));
    index = static_cast<int>(_mainParams->size());
    const auto entry = _mainParams->emplace(*key, static_cast<unsigned>(index)).first;
    addMainName(_mainParams, &entry->first, static_cast<unsigned>(index));
    return true;
}

void ModelLoader::addTimeDomainParams(td::MutableString& scratch)
{
    if (!_timeDomain)
        return;
    // The scratch buffer holds each name while it is entered; its old content is not needed.
    scratch = "dT";
    findOrInsertTimeParam(scratch.c_str(), _indexOfDeltaTimeParam[0]);
    scratch = "t";
    findOrInsertTimeParam(scratch.c_str(), _indexOfTimeParam[0]);
}

// ---- the pass ---------------------------------------------------------------------------------

void ModelLoader::DeclarationState::startLine() noexcept
{
    statementStart = true;
    groupSeen = false;
    attribLevel = -1;
    attribState = AttExpectName;
    lineDone = false;
}

ModelLoader::LineRanges& ModelLoader::DeclarationState::rangesOf(DeclGroup group) const noexcept
{
    switch (group)
    {
        case DeclGroup::Vars:
            return loader._locationOfVars;
        case DeclGroup::Params:
            return loader._locationOfParams;
        case DeclGroup::Distribs:
            return loader._locationOfDistribs;
        default:
            return loader._locationOfStats;
    }
}

void ModelLoader::DeclarationState::open(DeclGroup group)
{
    closeCurrent();
    loader.openRange(rangesOf(group), lineNo);
    current = group;
}

void ModelLoader::DeclarationState::closeCurrent()
{
    if (current != DeclGroup::None)
        loader.closeRange(rangesOf(current), lineNo);
    current = DeclGroup::None;
}

ModelLoader::DeclarationState::Step ModelLoader::DeclarationState::onToken(Token kind, unsigned column)
{
    if (kind == Token::EndOfLine)
        return Step::LineDone;
    if (kind == Token::Error)
    {
        loader.addError("@ML.UnexpectedToken", lineNo, column);
        return Step::LineDone;
    }
    if (kind == Token::Semicolon)
    {
        statementStart = true;
        return Step::NextToken;
    }
    if (kind == Token::Reserved)
        return onEnd();
    if (kind == Token::Group)
    {
        // Every group name begins a line of its own: a second one is refused, so that no range is
        // closed on the line that opened it.
        if (groupSeen)
        {
            loader.addError("@ML.WrongGroupPos", lineNo, column);
            return Step::LineDone;
        }
        groupSeen = true;
    }
    if (attribLevel >= 0)
    {
        loader.readModelAttrib(*this, kind);
        return lineDone ? Step::LineDone : Step::NextToken;
    }
    if (kind == Token::Label)
        return onLabel(column);
    if (kind != Token::Group)
    {
        statementStart = false;
        return Step::NextToken;
    }
    return onGroup(column);
}

// "end": the end of the submodel or of the main model ends the pass; any other reserved word ends
// the line.
ModelLoader::DeclarationState::Step ModelLoader::DeclarationState::onEnd()
{
    if (loader._tokenizer.getID() != static_cast<std::uint16_t>(ReservedID::End))
        return Step::LineDone;
    --levelCounter;
    if (levelCounter == 1 && inSubModel())
    {
        td::Range<unsigned>& m1 = loader._locationOfModels[1];
        if (m1.location != NotSet && m1.location < lineNo)
            m1.length = lineNo - m1.location;
        return Step::PassDone;
    }
    if (levelCounter == 0)
    {
        td::Range<unsigned>& m0 = loader._locationOfModels[0];
        if (m0.location != NotSet && m0.location < lineNo)
            m0.length = lineNo - m0.location + 1;
        return Step::PassDone;
    }
    return Step::LineDone;
}

// The first name of a statement in a declaration group is declared.
ModelLoader::DeclarationState::Step ModelLoader::DeclarationState::onLabel(unsigned column)
{
    if (!statementStart || current == DeclGroup::None)
        return Step::NextToken;
    statementStart = false;
    const TokenizerBase<true>& lexer = loader._tokenizer;
    // A name followed by ':' declares nothing: it stands where a group name stands, a group word
    // that the vocabulary does not know (such as "NLE" for "NLEs"). Declared, it would turn the
    // statements after it into declarations of names already declared. It ends the declarations
    // as a statement group would; the statement pass then reports it, at its place, as the
    // unknown word it is.
    if (colonFollows(lexer))
        return endDeclarations();
    const std::string_view name = lexer.getTokenView();
    if (levelCounter == 1)
    {
        static constexpr Location mainPlaces[] = {Location::MainElsewhere, Location::MainVars, Location::MainParams,
                                                  Location::MainDistribs, Location::MainStats};
        loader.insertVarPrParam(name, lineLoader.getPreviousPosition(), lineNo, column,
                                mainPlaces[static_cast<int>(current)]);
    }
    else if (levelCounter == 2 && inSubModel())
    {
        static constexpr Location subPlaces[] = {Location::SubModelElsewhere, Location::SubModelVars,
                                                 Location::SubModelParams, Location::SubModelDistribs,
                                                 Location::SubModelStats};
        loader.insertVarPrParam(name, lineLoader.getPreviousPosition(), lineNo, column,
                                subPlaces[static_cast<int>(current)]);
    }
    return Step::NextToken;
}

ModelLoader::DeclarationState::Step ModelLoader::DeclarationState::endDeclarations()
{
    closeCurrent();
    return inSubModel() ? Step::NextToken : Step::PassDone;
}

ModelLoader::DeclarationState::Step ModelLoader::DeclarationState::onGroup(unsigned column)
{
    switch (static_cast<Group>(loader._tokenizer.getID()))
    {
        case Group::Model:
            if (levelCounter != 0)
            {
                loader.addError("@ML.WrongModelPos", lineNo, column);
                ++levelCounter;
                break;
            }
            loader._locationOfModels[0].location = lineNo;
            loader.startModelAttribs(ModelLevel::MainModel, line);
            levelCounter = 1;
            attribLevel = 0;
            break;
        case Group::SubModel:
            ++levelCounter;
            // The second model line, after the main model's declaration groups.
            if (levelCounter != 2 || current == DeclGroup::None)
                loader.addError("@ML.WrongSubModelPos", lineNo, column);
            loader._locationOfModels[1].location = lineNo;
            closeCurrent();
            loader.startModelAttribs(ModelLevel::SubModel, line);
            attribLevel = 1;
            break;
        case Group::Vars:
            open(DeclGroup::Vars);
            break;
        case Group::Params:
            open(DeclGroup::Params);
            break;
        case Group::Distribs:
            open(DeclGroup::Distribs);
            break;
        case Group::Stats:
            open(DeclGroup::Stats);
            break;
        default:
            return endDeclarations();
    }
    return Step::NextToken;
}

bool ModelLoader::loadVarsAndParams(tq::LineLoader& lineLoader, td::MutableString& line)
{
    // 1. What this pass fills starts empty.
    for (int level = 0; level < 2; ++level)
    {
        const ModelLevel ml = static_cast<ModelLevel>(level);
        for (int label = 0; label < static_cast<int>(UserLabel::Last); ++label)
        {
            Naming::SymbolMap& map = symbolMap(ml, static_cast<UserLabel>(label));
            if (!map.empty())
                map.clear();
        }
        for (LineRanges* ranges :
             {&_locationOfVars, &_locationOfParams, &_locationOfDistribs, &_locationOfStats, &_locationOfModels})
            (*ranges)[level] = td::Range<unsigned>();
        _indexOfDeltaTimeParam[level] = -1;
        _indexOfTimeParam[level] = -1;
    }

    // 2. The shared lexer, on this model's vocabulary. Its complex flag is left alone: only the
    //    Model line's domain sets it.
    _tokenizer.reset();
    _tokenizer.setDictionaries(_realFunctions, _complexFunctions, _reservedWords, _groups, _attributes,
                               _specialConstants);
    // The vocabulary does not change during the pass; the shared lexer is given back as it was.
    struct FixedDictionaries
    {
        TokenizerBase<true>& lexer;
        bool before;
        ~FixedDictionaries() { lexer.setFixedDictionaries(before); }
    } fixedDictionaries{_tokenizer, _tokenizer.hasFixedDictionaries()};
    _tokenizer.setFixedDictionaries(true);

    // 3. Line by line, token by token, to the end of the text or of the declarations.
    DeclarationState state{*this, lineLoader, line, _lineOffset};
    bool atEnd = false;
    bool passDone = false;
    while (!passDone && nextLine(lineLoader, line, atEnd))
    {
        ++state.lineNo;
        if (line.length() == 0)
            continue;
        _tokenizer.setLine(lineStart(line, lineLoader));
        state.startLine();
        DeclarationState::Step step = DeclarationState::Step::NextToken;
        while (step == DeclarationState::Step::NextToken)
        {
            const Token kind = _tokenizer.getNextToken();
            step = state.onToken(kind, _tokenizer.getTokenColumn() + 1);
        }
        passDone = step == DeclarationState::Step::PassDone;
    }
    td::MutableString scratch;
    addTimeDomainParams(scratch);
    return true;
}

} // namespace sc
