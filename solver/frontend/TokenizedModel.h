#pragma once
// A loaded model text: the header values, the tokens of every statement, the line records and
// group counters of the main model and its submodel, the model information of both levels and
// the links to the symbol tables that hold the names.
//
// Who does what:
// - the model API builds one on the stack per load, runs one load and reads the model
//   information and the header values;
// - the load (TokenizedModelLoad.cpp, with the loader passes) fills the stores, the counters and
//   the model information; nothing here empties them again, so an object serves one load;
// - the model compiler walks the groups with `iterator`, reads the token ranges of each line
//   record and is done with the object before the solver's init returns.
//
// Binary contract: the records below are read by number and by offset across the front end, the
// expression parser and the compiler, so their field order and widths are fixed (checked by the
// static_asserts at the end of this file).
//
// Attribute tokens live in a block vector: their addresses stay valid for the lifetime of the
// model. The statement tokens and the line records are kept in compact records
// (TokenBlockVector.h, LineBlockVector.h) and handed out by value, so a reader keeps a copy of a
// statement token or a line record, never its address. The names and texts the tokens point at
// live in the Naming's string memory.
//
// Giving back what the compile has read: an owner that compiles the model once says so
// (`allowTokenRelease`); the compile of a large group then gives back the statement tokens of
// the statements it has done (`giveBackStatementTokens`), so the compile's own memory reuses
// their pages instead of adding to them. Only whole blocks go, and only of a group whose token
// range no other group's records and no model line share, so no reader of another group can
// reach them; a read of a given-back token stops the program.

#include "foundation/Range.h"
#include "foundation/MutableString.h"
#include "foundation/String.h"
#include "foundation/Variant.h"
#include "foundation/containers/Array.h"
#include "foundation/containers/BlockVector.h"
#include "foundation/containers/PushBackVector.h"
#include "foundation/containers/SafeFullVector.h"
#include "sc/ILog.h"
#include "solver/frontend/Domain.h"
#include "solver/frontend/ExpressionType.h"
#include "solver/frontend/LineBlockVector.h"
#include "solver/frontend/ModelLevel.h"
#include "solver/frontend/Naming.h"
#include "solver/frontend/SCLib.h"
#include "solver/frontend/Tl.h"
#include "solver/frontend/Token.h"
#include "solver/frontend/TokV.h"
#include "solver/frontend/TokenBlockVector.h"

#include <bit>
#include <cstddef>
#include <cstdint>

namespace tq
{
class ILineLoader;
class LineLoader;
}

namespace sc
{
class ModelLoader;
struct _SI;

namespace test
{
struct TokenizedModelAccess;
}

// Attribute byte of a token that is the value of no attribute.
inline constexpr std::uint8_t NoAttrib = static_cast<std::uint8_t>(AttribID::NA);

// The counters of one group of one level.
struct _CP
{
    // Statement records of the group after the record of the line that names it.
    std::uint32_t lines = 0;
    // Index in the level's line store of the naming line's record.
    std::uint32_t first = 0;
    // Top-level statements of the group (blocks count once).
    std::uint32_t statements = 0;
};

// Model types of `_MI::modelType`.
inline constexpr std::uint8_t ModelTypeNL = 0;
inline constexpr std::uint8_t ModelTypeWLS = 1;
inline constexpr std::uint8_t ModelTypeODE = 2;
inline constexpr std::uint8_t ModelTypeDAE = 3;
inline constexpr std::uint8_t ModelTypeNone = 4;

// The model information of one level, from the attributes of its Model or SubModel line.
struct _MI
{
    double eps = 0.0;                            // 0 when the model gives none
    const td::PooledString* pName = nullptr;     // model name in the Naming's string memory
    const td::PooledString* pMethod = nullptr;   // method label in the Naming's string memory
    std::uint8_t modelType = ModelTypeNone;      // 0 NL, 1 WLS, 2 ODE, 3 DAE, 4 none
    std::uint8_t complex = 0;                    // the level's domain is complex
};

class TokenizedModel
{
    friend struct test::TokenizedModelAccess;

public:
    using TranslationFn = td::String (*)(const char* key);
    using ExpressionTokens = cnt::BlockVector<_TokV, 4096>;
    using AttribTokens = cnt::BlockVector<_TokV, 1024>;
    using Lines = cnt::BlockVector<_tl, 1024>;
    using GroupCounters = cnt::Array<_CP, static_cast<int>(NumberOfGroups)>;
    using ModelAttribs = cnt::Array<cnt::PushBackVector<td::Variant>, 2>;
    using LineRanges = cnt::Array<td::Range<unsigned>, 2>;

