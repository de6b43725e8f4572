/*
 * Checks, by capturing stdout, the exact line ConsoleLog prints for each entry type, position,
 * line offset and translation function. It also checks how the formatted translateAndAdd overload
 * either fills at-signs in a translated text or appends its arguments to a key that stayed a key.
 * Table rows each run under SCOPED_TRACE with a fresh log, so no offset or translation carries
 * over between rows. The untranslated table also drives RecordingLog, holding both logs to the
 * same composed texts. Last, the ILog vtable slot order and type sizes are pinned, because callers
 * reach the log by slot.
 */
#include "modelapi/ConsoleLog.h"

#include "support/RecordingLog.h"

#include <gtest/gtest.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

namespace
{
using T = sc::ILog::Type;

// Returns everything f writes to stdout while gtest's capture is active; an empty result is how
// the tests assert that an entry was dropped.
template <class F>
std::string printed(F&& f)
{
    testing::internal::CaptureStdout();
    f();
    return testing::internal::GetCapturedStdout();
}

// One row of the add() table: the entry, the line offset the log is built with, and the exact
// expected output.
struct AddCase
{
    // Shown through SCOPED_TRACE, so a failure names its row.
    const char* name;
    td::String text;
    std::uint32_t line;
    std::uint32_t column;
    T type;
    std::uint32_t offset;
    // An empty string means the entry must print nothing at all.
    const char* expected;
};

// A position shows only when the shown line is nonzero; a column alone never counts; Message
// entries print the bare text; unknown type values print nothing.
TEST(ConsoleLog, AddPrintsOneLinePerEntry)
{
    const AddCase cases[] = {
        {"warning at a position", "abc", 3, 5, T::Warning, 0, "Warning! LineNo=3, colNo=5, msg=abc\n"},
        {"line offset added", "abc", 3, 5, T::Warning, 2, "Warning! LineNo=5, colNo=5, msg=abc\n"},
        {"error at a position", "x", 4, 2, T::Error, 0, "Error! LineNo=4, colNo=2, msg=x\n"},
        {"error without position", "x", 0, 0, T::Error, 0, "Error! Msg=x\n"},
        {"warning without position", "x", 0, 0, T::Warning, 0, "Warning! Msg=x\n"},
        {"column alone is no position", "x", 0, 9, T::Warning, 2, "Warning! Msg=x\n"},
        {"plain message", "x", 0, 0, T::Message, 0, "x\n"},
        {"plain message never shows a position", "x", 7, 1, T::Message, 2, "x\n"},
        {"unknown type 3", "x", 3, 1, static_cast<T>(3), 0, ""},
        {"unknown type 255", "x", 0, 0, static_cast<T>(255), 0, ""},
        {"empty text", "", 4, 2, T::Error, 0, "Error! LineNo=4, colNo=2, msg=\n"},
        {"empty plain message", "", 0, 0, T::Message, 0, "\n"},
        {"text ends at its first NUL", td::String("ab\0cd", 5), 0, 0, T::Message, 0, "ab\n"},
        {"shown line wrapping to 0 is no position", "x", 1, 2, T::Error, 0xFFFFFFFFu, "Error! Msg=x\n"},
        {"shown line wraps around", "x", 0xFFFFFFFFu, 2, T::Error, 2, "Error! LineNo=1, colNo=2, msg=x\n"},
        {"unsigned decimals", "x", 4000000000u, 0xFFFFFFFFu, T::Error, 0,
         "Error! LineNo=4000000000, colNo=4294967295, msg=x\n"},
        {"UTF-8 text", "π é", 1, 1, T::Warning, 0, "Warning! LineNo=1, colNo=1, msg=π é\n"},
    };
    for (const AddCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        // A new log per row, so one row's offset never affects the next.
        ConsoleLog log(c.offset);
        // LE is filled in the order text, line, column.
        EXPECT_EQ(printed([&] { log.add(sc::ILog::LE{c.text, c.line, c.column}, c.type); }), c.expected);
    }
}

// A default log has no offset and no translation function, so every key prints exactly as it was
// given.
TEST(ConsoleLog, KeysAndTextsWithoutArguments)
{
    ConsoleLog log;
    EXPECT_EQ(printed([&] { log.translateAndAdd("QV.UndefindeModelType", T::Error); }),
              "Error! Msg=QV.UndefindeModelType\n");
    EXPECT_EQ(printed([&] { log.translateAndAdd("@ML.UnexpectedToken", 12, 7, T::Error); }),
              "Error! LineNo=12, colNo=7, msg=@ML.UnexpectedToken\n");
    EXPECT_EQ(printed([&] { log.translateAndAdd("@ML.Key", 0, 7, T::Warning); }), "Warning! Msg=@ML.Key\n");
    // An empty or null key still adds its (empty) entry.
    EXPECT_EQ(printed([&] { log.translateAndAdd("", T::Error); }), "Error! Msg=\n");
    // A null key prints the same empty message as an empty key.
    EXPECT_EQ(printed([&] { log.translateAndAdd(nullptr, T::Error); }), "Error! Msg=\n");
    EXPECT_EQ(printed([&] { log.translateAndAdd(nullptr, 3, 4, T::Warning); }), "Warning! LineNo=3, colNo=4, msg=\n");
    // An unknown type prints nothing on this path as well.
    EXPECT_EQ(printed([&] { log.translateAndAdd("k", static_cast<T>(3)); }), "");
    // A ready text is never translated, even when it looks like a key.
    EXPECT_EQ(printed([&] { log.addWoTranslation("Cannot init the solver!", T::Error); }),
              "Error! Msg=Cannot init the solver!\n");
    // A default-constructed td::String prints as an empty message.
    EXPECT_EQ(printed([&] { log.addWoTranslation(td::String(), T::Warning); }), "Warning! Msg=\n");
}

// The formatted overload: the tables always pass four argument slots; whatever follows the
// first null pointer is a tripwire that must never show up in the message.
struct FormatCase
{
    const char* name;
    const char* key;
    // Always passed as the four variadic arguments; the first nullptr ends the list.
    std::array<const char*, 4> args;
    const char* message; // null: nothing is added
};

// A translation that changes every key, so that the at-sign rule applies: "T:" + key.
td::String prefixed(const char* key) { return td::String((std::string("T:") + key).c_str()); }

// When the translation changes the text, each '@' in the translated text takes the next argument
// in order until the first null argument, and any at-signs left over stay as they are.
TEST(ConsoleLog, TranslatedTextHasItsAtSignsFilled)
{
    // Worked rows: "@ @ @ @" with a and b gives "T:a b @ @"; "@ and @" with "@" and "y" gives "T:@
    // and y", because scanning resumes after the inserted text; an empty or null key prints
    // nothing.
    const FormatCase cases[] = {
        {"one argument", "@ET.LabelAfterOperand", {"x", nullptr, "TRIP", nullptr}, "T:xET.LabelAfterOperand"},
        {"text without at-sign ignores arg", "SC.NoArgs", {"x", nullptr, "TRIP", nullptr}, "T:SC.NoArgs"},
        {"two arguments in order", "@ET.OperAfterOper @ then @", {"+", "-", nullptr, "TRIP"}, "T:+ET.OperAfterOper - then @"},
        {"more at-signs than arguments", "@ @ @ @", {"a", "b", nullptr, "TRIP"}, "T:a b @ @"},
        {"fewer at-signs than arguments", "@ET.One", {"a", "b", "c", nullptr}, "T:aET.One"},
        {"null terminator is never passed", "@@@", {"a", nullptr, "TRIP", nullptr}, "T:a@@"},
        {"null arg: nothing replaced", "@ET.Key @", {nullptr, "TRIP", "TRIP", nullptr}, "T:@ET.Key @"},
        {"empty argument", "<@>", {"", nullptr, "TRIP", nullptr}, "T:<>"},
        {"argument text is not scanned again", "@ and @", {"@", "y", nullptr, "TRIP"}, "T:@ and y"},
        {"multi-byte text around arguments", "π@é", {"√", nullptr, "TRIP", nullptr}, "T:π√é"},
        {"empty key adds nothing", "", {"x", nullptr, "TRIP", nullptr}, nullptr},
        {"null key adds nothing", nullptr, {"x", nullptr, "TRIP", nullptr}, nullptr},
    };
    for (const FormatCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Built with prefixed, so every translated text differs from its key and the at-sign rule
        // applies.
        ConsoleLog log(0, prefixed);
        const std::string out = printed([&] {
            log.translateAndAdd(c.key, 4, 2, T::Error, c.args[0], c.args[1], c.args[2], c.args[3]);
        });
        // A null message expects no output; otherwise it expects the Error prefix with position 4,
        // 2.
        EXPECT_EQ(out, c.message ? "Error! LineNo=4, colNo=2, msg=" + std::string(c.message) + "\n" : "");
    }
}

// A key that stays a key (no translation function, or one that returns the key) prints whole,
// followed by its arguments.
const FormatCase untranslatedCases[] = {
    {"one argument", "@ET.LabelAfterOperand", {"x", nullptr, "TRIP", nullptr}, "@ET.LabelAfterOperand (x)"},
    {"two arguments in order", "@ET.OperAfterOper", {"-", "+", nullptr, "TRIP"}, "@ET.OperAfterOper (-, +)"},
    {"at-signs inside the key stay", "@ @", {"a", "b", "c", nullptr}, "@ @ (a, b, c)"},
    {"no argument: the key alone", "@ET.Key", {nullptr, "TRIP", "TRIP", nullptr}, "@ET.Key"},
    {"empty argument", "QV.X", {"", nullptr, "TRIP", nullptr}, "QV.X ()"},
    {"argument text is not scanned", "@SC.X", {"@", "(", nullptr, "TRIP"}, "@SC.X (@, ()"},
    {"multi-byte argument", "@SC.X", {"√π", nullptr, "TRIP", nullptr}, "@SC.X (√π)"},
    {"empty key adds nothing", "", {"x", nullptr, "TRIP", nullptr}, nullptr},
    {"null key adds nothing", nullptr, {"x", nullptr, "TRIP", nullptr}, nullptr},
};

// Both a missing translation function and one that returns the key unchanged must print the key,
// then its arguments in parentheses, separated by ", ".
TEST(ConsoleLog, UntranslatedKeyIsFollowedByItsArguments)
{
    // A null entry and a capture-less lambda, which converts to the same function-pointer type.
    td::String (*const functions[])(const char*) = {nullptr, [](const char* key) { return td::String(key); }};
    for (auto fn : functions)
        for (const FormatCase& c : untranslatedCases)
        {
            // The trace names both the row and which function was used.
            SCOPED_TRACE(std::string(c.name) + (fn ? ", identity translation" : ", no translation"));
            ConsoleLog log(0, fn);
            const std::string out = printed([&] {
                log.translateAndAdd(c.key, 4, 2, T::Error, c.args[0], c.args[1], c.args[2], c.args[3]);
            });
            EXPECT_EQ(out, c.message ? "Error! LineNo=4, colNo=2, msg=" + std::string(c.message) + "\n" : "");
        }
}

TEST(ConsoleLog, FormattedWithoutPositionAndOtherTypes)
{
    ConsoleLog log(2);
    EXPECT_EQ(printed([&] { log.translateAndAdd("@SC.X", 0, 0, T::Warning, "v", nullptr); }), "Warning! Msg=@SC.X (v)\n");
    EXPECT_EQ(printed([&] { log.translateAndAdd("@SC.X", 4, 2, T::Message, "v", nullptr); }), "@SC.X (v)\n");
    // Type 7 is unknown, so nothing is printed.
    EXPECT_EQ(printed([&] { log.translateAndAdd("@SC.X", 4, 2, static_cast<T>(7), "v", nullptr); }), "");
}

// Translates two keys and maps the empty key to "(leer)"; every other key gives an empty
// td::String.
td::String toGerman(const char* key)
{
    // strcmp needs a non-null key; the null-key call further down relies on the log passing ""
    // instead of null.
    if (std::strcmp(key, "@ET.FnNotPrpFmt") == 0)
        return "Funktion @ nicht für @";
    if (std::strcmp(key, "QV.UndefindeModelType") == 0)
        return "Modelltyp unbekannt";
    if (!*key)
        return "(leer)";
    return td::String();
}

TEST(ConsoleLog, TranslationFunction)
{
    // The translation function is given at construction and can be replaced later through
    // setTranslationFn.
    ConsoleLog log(0, toGerman);
    EXPECT_EQ(printed([&] { log.translateAndAdd("QV.UndefindeModelType", T::Error); }), "Error! Msg=Modelltyp unbekannt\n");
    // Arguments fill the translated text, not the key.
    EXPECT_EQ(printed([&] { log.translateAndAdd("@ET.FnNotPrpFmt", 3, 1, T::Error, "rnd", "Stat", nullptr); }),
              "Error! LineNo=3, colNo=1, msg=Funktion rnd nicht für Stat\n");
    // A null key reaches the function as "", never as null.
    EXPECT_EQ(printed([&] { log.translateAndAdd(nullptr, T::Warning); }), "Warning! Msg=(leer)\n");
    // An empty or null key in the formatted overload is not even translated.
    EXPECT_EQ(printed([&] { log.translateAndAdd("", 1, 1, T::Error, "x", nullptr); }), "");
    // Texts added as they are bypass the function.
    EXPECT_EQ(printed([&] { log.addWoTranslation("QV.UndefindeModelType", T::Error); }), "Error! Msg=QV.UndefindeModelType\n");

    // With the function removed, the key prints untranslated again.
    log.setTranslationFn(nullptr);
    EXPECT_EQ(printed([&] { log.translateAndAdd("QV.UndefindeModelType", T::Error); }), "Error! Msg=QV.UndefindeModelType\n");
    log.setTranslationFn(toGerman);
    // A Message entry prints the translated text with no prefix.
    EXPECT_EQ(printed([&] { log.translateAndAdd("QV.UndefindeModelType", T::Message); }), "Modelltyp unbekannt\n");
}

// Uses only the sc::ILog interface, so the calls go through the virtual slots that other code
// uses.
TEST(ConsoleLog, KeepsNothingAndCountsNoErrors)
{
    ConsoleLog log;
    sc::ILog& ilog = log;
    const std::string out = printed([&] {
        // All 40 errors must print; none is held back by a count.
        for (int i = 0; i < 40; ++i)
            ilog.translateAndAdd("@ML.E", 1, 1, T::Error);
        // clean, setModulePosition, enableCollecting and refresh must print nothing, which the
        // line count below checks.
        ilog.clean();
        ilog.setModulePosition(3);
        ilog.enableCollecting(true);
        ilog.refresh();
    });
    // Every error is printed (a caller's error limit never holds one back), the other slots
    // print nothing.
    std::size_t lines = 0;
    // Each printed entry ends in exactly one '\n', so newlines count entries.
    for (char ch : out)
        lines += ch == '\n';
    EXPECT_EQ(lines, 40u);
    // The console log reports 0 errors even after printing 40.
    EXPECT_EQ(ilog.getNoOfErrors(), 0u);
}

// The recording log of the front-end tests composes the same texts as the console.
TEST(RecordingLog, ComposesLikeTheConsole)
{
    // RecordingLog stores the composed text and the position instead of printing them, so each
    // row's message is compared with a stored Entry.
    for (const FormatCase& c : untranslatedCases)
    {
        SCOPED_TRACE(c.name);
        testsupport::RecordingLog log;
        log.translateAndAdd(c.key, 4, 2, T::Warning, c.args[0], c.args[1], c.args[2], c.args[3]);
        if (!c.message)
        {
            EXPECT_TRUE(log.entries.empty());
            continue;
        }
        ASSERT_EQ(log.entries.size(), 1u);
        // An Entry holds text, line, column and type, in that order.
        EXPECT_EQ(log.entries[0], (testsupport::RecordingLog::Entry{c.message, 4, 2, T::Warning}));
    }

    testsupport::RecordingLog log;
    log.translateAndAdd(nullptr, T::Error);
    log.translateAndAdd("@ML.K", 5, 6, T::Error);
    log.addWoTranslation("ready text", T::Warning);
    // As on the console, the stored text stops at the first NUL.
    log.add(sc::ILog::LE{td::String("ab\0cd", 5), 1, 2}, T::Message);
    using E = testsupport::RecordingLog::Entry;
    const std::vector<E> expected = {{"", 0, 0, T::Error}, {"@ML.K", 5, 6, T::Error}, {"ready text", 0, 0, T::Warning},
                                     {"ab", 1, 2, T::Message}};
    EXPECT_EQ(log.entries, expected);
    // Two of the four entries are errors.
    EXPECT_EQ(log.getNoOfErrors(), 2u);
    EXPECT_EQ(log.ofType(T::Warning).size(), 1u);
    // clean empties the entries and resets the error count to 0.
    log.clean();
    EXPECT_TRUE(log.entries.empty());
    EXPECT_EQ(log.getNoOfErrors(), 0u);

    log.setTranslationFn(toGerman);
    log.translateAndAdd("@ET.FnNotPrpFmt", 1, 1, T::Error, "avg", "RndGen", nullptr);
    ASSERT_EQ(log.entries.size(), 1u);
    // Translation comes before the at-signs are filled, as on the console.
    EXPECT_EQ(log.entries[0].text, "Funktion avg nicht für RndGen");
}

// Every library calls the log through its vtable in one fixed slot order. With the g++ ABI a
// pointer to a virtual member holds 1 + the slot's byte offset in the vtable.
template <class F>
std::size_t slotOf(F f)
{
    // A pointer to a member function is two words here: a function address or slot offset, then a
    // this adjustment.
    static_assert(sizeof(F) == 2 * sizeof(std::uintptr_t));
    std::uintptr_t words[2];
    std::memcpy(words, &f, sizeof words);
    // An odd first word marks a virtual member.
    EXPECT_EQ(words[0] % sizeof(void*), 1u) << "not a virtual member";
    // Worked number: slot 3 with 8-byte pointers has byte offset 24, stored as 25, and (25 - 1) /
    // 8 = 3.
    return (words[0] - 1) / sizeof(void*);
}

TEST(ILog, SlotOrder)
{
    using L = sc::ILog;
    EXPECT_EQ(slotOf(&L::clean), 0u);
    EXPECT_EQ(slotOf(&L::setModulePosition), 1u);
    EXPECT_EQ(slotOf(&L::enableCollecting), 2u);
    EXPECT_EQ(slotOf(&L::add), 3u);
    EXPECT_EQ(slotOf(&L::setTranslationFn), 4u);
    EXPECT_EQ(slotOf(&L::addWoTranslation), 5u);
    // The three translateAndAdd overloads need casts to pick one; they hold slots 6, 7 and 8 in
    // declaration order.
    EXPECT_EQ(slotOf(static_cast<void (L::*)(const char*, L::Type)>(&L::translateAndAdd)), 6u);
    EXPECT_EQ(slotOf(static_cast<void (L::*)(const char*, unsigned, unsigned, L::Type)>(&L::translateAndAdd)), 7u);
    EXPECT_EQ(slotOf(static_cast<void (L::*)(const char*, unsigned, unsigned, L::Type, const char*, ...)>(&L::translateAndAdd)),
              8u);
    EXPECT_EQ(slotOf(&L::refresh), 9u);
    EXPECT_EQ(slotOf(&L::getNoOfErrors), 10u);
    // ILog has no data members, only its vtable pointer.
    static_assert(sizeof(L) == sizeof(void*), "an interface holds only its vtable pointer");
    static_assert(sizeof(L::Type) == 1);
    // Fixes the size of Type at one byte and of LE at 16 bytes, so any change to either fails at
    // compile time.
    static_assert(sizeof(L::LE) == 16);
}
}
