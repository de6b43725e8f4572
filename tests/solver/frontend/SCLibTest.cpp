/*
 * Checks the language's vocabulary tables: the language-wide tables that list every word with its
 * id and flags, and the per-vocabulary dictionaries that hold the selection one vocabulary uses.
 * Dictionaries are keyed by words packed into td::StrKey and kept in the packed-key order.
 * reserveNamings sizes the per-vocabulary tables, and the set-up calls fill one vocabulary's
 * dictionaries from the language-wide tables, from ranges or lists, or with extra words. The
 * fixture restores vocabulary 0 before and after each test because the tables are global. The last
 * tests cover reverse lookups, header parameters and their defaults, signal levels, the solution
 * report text, and the conditions that stop the program on misuse.
 */
#include "solver/frontend/SCLib.h"

#include "DefaultVocabulary.h"
#include "foundation/containers/StringMemoryManager.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace
{
using sc::AttribID;
using sc::FunctionSet;
using sc::Group;
using sc::HeaderParam;
using sc::ReservedID;
using sc::Token;

// The word is packed into a StrKey and looked up; the answer is nullptr when the word is absent.
template <typename V>
const V* find(const cnt::Dictionary<td::StrKey, V>& dict, const char* word)
{
    return dict.findValPtr(td::StrKey(word));
}

// The words of a dictionary in table order.
template <typename V>
std::vector<std::string> wordsOf(const cnt::Dictionary<td::StrKey, V>& dict)
{
    std::vector<std::string> words;
    for (const auto& entry : dict)
    {
        char buf[td::StrKey::Length + 1];
        entry.key.toChars(buf);
        words.emplace_back(buf);
    }
    return words;
}

// Compares the packed values of neighbouring entries; strict order also rules out a word entered
// twice.
template <typename V>
bool keysStrictlyAscending(const cnt::Dictionary<td::StrKey, V>& dict)
{
    for (std::uint32_t i = 1; i < dict.size(); ++i)
        if (!(dict.getEntry(i - 1).key.value() < dict.getEntry(i).key.value()))
            return false;
    return true;
}

// Functions are stored per vocabulary first, then per set, with the set used as an index.
const sc::FunctionDict& functions(unsigned short vocabulary, FunctionSet set)
{
    return sc::s_commonFunctions[vocabulary][static_cast<int>(set)];
}

class VocabularyTest : public ::testing::Test
{
protected:
    // Each test starts from vocabulary 0 as the model API sets it, whatever an earlier test
    // changed.
    void SetUp() override { sc::test::prepareDefaultVocabulary(); }
    // Tests that change the per-vocabulary tables leave vocabulary 0 as the model API sets it.
    void TearDown() override { sc::test::prepareDefaultVocabulary(); }
};

TEST_F(VocabularyTest, LanguageWideTablesHoldEveryWord)
{
    // The attribute table lists 42 words, 12 more than the 30 the default vocabulary takes.
    EXPECT_EQ(sc::s_commonAttribNames.size(), 42u);
    EXPECT_EQ(sc::s_commonReservedNames.size(), 20u);
    EXPECT_EQ(sc::s_commonGroupNames.size(), 20u);
    EXPECT_EQ(sc::s_commonAttribEnumValues.size(), 38u);
    EXPECT_EQ(sc::s_logicalTokenMap.size(), 4u);
    EXPECT_EQ(sc::s_numericTypeMap.size(), 4u);
    EXPECT_EQ(sc::s_specialConstantMap.size(), 4u);
    EXPECT_EQ(sc::s_embeddedParamMap.size(), 10u);
    EXPECT_TRUE(sc::s_commonLabels.isEmpty());

    // Rows are in id order with their packed word, id and value kind or flags.
    const sc::_AttNameDesc& copyPars = sc::s_commonAttribNames[10];
    // Row 10 is copyPars, whose value is an integer.
    EXPECT_EQ(copyPars.key, td::StrKey("copyPars"));
    EXPECT_EQ(copyPars.id, AttribID::CopyPars);
    EXPECT_EQ(copyPars.valueKind, Token::Integer);
    EXPECT_EQ(sc::s_commonAttribNames[36].key, td::StrKey("backColor"));
    EXPECT_EQ(sc::s_commonAttribNames[36].valueKind, Token::LabelValue);
    EXPECT_EQ(sc::s_commonAttribNames[39].valueKind, Token::LinePattern);
    EXPECT_EQ(sc::s_commonAttribNames[41].id, AttribID::YLabel);

    // Reserved rows carry flags for opening and closing a block; "end" closes one and opens none.
    const sc::_RNDS& end = sc::s_commonReservedNames[9];
    EXPECT_EQ(end.key, td::StrKey("end"));
    EXPECT_EQ(end.opensBlock, 0);
    EXPECT_EQ(end.closesBlock, 1);
    EXPECT_EQ(sc::s_commonReservedNames[4].opensBlock, 1); // "if"
    EXPECT_EQ(sc::s_commonReservedNames[12].opensBlock, 1); // "piePlot"
    EXPECT_EQ(sc::s_commonReservedNames[13].key, td::StrKey("hLine@"));

    EXPECT_EQ(sc::s_commonGroupNames[13].key, td::StrKey("TFs"));
    EXPECT_EQ(sc::s_commonGroupNames[19].id, Group::Plots);

    // The language-wide maps.
    EXPECT_EQ(*find(sc::s_logicalTokenMap, "and"), Token::And);
    EXPECT_EQ(*find(sc::s_logicalTokenMap, "not"), Token::Not);
    EXPECT_EQ(*find(sc::s_numericTypeMap, "cmplx"), sc::NumericType::Cmplx);
    EXPECT_EQ(*find(sc::s_numericTypeMap, "bool"), sc::NumericType::Bool);
    EXPECT_EQ(*find(sc::s_specialConstantMap, "pi"), sc::SpecialConstant::Pi);
    EXPECT_EQ(*find(sc::s_specialConstantMap, "\xCF\x80"), sc::SpecialConstant::Pi); // π
    EXPECT_EQ(*find(sc::s_specialConstantMap, "e"), sc::SpecialConstant::E);
    EXPECT_EQ(*find(sc::s_specialConstantMap, "@solOk#"), sc::SpecialConstant::SolOK);
    EXPECT_EQ(*find(sc::s_embeddedParamMap, "repeat#"), 0);
    EXPECT_EQ(*find(sc::s_embeddedParamMap, "solState#"), 5);
    EXPECT_EQ(*find(sc::s_embeddedParamMap, "endT#"), 9);
    // "repeat" without the "#" is not found, because lookups match the whole word.
    EXPECT_EQ(find(sc::s_embeddedParamMap, "repeat"), nullptr);
    EXPECT_EQ(*find(sc::s_commonAttribEnumValues, "Rounding"), 22);
    EXPECT_EQ(*find(sc::s_commonAttribEnumValues, "Markowitz"), 24);
    EXPECT_EQ(*find(sc::s_commonAttribEnumValues, "LogGauss"), 31);
    EXPECT_EQ(*find(sc::s_commonAttribEnumValues, "light"), 37);

    EXPECT_DOUBLE_EQ(sc::SpecialConstantValues[0], 3.141592653589793);
    EXPECT_DOUBLE_EQ(sc::SpecialConstantValues[1], 2.718281828459045);
    // Index 2 holds 0.0, unlike the first two.
    EXPECT_EQ(sc::SpecialConstantValues[2], 0.0);
}

TEST_F(VocabularyTest, DictionariesAreInPackedKeyOrder)
{
    // Short words: the last byte weighs most, so the order is by length first and then from the
    // back of the word; a word of nine bytes has bit 63 set and comes after all short ones.
    EXPECT_EQ(wordsOf(sc::s_logicalTokenMap),
              (std::vector<std::string> {"or", "and", "xor", "not"}));
    // "real" and "bool" both end in 'l', so the byte before decides: 'a' < 'o'.
    EXPECT_EQ(wordsOf(sc::s_numericTypeMap),
              (std::vector<std::string> {"int", "real", "bool", "cmplx"}));
    // "pi" and the two-byte π tie on length, and π sorts after because its last byte 0x80 is above
    // 'i'.
    EXPECT_EQ(wordsOf(sc::s_specialConstantMap),
              (std::vector<std::string> {"e", "pi", "\xCF\x80", "@solOk#"}));

    const std::vector<std::string> groups = wordsOf(sc::s_commonGroupMaps[0]);
    // The default vocabulary takes 19 groups, leaving Plots out.
    ASSERT_EQ(groups.size(), 19u);
    // "ECs" and "TFs" share the last byte 's', so 'C' before 'F' decides.
    EXPECT_EQ(groups[0], "ECs");
    EXPECT_EQ(groups[1], "TFs");
    // The two nine-byte group names come after every shorter one.
    EXPECT_EQ(groups[17], "BasePostP");
    EXPECT_EQ(groups[18], "IterPostP");

    EXPECT_TRUE(keysStrictlyAscending(sc::s_commonAttribEnumValues));
    EXPECT_TRUE(keysStrictlyAscending(sc::s_logicalTokenMap));
    EXPECT_TRUE(keysStrictlyAscending(sc::s_numericTypeMap));
    EXPECT_TRUE(keysStrictlyAscending(sc::s_specialConstantMap));
    EXPECT_TRUE(keysStrictlyAscending(sc::s_embeddedParamMap));
    EXPECT_TRUE(keysStrictlyAscending(functions(0, FunctionSet::Real)));
    EXPECT_TRUE(keysStrictlyAscending(functions(0, FunctionSet::Complex)));
    EXPECT_TRUE(keysStrictlyAscending(sc::s_commonAttribMaps[0]));
    EXPECT_TRUE(keysStrictlyAscending(sc::s_commonReservedMaps[0]));
    EXPECT_TRUE(keysStrictlyAscending(sc::s_commonGroupMaps[0]));
}

TEST_F(VocabularyTest, DefaultVocabularyHoldsTheDefaultSelection)
{
    // prepareDefaultVocabulary reserves a single vocabulary.
    ASSERT_EQ(sc::s_commonFunctions.size(), 1u);
    const sc::FunctionDict& real = functions(0, FunctionSet::Real);
    const sc::FunctionDict& cmplx = functions(0, FunctionSet::Complex);
    // The complex set holds the 34 real functions plus six of its own.
    ASSERT_EQ(real.size(), 34u);
    ASSERT_EQ(cmplx.size(), 40u);
    // Both sets give each real function the same number, its position in RealFunctionNames.
    for (unsigned i = 0; i < sc::NumberOfRealFunctions; ++i)
    {
        SCOPED_TRACE(sc::RealFunctionNames[i]);
        ASSERT_NE(find(real, sc::RealFunctionNames[i]), nullptr);
        EXPECT_EQ(*find(real, sc::RealFunctionNames[i]), static_cast<int>(i));
        ASSERT_NE(find(cmplx, sc::RealFunctionNames[i]), nullptr);
        EXPECT_EQ(*find(cmplx, sc::RealFunctionNames[i]), static_cast<int>(i));
    }
    // The complex-only functions take numbers 34 to 39, and s_cmplxPartIndex keeps the numbers of
    // "real" and "imag" for vocabulary 0.
    EXPECT_EQ(*find(cmplx, "conj"), 34);
    EXPECT_EQ(*find(cmplx, "real"), 38);
    EXPECT_EQ(*find(cmplx, "imag"), 39);
    // "real" and "imag" are functions of the complex set only.
    EXPECT_EQ(find(real, "real"), nullptr);
    EXPECT_EQ(find(real, "imag"), nullptr);
    EXPECT_EQ(find(real, "conj"), nullptr);
    EXPECT_EQ(sc::s_cmplxPartIndex[0][0], 38);
    EXPECT_EQ(sc::s_cmplxPartIndex[0][1], 39);

    const sc::AttribDict& attribs = sc::s_commonAttribMaps[0];
    ASSERT_EQ(attribs.size(), 30u);
    // The default attributes are the first 30 AttribIDs, in the order of AtttribNames.
    for (unsigned i = 0; i < 30; ++i)
    {
        SCOPED_TRACE(sc::AtttribNames[i].name);
        const sc::_AttDesc* desc = find(attribs, sc::AtttribNames[i].name);
        ASSERT_NE(desc, nullptr);
        EXPECT_EQ(desc->id, static_cast<AttribID>(i));
        EXPECT_EQ(desc->valueKind, sc::AtttribNames[i].valueKind);
    }
    EXPECT_EQ(find(attribs, "out")->valueKind, Token::Boolean);
    EXPECT_EQ(find(attribs, "name")->valueKind, Token::String);
    EXPECT_EQ(find(attribs, "width")->id, AttribID::Width);

    const sc::ReservedDict& reserved = sc::s_commonReservedMaps[0];
    // The default vocabulary takes 10 of the 20 reserved words.
    ASSERT_EQ(reserved.size(), 10u);
    EXPECT_EQ(find(reserved, "@main")->id, ReservedID::Main);
    EXPECT_EQ(find(reserved, "switch")->id, ReservedID::Switch);
    EXPECT_EQ(find(reserved, "switch")->opensBlock, 1);
    EXPECT_EQ(find(reserved, "end")->closesBlock, 1);

    const sc::GroupDict& groups = sc::s_commonGroupMaps[0];
    ASSERT_EQ(groups.size(), 19u);
    // Groups 0 to 18 are present, each with its own id.
    for (unsigned i = 0; i < 19; ++i)
    {
        SCOPED_TRACE(sc::GroupNames[i]);
        ASSERT_NE(find(groups, sc::GroupNames[i]), nullptr);
        EXPECT_EQ(find(groups, sc::GroupNames[i])->id, static_cast<Group>(i));
    }

    // The complex attribute text is the enum value at the tag position: getAttribEnumValue(1) is
    // "cmplx" as well.
    EXPECT_EQ(sc::s_strComplexAttribValue, "cmplx");
    EXPECT_EQ(sc::s_tagPosition, 1);
}

TEST_F(VocabularyTest, DefaultVocabularyLeavesThePlotWordsOut)
{
    // The plot words are left out of every default dictionary.
    EXPECT_EQ(find(sc::s_commonReservedMaps[0], "linePlot"), nullptr);
    EXPECT_EQ(find(sc::s_commonReservedMaps[0], "@cond"), nullptr);
    EXPECT_EQ(find(sc::s_commonReservedMaps[0], "@y"), nullptr);
    EXPECT_EQ(find(sc::s_commonGroupMaps[0], "Plots"), nullptr);
    EXPECT_EQ(find(sc::s_commonAttribMaps[0], "minX"), nullptr);
    EXPECT_EQ(find(sc::s_commonAttribMaps[0], "yLabel"), nullptr);
    EXPECT_EQ(find(sc::s_commonAttribMaps[0], "backColor"), nullptr);

    // The language-wide tables keep them.
    EXPECT_EQ(sc::s_commonReservedNames[10].key, td::StrKey("linePlot"));
    EXPECT_EQ(sc::s_commonReservedNames[17].key, td::StrKey("@cond"));
    EXPECT_EQ(sc::s_commonGroupNames[19].key, td::StrKey("Plots"));
    EXPECT_EQ(sc::s_commonAttribNames[30].key, td::StrKey("minX"));
}

TEST_F(VocabularyTest, AVocabularyWithThePlotWordsCanBeSetUp)
{
    // Reserving a count other than the current one re-creates every table empty, so vocabulary 0
    // is refilled first.
    sc::reserveNamings(2);
    sc::setDefaultDataForNaming(0);
    // Only the real set is filled for vocabulary 1.
    sc::setCommonFunctions(FunctionSet::Real, 1, sc::RealFunctionNames, sc::NumberOfRealFunctions);
    // A range from the first id up to NA takes every word of the language-wide table: 20 groups,
    // 42 attributes and 20 reserved words.
    sc::setCommonGroupNames(1, Group::Model, Group::NA);
    sc::setCommonAttribNames(1, AttribID::Domain, AttribID::NA);
    sc::setCommonReservedNames(1, ReservedID::Main, ReservedID::NA);

    EXPECT_EQ(sc::s_commonGroupMaps[1].size(), 20u);
    EXPECT_EQ(sc::s_commonAttribMaps[1].size(), 42u);
    EXPECT_EQ(sc::s_commonReservedMaps[1].size(), 20u);
    EXPECT_EQ(find(sc::s_commonGroupMaps[1], "Plots")->id, Group::Plots);
    EXPECT_EQ(find(sc::s_commonAttribMaps[1], "minX")->id, AttribID::MinX);
    EXPECT_EQ(find(sc::s_commonAttribMaps[1], "colorL")->valueKind, Token::Color);
    EXPECT_EQ(find(sc::s_commonAttribMaps[1], "backColor")->valueKind, Token::LabelValue);
    const sc::_RDS* linePlot = find(sc::s_commonReservedMaps[1], "linePlot");
    ASSERT_NE(linePlot, nullptr);
    EXPECT_EQ(linePlot->id, ReservedID::LinePlot);
    EXPECT_EQ(linePlot->opensBlock, 1);
    EXPECT_EQ(find(sc::s_commonReservedMaps[1], "@cond")->id, ReservedID::Cond);
    // Vocabulary 1 has no complex set: its part indices stay unset.
    EXPECT_TRUE(functions(1, FunctionSet::Complex).isEmpty());
    EXPECT_EQ(sc::s_cmplxPartIndex[1][0], -1);

    // Vocabulary 0 is unchanged by the other one.
    EXPECT_EQ(find(sc::s_commonGroupMaps[0], "Plots"), nullptr);
    EXPECT_EQ(sc::s_cmplxPartIndex[0][1], 39);
}

TEST_F(VocabularyTest, ListFormsAndExtraFunctionNames)
{
    sc::reserveNamings(2);
    // The first two names of RealFunctionNames plus one extra word with number 28: "abs" 0, "acos"
    // 1, and the extra word 28, three entries in all.
    sc::setCommonRealFunctions(1, sc::RealFunctionNames, 2, {{"\xE2\x88\xAB", 28}}); // ∫
    const sc::FunctionDict& real = functions(1, FunctionSet::Real);
    EXPECT_EQ(real.size(), 3u);
    EXPECT_EQ(*find(real, "abs"), 0);
    EXPECT_EQ(*find(real, "acos"), 1);
    EXPECT_EQ(*find(real, "\xE2\x88\xAB"), 28);
    // Reverse lookup finds the extra word by the number it was given.
    EXPECT_EQ(sc::getFunctionName(FunctionSet::Real, 28, 1), "\xE2\x88\xAB");

    // The list form numbers the words by their place in the list, so "real" gets 1.
    sc::setCommonFunctions(FunctionSet::Complex, 1, {"cabs", "real"});
    EXPECT_EQ(*find(functions(1, FunctionSet::Complex), "real"), 1);
    // The plain function-set fill sets no complex part index; only the complex set-up does.
    EXPECT_EQ(sc::s_cmplxPartIndex[1][0], -1);

    // The list form of the group set-up takes only the groups listed.
    sc::setCommonGroupNames(1, {Group::Vars, Group::Plots});
    EXPECT_EQ(sc::s_commonGroupMaps[1].size(), 2u);
    EXPECT_EQ(find(sc::s_commonGroupMaps[1], "Plots")->id, Group::Plots);
    EXPECT_EQ(find(sc::s_commonGroupMaps[1], "Model"), nullptr);
}

TEST_F(VocabularyTest, RepeatedSetUpChangesNothing)
{
    const sc::FunctionDict& real = functions(0, FunctionSet::Real);
    const sc::FunctionDict& cmplx = functions(0, FunctionSet::Complex);

    // Every set-up below meets vocabulary 0 already filled and leaves it as it is: neither "foo"
    // nor "bar" gets in.
    sc::setCommonFunctions(FunctionSet::Real, 0, {"foo"});
    sc::setCommonRealFunctions(0, sc::RealFunctionNames, 1, {{"bar", 3}});
    sc::setCommonComplexFunctions(0, sc::ComplexFunctionNames, 6, sc::ComplexFunctionNames, 6);
    sc::setCommonAttribNames(0, AttribID::Domain, AttribID::NA);
    sc::setCommonReservedNames(0, ReservedID::Main, ReservedID::NA);

    EXPECT_EQ(real.size(), 34u);
    EXPECT_EQ(find(real, "foo"), nullptr);
    EXPECT_EQ(find(real, "bar"), nullptr);
    EXPECT_EQ(cmplx.size(), 40u);
    EXPECT_EQ(*find(cmplx, "real"), 38);
    EXPECT_EQ(sc::s_commonAttribMaps[0].size(), 30u);
    EXPECT_EQ(sc::s_commonReservedMaps[0].size(), 10u);

    // Empty requests do nothing either, on a filled or an empty set.
    sc::setCommonFunctions(FunctionSet::Real, 0, sc::RealFunctionNames, 0);
    EXPECT_EQ(real.size(), 34u);

    // Refilling a language-wide dictionary replaces its words.
    sc::setCommonAttribEnumValues();
    EXPECT_EQ(sc::s_commonAttribEnumValues.size(), 38u);
    // The list form of the logical labels replaces the four words with the same four.
    sc::setLogicalLabels({sc::LogicalLabels[0], sc::LogicalLabels[1], sc::LogicalLabels[2],
                          sc::LogicalLabels[3]});
    EXPECT_EQ(sc::s_logicalTokenMap.size(), 4u);
    EXPECT_EQ(*find(sc::s_logicalTokenMap, "xor"), Token::Xor);
}

TEST_F(VocabularyTest, ReservingTheSameCountKeepsTheDictionaries)
{
    // The current count is 1, so the dictionaries survive the call.
    sc::reserveNamings(1);
    EXPECT_EQ(functions(0, FunctionSet::Real).size(), 34u);
    EXPECT_EQ(functions(0, FunctionSet::Complex).size(), 40u);
    EXPECT_EQ(sc::s_commonAttribMaps[0].size(), 30u);
    EXPECT_EQ(sc::s_commonReservedMaps[0].size(), 10u);
    EXPECT_EQ(sc::s_commonGroupMaps[0].size(), 19u);
    // Only the complex part indices and the tag position are reset.
    EXPECT_EQ(sc::s_cmplxPartIndex[0][0], -1);
    EXPECT_EQ(sc::s_cmplxPartIndex[0][1], -1);
    // The tag position is reset to 255, while the text keeps its value.
    EXPECT_EQ(sc::s_tagPosition, 255);
    EXPECT_EQ(sc::s_strComplexAttribValue, "cmplx");

    // Another count re-creates every table empty.
    sc::reserveNamings(3);
    EXPECT_EQ(sc::s_commonFunctions.size(), 3u);
    EXPECT_EQ(sc::s_cmplxPartIndex.size(), 3u);
    EXPECT_TRUE(functions(0, FunctionSet::Real).isEmpty());
    EXPECT_TRUE(sc::s_commonGroupMaps[0].isEmpty());
    EXPECT_EQ(sc::s_cmplxPartIndex[2][1], -1);

    // A count of 0 leaves every per-vocabulary table empty.
    sc::reserveNamings(0);
    EXPECT_TRUE(sc::s_commonFunctions.isEmpty());
    EXPECT_TRUE(sc::s_commonAttribMaps.isEmpty());
    EXPECT_TRUE(sc::s_commonReservedMaps.isEmpty());
    EXPECT_TRUE(sc::s_commonGroupMaps.isEmpty());
    EXPECT_TRUE(sc::s_cmplxPartIndex.isEmpty());
}

TEST_F(VocabularyTest, ComplexDomainLabelIsTheLastLabelOfThePosition)
{
    // The tag position takes the second argument, and the text follows the label at that position.
    sc::setComplexDomainAttribEnumPos(7, 13);
    EXPECT_EQ(sc::s_tagPosition, 13);
    EXPECT_EQ(sc::s_strComplexAttribValue, "DAE");
    // A position without a label keeps the previous text.
    sc::setComplexDomainAttribEnumPos(0, 200);
    EXPECT_EQ(sc::s_tagPosition, 200);
    EXPECT_EQ(sc::s_strComplexAttribValue, "DAE");
    sc::setComplexDomainAttribEnumPos(0, 1);
    // Position 1 brings back "cmplx", the enum value at index 1.
    EXPECT_EQ(sc::s_strComplexAttribValue, "cmplx");
}

TEST_F(VocabularyTest, ReverseLookups)
{
    struct Case
    {
        FunctionSet set;
        unsigned number;
        const char* name;
    };
    // Real numbers end at 33, so 34 and 38 give empty text in the real set even though the complex
    // set uses them; the complex set ends at 39, and ~0u finds nothing.
    const Case cases[] = {
        {FunctionSet::Real, 0, "abs"},      {FunctionSet::Real, 12, "atg2"},
        {FunctionSet::Real, 33, "round"},   {FunctionSet::Real, 34, ""},
        {FunctionSet::Real, 38, ""},        {FunctionSet::Complex, 33, "round"},
        {FunctionSet::Complex, 34, "conj"}, {FunctionSet::Complex, 38, "real"},
        {FunctionSet::Complex, 39, "imag"}, {FunctionSet::Complex, 40, ""},
        {FunctionSet::Complex, ~0u, ""},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.number);
        EXPECT_EQ(sc::getFunctionName(c.set, c.number, 0), c.name);
    }

    EXPECT_EQ(sc::getAttribEnumValue(0), "real");
    EXPECT_EQ(sc::getAttribEnumValue(1), "cmplx");
    EXPECT_EQ(sc::getAttribEnumValue(24), "Markowitz"); // nine bytes: the long key form
    EXPECT_EQ(sc::getAttribEnumValue(26), "Bernoulli");
    EXPECT_EQ(sc::getAttribEnumValue(31), "LogGauss");
    EXPECT_EQ(sc::getAttribEnumValue(37), "light");
    // 38 is one past the last of the 38 values, so the answer is empty.
    EXPECT_TRUE(sc::getAttribEnumValue(38).isEmpty());
    EXPECT_TRUE(sc::getAttribEnumValue(~0u).isEmpty());
    // Every label has one value: the labels of the table are all different.
    for (unsigned v = 0; v < sc::NumberOfAttribEnumValues; ++v)
        EXPECT_EQ(*find(sc::getCommonAttribEnumValueMap(), sc::AttribEnumValueNames[v]),
                  static_cast<int>(v));
}

