/*
 * Checks the text that sl::ErrorStr builds, for both double and complex scalars: the
 * "(model,place):" headers from writeIntro with a newline between entries, the filling of "@"
 * placeholders by appendFormat from strings and integers, and growth across chunks. Each test
 * writes through the fixture's es and reads it back with text(), and most call reset between cases
 * so each check sees a single entry.
 */
#include "solver/program/ErrorStr.h"

#include <gtest/gtest.h>

#include <climits>
#include <complex>
#include <string>

namespace
{
template <typename T>
class ErrorStrTest : public ::testing::Test
{
protected:
    std::string text() const
    {
        const td::String s = es.toString();
        // The copy takes length() characters rather than stopping at a NUL, so the comparison sees
        // exactly what the string holds.
        return std::string(s.c_str(), s.length());
    }

    sl::ErrorStr<T> es;
};

using Scalars = ::testing::Types<double, std::complex<double>>;
TYPED_TEST_SUITE(ErrorStrTest, Scalars);

using sl::SolutionLocation;

TYPED_TEST(ErrorStrTest, IntroNamesModelAndPlaceAndSeparatesEntries)
{
    this->es.writeIntro(3, SolutionLocation::NLEqs);
    EXPECT_EQ(this->text(), "(3,NLEqs):");
    // 20 lies past the named places, so the header shows NDEF instead of a name.
    this->es.writeIntro(3, static_cast<SolutionLocation>(20));
    EXPECT_EQ(this->text(), "(3,NLEqs):\n(3,NDEF):");
    this->es.writeIntro(65535, SolutionLocation::Other);
    EXPECT_EQ(this->text(), "(3,NLEqs):\n(3,NDEF):\n(65535,Other):");
}

TYPED_TEST(ErrorStrTest, EveryPlaceHasItsName)
{
    const char* names[] = {"Other", "RndGens", "Stats",  "Vars",      "Params", "Init",
                           "PreProc", "ODEqs", "TFs",    "NLEqs",     "MeasEqs", "ECs",
                           "ReadModel", "Limits", "PostProc", "RTSolution", "NDEF", "NDEF"};
    // The 18 expected names are the 16 places 0 to 15, then 16 and 255 (index 17 is sent as 255),
    // which both print as NDEF.
    for (unsigned i = 0; i < 18; ++i)
    {
        this->es.reset();
        this->es.writeIntro(0, static_cast<SolutionLocation>(i == 17 ? 255 : i));
        EXPECT_EQ(this->text(), std::string("(0,") + names[i] + "):") << i;
    }
}

TYPED_TEST(ErrorStrTest, PlaceholdersAreFilledInOrder)
{
    auto& es = this->es;
    auto check = [&](const char* expected) {
        EXPECT_EQ(this->text(), expected);
        es.reset();
    };

    // Only "@" is a placeholder, so the "#" after the first one stays as written.
    es.appendFormat("@#: @", "Eq", 12u);
    check("Eq#: 12");
    // No placeholder: the format whole, the arguments dropped.
    es.appendFormat("plain text", "X", 7);
    check("plain text");
    // Fewer arguments than placeholders: the rest of the format unchanged.
    es.appendFormat("@ and @ and @", "X");
    check("X and @ and @");
    es.appendFormat("@ and @", "X", "Y");
    check("X and Y");
    // Nothing after the first "@": the remaining arguments are dropped.
    es.appendFormat("name @", "X", 5u);
    check("name X");
    // A null C string fills its placeholder with nothing, giving "[]".
    es.appendFormat("[@]", static_cast<const char*>(nullptr));
    check("[]");
    es.appendFormat("no format");
    check("no format");
    // A null format writes nothing, whatever the arguments.
    es.appendFormat(nullptr, "X");
    check("");
    // An argument's own "@" is text, not a placeholder.
    es.appendFormat("@-@", "a@b", "c");
    check("a@b-c");
}

TYPED_TEST(ErrorStrTest, NumbersAndStringsAsArguments)
{
    auto& es = this->es;
    auto check = [&](const char* expected) {
        EXPECT_EQ(this->text(), expected);
        es.reset();
    };

    // Each integer prints in full decimal, including the minimum int and the largest unsigned
    // values of each width.
    es.appendFormat("@ @ @ @", static_cast<unsigned>(-1), INT_MIN, static_cast<unsigned short>(65535),
                    static_cast<unsigned long>(ULONG_MAX));
    check("4294967295 -2147483648 65535 18446744073709551615");
    es.appendFormat("@ @", -7, 0u);
    check("-7 0");

    const td::String name("alpha");
    const td::String empty;
    es.appendFormat("<@><@>", name, empty);
    check("<alpha><>");
    // A default-constructed PooledString fills as empty text.
    td::PooledString pooledNull;
    es.appendFormat("<@>", pooledNull);
    check("<>");

    char buffer[256] = "from a buffer";
    es.appendFormat("@!", buffer);
    check("from a buffer!");
    // A full character array without a terminating NUL is read up to its size only.
    char four[4] = {'a', 'b', 'c', 'd'};
    es.appendFormat("@|", four);
    check("abcd|");
    char* mutableText = buffer;
    es.appendFormat("@ @", mutableText, "x");
    check("from a buffer x");
    es.appendFormat("@=@", mutableText, mutableText);
    check("from a buffer=from a buffer");
}

TYPED_TEST(ErrorStrTest, EntriesContinueAcrossChunks)
{
    auto& es = this->es;
    const std::string first(1024, 'a');
    // These 1024 characters fill the first chunk exactly, so the next entry's newline and text go
    // into a second chunk and the capacity doubles to 2048.
    es.put(first.c_str());
    EXPECT_EQ(es.capacity(), 1024u);
    es.writeIntro(1, SolutionLocation::Vars);
    es.appendFormat("@#: @", "Var", 4u);
    EXPECT_EQ(this->text(), first + "\n(1,Vars):Var#: 4");
    EXPECT_EQ(es.capacity(), 2048u);

    // After a reset the chunks are reused and the first entry has no newline.
    es.reset();
    es.writeIntro(0, SolutionLocation::ReadModel);
    EXPECT_EQ(this->text(), "(0,ReadModel):");
    EXPECT_EQ(es.capacity(), 2048u);
}
}  // namespace
