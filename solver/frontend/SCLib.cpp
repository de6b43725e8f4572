/*
 * Builds the model language's vocabulary from the word arrays at the top and answers lookups on
 * it. setCommonAttribAndReservedNamesForAllNamings turns the attribute, reserved-word and group
 * arrays into packed-key rows. The per-vocabulary setters then copy a range of those rows into one
 * vocabulary's dictionaries, while the function dictionaries are built straight from the name
 * arrays. reserveNamings must size the per-vocabulary vectors before any per-vocabulary setter
 * indexes them, and the language-wide rows must exist before the attribute, reserved and group
 * setters run, which assert it. Reverse lookups (number to name) scan a dictionary linearly for
 * the value.
 */
#include "solver/frontend/SCLib.h"

#include "foundation/Assert.h"

#include <cstring>
#include <utility>

namespace sc
{
// ---------------------------------------------------------------------------------------------
// Word tables.

const char* const RealFunctionNames[NumberOfRealFunctions] = {
    "abs",  "acos", "asin", "atg",  "cos",  "exp",  "sqrt", "ln",   "log",  "sin",   "tg",   "sqr",
    "atg2", "min",  "max",  "smin", "smax", "avg",  "var",  "dev",  "diff", "sign",  "sinh", "cosh",
    "tgh",  "asnh", "acsh", "atgh", "int",  "lim",  "rnd",  "disn", "disc", "round"};

const char* const ComplexFunctionNames[NumberOfComplexFunctions] = {"conj", "cabs", "rtop",
                                                                   "ptor", "real", "imag"};

// The row order must follow AttribID, because set-up turns the row index straight into the
// attribute id (row 0 becomes Domain, row 41 YLabel); the second field is the token kind the
// attribute's value must have.
const _attLab AtttribNames[NumberOfAttribs] = {
    {"domain", Token::LabelValue},  {"type", Token::LabelValue},   {"method", Token::LabelValue},
    {"eps", Token::Real},           {"dT", Token::Real},           {"out", Token::Boolean},
    {"w", Token::Real},             {"conj", Token::Boolean},      {"enabled", Token::Boolean},
    {"signal", Token::LabelValue},  {"copyPars", Token::Integer},  {"min", Token::Real},
    {"max", Token::Real},           {"mean", Token::Real},         {"dev", Token::Real},
    {"integer", Token::Boolean},    {"k", Token::Real},            {"p", Token::Real},
    {"n", Token::Real},             {"alpha", Token::Real},        {"beta", Token::Real},
    {"lambda", Token::Real},        {"reInit", Token::Boolean},    {"alwaysOn", Token::Boolean},
    {"initMain", Token::Boolean},   {"simplify", Token::Boolean},  {"pivot", Token::LabelValue},
    {"maxIter", Token::Integer},    {"width", Token::Real},        {"name", Token::String},
    {"minX", Token::Real},          {"maxX", Token::Real},         {"minY", Token::Real},
    {"maxY", Token::Real},          {"colorL", Token::Color},      {"colorD", Token::Color},
    {"backColor", Token::LabelValue}, {"legend", Token::Boolean},  {"step", Token::Real},
    {"pattern", Token::LinePattern}, {"xLabel", Token::String},    {"yLabel", Token::String}};

// Value 32 lies in the distribution range but names no distribution (the distributions are
// 25 to 31, 33 and 34). It gets a label of its own so that every label of the table has one
// value: a second "LogGauss" would make a search for that label answer 31 or 32 depending on
// how the sort placed the two equal keys.
const char* const AttribEnumValueNames[NumberOfAttribEnumValues] = {
    "real",     "cmplx",     "bool",    "int",     "NR",        "Euler",    "Trapez", "RK2",
    "RK4",      "RK6",       "NL",      "WLS",     "ODE",       "DAE",      "MLE",    "OPT",
    "PDE",      "TooLow",    "MedLow",  "Default", "MedHigh",   "TooHigh",  "Rounding",
    "Diagonal", "Markowitz", "Uniform", "Bernoulli", "Poisson", "Expo",     "Gamma",  "Gauss",
    "LogGauss", "NoDist",    "ChiSqr",  "Student", "auto",      "dark",     "light"};

// Row i becomes ReservedID i. The two numbers are the open-block and close-block flags: only "if",
// "switch" and the three plot words open a block, and only "end" closes one.
const _resLab ReservedNames[NumberOfReservedWords] = {
    {"@main", 0, 0},    {"repeat", 0, 0},  {"s", 0, 0},       {"group", 0, 0},
    {"if", 1, 0},       {"else", 0, 0},    {"switch", 1, 0},  {"case", 0, 0},
    {"default", 0, 0},  {"end", 0, 1},     {"linePlot", 1, 0}, {"barPlot", 1, 0},
    {"piePlot", 1, 0},  {"hLine@", 0, 0},  {"vLine@", 0, 0},  {"hBand@", 0, 0},
    {"vBand@", 0, 0},   {"@cond", 0, 0},   {"@x", 0, 0},      {"@y", 0, 0}};

// Row i becomes Group i, so the order must match the Group enum.
const char* const GroupNames[NumberOfGroups] = {
    "Model", "SubModel", "Vars", "Params",    "Distribs",  "Stats",    "ReInit",
    "PreProc", "NLEs",   "WLSEs", "ECs",      "ODEs",      "PDEs",     "TFs",
    "IterPostP", "BasePostP", "PostProc", "Limits", "Repeats", "Plots"};

const _tokLab LogicalLabels[4] = {
    {"and", Token::And}, {"or", Token::Or}, {"xor", Token::Xor}, {"not", Token::Not}};

const _ntLab NumericTypeLabels[4] = {{"bool", NumericType::Bool},
                                     {"int", NumericType::Int},
                                     {"real", NumericType::Real},
                                     {"cmplx", NumericType::Cmplx}};

const _SpecConstInf SpecialConstantLabels[4] = {{"pi", SpecialConstant::Pi},
                                                {"\xCF\x80", SpecialConstant::Pi}, // π
                                                {"e", SpecialConstant::E},
                                                {"@solOk#", SpecialConstant::SolOK}};

// Indexed by SpecialConstant (Pi, E, SolOK), not by the four label rows; both spellings of Pi map
// to index 0.
const double SpecialConstantValues[3] = {3.141592653589793, 2.718281828459045, 0.0};

const char* const EmbeddedParamNames[NumberOfEmbeddedParams] = {
    "repeat#",   "succRep#", "outIter#", "baseIter#", "totIter#",
    "solState#", "reqEps#",  "obtEps#",  "startT#",   "endT#"};

const char* const HeaderParamNames[NumberOfHeaderParams] = {
    "maxIter", "startTime", "dTime", "endTime", "report",
    "maxReps", "outToTxt",  "txtFile", "newTab", "drawPlots"};

// Parallel to HeaderParamNames: entry i is the token kind the value of header parameter i must
// have.
const Token HeaderParamTypes[NumberOfHeaderParams] = {
    Token::Integer,    Token::Real,    Token::Real,   Token::Real,    Token::LabelValue,
    Token::Integer,    Token::Boolean, Token::String, Token::Boolean, Token::Boolean};

// Parallel to HeaderParamNames; the Variant constructor picks each value's type from its C++
// literal (int, double, bool or string).
const td::Variant HeaderDefaultValues[NumberOfHeaderParams] = {
    td::Variant(200),   td::Variant(0.0),   td::Variant(0.001),         td::Variant(2.0),
    td::Variant(2),     td::Variant(-1),    td::Variant(false),         td::Variant(td::String()),
    td::Variant(false), td::Variant(true)};

// ---------------------------------------------------------------------------------------------
// Process-wide state. Every dictionary and vector is constant-initialised empty (no storage),
// so the tables are usable whatever the order of dynamic initialisation.

cnt::SafeFullVector<_AttNameDesc> s_commonAttribNames;
cnt::SafeFullVector<_RNDS> s_commonReservedNames;
cnt::SafeFullVector<_GNDS> s_commonGroupNames;
LabelDict s_commonAttribEnumValues;
cnt::Dictionary<td::StrKey, Token> s_logicalTokenMap;
cnt::Dictionary<td::StrKey, NumericType> s_numericTypeMap;
cnt::Dictionary<td::StrKey, SpecialConstant> s_specialConstantMap;
cnt::Dictionary<td::StrKey, int> s_embeddedParamMap;
td::String s_strComplexAttribValue;
// 255 means no complex domain label has been chosen; reserveNamings puts it back and
// setComplexDomainAttribEnumPos sets it.
std::uint8_t s_tagPosition = 255;
// Starts as the text that matches the initial Text type, so the getter is valid before any set
// call.
td::String s_solutionOKReportString("OK");
SolutionOKReportStringType s_solutionOKReportStringType = SolutionOKReportStringType::Text;
cnt::SafeFullVector<cnt::SafeFullVector<LabelDict>> s_commonLabels;

// One pair of function dictionaries per vocabulary; element 0 is FunctionSet::Real and element 1
// FunctionSet::Complex.
cnt::SafeFullVector<cnt::Array<FunctionDict, 2>> s_commonFunctions;
cnt::SafeFullVector<AttribDict> s_commonAttribMaps;
cnt::SafeFullVector<ReservedDict> s_commonReservedMaps;
cnt::SafeFullVector<GroupDict> s_commonGroupMaps;
cnt::SafeFullVector<cnt::Array<int, 2>> s_cmplxPartIndex;

namespace
{
// Key of a vocabulary word. Words longer than the key's significant length could never be
// found (the lexer skips the lookup of longer identifiers), so they are a programming error.
td::StrKey labelKey(const char* name)
{
    TQ_ASSERT(name);
    // Checked against the key's significant length so that a word which the lexer could never look
    // up fails at set-up and is not silently truncated.
    TQ_ASSERT(strlen(name) <= td::StrKey::Length);
    return td::StrKey(name);
}

// Builds a dictionary of exactly the given entries in one bulk update and puts it in place of
// the old content.
template <typename V, typename REC, typename GET>
void fillDictionary(cnt::Dictionary<td::StrKey, V>& dict, std::initializer_list<REC> records,
                    GET valueOf)
{
    // Filling a fresh dictionary and moving it in means a second call replaces the content and
    // never merges with the old entries.
    cnt::Dictionary<td::StrKey, V> filled;
    filled.reserve(static_cast<std::uint32_t>(records.size()));
    filled.startBulkUpdate();
    for (const REC& rec : records)
        filled.insert(labelKey(rec.word), valueOf(rec));
    filled.endBulkUpdate();
    dict = std::move(filled);
}

// A range of a language-wide table: first <= last <= count.
template <typename ID>
void checkRange(ID first, ID last)
{
    // Ranges are half-open: first is included and last is not, so first == last is allowed and
    // gives an empty range.
    TQ_ASSERT(first <= last);
    // last may equal NA (the count) so that a range can reach the final real entry.
    TQ_ASSERT(last <= ID::NA);
}

void fillFunctionSet(FunctionDict& dict, const char* const* names, unsigned n, int firstNumber)
{
    // Name i gets number firstNumber + i; every caller passes 0, so a function's number is its
    // index in the array.
    for (unsigned i = 0; i < n; ++i)
        dict.insert(labelKey(names[i]), firstNumber + static_cast<int>(i));
}
} // namespace

// ---------------------------------------------------------------------------------------------
// Set-up.

void reserveNamings(unsigned short n)
{
    // SafeFullVector::reserve keeps the content when the size does not change and otherwise
    // replaces every element by an empty one (destroying the old dictionaries).
    s_commonFunctions.reserve(n);
    s_commonAttribMaps.reserve(n);
    s_commonReservedMaps.reserve(n);
    s_commonGroupMaps.reserve(n);
    // Reset together with the vectors; the text in s_strComplexAttribValue is left unchanged here.
    s_tagPosition = 255;
    s_cmplxPartIndex.reserve(n);
    for (cnt::Array<int, 2>& parts : s_cmplxPartIndex)
    {
        // -1 means that no "real"/"imag" function has been found in this vocabulary's complex set
        // yet.
        parts[0] = -1;
        parts[1] = -1;
    }
}

void setCommonAttribEnumValues()
{
    // Built aside and put in place, so that a repeated call replaces the labels instead of
    // appending a second copy of each.
    LabelDict labels;
    labels.reserve(NumberOfAttribEnumValues);
    labels.startBulkUpdate();
    for (unsigned i = 0; i < NumberOfAttribEnumValues; ++i)
    {
        const char* name = AttribEnumValueNames[i];
        TQ_ASSERT(strlen(name) <= td::StrKey::Length);
        // Each label's value is its index, e.g. "cmplx" gets 1 and "TooLow" 17; the table has no
        // repeated label, so every value has exactly one label.
        labels.insert(td::StrKey(name), static_cast<int>(i));
    }
    labels.endBulkUpdate();
    s_commonAttribEnumValues = std::move(labels);
}

void setCommonAttribAndReservedNamesForAllNamings()
{
    // An empty table is the only accepted state, which makes this a once-per-process call; a
    // second call stops at this assertion.
    TQ_ASSERT(s_commonAttribNames.size() == 0);
    // reserve gives the vector NumberOfAttribs elements, which is why the loop can assign through
    // an index.
    s_commonAttribNames.reserve(NumberOfAttribs);
    for (unsigned i = 0; i < NumberOfAttribs; ++i)
    {
        const _attLab& row = AtttribNames[i];
        const std::size_t lblLen = strlen(row.name);
        TQ_ASSERT(lblLen <= td::StrKey::Length);
        _AttNameDesc& desc = s_commonAttribNames[i];
        // The length is already measured for the assertion, so it is passed on and not measured
        // again.
        desc.key = td::StrKey(row.name, static_cast<int>(lblLen));
        desc.id = static_cast<AttribID>(i);
        desc.valueKind = row.valueKind;
    }

    setCommonAttribEnumValues();

    // Same pattern for the reserved words: the flags are copied unchanged so that per-vocabulary
    // dictionaries can carry them.
    s_commonReservedNames.reserve(NumberOfReservedWords);
    for (unsigned i = 0; i < NumberOfReservedWords; ++i)
    {
        const _resLab& row = ReservedNames[i];
        const std::size_t lblLen = strlen(row.word);
        TQ_ASSERT(lblLen <= td::StrKey::Length);
        _RNDS& desc = s_commonReservedNames[i];
        desc.key = td::StrKey(row.word, static_cast<int>(lblLen));
        desc.id = static_cast<ReservedID>(i);
        desc.opensBlock = row.opensBlock;
        desc.closesBlock = row.closesBlock;
    }

    s_commonGroupNames.reserve(NumberOfGroups);
    for (unsigned i = 0; i < NumberOfGroups; ++i)
    {
        const char* name = GroupNames[i];
        const std::size_t lblLen = strlen(name);
        TQ_ASSERT(lblLen <= td::StrKey::Length);
        _GNDS& desc = s_commonGroupNames[i];
        desc.key = td::StrKey(name, static_cast<int>(lblLen));
        desc.id = static_cast<Group>(i);
    }
}

void setLogicalLabels(std::initializer_list<_tokLab> labels)
{
    fillDictionary(s_logicalTokenMap, labels, [](const _tokLab& rec) { return rec.token; });
}

void setNumericTypeLabels(std::initializer_list<_ntLab> labels)
{
    fillDictionary(s_numericTypeMap, labels, [](const _ntLab& rec) { return rec.type; });
}

void setSpecialConstants(std::initializer_list<_SpecConstInf> constants)
{
    fillDictionary(s_specialConstantMap, constants,
                   [](const _SpecConstInf& rec) { return rec.constant; });
}

void setDefaultDataForAllNamings()
{
    // Must come first: its assertion is the guard that stops a second run before the in-place fill
    // of the embedded parameters below.
    setCommonAttribAndReservedNamesForAllNamings();

    // The fixed four-row arrays are passed element by element because the setters take an
    // initializer_list.
    setLogicalLabels({LogicalLabels[0], LogicalLabels[1], LogicalLabels[2], LogicalLabels[3]});
    setNumericTypeLabels(
        {NumericTypeLabels[0], NumericTypeLabels[1], NumericTypeLabels[2], NumericTypeLabels[3]});
    setSpecialConstants({SpecialConstantLabels[0], SpecialConstantLabels[1],
                         SpecialConstantLabels[2], SpecialConstantLabels[3]});

    // Filled in place and not built aside, so correctness depends on the once-only guard above; a
    // repeated fill would insert every name a second time.
    s_embeddedParamMap.reserve(NumberOfEmbeddedParams);
    s_embeddedParamMap.startBulkUpdate();
    for (unsigned i = 0; i < NumberOfEmbeddedParams; ++i)
        s_embeddedParamMap.insert(labelKey(EmbeddedParamNames[i]), static_cast<int>(i));
    s_embeddedParamMap.endBulkUpdate();
}

void setCommonFunctions(FunctionSet labelID, unsigned short vocabulary, const char* const* names,
                        unsigned n)
{
    // The set id indexes a two-element array, so only Real and Complex are valid.
    TQ_ASSERT(labelID < sc::FunctionSet::NA);
    FunctionDict& dict = s_commonFunctions[vocabulary][static_cast<int>(labelID)];
    // The first fill wins: a set that already holds entries is left as it is, so a later call
    // cannot add or rename functions.
    if (n == 0 || dict.size() > 0)
        return;
    TQ_ASSERT(names);
    dict.reserve(n);
    dict.startBulkUpdate();
    fillFunctionSet(dict, names, n, 0);
    dict.endBulkUpdate();
}

void setCommonFunctions(FunctionSet labelID, unsigned short vocabulary,
                        std::initializer_list<const char*> names)
{
    // Forwards the list's contiguous storage as a plain array of names.
    setCommonFunctions(labelID, vocabulary, names.begin(), static_cast<unsigned>(names.size()));
}

void setCommonRealFunctions(unsigned short vocabulary, const char* const* names, unsigned n,
                            std::initializer_list<_ARFn> extra)
{
    FunctionDict& dict = s_commonFunctions[vocabulary][static_cast<int>(FunctionSet::Real)];
    // Computed in size_t so that n plus the number of extras cannot wrap before the empty check.
    const std::size_t total = std::size_t(n) + extra.size();
    if (total == 0 || dict.size() > 0)
        return;
    TQ_ASSERT(n == 0 || names);
    dict.reserve(static_cast<std::uint32_t>(total));
    dict.startBulkUpdate();
    fillFunctionSet(dict, names, n, 0);
    for (const _ARFn& fn : extra)
        dict.insert(labelKey(fn.name), fn.number);
    dict.endBulkUpdate();
}

void setCommonComplexFunctions(unsigned short vocabulary, const char* const* realNames,
                               unsigned nReal, const char* const* complexNames, unsigned nComplex)
{
    FunctionDict& dict = s_commonFunctions[vocabulary][static_cast<int>(FunctionSet::Complex)];
    if (nReal + nComplex == 0 || dict.size() > 0)
        return;
    TQ_ASSERT(nReal == 0 || realNames);
    TQ_ASSERT(nComplex == 0 || complexNames);
    // Also requires reserveNamings to have sized s_cmplxPartIndex for this vocabulary.
    cnt::Array<int, 2>& parts = s_cmplxPartIndex[vocabulary];
    dict.reserve(nReal + nComplex);
    dict.startBulkUpdate();
    // The real names keep their real numbers (0 to nReal-1) in the complex set, so one function
    // has the same number in both sets.
    fillFunctionSet(dict, realNames, nReal, 0);
    for (unsigned j = 0; j < nComplex; ++j)
    {
        const char* name = complexNames[j];
        // Complex-only names follow the real ones: with the default tables "conj" gets 34, "real"
        // 38 and "imag" 39.
        const int number = static_cast<int>(nReal + j);
        dict.insert(labelKey(name), number);
        // Only the first four characters are compared, so any complex-only name starting with
        // "real" or "imag" sets the index; with the default names parts becomes {38, 39}.
        if (strncmp(name, "real", 4) == 0)
            parts[0] = number;
        else if (strncmp(name, "imag", 4) == 0)
            parts[1] = number;
    }
    dict.endBulkUpdate();
}

void setCommonAttribNames(unsigned short vocabulary, AttribID first, AttribID last)
{
    TQ_ASSERT(s_commonAttribNames.size() > 0);
    checkRange(first, last);
    AttribDict& dict = s_commonAttribMaps[vocabulary];
    if (dict.size() > 0)
        return;
    // Half-open range: with Domain (0) and MinX (30) this reserves 30 entries, domain up to name.
    dict.reserve(static_cast<std::uint32_t>(last) - static_cast<std::uint32_t>(first));
    dict.startBulkUpdate();
    for (unsigned i = static_cast<unsigned>(first); i < static_cast<unsigned>(last); ++i)
    {
        const _AttNameDesc& row = s_commonAttribNames[i];
        // The dictionary value leaves out the key, which is the dictionary key itself.
        dict.insert(row.key, _AttDesc {row.id, row.valueKind});
    }
    dict.endBulkUpdate();
}

void setCommonReservedNames(unsigned short vocabulary, ReservedID first, ReservedID last)
{
    TQ_ASSERT(s_commonReservedNames.size() > 0);
    checkRange(first, last);
    ReservedDict& dict = s_commonReservedMaps[vocabulary];
    if (dict.size() > 0)
        return;
    // With Main (0) and LinePlot (10) this gives the ten words "@main" to "end".
    dict.reserve(static_cast<std::uint32_t>(last) - static_cast<std::uint32_t>(first));
    dict.startBulkUpdate();
    for (unsigned i = static_cast<unsigned>(first); i < static_cast<unsigned>(last); ++i)
    {
        const _RNDS& row = s_commonReservedNames[i];
        dict.insert(row.key, _RDS {row.id, row.opensBlock, row.closesBlock});
    }
    dict.endBulkUpdate();
}

namespace
{
// The checks and the fill shared by both forms of the group set-up.
template <typename EACH>
void fillGroups(unsigned short vocabulary, std::uint32_t count, EACH forEachGroup)
{
    GroupDict& lblDict = s_commonGroupMaps[vocabulary];
    TQ_ASSERT(lblDict.size() == 0);
    // The string literal is always true, so the assertion depends only on the size test; it only
    // adds text to the failure report.
    TQ_ASSERT((s_commonGroupNames.size() > 0) && "First populate4 s_commonGroupNames");
    lblDict.reserve(count);
    lblDict.startBulkUpdate();
    // The caller's callback receives this adder and calls it once per group, so both public forms
    // share the checks, the reserve and the bulk update.
    forEachGroup([&lblDict](Group g) {
        // Group::NA and beyond would index past the row table.
        TQ_ASSERT(g < Group::NA);
        const _GNDS& row = s_commonGroupNames[static_cast<unsigned>(g)];
        lblDict.insert(row.key, _GDS {row.id});
    });
    lblDict.endBulkUpdate();
}
} // namespace

void setCommonGroupNames(unsigned short vocabulary, Group first, Group last)
{
    checkRange(first, last);
    fillGroups(vocabulary,
               static_cast<std::uint32_t>(last) - static_cast<std::uint32_t>(first),
               [first, last](auto add) {
                   for (unsigned i = static_cast<unsigned>(first);
                        i < static_cast<unsigned>(last); ++i)
                       add(static_cast<Group>(i));
               });
}

void setCommonGroupNames(unsigned short vocabulary, std::initializer_list<Group> groups)
{
    // The reserve count is the list length, taken before any group is added.
    fillGroups(vocabulary, static_cast<std::uint32_t>(groups.size()), [groups](auto add) {
        for (Group g : groups)
            add(g);
    });
}

void setComplexDomainAttribEnumPos(unsigned short vocabulary, int position)
{
    (void)vocabulary;
    // A position above 255 would wrap in this cast; the table's values run from 0 to 37.
    s_tagPosition = static_cast<std::uint8_t>(position);
    // Every entry is visited and not just the first match, so when several labels had this value
    // the one last in key order would remain; if none matches, the old text stays.
    for (const LabelDict::Entry& entry : s_commonAttribEnumValues)
    {
        if (entry.value == position)
            entry.key.toString(s_strComplexAttribValue);
    }
}

void setDefaultDataForNaming(unsigned short vocabulary)
{
    setCommonFunctions(FunctionSet::Real, vocabulary, RealFunctionNames, NumberOfRealFunctions);
    setCommonComplexFunctions(vocabulary, RealFunctionNames, NumberOfRealFunctions,
                              ComplexFunctionNames, NumberOfComplexFunctions);
    // Plots is the exclusive end, so the plot group stays out of the default vocabulary.
    setCommonGroupNames(vocabulary, Group::Model, Group::Plots);
    // MinX is the exclusive end, so the twelve plot attributes are left out.
    setCommonAttribNames(vocabulary, AttribID::Domain, AttribID::MinX);
    // Value 1 is the label "cmplx".
    setComplexDomainAttribEnumPos(0, 1);
    // Ends before LinePlot, so none of the plot reserved words enter the default vocabulary.
    setCommonReservedNames(vocabulary, ReservedID::Main, ReservedID::LinePlot);
}

// ---------------------------------------------------------------------------------------------
// Lookups.

namespace
{
// The text of the first entry (in key order) with that value; empty when there is none.
td::String labelOfValue(const LabelDict& dict, int value)
{
    td::String name;
    // A linear scan in key order, because the dictionary is keyed by name and not by value.
    for (const LabelDict::Entry& entry : dict)
    {
        if (entry.value == value)
        {
            entry.key.toString(name);
            break;
        }
    }
    return name;
}

// Function numbers and label values are small non-negative ints; a larger request matches none.
bool fitsInt(unsigned value) { return value <= static_cast<unsigned>(INT32_MAX); }
} // namespace

td::String getFunctionName(FunctionSet labelID, unsigned number, unsigned short vocabulary)
{
    // Allows only Real and Complex, the two array elements of a vocabulary.
    TQ_ASSERT(labelID <= sc::FunctionSet::Complex);
    const FunctionDict& dict = s_commonFunctions[vocabulary][static_cast<int>(labelID)];
    if (!fitsInt(number))
        return td::String();
    // With the default complex set, number 38 gives "real" and 40 gives an empty string.
    return labelOfValue(dict, static_cast<int>(number));
}

td::String getAttribEnumValue(unsigned value)
{
    if (!fitsInt(value))
        return td::String();
    return labelOfValue(s_commonAttribEnumValues, static_cast<int>(value));
}

const LabelDict& getCommonAttribEnumValueMap() { return s_commonAttribEnumValues; }

const char* getHeaderParamName(HeaderParam param)
{
    TQ_ASSERT(param < HeaderParam::NA);
    // The index is unchecked apart from the assertion, so param must be below NA.
    return HeaderParamNames[static_cast<unsigned>(param)];
}

void setSolutionOKReportStringType(SolutionOKReportStringType type)
{
    // An unchanged type returns at once, so the text is rebuilt only when the type changes.
    if (type == s_solutionOKReportStringType)
        return;
    s_solutionOKReportStringType = type;
    switch (type)
    {
    case SolutionOKReportStringType::Text:
        s_solutionOKReportString = "OK";
        break;
    case SolutionOKReportStringType::ThumbsUp:
        s_solutionOKReportString = "\xF0\x9F\x91\x8D";
        break;
    case SolutionOKReportStringType::OKHand:
        s_solutionOKReportString = "\xF0\x9F\x91\x8C";
        break;
    case SolutionOKReportStringType::OKButton:
        s_solutionOKReportString = "\xF0\x9F\x86\x97";
        break;
    default:
        // Only the type is kept; the text stays what it was.
        break;
    }
}

SolutionOKReportStringType getSolutionOKReportStringType() { return s_solutionOKReportStringType; }

td::String getSolutionOKReportString() { return s_solutionOKReportString; }

namespace
{
std::uint8_t signalTypeOf(const char* text, std::uint32_t len)
{
    // The same six words as attribute value labels 17 to 22, but numbered here from 0.
    static const char* const levels[] = {"TooLow", "MedLow", "Default", "MedHigh", "TooHigh",
                                         "Rounding"};
    // Equals the number of levels, so it can serve both as the loop bound and as the no-match
    // answer.
    constexpr std::uint8_t noSignal = 6;
    if (len == 0)
        return noSignal;
    for (std::uint8_t i = 0; i < noSignal; ++i)
    {
        // The length is compared first, so a prefix such as "TooLo" or a longer text such as
        // "TooLowX" matches no level and memcmp never reads past either string.
        if (strlen(levels[i]) == len && memcmp(levels[i], text, len) == 0)
            return i;
    }
    return noSignal;
}
} // namespace

std::uint8_t getSignalType(const td::PooledString* label)
{
    // A null label is treated like an unknown one and gives 6.
    return label ? signalTypeOf(label->c_str(), label->length()) : 6;
}

std::uint8_t getSignalType(const td::String* label)
{
    return label ? signalTypeOf(label->c_str(), label->length()) : 6;
}
} // namespace sc