TEST(VocabularyHeaderTest, HeaderParametersAndDefaults)
{
    const char* names[] = {"maxIter", "startTime", "dTime",   "endTime", "report",
                           "maxReps", "outToTxt",  "txtFile", "newTab",  "drawPlots"};
    const Token kinds[] = {Token::Integer, Token::Real,    Token::Real,   Token::Real,
                           Token::LabelValue, Token::Integer, Token::Boolean, Token::String,
                           Token::Boolean, Token::Boolean};
    // Names and value types follow the order of HeaderParam.
    for (unsigned i = 0; i < sc::NumberOfHeaderParams; ++i)
    {
        EXPECT_STREQ(sc::getHeaderParamName(static_cast<HeaderParam>(i)), names[i]);
        EXPECT_EQ(sc::HeaderParamTypes[i], kinds[i]) << names[i];
    }

    // Each default's type is asserted first, so its value accessor runs only on a Variant of that
    // type.
    const td::Variant* d = sc::HeaderDefaultValues;
    ASSERT_EQ(d[0].getType(), td::int4);
    EXPECT_EQ(d[0].i4Val(), 200);
    ASSERT_EQ(d[1].getType(), td::real8);
    EXPECT_EQ(d[1].r8Val(), 0.0);
    ASSERT_EQ(d[2].getType(), td::real8);
    EXPECT_EQ(d[2].r8Val(), 0.001);
    ASSERT_EQ(d[3].getType(), td::real8);
    EXPECT_EQ(d[3].r8Val(), 2.0);
    ASSERT_EQ(d[4].getType(), td::int4);
    EXPECT_EQ(d[4].i4Val(), 2);
    ASSERT_EQ(d[5].getType(), td::int4);
    EXPECT_EQ(d[5].i4Val(), -1);
    ASSERT_EQ(d[6].getType(), td::boolean);
    EXPECT_FALSE(d[6].boolVal());
    ASSERT_EQ(d[7].getType(), td::string8);
    EXPECT_TRUE(d[7].strVal().isEmpty());
    ASSERT_EQ(d[8].getType(), td::boolean);
    EXPECT_FALSE(d[8].boolVal());
    ASSERT_EQ(d[9].getType(), td::boolean);
    EXPECT_TRUE(d[9].boolVal());

    EXPECT_EQ(sc::s_attribStart, Token::LBracket);
    // The brackets that open and close attributes are 25 and 26, and the indent start is 64.
    EXPECT_EQ(static_cast<int>(sc::s_attribStart), 25);
    EXPECT_EQ(static_cast<int>(sc::s_attribEnd), 26);
    EXPECT_EQ(static_cast<int>(sc::s_commonIndentStart), 64);
}

