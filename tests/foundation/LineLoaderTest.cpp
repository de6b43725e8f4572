#include "foundation/LineLoader.h"
#include "support/NumberedName.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

using tq::LineLoader;

namespace
{
struct Line
{
    std::string text;
    std::uint32_t previous;
    std::uint32_t current;
    bool operator==(const Line&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Line& l)
{
    os << '{';
    for (unsigned char c : l.text)
        if (c >= 0x20 && c < 0x7F)
            os << c;
        else
            os << "\\x" << std::hex << int(c) << std::dec;
    return os << ", " << l.previous << ", " << l.current << '}';
}

// A file in the test's own temporary folder, removed with the fixture.
class LineLoaderFileTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        _dir = std::filesystem::temp_directory_path() /
               ("lineloader_test_" + std::to_string(::getpid()) + "_" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(_dir);
    }
    void TearDown() override { std::filesystem::remove_all(_dir); }

    std::filesystem::path write(const std::string& content)
    {
        const std::filesystem::path p = _dir / testsupport::numbered("f", _count++);
        std::ofstream out(p, std::ios::binary);
        out << content;
        return p;
    }

    // Every line until getLine answers false, with the positions after each.
    static std::vector<Line> readAll(LineLoader& loader, td::MutableString& buf)
    {
        std::vector<Line> lines;
        while (loader.getLine(buf))
            lines.push_back({std::string(buf.c_str(), buf.length()), loader.getPreviousPosition(),
                             loader.getCurrentPosition()});
        return lines;
    }

    static std::vector<Line> readFile(const std::filesystem::path& p, std::uint32_t& endPos)
    {
        std::ifstream in(p, std::ios::binary);
        LineLoader loader(0, LineLoader::Source::File);
        loader.setSource(&in);
        td::MutableString buf;
        std::vector<Line> lines = readAll(loader, buf);
        endPos = loader.getCurrentPosition();
        EXPECT_FALSE(loader.getLine(buf)) << "false stays false";
        return lines;
    }

    std::filesystem::path _dir;
    int _count = 0;
};

struct Case
{
    const char* name;
    std::string content;
    std::vector<Line> fileLines;
    std::vector<Line> stringLines;
    std::uint32_t endPos;
};

const std::vector<Case>& cases()
{
    static const std::vector<Case> all = {
        {"LF", "ab\ncd\n", {{"ab", 0, 3}, {"cd", 3, 6}}, {{"ab", 0, 3}, {"cd", 3, 6}}, 6},
        {"CR LF", "ab\r\ncd\r\n", {{"ab", 0, 4}, {"cd", 4, 8}}, {{"ab", 0, 4}, {"cd", 4, 8}}, 8},
        // A lone CR is dropped from a file line but ends a string line.
        {"lone CR", "a\rb\nc", {{"ab", 0, 4}, {"c", 4, 5}}, {{"a", 0, 2}, {"b", 2, 4}, {"c", 4, 5}}, 5},
        {"no final LF", "x\ny", {{"x", 0, 2}, {"y", 2, 3}}, {{"x", 0, 2}, {"y", 2, 3}}, 3},
        {"empty lines", "a\n\nb", {{"a", 0, 2}, {"", 2, 3}, {"b", 3, 4}}, {{"a", 0, 2}, {"", 2, 3}, {"b", 3, 4}}, 4},
        {"empty CR LF lines", "\r\n\r\n", {{"", 0, 2}, {"", 2, 4}}, {{"", 0, 2}, {"", 2, 4}}, 4},
        {"empty", "", {}, {}, 0},
        // 0xFF is an ordinary byte of one position, before an LF and at the end as well.
        {"0xFF bytes", "a\xFF\nb\xFF\xFF", {{"a\xFF", 0, 3}, {"b\xFF\xFF", 3, 6}}, {{"a\xFF", 0, 3}, {"b\xFF\xFF", 3, 6}}, 6},
        // A file line of CRs only is empty; at the end of the input it is no line.
        {"CR at end", "a\n\r", {{"a", 0, 2}}, {{"a", 0, 2}, {"", 2, 3}}, 3},
    };
    return all;
}
}  // namespace

