#pragma once
// The parser object of one load of a model text. The loading driver of sc::TokenizedModel builds
// one on the stack per load, prepares it with initModelLoader and runs its passes in order:
//
// - the header pass (loadHeaders / loadHeader, ModelLoader.cpp): the "Header:" ... "end" block
//   that opens every model text loaded from a file or a string; fills the caller's header values;
// - pass 1, the declaration pass (loadVarsAndParams, ModelLoaderDeclarations.cpp): the Model and
//   SubModel lines with their bracketed attributes, the line ranges of the declaration groups of
//   both levels, every declared name into the Naming;
// - pass 2, the statement pass (createTokenLists, ModelLoaderStatements.cpp): every statement as
//   token records with resolved names, the line records and the group counters of both levels;
// - getSolverType (ModelLoader.cpp), after pass 2: the model information of one level from the
//   attribute tokens of its Model or SubModel line.
//
// Line numbers are whole-text numbers: the header pass counts from the text's first line; passes
// 1 and 2 add the line offset (the line of the header's "end", 0 when there was no header), so
// records and messages of every pass name the line as an editor shows it.
//
// Messages. Every error (type 2) any pass detects is counted by the loader, whether or not a log
// is set and whether or not the error gate passes it on; the driver fails a load whose count is
// not 0. The gate (addLogEntry) passes an error on only while the log answers fewer than the
// error limit (32 after initModelLoader) from getNoOfErrors(); warnings and plain messages always
// pass. The header pass and getSolverType report to the log directly, without the gate.
//
// Model attribute vectors: one td::Variant per attribute written on a level's Model or SubModel
// line, holding the attribute's value; the attribute id (sc::AttribID) is the variant's own
// attribute id word (td::Variant::getAttribID, beside the one-byte tag), which every copy and
// move of the variant carries, so the vectors may be copied and grown freely.

#include "foundation/LineLoader.h"
#include "foundation/MutableString.h"
#include "foundation/Range.h"
#include "foundation/String.h"
#include "foundation/Variant.h"
#include "foundation/containers/Array.h"
#include "foundation/containers/PushBackVector.h"
#include "foundation/containers/SafeFullVector.h"
#include "sc/ILog.h"
#include "solver/frontend/Domain.h"
#include "solver/frontend/ModelLevel.h"
#include "solver/frontend/NameIndex.h"
#include "solver/frontend/Naming.h"
#include "solver/frontend/SCLib.h"
#include "solver/frontend/Token.h"
#include "solver/frontend/TokenizedModel.h"
#include "solver/frontend/TokenizerBase.h"
#include "solver/frontend/UserLabel.h"

#include <cstdint>
#include <fstream>
#include <string_view>

namespace sc
{

// The place of a line in the model body, as the declaration pass computes it.
enum class Location : std::uint8_t
{
    BeforeModel = 0,         // before the Model line
    ModelLine = 1,           // the Model line
    MainBeforeDecl = 2,      // main model, before Vars and Params, or inside Distribs or Stats
    MainVars = 3,            // main model, inside Vars
    MainDistribs = 4,        // main model, Distribs (declarations)
    MainStats = 5,           // main model, Stats (declarations)
    MainParams = 6,          // main model, inside Params
    MainElsewhere = 7,       // main model, elsewhere
    SubModelElsewhere = 8,   // submodel, outside its declaration ranges
    SubModelVars = 9,        // submodel, inside Vars
    SubModelDistribs = 10,   // submodel, inside Distribs
    SubModelStats = 11,      // submodel, inside Stats
    SubModelParams = 12,     // submodel, inside Params
    AfterMainModel = 14      // after the main model's range
};

// ---- the loader -------------------------------------------------------------------------------

class ModelLoader
{
public:
    using TranslationFn = td::String (*)(const char* key);
    using HeaderValues = cnt::SafeFullVector<td::Variant>;
    using ModelAttribs = TokenizedModel::ModelAttribs;
    using LineRanges = TokenizedModel::LineRanges;
    using ExpressionTokens = TokenizedModel::ExpressionTokens;
    using AttribTokens = TokenizedModel::AttribTokens;
    using Lines = TokenizedModel::Lines;
    using GroupCounters = TokenizedModel::GroupCounters;

    // Error limit after construction (no limit) and after initModelLoader.
    static constexpr std::uint32_t NoErrorLimit = 0xFFFFFFFFu;
    static constexpr std::uint32_t DefaultErrorLimit = 32;

    // Takes the maps, the string memory and the duplicate sets of the Naming, a copy of the
    // complex domain label and references to the stores the passes fill. With cleanNaming the
    // Naming is emptied first (file and string loads; the editor load passes its own flag).
    ModelLoader(Naming& naming, TokenizerBase<true>& tokenizer, ModelAttribs& modelAttribs,
                LineRanges& locationOfVars, LineRanges& locationOfParams, LineRanges& locationOfDistribs,
                LineRanges& locationOfStats, LineRanges& locationOfModels, cnt::Array<int, 2>& indexOfDeltaTimeParam,
                cnt::Array<int, 2>& indexOfTimeParam, cnt::Array<unsigned, 2>& nLimCalls, TranslationFn translate,
                const td::String& complexValue, bool cleanNaming);
    ModelLoader(const ModelLoader&) = delete;
    ModelLoader& operator=(const ModelLoader&) = delete;
    ~ModelLoader() = default;

