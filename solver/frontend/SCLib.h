#pragma once
// The vocabulary of the model language: the words it knows (functions, attributes with the kind
// of value each takes, attribute value labels, reserved words, groups, logical words, numeric
// types, special constants, embedded result parameters, header parameters) and their numberings.
//
// Two layers of process-wide tables:
//   - language-wide tables, filled once per process by setDefaultDataForAllNamings;
//   - per-vocabulary dictionaries, one set per vocabulary index: reserveNamings sizes the set,
//     setDefaultDataForNaming fills one vocabulary with the default selection of words. The
//     lexer looks words up in the dictionaries of the vocabulary that a load names.
//
// The default selection leaves the plot words out (group Plots, attributes minX to yLabel,
// reserved words linePlot to @y): they stay in the language-wide tables, so that a vocabulary
// holding them can be set up with the setCommon... functions, but in vocabulary 0 they are
// ordinary labels.
//
// Every dictionary is keyed by the packed name key td::StrKey, so its entries are in the integer
// order of the keys, not in alphabetical order. All tables are unguarded: they are written only
// by the set-up calls, which run once before the first load, and only read afterwards. Misuse of
// a set-up call is a programming error and stops the program with the broken condition.

#include "foundation/String.h"
#include "foundation/Variant.h"
#include "foundation/containers/Array.h"
#include "foundation/containers/Dictionary.h"
#include "foundation/containers/SafeFullVector.h"
#include "foundation/containers/StrKey.h"
#include "solver/frontend/Token.h"

#include <cstdint>
#include <initializer_list>