TEST(VocabularySignalTest, SignalLevelsCompareTheWholeText)
{
    const struct
    {
        const char* text;
        int level;
    } cases[] = {{"TooLow", 0},   {"MedLow", 1},  {"Default", 2}, {"MedHigh", 3},
                 {"TooHigh", 4},  {"Rounding", 5}, {"default", 6}, {"", 6},
                 {"TooLo", 6},    {"TooLowX", 6}, {"Diagonal", 6}};
    mem::StringMemoryManager<td::PooledString> pool;
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.text);
        const td::String text(c.text);
        EXPECT_EQ(sc::getSignalType(&text), c.level);
        const std::uint32_t len = static_cast<std::uint32_t>(std::strlen(c.text));
        // Only non-empty texts are pooled; the empty case is covered by the td::String call and by
        // the default PooledString below.
        if (len > 0)
        {
            const td::PooledString pooled = pool.allocText(c.text, len);
            EXPECT_EQ(sc::getSignalType(&pooled), c.level);
        }
    }
    // A null pointer of either type gives 6 as well.
    EXPECT_EQ(sc::getSignalType(static_cast<const td::String*>(nullptr)), 6);
    EXPECT_EQ(sc::getSignalType(static_cast<const td::PooledString*>(nullptr)), 6);
    const td::PooledString nullPooled;
    EXPECT_EQ(sc::getSignalType(&nullPooled), 6);
}