    // A cursor over the line records of one group: the current line is valid while it is below
    // the end. Users copy it by value and step it by adding to `current`.
    class iterator
    {
    public:
        const Lines* pLines = nullptr;
        const ExpressionTokens* pExpressionTokens = nullptr;
        const AttribTokens* pAttribTokens = nullptr;
        std::uint32_t current = 0;
        std::uint32_t end = 0;

        iterator() = default;
        iterator(const Lines* lines, const ExpressionTokens* tokens, const AttribTokens* attribs,
                 std::uint32_t currentLine, std::uint32_t endLine) noexcept
            : pLines(lines)
            , pExpressionTokens(tokens)
            , pAttribTokens(attribs)
            , current(currentLine)
            , end(endLine)
        {
        }

        bool isValid() const noexcept { return current < end; }
        // The record of the current line, by value; the iterator must be valid.
        _tl getLine() const
        {
            TQ_ASSERT(isValid() && pLines);
            return (*pLines)[current];
        }
        iterator& operator++() noexcept
        {
            ++current;
            return *this;
        }

        // Attribute readers of the current line (the first attribute token with that id counts).
        // The string form gives the pooled text of a string or label value, else null.
        const td::PooledString* getAttribValueStrPtr(AttribID attID) const;
        // The numeric forms convert integer, real, imaginary, true and false values; any other
        // kind, or no such attribute, leaves the output alone and gives false.
        template <typename T>
        bool getAttribValue(AttribID attID, T& out) const;
        // The attribute's own token (its kind and stored value) for readers that decide by kind,
        // such as the colours; null when the current line has no such attribute.
        const _TokV* getAttribToken(AttribID attID) const;
    };

    // Keeps the references; the stores start empty. The header vector, the Naming and the log
    // stay the caller's; a null log drops every message and a null translation function passes
    // keys through unchanged.
    TokenizedModel(ILog* log, cnt::SafeFullVector<td::Variant>& headerValues, TranslationFn translate,
                   Naming& naming, unsigned short vocabulary);
    TokenizedModel(const TokenizedModel&) = delete;
    TokenizedModel& operator=(const TokenizedModel&) = delete;
    // Frees the stores; a large model's pages go back to the system at once (see the .cpp).
    ~TokenizedModel();

    // ---- loading (TokenizedModelLoad.cpp) --------------------------------------------------

    bool loadFromFile(const td::String& path);
    bool loadFromString(const td::String& modelText);
    bool loadFromEditor(tq::ILineLoader* source, bool withDeclarations, Domain domain);
    void initModelLoader(ModelLoader& loader);
    bool loadVarsAndParams(ModelLoader& loader, td::MutableString& line, int& unused);
    bool loadContent(ModelLoader& loader, tq::LineLoader& lineLoader, td::MutableString& line,
                     int unused);
    bool countExpressions(GroupCounters& counters, const Lines& lines, ModelLevel level);

    // ---- block queries (TokenizedModelLoad.cpp) --------------------------------------------

    ExpressionType getExpressionType(const iterator& it, unsigned short vocabulary) const;
    unsigned countChildren(const iterator& it, unsigned short vocabulary, Group group,
                           ExpressionType blockType) const;
    unsigned countSwitchCases(const iterator& it, unsigned short vocabulary, Group group,
                              bool& hasDefault) const;

    // ---- giving back statement tokens -------------------------------------------------------