namespace sc
{
// ---------------------------------------------------------------------------------------------
// Numberings. Each value is the index of its word in the language-wide table.

// Groups of a model text; also the index of a group's counters in a loaded model.
enum class Group : std::uint8_t
{
    Model = 0,
    SubModel,
    Vars,
    Params,
    Distribs,
    Stats,
    ReInit,
    PreProc,
    NLEs,
    WLSEs,
    ECs,
    ODEs,
    PDEs,
    TFs,
    IterPostP,
    BasePostP,
    PostProc,
    Limits,
    Repeats,
    Plots, // first group of the plot vocabulary
    NA     // number of groups; no group
};

// Attribute names. Ids 34 to 36 are the colour attributes; 30 to 41 belong to plots.
enum class AttribID : std::uint8_t
{
    Domain = 0,
    Type,
    Method,
    Eps,
    DT,
    Out,
    W,
    Conj,
    Enabled,
    Signal,
    CopyPars,
    Min,
    Max,
    Mean,
    Dev,
    Integer,
    K,
    P,
    N,
    Alpha,
    Beta,
    Lambda,
    ReInit,
    AlwaysOn,
    InitMain,
    Simplify,
    Pivot,
    MaxIter,
    Width,
    Name,
    MinX, // first attribute of the plot vocabulary
    MaxX,
    MinY,
    MaxY,
    ColorL,
    ColorD,
    BackColor,
    Legend,
    Step,
    Pattern,
    XLabel,
    YLabel,
    NA // number of attributes; no attribute
};

// Reserved words.
enum class ReservedID : std::uint8_t
{
    Main = 0, // "@main"
    Repeat,
    S,
    Group,
    If,
    Else,
    Switch,
    Case,
    Default,
    End,
    LinePlot, // first reserved word of the plot vocabulary
    BarPlot,
    PiePlot,
    HLine, // "hLine@"
    VLine, // "vLine@"
    HBand, // "hBand@"
    VBand, // "vBand@"
    Cond,  // "@cond"
    X,     // "@x"
    Y,     // "@y"
    NA     // number of reserved words
};

// Parameters of a model text's header; the index of a value in the header vector.
enum class HeaderParam : std::uint8_t
{
    MaxIter = 0,
    StartTime,
    DTime,
    EndTime,
    Report,
    MaxReps,
    OutToTxt,
    TxtFile,
    NewTab,
    DrawPlots,
    NA // number of header parameters
};

// The two function sets of a vocabulary.
enum class FunctionSet : std::uint8_t
{
    Real = 0,
    Complex = 1,
    NA = 2
};

enum class NumericType : std::uint8_t
{
    Bool = 0,
    Int = 1,
    Real = 2,
    Cmplx = 3
};

enum class SpecialConstant : std::uint8_t
{
    Pi = 0,    // "pi" and the Greek letter
    E = 1,     // "e"
    SolOK = 2  // "@solOk#"
};

// Embedded result parameters; their symbols follow a model's parameters.
enum class EmbeddedParam : std::uint8_t
{
    Repeat = 0, // "repeat#"
    SuccRep,    // "succRep#"
    OutIter,    // "outIter#"
    BaseIter,   // "baseIter#"
    TotIter,    // "totIter#"
    SolState,   // "solState#"
    ReqEps,     // "reqEps#"
    ObtEps,     // "obtEps#"
    StartT,     // "startT#"
    EndT,       // "endT#"
    Last        // number of embedded parameters
};

// How a successful solution is reported: 0 "OK", 1 to 3 an emoji. Larger values are stored
// but keep the previous text.
enum class SolutionOKReportStringType : std::uint8_t
{
    Text = 0,     // "OK"
    ThumbsUp = 1, // U+1F44D
    OKHand = 2,   // U+1F44C
    OKButton = 3  // U+1F197
};

// ---------------------------------------------------------------------------------------------
// Records.

// Value of an attribute dictionary entry: the attribute and the token kind its value must be.
struct _AttDesc
{
    AttribID id = AttribID::NA;
    Token valueKind = Token::Error;
};

// Value of a reserved-word dictionary entry. The first flag is set for the words that open a
// block which needs its own "end" ("if", "switch", the plot blocks), the second for "end". They
// travel with the word; nothing in the system reads them.
struct _RDS
{
    ReservedID id = ReservedID::NA;
    std::uint8_t opensBlock = 0;
    std::uint8_t closesBlock = 0;
};

// Value of a group dictionary entry.
struct _GDS
{
    Group id = Group::NA;
};

// Language-wide rows: the packed word with its value.
struct _AttNameDesc
{
    td::StrKey key;
    AttribID id = AttribID::NA;
    Token valueKind = Token::Error;
};

struct _RNDS
{
    td::StrKey key;
    ReservedID id = ReservedID::NA;
    std::uint8_t opensBlock = 0;
    std::uint8_t closesBlock = 0;
};

struct _GNDS
{
    td::StrKey key;
    Group id = Group::NA;
};

// Source rows of the word tables.
struct _attLab
{
    const char* name;
    Token valueKind;
};

struct _resLab
{
    const char* word;
    std::uint8_t opensBlock;
    std::uint8_t closesBlock;
};

struct _tokLab
{
    const char* word;
    Token token;
};

struct _ntLab
{
    const char* word;
    NumericType type;
};

struct _SpecConstInf
{
    const char* word;
    SpecialConstant constant;
};

// An extra name of the real function set with its function number.
struct _ARFn
{
    const char* name;
    int number;
};

// ---------------------------------------------------------------------------------------------
// Word tables (read-only).

inline constexpr unsigned NumberOfRealFunctions = 34;
inline constexpr unsigned NumberOfComplexFunctions = 6;
inline constexpr unsigned NumberOfAttribEnumValues = 38;
inline constexpr unsigned NumberOfAttribs = static_cast<unsigned>(AttribID::NA);
inline constexpr unsigned NumberOfReservedWords = static_cast<unsigned>(ReservedID::NA);
inline constexpr unsigned NumberOfGroups = static_cast<unsigned>(Group::NA);
inline constexpr unsigned NumberOfHeaderParams = static_cast<unsigned>(HeaderParam::NA);
inline constexpr unsigned NumberOfEmbeddedParams = static_cast<unsigned>(EmbeddedParam::Last);

// Built-in functions; the index is the function's number in both function sets.
extern const char* const RealFunctionNames[NumberOfRealFunctions];
// Complex-only functions; in the complex set they follow the real names (numbers 34 to 39).
extern const char* const ComplexFunctionNames[NumberOfComplexFunctions];
// Attribute names and value kinds, indexed by AttribID.
extern const _attLab AtttribNames[NumberOfAttribs];
// Attribute value labels; the value of a label is its index.
extern const char* const AttribEnumValueNames[NumberOfAttribEnumValues];
// Reserved words with their flags, indexed by ReservedID.
extern const _resLab ReservedNames[NumberOfReservedWords];
// Group names, indexed by Group.
extern const char* const GroupNames[NumberOfGroups];
// Logical words and the operator kinds they lex as.
extern const _tokLab LogicalLabels[4];
// Numeric type labels.
extern const _ntLab NumericTypeLabels[4];
// Special constant words.
extern const _SpecConstInf SpecialConstantLabels[4];
// Values of the special constants, indexed by SpecialConstant.
extern const double SpecialConstantValues[3];
// Embedded result parameter names, indexed by EmbeddedParam.
extern const char* const EmbeddedParamNames[NumberOfEmbeddedParams];

// Header parameters, indexed by HeaderParam: the name, the token kind its value must have and
// the default value (int4 200, real8 0.0, real8 0.001, real8 2.0, int4 2, int4 -1, boolean 'N',
// empty string8, boolean 'N', boolean 'Y').
extern const char* const HeaderParamNames[NumberOfHeaderParams];
extern const Token HeaderParamTypes[NumberOfHeaderParams];
extern const td::Variant HeaderDefaultValues[NumberOfHeaderParams];

// Token kinds that open and close an attribute list.
inline constexpr Token s_attribStart = Token::LBracket;
inline constexpr Token s_attribEnd = Token::RBracket;
inline constexpr Token s_commonIndentStart = Token::Colon;

// ---------------------------------------------------------------------------------------------
// Process-wide state.

using FunctionDict = cnt::Dictionary<td::StrKey, int>;
using AttribDict = cnt::Dictionary<td::StrKey, _AttDesc>;
using ReservedDict = cnt::Dictionary<td::StrKey, _RDS>;
using GroupDict = cnt::Dictionary<td::StrKey, _GDS>;
using LabelDict = cnt::Dictionary<td::StrKey, int>;

// Language-wide.
extern cnt::SafeFullVector<_AttNameDesc> s_commonAttribNames;
extern cnt::SafeFullVector<_RNDS> s_commonReservedNames;
extern cnt::SafeFullVector<_GNDS> s_commonGroupNames;
extern LabelDict s_commonAttribEnumValues;
extern cnt::Dictionary<td::StrKey, Token> s_logicalTokenMap;
extern cnt::Dictionary<td::StrKey, NumericType> s_numericTypeMap;
extern cnt::Dictionary<td::StrKey, SpecialConstant> s_specialConstantMap;
extern cnt::Dictionary<td::StrKey, int> s_embeddedParamMap;
// The value label that selects the complex domain ("cmplx" once set up).
extern td::String s_strComplexAttribValue;
// The value of that label; 255 until set.
extern std::uint8_t s_tagPosition;
extern td::String s_solutionOKReportString;
extern SolutionOKReportStringType s_solutionOKReportStringType;
// Per-vocabulary label lists; created empty, nothing fills them.
extern cnt::SafeFullVector<cnt::SafeFullVector<LabelDict>> s_commonLabels;

// Per vocabulary (indexed by the vocabulary index, sized by reserveNamings).
// Element 0 the real function set, element 1 the complex one.
extern cnt::SafeFullVector<cnt::Array<FunctionDict, 2>> s_commonFunctions;
extern cnt::SafeFullVector<AttribDict> s_commonAttribMaps;
extern cnt::SafeFullVector<ReservedDict> s_commonReservedMaps;
extern cnt::SafeFullVector<GroupDict> s_commonGroupMaps;
// Function numbers of "real" and "imag" in the complex set; -1 until set.
extern cnt::SafeFullVector<cnt::Array<int, 2>> s_cmplxPartIndex;

// ---------------------------------------------------------------------------------------------
// Set-up. The model API calls reserveNamings(1), setDefaultDataForAllNamings() and
// setDefaultDataForNaming(0) once per process, in this order.

// Sizes the per-vocabulary tables to n vocabularies. A table that already has n elements keeps
// its dictionaries; any other is re-created with n empty ones. The complex part indices become
// -1 and s_tagPosition 255 in every case.
void reserveNamings(unsigned short n);

// Fills the language-wide tables. Once per process: a second call stops the program.
void setDefaultDataForAllNamings();
// Its parts: attribute, value-label, reserved and group tables; the value labels alone.
void setCommonAttribAndReservedNamesForAllNamings();
void setCommonAttribEnumValues();

// Fills one vocabulary with the default selection: both function sets, groups Model to Repeats,
// attributes domain to name, reserved words @main to end, and the complex domain label. The
// function, attribute and reserved steps leave a filled dictionary as it is; the group step
// requires an empty group dictionary, so a second call for one vocabulary stops the program.
void setDefaultDataForNaming(unsigned short vocabulary);

// One function set of a vocabulary: names[i] -> i. Nothing happens when n is 0 or the set
// already holds entries.
void setCommonFunctions(FunctionSet labelID, unsigned short vocabulary, const char* const* names,
                        unsigned n);
void setCommonFunctions(FunctionSet labelID, unsigned short vocabulary,
                        std::initializer_list<const char*> names);
// The real set: names[i] -> i, then each extra name -> its number. Nothing happens when there
// is nothing to add or the set already holds entries.
void setCommonRealFunctions(unsigned short vocabulary, const char* const* names, unsigned n,
                            std::initializer_list<_ARFn> extra);
// The complex set: the real names -> 0 to nReal-1, complex-only name j -> nReal + j. A
// complex-only name beginning with "real" or "imag" sets the vocabulary's complex part index.
// Nothing happens when nReal + nComplex is 0 or the set already holds entries.
void setCommonComplexFunctions(unsigned short vocabulary, const char* const* realNames,
                               unsigned nReal, const char* const* complexNames, unsigned nComplex);

// The language-wide rows first up to but not including last. The attribute and reserved forms
// leave a filled dictionary as it is; the group forms require an empty one.
void setCommonAttribNames(unsigned short vocabulary, AttribID first, AttribID last);
void setCommonReservedNames(unsigned short vocabulary, ReservedID first, ReservedID last);
void setCommonGroupNames(unsigned short vocabulary, Group first, Group last);
void setCommonGroupNames(unsigned short vocabulary, std::initializer_list<Group> groups);

// Makes the value label with the given value the complex domain label (the last label with that
// value wins). The complex domain label is one process-wide setting: the vocabulary argument
// has no effect.
void setComplexDomainAttribEnumPos(unsigned short vocabulary, int position);

// Replace the content of the logical-word, numeric-type and special-constant dictionaries.
void setLogicalLabels(std::initializer_list<_tokLab> labels);
void setNumericTypeLabels(std::initializer_list<_ntLab> labels);
void setSpecialConstants(std::initializer_list<_SpecConstInf> constants);

// ---------------------------------------------------------------------------------------------
// Lookups.

// The name with that number in a function set of a vocabulary; empty when there is none.
td::String getFunctionName(FunctionSet labelID, unsigned number, unsigned short vocabulary);
// The attribute value label with that value; empty when there is none.
td::String getAttribEnumValue(unsigned value);
const LabelDict& getCommonAttribEnumValueMap();
const char* getHeaderParamName(HeaderParam param);

// A type that differs from the stored one is stored and, for 0 to 3, rebuilds the report text.
void setSolutionOKReportStringType(SolutionOKReportStringType type);
SolutionOKReportStringType getSolutionOKReportStringType();
td::String getSolutionOKReportString();

// Signal level of a label, compared in full and case-sensitively: "TooLow" 0, "MedLow" 1,
// "Default" 2, "MedHigh" 3, "TooHigh" 4, "Rounding" 5; null, empty or any other text 6.
std::uint8_t getSignalType(const td::PooledString* label);
std::uint8_t getSignalType(const td::String* label);
} // namespace sc