TEST(VocabularySolutionTest, SolutionOKReportString)
{
    using T = sc::SolutionOKReportStringType;
    // The initial report type is Text, whose text is "OK".
    ASSERT_EQ(sc::getSolutionOKReportStringType(), T::Text);
    EXPECT_EQ(sc::getSolutionOKReportString(), "OK");

    sc::setSolutionOKReportStringType(T::ThumbsUp);
    EXPECT_EQ(sc::getSolutionOKReportString(), "\xF0\x9F\x91\x8D");
    sc::setSolutionOKReportStringType(T::OKHand);
    EXPECT_EQ(sc::getSolutionOKReportString(), "\xF0\x9F\x91\x8C");
    sc::setSolutionOKReportStringType(T::OKButton);
    EXPECT_EQ(sc::getSolutionOKReportString(), "\xF0\x9F\x86\x97");
    // Each of the three alternative texts is four bytes long.
    EXPECT_EQ(sc::getSolutionOKReportString().length(), 4u);

    // A type without a text of its own is stored; the text stays.
    sc::setSolutionOKReportStringType(static_cast<T>(4));
    EXPECT_EQ(static_cast<int>(sc::getSolutionOKReportStringType()), 4);
    EXPECT_EQ(sc::getSolutionOKReportString(), "\xF0\x9F\x86\x97");

    // Set back to Text, so later tests see the initial report text.
    sc::setSolutionOKReportStringType(T::Text);
    EXPECT_EQ(sc::getSolutionOKReportString(), "OK");
    EXPECT_EQ(sc::getSolutionOKReportStringType(), T::Text);
}