    // The owner compiles this model once and reads no statement token after the compile: the
    // compile may give back the tokens it has read. Off until called.
    void allowTokenRelease() noexcept { _tokenReleaseAllowed = true; }
    bool isTokenReleaseAllowed() const noexcept { return _tokenReleaseAllowed; }
    // The compile of a group of a level has read the statements of the records before record
    // `endLine` of the level's line store and reads none of them again: the whole blocks of
    // their tokens are given back when release is allowed and the group's token range is its
    // own. Nothing happens otherwise. Blocks go a run at a time, the last run when endLine
    // reaches the group's end.
    void giveBackStatementTokens(Group group, ModelLevel level, std::uint32_t endLine) const;

    // ---- model information ------------------------------------------------------------------

    const _MI& getModelInfo(ModelLevel level) const;
    bool isComplex() const noexcept { return _complex != 0; }
    // The main model's Repeats group holds statements.
    bool hasRepetitions() const;
    // The main model's index of "t" or "dT", -1 when it has none, whatever the level asked.
    int getIndexOfTimeParam(ModelLevel level) const;
    int getIndexOfDeltaTimeParam(ModelLevel level) const;

    // ---- groups, lines and tokens -----------------------------------------------------------

    // Top-level statements of a group; the group must be below 20.
    unsigned getNumberOfExpressions(Group group, ModelLevel level) const;
    const GroupCounters& getGroupCounters(ModelLevel level) const;
    const Lines& getLines(ModelLevel level) const;
    const ExpressionTokens& getExpressionTokens() const noexcept { return _expressionTokens; }
    const AttribTokens& getAttribTokens() const noexcept { return _attribTokens; }
    // Calls of "lim" in the statements of a level.
    unsigned getNumberOfLimCalls(ModelLevel level) const;
    // A cursor over the statements of a group (from the line after the group's naming line) and
    // one that starts on the naming line itself, to read the group's attributes. A group that
    // does not occur gives a cursor that is not valid.
    iterator getIterator(Group group, ModelLevel level) const;
    iterator getGroupLineIterator(Group group, ModelLevel level) const;

    // ---- submodel parameter sharing ---------------------------------------------------------

    // How many main-model parameters the submodel shares ...
    unsigned getCopyParsCount() const noexcept { return _nCopiedParams; }
    // ... and the index among the submodel's parameters where they start (after its own).
    unsigned getCopyParsOffset() const noexcept { return _nOwnSubModelParams; }

    // ---- header values ----------------------------------------------------------------------

    // 1 and the value when the header value is a real8 (int4 for the int form), -1 when it is of
    // another type, 0 for a parameter above 9; the output is written only for 1.
    int getHeaderParamValue(HeaderParam param, double& value) const;
    int getHeaderParamValue(HeaderParam param, int& value) const;
    // A copy of the header value (a string shares its block); false above 9.
    bool getHeaderVariantValue(HeaderParam param, td::Variant& value) const;
    // The header value when it is a string, else the empty string.
    td::String getHeaderParamString(HeaderParam param) const;
    // The low byte of "report", which must hold an int4.
    std::uint8_t getReportingType() const;

    // ---- out-marked symbols of the main model -----------------------------------------------

    void countOutSymbols();
    unsigned getNumberOfOutVars() const noexcept { return _nOutVars; }
    unsigned getNumberOfOutParams() const noexcept { return _nOutParams; }
    // Not available in this system: calling one stops the program.
    void populateOutVars(int* indices);
    void populateOutParams(int* indices, int count);
    void populateOutSymbols(cnt::SafeFullVector<_SI>& symbols, unsigned count);

    // ---- messages ---------------------------------------------------------------------------