TEST_F(LineLoaderFileTest, FileLinesAndPositions)
{
    for (const Case& c : cases())
    {
        std::uint32_t end = 0;
        EXPECT_EQ(c.fileLines, readFile(write(c.content), end)) << c.name;
        EXPECT_EQ(c.endPos, end) << c.name;
    }
}

TEST(LineLoaderStringTest, StringLinesAndPositions)
{
    for (const Case& c : cases())
    {
        const td::String text(c.content);
        LineLoader loader(0, LineLoader::Source::String);
        loader.setSource(&text);
        td::MutableString buf;
        std::vector<Line> lines;
        while (loader.getLine(buf))
            lines.push_back({std::string(buf.c_str(), buf.length()), loader.getPreviousPosition(),
                             loader.getCurrentPosition()});
        EXPECT_EQ(c.stringLines, lines) << c.name;
        EXPECT_EQ(c.endPos, loader.getCurrentPosition()) << c.name;
    }
}

TEST(LineLoaderStringTest, NullTextOrSourceGivesNoLine)
{
    td::MutableString buf("kept");
    LineLoader noSource(0, LineLoader::Source::String);
    EXPECT_FALSE(noSource.getLine(buf));
    const td::String empty;
    LineLoader loader(0, LineLoader::Source::String);
    loader.setSource(&empty);
    EXPECT_FALSE(loader.getLine(buf));
    EXPECT_STREQ("kept", buf.c_str());
}

TEST_F(LineLoaderFileTest, StartPositionOffsetAndRewind)
{
    const auto p = write("head\nline1\r\nline2\n");
    std::ifstream in(p, std::ios::binary);
    LineLoader loader(5, LineLoader::Source::File);
    loader.setSource(&in);  // seeks to byte 5
    loader.setOffset(5);
    td::MutableString buf;
    ASSERT_TRUE(loader.getLine(buf));
    EXPECT_STREQ("line1", buf.c_str());
    EXPECT_EQ(0u, loader.getPreviousPosition());
    EXPECT_EQ(7u, loader.getCurrentPosition());
    ASSERT_TRUE(loader.getLine(buf));
    ASSERT_FALSE(loader.getLine(buf));
    EXPECT_TRUE(in.eof());

    // After the end the stream can still be positioned and read again.
    loader.setOffset(0);
    loader.setPosition(0);
    ASSERT_TRUE(loader.getLine(buf));
    EXPECT_STREQ("head", buf.c_str());
    EXPECT_EQ(0u, loader.getPreviousPosition());
    EXPECT_EQ(5u, loader.getCurrentPosition());
}

TEST_F(LineLoaderFileTest, LineBufferGetsABlockAndKeepsIt)
{
    const auto p = write("a\nb\n");
    std::ifstream in(p, std::ios::binary);
    LineLoader loader(0, LineLoader::Source::File);
    loader.setSource(&in);
    td::MutableString buf;
    ASSERT_TRUE(loader.getLine(buf));
    EXPECT_EQ(4096u, buf.capacity());
    const char* block = buf.c_str();
    ASSERT_TRUE(loader.getLine(buf));
    EXPECT_EQ(block, buf.c_str());
}

// Lines far longer than one read chunk, with CRs spread over the chunk borders.
TEST_F(LineLoaderFileTest, LongLinesAcrossManyChunks)
{
    std::string longLine;
    std::string expected;
    for (int i = 0; i < 200000; ++i)
    {
        const char c = static_cast<char>('a' + i % 26);
        longLine += c;
        expected += c;
        if (i % 16383 == 0)
            longLine += '\r';
    }
    const auto p = write(longLine + "\r\n" + "tail\n");
    std::ifstream in(p, std::ios::binary);
    LineLoader loader(0, LineLoader::Source::File);
    loader.setSource(&in);
    td::MutableString buf;
    ASSERT_TRUE(loader.getLine(buf));
    ASSERT_EQ(expected.size(), buf.length());
    EXPECT_EQ(expected, std::string(buf.c_str(), buf.length()));
    EXPECT_EQ(longLine.size() + 2, loader.getCurrentPosition());
    ASSERT_TRUE(loader.getLine(buf));
    EXPECT_STREQ("tail", buf.c_str());
    EXPECT_FALSE(loader.getLine(buf));
}

