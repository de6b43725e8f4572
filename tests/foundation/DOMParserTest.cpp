// The file reader's own behaviour: opening, reporting and the window refills. The documents
// themselves are tested through both readers in tests/solver/xml.

#include "foundation/DOMParser.h"
#include "support/RecordingLogger.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

namespace
{
using testsupport::RecordingLogger;

std::filesystem::path tempPath(const char* name)
{
    // The process id in the name keeps concurrent test processes from sharing a file.
    return std::filesystem::temp_directory_path() / ("domparser_" + std::to_string(::getpid()) + "_" + name);
}

TEST(DOMParser, MissingFileIsReportedOnce)
{
    RecordingLogger log;
    xml::FileDOMParser dom;
    const td::String path("/nonexistent/folder/doc.xml");
    EXPECT_FALSE(dom.parseFile(path, &log));
    // A single entry of type 2 is expected. Line and column stay 0 because nothing was read, and
    // no root node is made.
    ASSERT_EQ(log.entries.size(), 1u);
    EXPECT_EQ(log.entries[0].type, 2);
    EXPECT_EQ(log.entries[0].source, "XmlFileParser::parseFile");
    EXPECT_EQ(log.entries[0].message, "Cannot open xml file: /nonexistent/folder/doc.xml");
    EXPECT_STREQ(dom.getLastError().getMessage().c_str(), "Cannot open xml file: /nonexistent/folder/doc.xml");
    EXPECT_EQ(dom.getLastError().getLine(), 0);
    EXPECT_EQ(dom.getLastError().getColumn(), 0);
    EXPECT_FALSE(dom.getRootNode());

    // Without a logger (and without application settings) nothing is reported.
    EXPECT_FALSE(dom.parseFile(std::filesystem::path("/nonexistent/doc.xml"), nullptr));
    // The call without a logger adds no entry.
    EXPECT_EQ(log.entries.size(), 1u);
}

TEST(DOMParser, FailedParseIsReportedOnceWithThePath)
{
    const auto path = tempPath("bad.xml");
    std::ofstream(path, std::ios::binary) << "<?xml version=\"1.0\"?>\n<a>\n</b>";
    RecordingLogger log;
    xml::FileDOMParser dom;
    EXPECT_FALSE(dom.parseFile(path, &log));
    ASSERT_EQ(log.entries.size(), 1u);
    EXPECT_EQ(log.entries[0].source, "XmlFileParser::parseFile");
    EXPECT_EQ(log.entries[0].message,
              "Cannot parse xml file: " + path.string() + "\nUnexpected closing element name: 'b'. Expected: 'a'");
    // getLine counts from 0: the mismatched "</b>" is on the third line of the text.
    EXPECT_EQ(dom.getLastError().getLine(), 2);
    // The tree read before the error stays.
    EXPECT_STREQ(dom.getRootNode()->getName(), "a");

    // The same reader reads a good file next, from an empty tree.
    std::ofstream(path, std::ios::binary | std::ios::trunc) << "<?xml version=\"1.0\"?><c><d/></c>";
    // A second parse on the same object succeeds, logs nothing and replaces the root.
    EXPECT_TRUE(dom.parseFile(path, &log));
    EXPECT_EQ(log.entries.size(), 1u);
    EXPECT_STREQ(dom.getRootNode()->getName(), "c");
    EXPECT_TRUE(dom.getRootNode().getChildNode("d"));
    std::filesystem::remove(path);
}

// A value with a NUL byte is refused, not read as a longer or a shorter text than it is written.
TEST(DOMParser, NulIsReportedWithThePathAndItsPlace)
{
    const auto path = tempPath("nul.xml");
    // The explicit length of 53 keeps the embedded NUL and the bytes after it: 21 for the
    // declaration, 1 newline, 14 for "<plist><data>x", 1 NUL and 16 for the rest.
    std::ofstream(path, std::ios::binary) << std::string("<?xml version=\"1.0\"?>\n<plist><data>x\0y</data></plist>", 53);
    RecordingLogger log;
    xml::FileDOMParser dom;
    EXPECT_FALSE(dom.parseFile(path, &log));
    ASSERT_EQ(log.entries.size(), 1u);
    EXPECT_EQ(log.entries[0].message,
              "Cannot parse xml file: " + path.string() + "\nUnexpected NUL character at line 2, column 15");
    EXPECT_EQ(dom.getLastError().getLine(), 1);
    EXPECT_EQ(dom.getLastError().getColumn(), 15);
    std::filesystem::remove(path);
}

TEST(DOMParser, LargeFileThroughManyWindows)
{
    const auto path = tempPath("large.xml");
    {
        std::ofstream out(path, std::ios::binary);
        out << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<list>\n";
        for (int i = 0; i < 20000; ++i)
            out << "  <item id=\"" << i << "\" name='n&amp;" << i << "'>text " << i << "</item>\n";
        out << "</list>\n";
    }
    xml::FileDOMParser dom;
    ASSERT_TRUE(dom.parseFile(path, nullptr));
    auto item = dom.getRootNode().getChildNode("item");
    // The handle on the first "item" counts all 20000 items with that name.
    EXPECT_EQ(item.getCounter(), 20000);
    for (int i = 0; i < 12345; ++i)
        ++item;
    double id = 0;
    EXPECT_TRUE(item.getAttribValue("id", id));
    EXPECT_EQ(id, 12345);
    EXPECT_STREQ(item.getAttribValueStrPtr("name")->c_str(), "n&12345");
    EXPECT_STREQ(item->text.c_str(), "text 12345");
    std::filesystem::remove(path);
}
}