    void addLogEntry(const ILog::LE& entry, ILog::Type type);

private:
    static int levelIndex(ModelLevel level) noexcept { return static_cast<int>(level); }
    const td::Variant& headerValue(unsigned index) const;
    // The text of a message key: the translation function's text, or the key itself.
    td::String translate(const char* key) const;
    // A loader over this model's stores and the process-wide lexer (not yet initialised).
    ModelLoader newLoader(bool withDeclarations);
    // "QV.CannotReadFile" with the path, straight to the log.
    void reportUnreadable(const td::String& path) const;
    // A block-structure error at a record's line, column 1, straight to the log.
    void reportBlockError(const char* key, std::uint32_t lineNo) const;
    // Whether the record at `first` of a level's line store is the line that names the group.
    bool namesGroup(const Lines& lines, std::uint32_t index, Group group) const;
    // The out-marked symbols of one declaration group, at most `nSymbols`.
    unsigned countOutInGroup(Group group, unsigned nSymbols) const;
    // The value of the first `out` attribute of a line record is true.
    bool isMarkedOut(const _tl& line) const;
    iterator makeIterator(Group group, ModelLevel level, bool atGroupLine) const;
    // The token range [first, end) of the line records [begin, end) of a store; false when they
    // hold no token.
    bool tokenRangeOf(const Lines& lines, std::uint64_t begin, std::uint64_t end, std::uint32_t& first,
                      std::uint32_t& last) const;
    // Whether the statement tokens of a group of a level are shared with no other group's
    // records (with naming lines) and no model line of either level; fills the group's range.
    bool ownsTokenRange(Group group, ModelLevel level, std::uint32_t& first, std::uint32_t& end) const;

    // What the compile of one group may give back: the group and level it was worked out for,
    // its token range, whether it may go, how far it has gone and up to where the freed pages
    // were last returned to the system.
    struct TokenRelease
    {
        int group = -1;
        int level = -1;
        bool allowed = false;
        std::uint32_t first = 0;
        std::uint32_t end = 0;
        std::uint32_t released = 0;
        std::uint32_t trimmed = 0;
    };

    cnt::SafeFullVector<td::Variant>& _headerValues;
    TranslationFn _translate;
    Naming& _naming;
    // Mutable only so that the compile, which reads the model as const, can give blocks back.
    mutable ExpressionTokens _expressionTokens;
    AttribTokens _attribTokens;
    Lines _lines;
    Lines _subModelLines;
    GroupCounters _subModelCounters;
    GroupCounters _counters;
    ModelAttribs _modelAttribs;
    LineRanges _locationOfVars;
    LineRanges _locationOfParams;
    LineRanges _locationOfDistribs;
    LineRanges _locationOfStats;
    LineRanges _locationOfModels;
    cnt::Array<int, 2> _indexOfDeltaTimeParam;
    cnt::Array<int, 2> _indexOfTimeParam;
    cnt::Array<unsigned, 2> _nLimCalls;
    _MI _mainModelInfo;
    _MI _subModelInfo;
    ILog* _log;
    std::uint32_t _nVars = 0;
    std::uint32_t _nParams = 0;
    std::uint32_t _nOutVars = 0;
    std::uint32_t _nOutParams = 0;
    std::int32_t _copyPars = 0;
    std::uint32_t _nCopiedParams = 0;
    std::uint32_t _nOwnSubModelParams = 0;
    std::uint16_t _vocabulary;
    std::uint8_t _complex = 0;
    bool _tokenReleaseAllowed = false;
    mutable TokenRelease _tokenRelease;
};

template <>
bool TokenizedModel::iterator::getAttribValue<bool>(AttribID attID, bool& out) const;
template <>
bool TokenizedModel::iterator::getAttribValue<double>(AttribID attID, double& out) const;
template <>
bool TokenizedModel::iterator::getAttribValue<float>(AttribID attID, float& out) const;

static_assert(sizeof(_CP) == 3 * sizeof(std::uint32_t));
static_assert(offsetof(TokenizedModel::iterator, pLines) == 0 &&
              offsetof(TokenizedModel::iterator, pExpressionTokens) == 8 &&
              offsetof(TokenizedModel::iterator, pAttribTokens) == 16 &&
              offsetof(TokenizedModel::iterator, current) == 24 && offsetof(TokenizedModel::iterator, end) == 28);
static_assert(offsetof(_MI, eps) == 0 && offsetof(_MI, pName) == 8 && offsetof(_MI, pMethod) == 16 &&
              offsetof(_MI, modelType) == 24 && offsetof(_MI, complex) == 25);

} // namespace sc