// Misuse of the set-up is a programming error: the program stops with the broken condition.
// Each case runs in a child process, so the tables of this process stay as they are.
TEST(VocabularyDeathTest, MisuseStopsWithTheCondition)
{
    // Vocabulary 0 is filled first, so filling it again is the misuse each case checks.
    sc::test::prepareDefaultVocabulary();
    // The language-wide fill requires the attribute table to be empty.
    EXPECT_DEATH(sc::setDefaultDataForAllNamings(), "s_commonAttribNames.size\\(\\) == 0");
    EXPECT_DEATH(sc::setDefaultDataForNaming(0), "lblDict.size\\(\\) == 0");
    // The list form of the group set-up stops on a filled dictionary, whereas the range forms in
    // RepeatedSetUpChangesNothing return without a change.
    EXPECT_DEATH(sc::setCommonGroupNames(0, {Group::Plots}), "lblDict.size\\(\\) == 0");
    // Only the real and complex sets can be filled; set 2 breaks the bound.
    EXPECT_DEATH(sc::setCommonFunctions(static_cast<FunctionSet>(2), 0, {"abs"}),
                 "labelID < sc::FunctionSet::NA");
    EXPECT_DEATH(sc::getFunctionName(FunctionSet::NA, 0, 0),
                 "labelID <= sc::FunctionSet::Complex");
    // Only one vocabulary is reserved, so index 1 is out of bounds.
    EXPECT_DEATH(sc::setDefaultDataForNaming(1), "pos >= 0 && pos < _size && _data");
    EXPECT_DEATH(sc::getFunctionName(FunctionSet::Real, 0, 1), "pos >= 0 && pos < _size && _data");
    EXPECT_DEATH(sc::getHeaderParamName(HeaderParam::NA), "param < HeaderParam::NA");
    // Clearing the language-wide groups and reserving fresh, empty per-vocabulary tables leaves
    // the empty source table as the only broken condition.
    EXPECT_DEATH(
        {
            sc::s_commonGroupNames.clean();
            sc::reserveNamings(0);
            sc::reserveNamings(1);
            sc::setCommonGroupNames(0, Group::Model, Group::Vars);
        },
        "First populate4 s_commonGroupNames");
    EXPECT_DEATH(
        {
            sc::s_commonAttribNames.clean();
            sc::reserveNamings(0);
            sc::reserveNamings(1);
            sc::setCommonAttribNames(0, AttribID::Domain, AttribID::Out);
        },
        "s_commonAttribNames.size\\(\\) > 0");
    EXPECT_DEATH(
        {
            sc::s_commonReservedNames.clean();
            sc::reserveNamings(0);
            sc::reserveNamings(1);
            sc::setCommonReservedNames(0, ReservedID::Main, ReservedID::End);
        },
        "s_commonReservedNames.size\\(\\) > 0");
    // Nine-byte words such as "Markowitz" fit in a key, but this ten-byte word is longer than
    // StrKey::Length.
    EXPECT_DEATH(
        {
            sc::reserveNamings(0);
            sc::reserveNamings(1);
            sc::setCommonFunctions(FunctionSet::Real, 0, {"tenLetters"});
        },
        "strlen\\(name\\) <= td::StrKey::Length");
}
} // namespace