    // ---- preparation (initModelLoader) -------------------------------------------------------

    void setLog(ILog* log) noexcept { _log = log; }
    ILog* getLog() const noexcept { return _log; }
    void setErrorLimit(std::uint32_t limit) noexcept { _errorLimit = limit; }
    std::uint32_t getErrorLimit() const noexcept { return _errorLimit; }
    void resetErrorCount() noexcept { _nErrors = 0; }
    void setDictionaries(const FunctionDict* realFunctions, const FunctionDict* complexFunctions,
                         const ReservedDict* reservedWords, const GroupDict* groups, const AttribDict* attributes,
                         const SpecialConstantDict* specialConstants) noexcept;

    // ---- what the passes learned -------------------------------------------------------------

    // Errors detected by every pass so far (counted whether or not they reached the log).
    std::uint32_t getNumberOfErrors() const noexcept { return _nErrors; }
    std::int32_t getCopyPars() const noexcept { return _copyPars; }
    bool isTimeDomain() const noexcept { return _timeDomain != 0; }
    bool isComplex() const noexcept { return _complex != 0; }
    // Added to the line counters of passes 1 and 2: the header's "end" line, 0 without header.
    std::uint32_t getLineOffset() const noexcept { return _lineOffset; }
    void setLineOffset(std::uint32_t offset) noexcept { _lineOffset = offset; }

    // ---- header pass and declaration pass ----------------------------------------------------

    // Header pass, then (after a good header) pass 1 on the same line loader. Returns the body
    // start (the source position just after the header's "end" line), 0 when the header failed.
    // The file form reads `file` from its start; the string form first cleans the log. The lexer
    // argument is not used (the header pass lexes with a lexer of its own).
    template <bool MODEL_LANGUAGE, bool FROM_FILE>
    unsigned loadHeaders(td::MutableString& line, TokenizerBase<true>& tokenizer, std::ifstream& file,
                         HeaderValues& headerValues);
    template <bool MODEL_LANGUAGE>
    unsigned loadHeaders(td::MutableString& line, TokenizerBase<true>& tokenizer, const td::String& text,
                         HeaderValues& headerValues);

    // The header block: low 32 bits the line number of its "end" line, high 32 bits the line
    // loader's position after it; 0 on any failure.
    std::uint64_t loadHeader(HeaderValues& headerValues, td::MutableString& line, tq::LineLoader& lineLoader);

    // A header parameter by its exact name; HeaderParam::NA for any other text.
    static HeaderParam getHeaderParam(const char* name, std::uint32_t length) noexcept;

    // Pass 1 (ModelLoaderDeclarations.cpp). Always true: its errors go to the log.
    bool loadVarsAndParams(tq::LineLoader& lineLoader, td::MutableString& line);
    Location getLocation(unsigned line) const;
    // Declares one name at place `location`, or reports it as a duplicate. The position is not
    // used. True when the name was inserted.
    bool insertVarPrParam(std::string_view name, unsigned position, unsigned line, unsigned column,
                          Location location);
    // Adds "dT" and "t" to the main parameters of a time-domain model; `scratch` is overwritten.
    void addTimeDomainParams(td::MutableString& scratch);

    // ---- statement pass (ModelLoaderStatements.cpp) ------------------------------------------

    // Pass 2: every statement of both levels as token records. True when the text was read to
    // its end, false after the first error (which has been reported).
    bool createTokenLists(tq::LineLoader& lineLoader, td::MutableString& line, AttribTokens& attribTokens,
                          ExpressionTokens& expressionTokens, Lines& subModelLines, Lines& mainModelLines,
                          GroupCounters& subModelCounters, GroupCounters& mainModelCounters, Domain domain);

    // ---- model information -------------------------------------------------------------------

    // Fills a level's model information from the attributes of its first line record.
    bool getSolverType(const Lines& lines, const ExpressionTokens& expressionTokens,
                       const AttribTokens& attribTokens, _MI& modelInfo, unsigned short vocabulary);

    // ---- messages ----------------------------------------------------------------------------

    // The error gate: counts an error, then passes the entry on when a log is set and (for an
    // error) the log holds fewer errors than the limit.
    void addLogEntry(const ILog::LE& entry, ILog::Type type);
    // The translated key, through the gate as an error.
    void addError(const char* key, unsigned line, unsigned column);
    // The translated key, ":" and `text` (no blank), through the gate as an error.
    void addErrorWithText(const char* key, const char* text, unsigned line, unsigned column);
    // The key's text from the translation function, or the key itself without one.
    td::String translate(const char* key) const;