TEST_F(LineLoaderFileTest, MissingUnreadableOrNoFileGivesNoLine)
{
    td::MutableString buf("kept");

    std::ifstream missing(_dir / "does-not-exist");
    LineLoader a(0, LineLoader::Source::File);
    a.setSource(&missing);
    EXPECT_FALSE(a.getLine(buf));

    LineLoader c(0, LineLoader::Source::File);
    c.setSource(static_cast<std::ifstream*>(nullptr));
    EXPECT_FALSE(c.getLine(buf));
    LineLoader d(0, LineLoader::Source::File);
    EXPECT_FALSE(d.getLine(buf));
    EXPECT_STREQ("kept", buf.c_str());

    // A folder opens as a file on Linux, but reading it fails: a bad stream, no line.
    std::ifstream folder(_dir);
    LineLoader b(0, LineLoader::Source::File);
    b.setSource(&folder);
    EXPECT_FALSE(b.getLine(buf));
    EXPECT_TRUE(folder.bad());
    EXPECT_FALSE(b.getLine(buf));
    EXPECT_EQ(0u, b.getCurrentPosition());
}

// Inputs beyond what a line or a 32-bit position can hold end the reading with a failed
// stream instead of a broken string or a wrapped position. Sparse files keep this cheap.
TEST_F(LineLoaderFileTest, LineLongerThanAStringFailsTheStream)
{
    const auto p = _dir / "huge";
    {
        std::ofstream(p, std::ios::binary) << "short\n";
    }
    std::filesystem::resize_file(p, 6 + 0x10000000ull + 10);  // one line of 2^28 + 10 NULs
    std::ifstream in(p, std::ios::binary);
    LineLoader loader(0, LineLoader::Source::File);
    loader.setSource(&in);
    td::MutableString buf;
    ASSERT_TRUE(loader.getLine(buf));
    EXPECT_STREQ("short", buf.c_str());
    EXPECT_FALSE(loader.getLine(buf));
    EXPECT_TRUE(in.fail());
    EXPECT_FALSE(in.eof());
    EXPECT_LE(buf.length(), 0x0FFFFFFFu);
    EXPECT_FALSE(loader.getLine(buf));
}

TEST_F(LineLoaderFileTest, PositionBeyond32BitsFailsTheStream)
{
    const auto p = _dir / "far";
    {
        std::ofstream(p, std::ios::binary) << "";
    }
    std::filesystem::resize_file(p, 0x100000000ull + 100);
    std::ifstream in(p, std::ios::binary);
    LineLoader loader(0xFFFFFF00u, LineLoader::Source::File);
    loader.setSource(&in);
    td::MutableString buf;
    EXPECT_FALSE(loader.getLine(buf));
    EXPECT_TRUE(in.fail());
    EXPECT_EQ(0xFFFFFF00u, loader.getCurrentPosition());
}

