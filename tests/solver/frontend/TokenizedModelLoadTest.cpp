/*
 * Loads model texts through TokenizedModel from strings, temporary files and an in-memory line
 * loader, then checks what each load leaves: header values, symbol indices in the Naming, line
 * records with their positions, group counters, model information and the logged messages. Load
 * bundles one model with its own log, header vector and Naming, so every case starts from empty
 * stores. TempFile and Editor supply the file and editor sources. The string and file readers
 * differ only in how a lone CR ends a line, and several tests rely on that difference. LoadDigest
 * hashes everything a load leaves, so whole loads from different sources can be compared by one
 * number.
 */
#include "solver/frontend/TokenizedModel.h"

#include "DefaultVocabulary.h"
#include "foundation/ILineLoader.h"
#include "foundation/LineLoader.h"
#include "solver/frontend/ModelFileBuffer.h"
#include "solver/frontend/TokenizerBase.h"
#include "support/RecordingLog.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <tuple>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>

namespace
{
using sc::Group;
using sc::HeaderParam;
using sc::ModelLevel;
using sc::Token;
using sc::TokenizedModel;
using sc::UserLabel;
using testsupport::RecordingLog;
using Entry = RecordingLog::Entry;
using Entries = std::vector<Entry>;

// Symbol maps, line records, model information and group counters are kept once per level, so most
// queries take one of these two.
constexpr ModelLevel Main = ModelLevel::MainModel;
constexpr ModelLevel Sub = ModelLevel::SubModel;

// Wraps a key in angle brackets, so the log records "<@ML.X>" for the key "@ML.X" and a test sees
// which key was translated.
td::String translateKey(const char* key)
{
    return td::String(std::string("<") + key + ">");
}

// Builds the same text as translateKey for expected log entries; the two must stay in step,
// because entries are compared after translation.
std::string tr(const char* key)
{
    return std::string("<") + key + ">";
}

// Prepares the vocabulary as a side effect and returns a dummy value, so that the call can sit in
// a member initialiser.
const char* vocabularyReady()
{
    sc::test::prepareDefaultVocabulary();
    return "";
}

// One load: a model over its own Naming, header vector and log.
struct Load
{
    // Members are initialised in declaration order, so this runs before the log, header, Naming
    // and model are built.
    const char* ready = vocabularyReady();
    // Records every message in entries; keys pass through translateKey, so they appear as "<key>".
    RecordingLog log{&translateKey};
    // Handed to the model's constructor; tests read the values back through intHeader and
    // realHeader, and one test presets an entry to see whether a load overwrites it.
    cnt::SafeFullVector<td::Variant> header;
    // Declared before model because the model's constructor takes it; index and count read the
    // symbol maps the load fills here.
    sc::Naming naming;
    TokenizedModel model;

    // withLog false hands the model a null log, which lets the tests check that a load fails the
    // same way without one. Only one test passes a vocabulary other than 0.
    explicit Load(bool withLog = true, unsigned short vocabulary = 0)
        : model(withLog ? &log : nullptr, header, &translateKey, naming, vocabulary)
    {
    }

    bool fromString(const std::string& text) { return model.loadFromString(td::String(text)); }

    // Returns the symbol's index from the map of one label and level, or -1 when the name is
    // absent.
    int index(ModelLevel level, UserLabel label, const char* name) const
    {
        const auto& map = naming.getUserSymbolMap(label, level);
        const auto it = map.find(std::string_view(name));
        return it == map.end() ? -1 : static_cast<int>(it->second);
    }
    std::size_t count(ModelLevel level, UserLabel label) const
    {
        return naming.getUserSymbolMap(label, level).size();
    }
    // Also checks that the getter reports success (returns 1). If it does not, v keeps 0 and the
    // expectation reports the failure. For example, the sample's "maxIter = 150.7" reads back here
    // as 150.
    int intHeader(HeaderParam p) const
    {
        int v = 0;
        EXPECT_EQ(model.getHeaderParamValue(p, v), 1);
        return v;
    }
    // Same as intHeader for a double parameter, such as dTime read back as 1.0.
    double realHeader(HeaderParam p) const
    {
        double v = 0;
        EXPECT_EQ(model.getHeaderParamValue(p, v), 1);
        return v;
    }
};

// A file in the temporary folder, removed with the object.
struct TempFile
{
    std::filesystem::path path;

    // The name joins the process id and a counter shared by all TempFile objects, so tests running
    // in parallel processes and several files in one test do not collide. Binary mode writes CR,
    // NUL and byte-order-mark bytes exactly as given.
    explicit TempFile(const std::string& bytes)
    {
        static int serial = 0;
        path = std::filesystem::temp_directory_path() /
               ("loadtest_" + std::to_string(::getpid()) + "_" + std::to_string(++serial) + ".mdl");
        // The stream closes when the constructor returns, so the bytes are on disk before a load
        // opens the path.
        std::ofstream out(path, std::ios::binary);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }
    // Uses the error_code overload, so a file that is already gone does not make the destructor
    // throw.
    ~TempFile()
    {
        std::error_code ec;
        std::filesystem::remove(path, ec);
    }
    td::String name() const { return td::String(path.string()); }
};

// An editor: lines with positions counted in bytes of the text plus one per line end. With
// lastWithEnd the last line comes together with the end of the text (next position 0), as
// editors hand it over; otherwise an empty read after it ends the text.
class Editor final : public tq::ILineLoader
{
public:
    // Positions advance by each line's length plus one for its end. For the lines "ab" and "c",
    // the starts are 0 and 3, and 5 is appended as the position after the last line.
    explicit Editor(std::vector<std::string> lines, bool lastWithEnd = false)
        : _lines(std::move(lines))
        , _lastWithEnd(lastWithEnd)
    {
        std::uint32_t pos = 0;
        for (const std::string& l : _lines)
        {
            _starts.push_back(pos);
            pos += static_cast<std::uint32_t>(l.size()) + 1;
        }
        // The extra start past the last line is what the last read hands back when lastWithEnd is
        // false. Reading at it gives the empty line that ends the text.
        _starts.push_back(pos);
    }