    // The next line of the text into `line`; false when the text has ended. Every pass reads its
    // lines through this. A file or a string ends with a false from the line loader after the
    // last line. An editor hands its last line over together with the end of the text (a false
    // with the line filled): that line is returned like any other and `atEnd` is set, so the
    // next call ends the text. `atEnd` starts false.
    static bool nextLine(tq::LineLoader& lineLoader, td::MutableString& line, bool& atEnd);

    // The first character of a line to lex: a UTF-8 byte-order mark at the very start of the
    // text (a line that begins at source position 0) is skipped, so columns do not count it.
    static const char* lineStart(const td::MutableString& line, const tq::LineLoader& lineLoader) noexcept;

    // The names of the main model's maps in the order they were entered by this loader.
    const NameIndex& mainNames() const noexcept { return _mainNames; }

    // The map of names of one kind at one level.
    Naming::SymbolMap& symbolMap(ModelLevel level, UserLabel label) noexcept;

private:
    // The statement pass keeps its per-line state in a helper of its own (defined with it); so
    // does the header pass.
    struct StatementPass;
    struct HeaderPass;

    // The error count and, with a log, the entry.
    void countAndAdd(const ILog::LE& entry, ILog::Type type);
    // Header messages: straight to the log, counted when they are errors.
    void headerMessage(const char* key, unsigned line, unsigned column, ILog::Type type);
    void headerMessage(const char* key);
    // The header pass over a prepared line loader: the header block, then the declarations
    // after it; the body start, or 0 after reporting a missing or incorrect header.
    unsigned loadHeadersFrom(tq::LineLoader& lineLoader, td::MutableString& line, HeaderValues& headerValues);
    // getSolverType messages: straight to the log's add, counted when they are errors.
    void modelInfoMessage(const char* key, unsigned line, unsigned column, ILog::Type type);

    // Pass 1 helpers.
    struct DeclarationState;
    unsigned levelIndexOf(unsigned line) const;
    void openRange(LineRanges& ranges, unsigned line);
    void closeRange(LineRanges& ranges, unsigned line);
    void startModelAttribs(ModelLevel level, const td::MutableString& line);
    void readModelAttrib(DeclarationState& state, Token kind);
    bool findOrInsertTimeParam(const char* name, int& index);
    // Enters a name just put into one of the main model's maps into _mainNames.
    void addMainName(const Naming::SymbolMap* map, const td::PooledString* key, unsigned index);

    // 1. the model's log (null drops every message)
    ILog* _log = nullptr;
    // 2. the process-wide lexer (pass 1 runs on it)
    TokenizerBase<true>& _tokenizer;
    // 3. the name -> index maps: main variables, parameters, distributions, statistics, then the
    //    same four of the submodel
    Naming::SymbolMap* _mainVars;
    Naming::SymbolMap* _mainParams;
    Naming::SymbolMap* _mainDistribs;
    Naming::SymbolMap* _mainStats;
    Naming::SymbolMap* _subVars;
    Naming::SymbolMap* _subParams;
    Naming::SymbolMap* _subDistribs;
    Naming::SymbolMap* _subStats;
    // 3a. the names of the four main-model maps as they were entered, for the statement pass
    NameIndex _mainNames;
    // 4. owner of every name the loader stores
    Naming::StringMemory* _stringMemory;
    // 5. the first of the Naming's four duplicate-name sets
    Naming::DuplicateSet* _duplicates;
    // 6. vocabulary (set by initModelLoader)
    const FunctionDict* _realFunctions = nullptr;
    const FunctionDict* _complexFunctions = nullptr;
    const ReservedDict* _reservedWords = nullptr;
    const GroupDict* _groups = nullptr;
    const AttribDict* _attributes = nullptr;
    const SpecialConstantDict* _specialConstants = nullptr;
    // 7. key -> text
    TranslationFn _translate;
    // 8. the attribute value label that selects the complex domain
    td::String _complexValue;
    // 9. the stores of the tokenized model that the passes fill
    ModelAttribs& _modelAttribs;
    LineRanges& _locationOfVars;
    LineRanges& _locationOfParams;
    LineRanges& _locationOfDistribs;
    LineRanges& _locationOfStats;
    LineRanges& _locationOfModels;
    cnt::Array<int, 2>& _indexOfDeltaTimeParam;
    cnt::Array<int, 2>& _indexOfTimeParam;
    cnt::Array<unsigned, 2>& _nLimCalls;
    // 10. errors beyond this many in the log are dropped by the gate
    std::uint32_t _errorLimit = NoErrorLimit;
    // 11. the SubModel line's copyPars attribute (0 when absent)
    std::int32_t _copyPars = 0;
    // 12. the main Model line says type ODE or DAE
    std::uint8_t _timeDomain = 0;
    // 13. the main Model line's domain is the complex label
    std::uint8_t _complex = 0;
    // Errors detected by the passes of this load.
    std::uint32_t _nErrors = 0;
    // Line number base of passes 1 and 2.
    std::uint32_t _lineOffset = 0;
};

} // namespace sc