// A whole file is read within a bound: a regular file over it is refused unread, any other file
// is read up to it and no further, and the buffer never has more room than the bound.
TEST_F(LineLoaderFileTest, WholeFileIsReadWithinTheBound)
{
    // Each read into a fresh string, so that its room is the read's own.
    std::string data;
    auto read = [&](const std::string& path, std::uint64_t bound) {
        std::string().swap(data);
        return LineLoader::readWholeFile(td::String(path), data, bound);
    };
    const std::string small = write(std::string(1000, 'a')).string();
    EXPECT_TRUE(read(small, 1000));
    EXPECT_EQ(data, std::string(1000, 'a'));
    EXPECT_FALSE(read(small, 999));
    EXPECT_LE(data.capacity(), 999u);
    EXPECT_TRUE(read(write("").string(), LineLoader::MaxFileSize));
    EXPECT_TRUE(data.empty());

    // A sparse regular file one byte over the longest text: refused by its size, nothing read.
    const auto huge = _dir / "huge";
    std::ofstream(huge, std::ios::binary).close();
    std::filesystem::resize_file(huge, LineLoader::MaxFileSize + 1);
    EXPECT_FALSE(read(huge.string(), LineLoader::MaxFileSize));
    EXPECT_LE(data.capacity(), 64u * 1024u);

    // An endless device: read up to the bound and refused there.
    EXPECT_FALSE(read("/dev/zero", 1000000));
    EXPECT_LE(data.capacity(), 1000000u);

    // A pipe that ends at the bound is read whole; one that goes past it is refused.
    for (const std::size_t n : {std::size_t(100), std::size_t(101)})
    {
        int fds[2];
        ASSERT_EQ(::pipe(fds), 0);
        const std::string bytes(n, 'p');
        ASSERT_EQ(::write(fds[1], bytes.data(), n), static_cast<::ssize_t>(n));
        ::close(fds[1]);
        const bool ok = read("/proc/self/fd/" + std::to_string(fds[0]), 100);
        ::close(fds[0]);
        EXPECT_EQ(ok, n == 100) << n;
        if (ok)
        {
            EXPECT_EQ(data, bytes);
        }
        EXPECT_LE(data.capacity(), 100u);
    }

    // No path, no file, a folder, a path whose first part up to a NUL names a file.
    for (const std::string& path :
         {std::string(), (_dir / "missing").string(), _dir.string(), small + std::string(1, '\0') + "x"})
        EXPECT_FALSE(read(path, LineLoader::MaxFileSize)) << path;
}

namespace
{
// An editor whose positions are character positions: each line is followed by one
// terminator character.
class FakeEditor : public tq::ILineLoader
{
public:
    explicit FakeEditor(std::vector<std::string> lines) : _lines(std::move(lines)) {}
    int getLine(td::MutableString& line, std::uint32_t pos) override
    {
        calls.push_back(pos);
        const std::string& l = _lines.at(_next++);
        line = l.c_str();
        if (_next == _lines.size())
            return 0;
        return static_cast<int>(pos + td::countGlyphs(l.c_str(), l.size()) + 1);
    }
    std::vector<std::uint32_t> calls;

private:
    std::vector<std::string> _lines;
    std::size_t _next = 0;
};

class StuckEditor : public tq::ILineLoader
{
public:
    int getLine(td::MutableString& line, std::uint32_t pos) override
    {
        line = "again";
        return static_cast<int>(pos);
    }
};
}  // namespace

TEST(LineLoaderEditorTest, EditorPositionsAndLastLine)
{
    // "é" is one character of two bytes; 0xFF is an invalid byte and counts as one character.
    FakeEditor editor({"ab", "\xC3\xA9x", "q\xFFz\xC3"});
    LineLoader loader(10, LineLoader::Source::TextEdit);
    loader.setSource(&editor);
    td::MutableString buf;
    ASSERT_TRUE(loader.getLine(buf));
    EXPECT_EQ(10u, loader.getPreviousPosition());
    EXPECT_EQ(13u, loader.getCurrentPosition());
    ASSERT_TRUE(loader.getLine(buf));
    EXPECT_EQ(16u, loader.getCurrentPosition());
    // The last line comes with false, and the position moves past its 4 characters.
    EXPECT_FALSE(loader.getLine(buf));
    EXPECT_STREQ("q\xFFz\xC3", buf.c_str());
    EXPECT_EQ(16u, loader.getPreviousPosition());
    EXPECT_EQ(20u, loader.getCurrentPosition());
    EXPECT_EQ((std::vector<std::uint32_t>{10, 13, 16}), editor.calls);
}

TEST(LineLoaderEditorTest, EditorThatDoesNotMoveOnEndsTheText)
{
    StuckEditor editor;
    LineLoader loader(7, LineLoader::Source::TextEdit);
    loader.setSource(&editor);
    td::MutableString buf;
    EXPECT_FALSE(loader.getLine(buf));
    EXPECT_EQ(12u, loader.getCurrentPosition());

    LineLoader none(0, LineLoader::Source::TextEdit);
    EXPECT_FALSE(none.getLine(buf));
}