    // Finds the line that starts at pos by a linear search and returns the next start, or 0 for
    // the end of the text. For {"ab","c"}: reading at 0 gives "ab" and 3, at 3 gives "c" and 5,
    // and at 5 gives "" and 0. With lastWithEnd, reading at 3 gives "c" and 0. Any position that
    // matches no start also ends the text.
    int getLine(td::MutableString& line, std::uint32_t pos) override
    {
        for (std::size_t i = 0; i < _lines.size(); ++i)
        {
            if (_starts[i] == pos)
            {
                // Points into the stored string, which stays valid as long as the Editor lives.
                line = _lines[i].c_str();
                if (_lastWithEnd && i + 1 == _lines.size())
                    return 0;
                return static_cast<int>(_starts[i + 1]);
            }
        }
        line = "";
        return 0;
    }

private:
    std::vector<std::string> _lines;
    // Holds one entry more than _lines: the position just past the last line's end.
    std::vector<std::uint32_t> _starts;
    bool _lastWithEnd;
};

const char* const Header = "Header:\nmaxIter = 150.7 dTime = 1\nend\n";

// Main model with five parameters and a submodel with one parameter of its own.
std::string copyParsModel(const char* copyPars)
{
    // The main model declares a, b, c, d and f, at indices 0 to 4. The submodel declares only k,
    // so k takes index 0 and the copies follow it.
    std::string text = "Header:\nend\nModel [type=NL]:\nVars:\nx\nParams:\na=1\nb=2\nc=3\nd=4\nf=5\n"
                       "SubModel [type=NL";
    // A null copyPars leaves the attribute out entirely, which is a different case from
    // copyPars=0.
    if (copyPars)
        text += std::string(", copyPars=") + copyPars;
    text += "]:\nVars:\nv\nParams:\nk\nNLEs:\nv = k\nend\nNLEs:\nx = a\nend\n";
    return text;
}

// ---- submodel parameter sharing -----------------------------------------------------------------

TEST(TokenizedModelLoad, CopyParsEntersMainParametersAfterTheSubmodelsOwn)
{
    // copied is the expected copy count. Each pair in subParams names a parameter and its expected
    // index in the submodel, where -1 means the name is not in the submodel's map.
    struct Case
    {
        const char* copyPars;
        unsigned copied;
        std::vector<std::pair<const char*, int>> subParams;
    };
    // Each value is traced to a count: "2.9" copies 2, like "2", so the fraction is dropped. "-1",
    // "99", "5" and "1e12" all copy all five parameters. Each copied name takes the index after k,
    // so a gets 1 and f gets 5.
    const Case cases[] = {
        {nullptr, 0, {{"k", 0}, {"a", -1}}},
        {"0", 0, {{"k", 0}, {"a", -1}}},
        {"2", 2, {{"k", 0}, {"a", 1}, {"b", 2}, {"c", -1}}},
        {"2.9", 2, {{"k", 0}, {"a", 1}, {"b", 2}, {"c", -1}}},
        {"-1", 5, {{"k", 0}, {"a", 1}, {"b", 2}, {"c", 3}, {"d", 4}, {"f", 5}}},
        {"99", 5, {{"k", 0}, {"a", 1}, {"b", 2}, {"c", 3}, {"d", 4}, {"f", 5}}},
        {"5", 5, {{"k", 0}, {"a", 1}, {"f", 5}}},
        {"1e12", 5, {{"k", 0}, {"a", 1}, {"f", 5}}},
    };
    for (const Case& c : cases)
    {
        const char* label = c.copyPars ? c.copyPars : "(none)";
        Load load;
        ASSERT_TRUE(load.fromString(copyParsModel(c.copyPars))) << label;
        EXPECT_EQ(load.model.getCopyParsCount(), c.copied) << label;
        // The offset is 1 in every case: the submodel's one own parameter comes before the copies.
        EXPECT_EQ(load.model.getCopyParsOffset(), 1u) << label;
        for (const auto& [name, index] : c.subParams)
            EXPECT_EQ(load.index(Sub, UserLabel::Param, name), index) << label << " " << name;
        // Copying enters names only in the submodel's map; the main model keeps its five
        // parameters.
        EXPECT_EQ(load.count(Main, UserLabel::Param), 5u);
        // The index arrays were built before the copies: the submodel's names are its own.
        EXPECT_STREQ(load.naming.getParamName(0, Sub)->c_str(), "k");
        EXPECT_TRUE(load.log.entries.empty()) << label;
    }
}

// ---- time parameters ----------------------------------------------------------------------------

TEST(TokenizedModelLoad, OdeModelGetsDtThenTAndADeclaredTKeepsItsIndex)
{
    // An ODE model without a declared t gets dT and then t after its own k, at indices 1 and 2.
    // The submodel level reports the same time index even though this text has no submodel.
    Load ode;
    ASSERT_TRUE(ode.fromString("Header:\nend\nModel [type=ODE]:\nVars:\nx\nParams:\nk=1\nODEs:\nx' = -k*x\nend\n"));
    EXPECT_EQ(ode.model.getIndexOfDeltaTimeParam(Main), 1);
    EXPECT_EQ(ode.model.getIndexOfTimeParam(Main), 2);
    EXPECT_EQ(ode.model.getIndexOfTimeParam(Sub), 2);
    EXPECT_STREQ(ode.naming.getParamName(1, Main)->c_str(), "dT");
    EXPECT_STREQ(ode.naming.getParamName(2, Main)->c_str(), "t");

    // A declared t keeps its index 0, k follows at 1, and only dT is appended, at 2.
    Load declared;
    ASSERT_TRUE(declared.fromString(
        "Header:\nend\nModel [type=ODE]:\nVars:\nx\nParams:\nt\nk=1\nODEs:\nx' = -k*x\nend\n"));
    EXPECT_EQ(declared.model.getIndexOfTimeParam(Main), 0);
    EXPECT_EQ(declared.model.getIndexOfDeltaTimeParam(Main), 2);

    // A nonlinear model gets neither time parameter, and both indices read -1.
    Load nl;
    ASSERT_TRUE(nl.fromString("Header:\nend\nModel [type=NL]:\nVars:\nx\nNLEs:\nx = 1\nend\n"));
    EXPECT_EQ(nl.model.getIndexOfTimeParam(Main), -1);
    EXPECT_EQ(nl.model.getIndexOfDeltaTimeParam(Main), -1);
}

// ---- sources and line ends ----------------------------------------------------------------------

std::string sampleModel(const char* eol)
{
    const char* lines[] = {"Header:",      "maxIter = 150.7 dTime = 1", "end",   "Model [type=NL, domain=real]:",
                           "Vars:",        "x = 1",                     "Params:", "p = 2",
                           "NLEs:",        "x - p = 0",                 "end"};
    std::string text;
    for (const char* l : lines)
        text += std::string(l) + eol;
    return text;
}

// The sample with every kind of line end, without a final one, and after a byte order mark.
std::vector<std::pair<std::string, const char*>> sampleTexts()
{
    // The "no final newline" text drops the last byte, the LF after "end". The byte-order-mark
    // case is paired with CR LF line ends to combine two cases.
    return {
        {sampleModel("\n"), "LF"},
        {sampleModel("\r\n"), "CR LF"},
        {sampleModel("\r"), "lone CR"},
        {sampleModel("\n").substr(0, sampleModel("\n").size() - 1), "no final newline"},
        {"\xEF\xBB\xBF" + sampleModel("\r\n"), "BOM"},
    };
}

// The header's 150.7 reads back through the integer getter as 150. x and p each take index 0 in
// their own map.
void expectSampleLoaded(const Load& load, const std::string& what)
{
    EXPECT_EQ(load.intHeader(HeaderParam::MaxIter), 150) << what;
    EXPECT_EQ(load.realHeader(HeaderParam::DTime), 1.0) << what;
    EXPECT_EQ(load.index(Main, UserLabel::Var, "x"), 0) << what;
    EXPECT_EQ(load.index(Main, UserLabel::Param, "p"), 0) << what;
    EXPECT_TRUE(load.log.entries.empty()) << what;
}

TEST(TokenizedModelLoad, StringsWithEveryLineEnd)
{
    for (const auto& [text, what] : sampleTexts())
    {
        Load load;
        EXPECT_TRUE(load.fromString(text)) << what;
        expectSampleLoaded(load, what);
    }
}

// There is no lone-CR case here because the file reader does not end a line at a lone CR; the next
// test shows this.
TEST(TokenizedModelLoad, FilesWithEveryLineEnd)
{
    const std::pair<std::string, const char*> texts[] = {
        {sampleModel("\n"), "LF"},
        {sampleModel("\r\n"), "CR LF"},
        {sampleModel("\n").substr(0, sampleModel("\n").size() - 1), "no final newline"},
        {"\xEF\xBB\xBF" + sampleModel("\n"), "BOM"},
    };
    for (const auto& [text, what] : texts)
    {
        TempFile file(text);
        Load load;
        EXPECT_TRUE(load.model.loadFromFile(file.name())) << what;
        expectSampleLoaded(load, what);
    }
}

TEST(TokenizedModelLoad, LoneCrEndsAStringLineButVanishesFromAFileLine)
{
    const std::string text = "Header:\nmaxIter = 1\r2\nend\nModel:\nVars:\nx\nNLEs:\nx = 1\nend\n";
    TempFile file(text);
    Load fromFile;
    EXPECT_TRUE(fromFile.model.loadFromFile(file.name()));
    EXPECT_EQ(fromFile.intHeader(HeaderParam::MaxIter), 12);

    Load fromString;
    EXPECT_FALSE(fromString.fromString(text));
    ASSERT_GE(fromString.log.entries.size(), 2u);
    EXPECT_EQ(fromString.log.entries[0], (Entry{tr("@ML.HeaderWrongConstPos"), 3, 1, sc::ILog::Error}));
    EXPECT_EQ(fromString.log.entries[1], (Entry{tr("@ML.HeaderIncorrectOrMissing"), 0, 0, sc::ILog::Error}));
}

// A file that cannot be opened or read is an error naming its path.
TEST(TokenizedModelLoad, UnreadableFileNamesItsPath)
{
    // Covers a missing folder, a directory, a file whose read fails, and an empty path; all four
    // must give the same single message.
    const std::string folderPath = std::filesystem::temp_directory_path().string();
    // /proc/self/mem opens, but reading its first page fails.
    const char* paths[] = {"/nonexistent/folder/model.mdl", folderPath.c_str(), "/proc/self/mem", ""};
    for (const char* path : paths)
    {
        SCOPED_TRACE(path);
        Load load;
        // Without a translation function, the log keeps the raw key, with the path appended in
        // parentheses.
        load.log.setTranslationFn(nullptr);
        EXPECT_FALSE(load.model.loadFromFile(td::String(path)));
        EXPECT_EQ(load.log.entries, (std::vector<Entry>{{"QV.CannotReadFile (" + std::string(path) + ")", 0, 0,
                                                          sc::ILog::Error}}));
    }
}

// A regular file longer than a model text can be is refused by its size before it is read: the
// peak memory of the process does not grow by the file's size.
TEST(TokenizedModelLoad, FileOverTheSizeLimitIsRefusedUnread)
{
    // The file is created empty and only resized, so no data is written; its size is one byte past
    // the limit.
    TempFile file("");
    std::error_code ec;
    std::filesystem::resize_file(file.path, tq::LineLoader::MaxFileSize + 1, ec);
    ASSERT_FALSE(ec) << ec.message();
    // ru_maxrss is the peak resident size in kilobytes on Linux. A difference under 64 * 1024 kB
    // shows the file's contents were never read into memory.
    rusage before{};
    ::getrusage(RUSAGE_SELF, &before);
    Load load;
    load.log.setTranslationFn(nullptr);
    EXPECT_FALSE(load.model.loadFromFile(file.name()));
    EXPECT_EQ(load.log.entries, (std::vector<Entry>{{"QV.CannotReadFile (" + file.path.string() + ")", 0, 0,
                                                      sc::ILog::Error}}));
    rusage after{};
    ::getrusage(RUSAGE_SELF, &after);
    EXPECT_LT(after.ru_maxrss - before.ru_maxrss, 64L * 1024) << "kB";
}

// A NUL byte ended its line unseen ("x - p\0 + 1000 = 0" loaded as "x - p = 0"): a string or a file
// that holds one is refused at the byte's line and column, by the line rules of each source.
TEST(TokenizedModelLoad, NulByteIsRefusedAtItsPlace)
{
    using namespace std::string_literals;
    // The std::string literal keeps the NUL inside the replacement, which a plain char pointer
    // would cut at. The nine replaced bytes are exactly "x - p = 0".
    std::string statement = sampleModel("\n");
    statement.replace(statement.find("x - p = 0"), 9, "x - p\0 + 1000 = 0"s);
    // Line and column are given for each reader because a lone CR ends a string line but stays
    // inside a file line.
    struct Case
    {
        std::string text;
        unsigned stringLine, stringColumn, fileLine, fileColumn;
        const char* what;
    };
    const std::vector<Case> cases = {
        {statement, 10, 6, 10, 6, "statement"},
        {"\0"s + sampleModel("\n"), 1, 1, 1, 1, "first byte"},
        {sampleModel("\n") + "\0"s, 12, 1, 12, 1, "after the end"},
        {"Header:\rmaxIter = 1\0"s + sampleModel("\n"), 2, 12, 1, 19, "after a lone CR"},
        {"\xEF\xBB\xBFHea\0der:\n"s, 1, 4, 1, 4, "after a byte-order mark"},
        {"Header:\n// \xC3\xA4\xC3\xA4\0\n"s, 2, 6, 2, 6, "after two-byte characters"},
    };
    for (const Case& c : cases)
    {
        Load fromString;
        EXPECT_FALSE(fromString.fromString(c.text)) << c.what;
        EXPECT_EQ(fromString.log.entries,
                  (Entries{{tr("@ML.NulCharInText"), c.stringLine, c.stringColumn, sc::ILog::Error}}))
            << c.what;
        // The refused load leaves x out of the Naming.
        EXPECT_EQ(fromString.index(Main, UserLabel::Var, "x"), -1) << c.what;

        TempFile file(c.text);
        Load fromFile;
        EXPECT_FALSE(fromFile.model.loadFromFile(file.name())) << c.what;
        EXPECT_EQ(fromFile.log.entries, (Entries{{tr("@ML.NulCharInText"), c.fileLine, c.fileColumn, sc::ILog::Error}}))
            << c.what;
    }
}

TEST(TokenizedModelLoad, EditorLoadWithAndWithoutDeclarations)
{
    // An editor text has no Header section; the empty last line ends the text.
    Editor editor({"Model [type=ODE]:", "Vars:", "x", "Params:", "k", "ODEs:", "x' = -k*x", "end", ""});
    Load first;
    // Room for ten values is reserved so that entry 0 exists before the load. Its value 7 is then
    // checked to survive the load unchanged.
    first.header.reserve(10);
    first.header[0] = td::Variant(7); // the editor load leaves the caller's header values alone
    EXPECT_TRUE(first.model.loadFromEditor(&editor, true, sc::Domain::Real));
    EXPECT_EQ(first.header[0].i4Val(), 7);
    EXPECT_EQ(first.index(Main, UserLabel::Var, "x"), 0);
    EXPECT_EQ(first.index(Main, UserLabel::Param, "k"), 0);
    // The editor load is an ODE model like the string case, so dT follows k at index 1.
    EXPECT_EQ(first.model.getIndexOfDeltaTimeParam(Main), 1);
    EXPECT_TRUE(first.log.entries.empty());

    // Without declarations the Naming keeps what it holds.
    TokenizedModel again(&first.log, first.header, &translateKey, first.naming, 0);
    EXPECT_TRUE(again.loadFromEditor(&editor, false, sc::Domain::Real));
    EXPECT_EQ(first.index(Main, UserLabel::Var, "x"), 0);

    TokenizedModel none(&first.log, first.header, &translateKey, first.naming, 0);
    // A null line loader makes the load fail.
    EXPECT_FALSE(none.loadFromEditor(nullptr, true, sc::Domain::Real));
}

TEST(TokenizedModelLoad, EditorsLastLineIsReadByEveryPass)
{
    // The last line, a declaration, comes together with the end of the text.
    const std::vector<std::string> lines = {"Model [type=NL]:", "Vars:", "x", "Params:", "p = 2"};
    Load editorLoad;
    Editor editor(lines, true);
    // The result is not asserted here; it only has to match the result of the string load of the
    // same lines.
    const bool loaded = editorLoad.model.loadFromEditor(&editor, true, sc::Domain::Real);
    EXPECT_EQ(editorLoad.index(Main, UserLabel::Var, "x"), 0);
    EXPECT_EQ(editorLoad.index(Main, UserLabel::Param, "p"), 0);
    EXPECT_EQ(editorLoad.count(Main, UserLabel::Param), 1u);

    // The same text from a string: the same result and messages (lines shifted by the header).
    std::string text = "Header:\nend\n";
    for (const std::string& l : lines)
        text += l + "\n";
    Load stringLoad;
    EXPECT_EQ(stringLoad.fromString(text), loaded);
    EXPECT_EQ(stringLoad.index(Main, UserLabel::Param, "p"), 0);
    ASSERT_EQ(editorLoad.log.entries.size(), stringLoad.log.entries.size());
    for (std::size_t i = 0; i < editorLoad.log.entries.size(); ++i)
    {
        EXPECT_EQ(editorLoad.log.entries[i].text, stringLoad.log.entries[i].text) << i;
        if (stringLoad.log.entries[i].line != 0)
        {
            EXPECT_EQ(editorLoad.log.entries[i].line + 2, stringLoad.log.entries[i].line) << i;
        }
    }
}

TEST(TokenizedModelLoad, ManyLongNamesLoad)
{
    // 50000 parameters with 1000-character names: every 64 KiB chunk of the name memory takes
    // 64 of them and ends in a 512-byte remainder too small for the next one; such remainders
    // must not slow each later allocation down.
    constexpr int N = 50000;
    constexpr std::size_t Len = 1000;
    // name(i) is "p", then six digits, then 993 'n' characters, 1000 in all. The head buffer holds
    // the seven characters plus the terminating NUL that snprintf writes.
    const std::string tail(Len - 7, 'n');
    auto name = [&](int i) {
        char head[8];
        std::snprintf(head, sizeof(head), "p%06d", i);
        return head + tail;
    };
    std::string text = "Header:\nend\nModel [type=NL]:\nVars:\nx\nParams:\n";
    // Each name takes Len bytes plus its newline; reserving up front keeps the 50 MB text from
    // reallocating while it grows.
    text.reserve(static_cast<std::size_t>(N) * (Len + 1) + 100);
    for (int i = 0; i < N; ++i)
        text.append(name(i)).push_back('\n');
    // The statement uses the last name declared, so the lookup of the final entry also succeeds.
    text += "NLEs:\nx = " + name(N - 1) + "\nend\n";

    Load load;
    ASSERT_TRUE(load.fromString(text));
    EXPECT_TRUE(load.log.entries.empty());
    EXPECT_EQ(load.count(Main, UserLabel::Param), static_cast<std::size_t>(N));
    EXPECT_EQ(load.index(Main, UserLabel::Param, name(0).c_str()), 0);
    // Indices follow declaration order, so the first name gets 0 and the last gets 49999.
    EXPECT_EQ(load.index(Main, UserLabel::Param, name(N - 1).c_str()), N - 1);
}

// ---- failing loads ------------------------------------------------------------------------------

TEST(TokenizedModelLoad, AnyErrorFailsTheLoadWithAndWithoutLog)
{
    const char* texts[] = {
        "Header:\nend\nModel:\nVars:\nx\nx\nNLEs:\nx = 1\nend\n",          // duplicate
        "Header:\nend\nModel:\nVars:\nx\nModel:\nNLEs:\nx = 1\nend\n",     // second Model line
        "Header:\nreport = 1\nend\nModel:\nVars:\nx\nNLEs:\nx = 1\nend\n", // header
    };
    for (const char* text : texts)
    {
        Load withLog;
        EXPECT_FALSE(withLog.fromString(text)) << text;
        EXPECT_FALSE(withLog.log.entries.empty()) << text;
        // Without a log the same texts must still fail, so the load result cannot depend on
        // messages being recorded.
        Load withoutLog(false);
        EXPECT_FALSE(withoutLog.fromString(text)) << text;
        TempFile file(text);
        Load fromFile(false);
        EXPECT_FALSE(fromFile.model.loadFromFile(file.name())) << text;
    }
}

TEST(TokenizedModelLoad, VocabularyThatWasNeverSetUpFailsTheLoad)
{
    // Vocabulary 7 is never prepared, so every source is refused; one Load is reused for all three
    // calls.
    Load load(true, 7);
    EXPECT_FALSE(load.fromString(sampleModel("\n")));
    TempFile file(sampleModel("\n"));
    EXPECT_FALSE(load.model.loadFromFile(file.name()));
    Editor editor({"Model:", ""});
    EXPECT_FALSE(load.model.loadFromEditor(&editor, true, sc::Domain::Real));
}

TEST(TokenizedModelLoad, ComplexDomainDoesNotLeakIntoTheNextLoad)
{
    Load complex;
    ASSERT_TRUE(complex.fromString("Header:\nend\nModel [type=NL, domain=cmplx]:\nVars:\nz\nNLEs:\nz = 2i\nend\n"));
    EXPECT_TRUE(complex.model.isComplex());

    Load real;
    ASSERT_TRUE(real.fromString("Header:\nend\nModel:\nVars:\nx\nNLEs:\nx = 1\nend\n"));
    EXPECT_FALSE(real.model.isComplex());
    // sc::s_tokenizer is a single object shared by all loads. If the first load's complex domain
    // stayed set in it, the second load would see it here.
    EXPECT_FALSE(sc::s_tokenizer.isComplex());
}


// ---- full loads: records, counts, model information ---------------------------------------------

// Where each line of a text begins, by the string reader's rules (LF, CR LF and a lone CR end a
// line) or the file reader's (only LF does).
std::vector<std::uint32_t> lineStarts(const std::string& text, bool fileRules)
{
    // For "a\r\nb\rc\n", the string rules give starts 0, 3, 5 and 7, and the file rules give 0, 3
    // and 7. A text that ends in a newline also gets a start just past its end.
    std::vector<std::uint32_t> starts{0};
    for (std::size_t i = 0; i < text.size(); ++i)
    {
        const char c = text[i];
        // A CR directly followed by LF is skipped, so CR LF ends a line once, at its LF.
        if (c == '\n' || (!fileRules && c == '\r' && !(i + 1 < text.size() && text[i + 1] == '\n')))
            starts.push_back(static_cast<std::uint32_t>(i + 1));
    }
    return starts;
}

// The records of the sample model: {line number, first token kind} per main-model record.
void expectSampleRecords(const Load& load, const std::vector<std::uint32_t>& starts, const std::string& what)
{
    const TokenizedModel::Lines& lines = load.model.getLines(Main);
    ASSERT_EQ(lines.size(), 8u) << what;
    const std::uint32_t expectedLine[] = {4, 5, 6, 7, 8, 9, 10, 11};
    const std::uint32_t expectedTokens[] = {2, 2, 3, 2, 3, 2, 5, 1};
    for (std::uint32_t i = 0; i < 8; ++i)
    {
        EXPECT_EQ(lines[i].line, expectedLine[i]) << what << " record " << i;
        // Positions count raw bytes from the first byte of the text, a byte-order mark included,
        // because lineStarts counts them as well.
        EXPECT_EQ(lines[i].position, starts[expectedLine[i] - 1]) << what << " record " << i;
        EXPECT_EQ(lines[i].nTokens, expectedTokens[i]) << what << " record " << i;
    }
    // The model line carries two attributes, type and domain, and type comes first.
    EXPECT_EQ(lines[0].nAttribs, 2u) << what;
    const auto& attribs = load.model.getAttribTokens();
    EXPECT_EQ(attribs[lines[0].firstAttrib].attrib, static_cast<std::uint8_t>(sc::AttribID::Type)) << what;
    // Columns count characters, without a byte-order mark: "NL" starts in column 13.
    EXPECT_EQ(attribs[lines[0].firstAttrib].column, 13u) << what;
    const auto& tokens = load.model.getExpressionTokens();
    EXPECT_EQ(tokens[lines[2].firstToken].kind, Token::Var) << what;
    EXPECT_EQ(tokens[lines[4].firstToken].kind, Token::Param) << what;

    const sc::_CP& nles = load.model.getGroupCounters(Main)[static_cast<int>(Group::NLEs)];
    EXPECT_EQ(nles.first, 5u) << what;
    EXPECT_EQ(nles.lines, 1u) << what;
    EXPECT_EQ(load.model.getNumberOfExpressions(Group::NLEs, Main), 1u) << what;
    EXPECT_EQ(load.model.getNumberOfExpressions(Group::Vars, Main), 1u) << what;
    EXPECT_EQ(load.model.getNumberOfExpressions(Group::Model, Main), 1u) << what;
    const sc::_MI& info = load.model.getModelInfo(Main);
    EXPECT_EQ(info.modelType, sc::ModelTypeNL) << what;
    EXPECT_EQ(info.complex, 0) << what;
    EXPECT_EQ(load.model.getModelInfo(Sub).modelType, sc::ModelTypeNone) << what;
}

TEST(TokenizedModelFullLoad, RecordsCarryWholeTextLinesAndSourcePositions)
{
    for (const auto& [text, what] : sampleTexts())
    {
        Load load;
        ASSERT_TRUE(load.fromString(text)) << what;
        expectSampleLoaded(load, what);
        expectSampleRecords(load, lineStarts(text, false), what);

        // A lone CR would join the file's lines, so the lone-CR text would not match the sample's
        // records.
        if (std::string_view(what) == "lone CR")
            continue; // a file keeps a lone CR inside its line
        TempFile file(text);
        Load fromFile;
        ASSERT_TRUE(fromFile.model.loadFromFile(file.name())) << what;
        expectSampleLoaded(fromFile, std::string("file ") + what);
        expectSampleRecords(fromFile, lineStarts(text, true), std::string("file ") + what);
    }
}

TEST(TokenizedModelFullLoad, SubModelInformationAndComplexDomain)
{
    Load load;
    const std::string text = "Header:\nend\n"
                             "Model [type=NL, domain=cmplx, eps=1e-9, method=Newton, name=\"outer\"]:\n"
                             "Vars:\nz\nParams:\nc\n"
                             "SubModel [type=WLS, eps=-1, copyPars=1]:\nVars:\nv\nWLSEs:\nv = c\nend\n"
                             "NLEs:\nz = 2i + c\nend\n";
    ASSERT_TRUE(load.fromString(text));
    EXPECT_TRUE(load.model.isComplex());
    const sc::_MI& main = load.model.getModelInfo(Main);
    EXPECT_EQ(main.modelType, sc::ModelTypeNL);
    EXPECT_EQ(main.complex, 1);
    EXPECT_EQ(main.eps, 1e-9);
    ASSERT_NE(main.pMethod, nullptr);
    EXPECT_STREQ(main.pMethod->c_str(), "Newton");
    ASSERT_NE(main.pName, nullptr);
    EXPECT_STREQ(main.pName->c_str(), "outer");
    const sc::_MI& sub = load.model.getModelInfo(Sub);
    EXPECT_EQ(sub.modelType, sc::ModelTypeWLS);
    EXPECT_EQ(sub.eps, 1e-6);
    EXPECT_EQ(load.log.entries, (Entries{{tr("@ML.NegativeEpsUseDefault"), 8, 25, sc::ILog::Warning}}));
    EXPECT_EQ(load.model.getNumberOfExpressions(Group::WLSEs, Sub), 1u);
    // The imaginary literal of the complex model.
    bool imaginary = false;
    // Scans every stored token, because the imaginary literal "2i" is the only sign of complex
    // parsing in the stores.
    for (const sc::_TokV& t : load.model.getExpressionTokens())
        imaginary |= t.kind == Token::Imaginary;
    EXPECT_TRUE(imaginary);
}

TEST(TokenizedModelFullLoad, FailedHeaderLeavesTheStatementPassAtTheFirstLine)
{
    Load load;
    EXPECT_FALSE(load.fromString("Headr:\nend\nModel:\nVars:\nx\nNLEs:\nx = 1\nend\n"));
    EXPECT_EQ(load.log.entries, (Entries{{tr("@ML.HeaderFirstTokenErr"), 1, 1, sc::ILog::Error},
                                         {tr("@ML.HeaderIncorrectOrMissing"), 0, 0, sc::ILog::Error},
                                         {tr("@ML.UnknownLbl") + ":Headr", 1, 1, sc::ILog::Error}}));
    // The header values still hold their ten defaults.
    EXPECT_EQ(load.intHeader(HeaderParam::MaxIter), 200);
}

TEST(TokenizedModelFullLoad, ModelAttributeErrorsFailTheLoadAtTheirPlace)
{
    Load load;
    EXPECT_FALSE(load.fromString("Header:\nend\n\nModel [domain=real, type=nl]:\nVars:\nx\nNLEs:\nx = 1\nend\n"));
    EXPECT_EQ(load.log.entries, (Entries{{tr("@ML.WrongModelType"), 4, 26, sc::ILog::Error}}));
    Load silent(false);
    EXPECT_FALSE(silent.fromString("Header:\nend\n\nModel [domain=real, type=nl]:\nVars:\nx\nNLEs:\nx = 1\nend\n"));
}

TEST(TokenizedModelFullLoad, CountExpressionsCountsTopLevelStatementsAndChecksBlocks)
{
    Load load;
    // Vars counts 2 because ';' separates "x; y" into two statements. NLEs counts 2: "x = 1" and
    // the whole if block, with its nested group, as one. Repeats counts 2.
    ASSERT_TRUE(load.fromString("Header:\nend\nModel:\nVars:\nx; y\n"
                                "NLEs:\nx = 1\nif x > 0\ny = 1\ngroup\ny = 2\nend\nelse\ny = 3\nend\n"
                                "Repeats:\nrepeat\nx = 2\nend\n"));
    EXPECT_EQ(load.model.getNumberOfExpressions(Group::NLEs, Main), 2u);
    EXPECT_EQ(load.model.getNumberOfExpressions(Group::Repeats, Main), 2u);
    EXPECT_TRUE(load.model.hasRepetitions());
    EXPECT_EQ(load.model.getNumberOfExpressions(Group::Vars, Main), 2u);

    // Hand-made records over the loaded tokens: the token indices of "if", "end", "repeat", "x".
    const auto& tokens = load.model.getExpressionTokens();
    // ~0u marks a token not yet found; nameTok takes the first variable token only.
    std::uint32_t ifTok = ~0u, endTok = ~0u, repeatTok = ~0u, nameTok = ~0u;
    for (std::uint32_t i = 0; i < tokens.size(); ++i)
    {
        const sc::_TokV& t = tokens[i];
        if (t.kind == Token::Reserved && t.id == static_cast<std::uint32_t>(sc::ReservedID::If))
            ifTok = i;
        if (t.kind == Token::Reserved && t.id == static_cast<std::uint32_t>(sc::ReservedID::End))
            endTok = i;
        if (t.kind == Token::Reserved && t.id == static_cast<std::uint32_t>(sc::ReservedID::Repeat))
            repeatTok = i;
        if (t.kind == Token::Var && nameTok == ~0u)
            nameTok = i;
    }
    ASSERT_NE(ifTok, ~0u);
    ASSERT_NE(endTok, ~0u);
    ASSERT_NE(repeatTok, ~0u);
    ASSERT_NE(nameTok, ~0u);
    // Builds a record list with the naming record first, then one record per first-token index,
    // then one plain record for PostProc. Each record spans one token, except ~0u, which gets
    // none. The log is cleared first, so entries holds only this run's messages. The lambda
    // returns the result and both groups' statement counts.
    auto run = [&](std::vector<std::uint32_t> firstTokens, Group group, ModelLevel level) {
        TokenizedModel::Lines lines;
        lines.push_back(sc::_tl{1, 0, nameTok, 1, 0, 0}); // the group's naming line
        for (std::uint32_t t : firstTokens)
            lines.push_back(sc::_tl{2, 0, t, t == ~0u ? 0u : 1u, 0, 0});
        // One more record, a plain statement, for a second group (PostProc) after it.
        lines.push_back(sc::_tl{3, 0, nameTok, 1, 0, 0});
        const auto n = static_cast<std::uint32_t>(firstTokens.size());
        TokenizedModel::GroupCounters counters;
        counters[static_cast<int>(group)] = sc::_CP{n, 0, 0};
        counters[static_cast<int>(Group::PostProc)] = sc::_CP{1, n, 0};
        load.log.entries.clear();
        const bool ok = load.model.countExpressions(counters, lines, level);
        return std::make_tuple(ok, counters[static_cast<int>(group)].statements,
                               counters[static_cast<int>(Group::PostProc)].statements);
    };
    // if, end, end: one statement, then the closing end has no block.
    EXPECT_EQ(run({ifTok, endTok, endTok}, Group::NLEs, Main), std::make_tuple(false, 0u, 0u));
    EXPECT_EQ(load.log.entries, (Entries{{tr("@CE.OutOfModel"), 0, 0, sc::ILog::Error}}));
    EXPECT_EQ(run({repeatTok}, Group::NLEs, Main), std::make_tuple(false, 0u, 0u));
    EXPECT_EQ(load.log.entries, (Entries{{tr("@CE.RepeatOnlyInRepeatsGroup"), 0, 0, sc::ILog::Error}}));
    // In the Repeats group of the submodel the same kinds of record are accepted, giving three
    // statements and one for PostProc.
    EXPECT_EQ(run({repeatTok, nameTok, ifTok, nameTok, endTok}, Group::Repeats, Sub), std::make_tuple(true, 3u, 1u));
    EXPECT_TRUE(load.log.entries.empty());
    // A record with no tokens cannot be counted and fails the whole count.
    EXPECT_EQ(run({nameTok, ~0u}, Group::ODEs, Main), std::make_tuple(false, 0u, 0u));
    EXPECT_EQ(load.log.entries, (Entries{{tr("@CE.NoTokensCountExpr"), 0, 0, sc::ILog::Error}}));
}

TEST(TokenizedModelFullLoad, ModelInformationAndCountingKeysFromModelTexts)
{
    struct Case
    {
        const char* modelLine;
        const char* statements;
        bool loads;
        Entry entry;
    };
    const Case cases[] = {
        {"Model [type=NL, domain=\"cmplx\"]:", "x = 1\nend", false, {tr("@ML.MissDomainEn"), 3, 25, sc::ILog::Error}},
        {"Model [domain=real, type=1]:", "x = 1\nend", false, {tr("@ML.MissModelTypeEn"), 3, 26, sc::ILog::Error}},
        {"Model [domain=real, type=nl]:", "x = 1\nend", false, {tr("@ML.WrongModelType"), 3, 26, sc::ILog::Error}},
        {"Model [domain=real, method=\"x\"]:", "x = 1\nend", false, {tr("@ML.WrongMethodType"), 3, 29, sc::ILog::Error}},
        {"Model [domain=real, eps=small]:", "x = 1\nend", false, {tr("@ML.WrongEpsType"), 3, 25, sc::ILog::Error}},
        {"Model [domain=real, eps=-2]:", "x = 1\nend", true, {tr("@ML.NegativeEpsUseDefault"), 3, 25, sc::ILog::Warning}},
        {"Model [domain=real, name=m]:", "x = 1\nend", false, {tr("@ML.WrongModelNameType"), 3, 26, sc::ILog::Error}},
        // An "end" after the model's own end is counted in the group that is still current.
        {"Model:", "x = 1\nend\nend", false, {tr("@CE.OutOfModel"), 0, 0, sc::ILog::Error}},
        {"Model:", "repeat\nx = 1\nend", false, {tr("@CE.RepeatOnlyInRepeatsGroup"), 0, 0, sc::ILog::Error}},
    };
    for (const Case& c : cases)
    {
        const std::string text = std::string("Header:\nend\n") + c.modelLine + "\nVars:\nx\nNLEs:\n" + c.statements + "\n";
        Load load;
        EXPECT_EQ(load.fromString(text), c.loads) << text;
        EXPECT_EQ(load.log.entries, (Entries{c.entry})) << text;
        // The same text without a log must give the same load result.
        Load silent(false);
        EXPECT_EQ(silent.fromString(text), c.loads) << text;
    }
}

TEST(TokenizedModelFullLoad, EditorLinesCountFromTheFirstLineWithEditorPositions)
{
    Editor editor({"// a model", "Model [type=NL, domain=real]:", "Vars:", "x", "NLEs:", "x = 1", "end", ""});
    Load load;
    ASSERT_TRUE(load.model.loadFromEditor(&editor, true, sc::Domain::Real));
    const TokenizedModel::Lines& lines = load.model.getLines(Main);
    ASSERT_EQ(lines.size(), 6u);
    EXPECT_EQ(lines[0].line, 2u);
    EXPECT_EQ(lines[0].position, 11u);
    EXPECT_EQ(lines[5].line, 7u);
    EXPECT_EQ(load.model.getModelInfo(Main).modelType, sc::ModelTypeNL);
    EXPECT_EQ(load.model.getNumberOfExpressions(Group::NLEs, Main), 1u);
}

TEST(TokenizedModelFullLoad, SharedParametersResolveInTheSubModel)
{
    Load shared;
    EXPECT_TRUE(shared.fromString(copyParsModel("2") + ""));
    Load notShared;
    // With copyPars=1 only a is shared, so a statement that uses b fails with one unknown-label
    // message naming b. With copyPars=2 the same statement loads.
    std::string text = copyParsModel("1");
    text.replace(text.find("v = k"), 5, "v = b");
    EXPECT_FALSE(notShared.fromString(text));
    ASSERT_EQ(notShared.log.entries.size(), 1u);
    EXPECT_EQ(notShared.log.entries[0].text, tr("@ML.UnknownLblSM") + ":b");
    text = copyParsModel("2");
    text.replace(text.find("v = k"), 5, "v = b");
    Load sharedB;
    EXPECT_TRUE(sharedB.fromString(text));
}

// ---- the records of whole loads, against digests of an earlier build ---------------------------

// FNV-1a over everything a load leaves behind: its result, its messages, every token of both
// stores (a name or text by its bytes, any other value by its bits), the line records and the
// group counters of both levels. A digest changes when any record or message does.
class LoadDigest
{
public:
    // One FNV-1a step per byte: xor the byte in, then multiply by the 64-bit FNV prime, wrapping
    // modulo 2^64.
    void bytes(const void* p, std::size_t n)
    {
        const auto* b = static_cast<const unsigned char*>(p);
        for (std::size_t i = 0; i < n; ++i)
            _h = (_h ^ b[i]) * 0x100000001b3ull;
    }
    // Hashes the object's own bytes, so a digest depends on each field's width and on the
    // machine's byte order.
    template <typename T>
    void value(const T& v)
    {
        bytes(&v, sizeof v);
    }
    // The length goes in first, so "ab" then "c" and "a" then "bc" hash differently.
    void text(const char* s, std::size_t n)
    {
        value(n);
        bytes(s, n);
    }
    void token(const sc::_TokV& t)
    {
        value(t.id);
        value(t.column);
        value(t.kind);
        value(t.attrib);
        switch (t.kind)
        {
            case Token::Var:
            case Token::Param:
            case Token::Distrib:
            case Token::Stat:
            case Token::LabelValue:
            case Token::String:
                // These kinds carry a string pointer in value. The string's bytes are hashed
                // instead of its address, which differs from run to run. A null pointer adds a
                // single marker byte.
                if (const td::PooledString* s = t.getStr())
                    text(s->c_str(), s->length());
                else
                    value(std::uint8_t(0xEE));
                break;
            default:
                // Every other kind is hashed by the bits of its value, so a double's sign of zero
                // and its exact bits both count.
                value(t.value);
        }
    }
    template <typename Store>
    void tokens(const Store& store)
    {
        // The size goes in before the tokens, so two stores whose tokens run together still hash
        // differently from one longer store.
        value(store.size());
        for (const sc::_TokV& t : store)
            token(t);
    }
    void lines(const TokenizedModel::Lines& lines)
    {
        value(lines.size());
        for (const sc::_tl& r : lines)
        {
            value(r.line);
            value(r.position);
            value(r.firstToken);
            value(r.nTokens);
            value(r.firstAttrib);
            value(r.nAttribs);
        }
    }
    // The order is fixed: the result, each log entry, the expression and attribute stores, then
    // for each level its line records and every group counter. Changing this order changes every
    // digest.
    std::uint64_t of(bool loaded, const Load& load)
    {
        value(loaded);
        for (const Entry& e : load.log.entries)
        {
            text(e.text.data(), e.text.size());
            value(e.line);
            value(e.column);
            value(e.type);
        }
        tokens(load.model.getExpressionTokens());
        tokens(load.model.getAttribTokens());
        for (ModelLevel level : {Main, Sub})
        {
            lines(load.model.getLines(level));
            for (int g = 0; g < static_cast<int>(sc::NumberOfGroups); ++g)
            {
                const sc::_CP& cp = load.model.getGroupCounters(level)[g];
                value(cp.lines);
                value(cp.first);
                value(cp.statements);
            }
        }
        return _h;
    }

private:
    // The 64-bit FNV-1a offset basis. Each digest needs a fresh LoadDigest, because _h is never
    // reset.
    std::uint64_t _h = 0xcbf29ce484222325ull;
};

// Reads from ENGINE_SOURCE_DIR, or from ".." when it is unset. A missing file yields an empty
// string, which the test rejects before loading.
std::string readSourceFile(const char* relative)
{
    const char* root = std::getenv("ENGINE_SOURCE_DIR");
    std::ifstream in(std::string(root ? root : "..") + "/" + relative, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Texts that take the statement pass through its branches: a submodel with main-model
// references and shared parameters, blocks, case labels, ';' and ',' statement ends, attributes,
// comments, strings, numbers of every form, CR LF lines, a network of chords like the
// benchmarks', and faults in the middle of a statement group (the stores keep what came before).
const char* const InlineTexts[][2] = {
    {"submodel",
     "Header:\nend\nModel [type=NL, domain=real, name=\"outer\"]:\nVars:\nx = 1; y\nParams:\np = 2\nq = -3.5e-2\n"
     "SubModel [type=WLS, eps=1e-10, copyPars=1]:\nVars:\nv = 0\nParams:\nk = 4\nWLSEs:\nv = @main.p - 1 [w=2]\n"
     "v = k*p // shared\nPostProc:\n@main.q = v\nend\nNLEs:\nx = p + sin(y) - 1e3\ny^2 = 2 + pi\nend\n"},
    {"blocks",
     "Header:\nmaxIter = 20\nend\nModel [type=NL]:\nVars:\nx = 0.5\nc\nParams:\nm = 1\nNLEs:\nx^3 = 1\n"
     "if m > 0\n  c = 1; x = c\nelse\n  c = 2\nend\nswitch\ncase m > 1, c = 3\ncase m < -1 and not (m > 0)\n"
     "  c = -m\ndefault\n  c = 4\nend\nPostProc:\nm = m + 1\nend\n"},
    {"crlf and comments",
     "Header:\r\nend\r\nModel [type=NL]:\r\nVars:\r\n  x0 = 1 // start\r\n  x1\r\nNLEs:\r\n\tx0 - x1 = 0.25\r\n"
     "\tx1 = lim(x0, 0, 2) ; x0 = 1\r\nend\r\n"},
    {"network",
     "Header:\n\tmaxIter = 100\nend\nModel [type=NL, domain=real, eps=1e-10]:\nVars:\n\tv0 = 0.5\n\tv1 = 0.5\n"
     "\tv2 = 0.5\n\tv3 = 0.5\n\tv4 = 0.5\nParams:\n\ta = 1\nNLEs:\n\tv0 = 1\n"
     "\ta*(v1^3 - 1) + (v1 - v0) + (v1 - v2) + (v1 - v4) = 0\n\ta*(v2^3 - 1) + (v2 - v1) + (v2 - v3) = 0\n"
     "\ta*(v3^3 - 1) + (v3 - v2) + (v3 - v4) = 0\n\ta*(v4^3 - 1) + (v4 - v3) + (v4 - v0) + (v4 - v1) = 0\nend\n"},
    {"unknown name midway",
     "Header:\nend\nModel [type=NL]:\nVars:\nx\ny\nNLEs:\nx = 1\ny = x + 2*(x - 1)\ny = z\nx = 3\nend\n"},
    {"bad token midway", "Header:\nend\nModel [type=NL]:\nVars:\nx\nNLEs:\nx = 1 + (2 $ 3)\nend\n"},
    {"duplicates and bad declarations",
     "Header:\nend\nModel [type=NL]:\nVars:\nx\nx\nParams:\nx = 2\n~q\nNLEs:\nx = 1\nend\n"},
    {"complex",
     "Header:\nend\nModel [type=NL, domain=cmplx]:\nVars:\nz = 1+1i\nParams:\nw = 2i\n"
     "NLEs:\nz^2 = w + 3.5i - 1\nend\n"},
};

// The digests of a build whose records are known to be right; a change of the loader that alters
// any record or message alters one of them.
TEST(TokenizedModelFullLoad, RecordsAndMessagesOfWholeLoadsAreUnchanged)
{
    struct Case
    {
        std::string name;
        std::string text;
    };
    // Cases are listed inline texts first, then files, in the same order as the expected table.
    std::vector<Case> cases;
    for (const auto& [name, text] : InlineTexts)
        cases.push_back({name, text});
    for (const char* file :
         {"examples/complex.model", "examples/diode.model", "examples/divider.model", "examples/limits.model",
          "examples/logistic.model", "examples/lowpass.model", "examples/nonlinear.model",
          "examples/statistics.model", "examples/tank.model", "fuzz/seeds/model/test00.model",
          "fuzz/seeds/model/test01.model", "fuzz/seeds/model/test02.model", "fuzz/seeds/model/test03.model",
          "fuzz/seeds/model/test04.model", "fuzz/seeds/model/test05.model", "fuzz/seeds/model/test06.model",
          "fuzz/seeds/model/test07.model", "fuzz/seeds/model/test08.model", "fuzz/seeds/model/test09.model"})
        cases.push_back({file, readSourceFile(file)});

    const std::vector<std::pair<const char*, std::uint64_t>> expected = {
        {"submodel", 0xed33d7bedd15caebull},
        {"blocks", 0x2bc034daa1283f21ull},
        {"crlf and comments", 0xd079394a53378b28ull},
        {"network", 0x0bcc9a063618a545ull},
        {"unknown name midway", 0x3227df9c39dfacb7ull},
        {"bad token midway", 0x388c28ac95b63e44ull},
        {"duplicates and bad declarations", 0xffc8ab093d5f3342ull},
        {"complex", 0x4302d743dad493ddull},
        {"examples/complex.model", 0x3a96f122afe275d7ull},
        {"examples/diode.model", 0xa67d7afe9f897bc7ull},
        {"examples/divider.model", 0x3fb06d23b0ef076cull},
        {"examples/limits.model", 0x2487aa25d5e67d2full},
        {"examples/logistic.model", 0x922c4a69517e9e08ull},
        {"examples/lowpass.model", 0x9a1d6cf1962fff29ull},
        {"examples/nonlinear.model", 0x2024926a5c1f642eull},
        {"examples/statistics.model", 0x08793675648121b6ull},
        {"examples/tank.model", 0xfbc3111a88abd5cbull},
        {"fuzz/seeds/model/test00.model", 0x72d209bfe4b8ac69ull},
        {"fuzz/seeds/model/test01.model", 0xbf637ecc4e2bc67dull},
        {"fuzz/seeds/model/test02.model", 0xa4ff4bee5f3d0c05ull},
        {"fuzz/seeds/model/test03.model", 0x486368d879e8c94bull},
        {"fuzz/seeds/model/test04.model", 0x2b69ada3a7355eccull},
        {"fuzz/seeds/model/test05.model", 0x5f4f468bb69598eeull},
        {"fuzz/seeds/model/test06.model", 0x470a2c8db888807eull},
        {"fuzz/seeds/model/test07.model", 0x8e911173ab5bcd77ull},
        {"fuzz/seeds/model/test08.model", 0xe9a815ccfb07f528ull},
        {"fuzz/seeds/model/test09.model", 0x98b38f77df298c0eull},
    };
    // Equal sizes ensure every case has a digest; the name check inside the loop keeps the two
    // lists aligned entry by entry.
    ASSERT_EQ(expected.size(), cases.size());
    for (std::size_t i = 0; i < cases.size(); ++i)
    {
        const Case& c = cases[i];
        ASSERT_FALSE(c.text.empty()) << c.name;
        Load fromString;
        const bool loaded = fromString.fromString(c.text);
        const std::uint64_t digest = LoadDigest().of(loaded, fromString);
        EXPECT_EQ(c.name, expected[i].first);
        // On a mismatch the message prints the new digest in hex, next to the case name.
        EXPECT_EQ(digest, expected[i].second) << c.name << ": 0x" << std::hex << digest;

        // A file of the same bytes leaves the same records (the readers differ only in how a
        // lone CR ends a line, which these texts do not have).
        TempFile file(c.text);
        Load fromFile;
        // The file load must leave exactly the string load's digest, log messages included.
        EXPECT_EQ(LoadDigest().of(fromFile.model.loadFromFile(file.name()), fromFile), digest) << c.name;
    }
}

// A file several read windows long: its lines cross the windows' edges, the statement pass seeks
// back to the body start, and the records are those of the same text loaded from a string. A NUL
// byte in a later window is still found at its place, and a file that changes after it was
// opened is no longer what the load read.
TEST(TokenizedModelFullLoad, FilesLongerThanAReadWindowLoadLikeTheirText)
{
    // Enough 40-byte lines to fill about three windows per group. Two groups double that, and the
    // assertion below confirms the text is over four windows long.
    const std::size_t lines = 3 * sc::ModelFileBuffer::WindowBytes / 40 + 7;
    std::string text = "Header:\n\tmaxIter = 10\nend\nModel [type=NL, eps=1e-9]:\nVars:\n";
    for (std::size_t i = 0; i < lines; ++i)
        text += "\tlongName" + std::to_string(i) + " = 0." + std::to_string(i % 97 + 1) + "\n";
    text += "NLEs:\n";
    for (std::size_t i = 0; i < lines; ++i)
        text += "\tlongName" + std::to_string(i) + " - 0.25*longName" + std::to_string((i + 1) % lines) + " = 1\n";
    text += "end\n";
    ASSERT_GT(text.size(), 4 * sc::ModelFileBuffer::WindowBytes);

    Load fromString;
    const bool loaded = fromString.fromString(text);
    ASSERT_TRUE(loaded) << fromString.log.entries.size();
    TempFile file(text);
    Load fromFile;
    EXPECT_EQ(LoadDigest().of(fromFile.model.loadFromFile(file.name()), fromFile),
              LoadDigest().of(loaded, fromString));
    EXPECT_TRUE(fromFile.log.entries.empty());

    // A NUL byte on a line in the fourth window.
    std::string withNul = text;
    // Finds the first declaration at or after byte 3 * WindowBytes. The offset 5 skips the tab and
    // "long", which take columns 1–5, so the NUL lands at column 6.
    const std::size_t at = withNul.find("\tlongName", 3 * sc::ModelFileBuffer::WindowBytes) + 5;
    withNul[at] = '\0';
    // The line number is one more than the count of newlines before the NUL.
    const auto lineNo = static_cast<unsigned>(std::count(withNul.begin(), withNul.begin() + at, '\n') + 1);
    TempFile nulFile(withNul);
    Load nulLoad;
    EXPECT_FALSE(nulLoad.model.loadFromFile(nulFile.name()));
    EXPECT_EQ(nulLoad.log.entries, (Entries{{tr("@ML.NulCharInText"), lineNo, 6, sc::ILog::Error}}));

    sc::ModelFileBuffer buffer;
    // Opens the buffer directly with the same size limit the loader uses, to read its size, NUL
    // flag and change check.
    ASSERT_TRUE(buffer.open(file.name(), tq::LineLoader::MaxFileSize));
    EXPECT_EQ(buffer.size(), text.size());
    EXPECT_FALSE(buffer.holdsNul());
    EXPECT_TRUE(buffer.unchanged());
    {
        // The stream is scoped, so it closes and the appended byte reaches the file before
        // unchanged() looks again.
        std::ofstream out(file.path, std::ios::binary | std::ios::app);
        out << "\n";
    }
    EXPECT_FALSE(buffer.unchanged());
}

} // namespace
