/*
 * Checks the XML writer's output against exact byte strings. writeAllThree drives one sequence of
 * calls through three writers and requires identical text from each: one in memory, one writing
 * into a mem::Buffer and one writing to a file. Most cases therefore cover all three outputs at
 * once. The cases cover indentation, self-closing empty elements, escaping, the declaration kinds
 * and locale-independent numbers. They also cover exceptions for late attributes, automatic
 * closing of open elements, long text, failing outputs and a caller that closes a start tag by
 * hand.
 */
#include "foundation/Buffer.h"
#include "foundation/Writer.h"
#include "support/NumberedName.h"

#include <gtest/gtest.h>

#include <clocale>
#include <complex>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <unistd.h>

namespace
{
// The process id keeps parallel test runs from sharing one file name in the common temp directory.
std::filesystem::path tempPath(const char* name)
{
    return std::filesystem::temp_directory_path() / ("writer_" + std::to_string(::getpid()) + "_" + name);
}

std::string readFile(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    // The extra parentheses stop the first argument from being parsed as a function declaration.
    // Binary mode keeps line endings byte for byte.
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The same calls through the three outputs give the same bytes; returns them.
std::string writeAllThree(bool indent, unsigned char declaration, const std::function<void(xml::Writer&)>& write)
{
    xml::Writer mem(indent, declaration);
    write(mem);
    EXPECT_TRUE(mem.close());
    // The memory writer's text is the reference that the buffer and file outputs must match.
    const std::string text = mem.toString().c_str();

    mem::Buffer buffer(tq::getMainThreadBufferAllocator());
    {
        xml::Writer w(buffer, indent, declaration);
        write(w);
        EXPECT_TRUE(w.close());
        EXPECT_EQ(w.toString().c_str(), text);
    }
    // This is checked after the buffer writer's scope has ended, so the bytes must stay in the
    // buffer once the writer is gone.
    EXPECT_EQ(buffer.toString().c_str(), text);

    const auto path = tempPath("three.xml");
    {
        xml::Writer file(td::String(path), indent, declaration);
        EXPECT_TRUE(file.isOpen());
        write(file);
        EXPECT_TRUE(file.close());
    }
    // The file is read only after its writer went out of scope, so everything written has been
    // flushed and closed.
    EXPECT_EQ(readFile(path), text);
    std::filesystem::remove(path);
    return text;
}

TEST(Writer, IndentationAndEmptyElements)
{
    const std::string text = writeAllThree(true, 0, [](xml::Writer& w) {
        w.startDocument();
        w.startElement("root");
        w.startElement("child");
        w.elementText("abc");
        // endElement's return value is checked per level: 0 when closing child inside root, and -1
        // when closing root itself.
        EXPECT_EQ(w.endElement(), 0);
        w.startElement("empty");
        w.startElement("deep");
        w.endElement();
        w.endElement();
        EXPECT_EQ(w.endElement(), -1);
    });
    // With indentation, each start tag begins a new line with one tab per depth, including a
    // leading newline before the root. Text keeps its closing tag on the same line, and an element
    // with no content collapses to <deep/>.
    EXPECT_EQ(text, "\n<root>\n\t<child>abc</child>\n\t<empty>\n\t\t<deep/>\n\t</empty>\n</root>");

    // Without indentation no newlines are added, and an empty element still collapses to <a/>.
    EXPECT_EQ(writeAllThree(false, 0, [](xml::Writer& w) {
                  w.startElement("a");
                  w.endElement();
              }),
              "<a/>");
}

TEST(Writer, EscapingOfValuesAndText)
{
    const std::string text = writeAllThree(false, 0, [](xml::Writer& w) {
        w.startElement("a");
        w.attribute("v", "&<>\"'x");
        // With the flag false the value goes out unescaped. With it true, markup characters are
        // escaped but the CR LF pair stays as written, as the expected string shows.
        w.attributeString("raw", "<&>", false);
        w.attributeString("esc", "a\r\nb", true);
        w.elementText("1 < 2 & 'q' > \"p\"");
        w.writeString("<raw/>");
        // The length argument limits output to the first 3 characters, so "<b/" is written without
        // its closing '>'.
        w.writeString(3, "<b/>");
        w.putCStr("<!-- c -->");
        // A null string writes nothing.
        w.writeStringWithChecking(nullptr);
        w.endElement();
    });
    EXPECT_EQ(text, "<a v=\"&amp;&lt;&gt;&quot;&apos;x\" raw=\"<&>\" esc=\"a\r\nb\">"
                    "1 &lt; 2 &amp; &apos;q&apos; &gt; &quot;p&quot;<raw/><b/<!-- c --></a>");
}

TEST(Writer, DeclarationKinds)
{
    auto doc = [](unsigned char kind) {
        return writeAllThree(false, kind, [](xml::Writer& w) {
            w.startDocument();
            w.startElement("m");
            w.attribute("eps", 1e-06);
            w.endElement();
        });
    };
    // Kind 0 writes no declaration, 1 writes the version only and 2 adds the encoding. Kind 7
    // gives the same text as 2.
    EXPECT_EQ(doc(0), "<m eps=\"1e-06\"/>");
    EXPECT_EQ(doc(1), "<?xml version=\"1.0\"?><m eps=\"1e-06\"/>");
    EXPECT_EQ(doc(2), "<?xml version=\"1.0\" encoding=\"utf-8\"?><m eps=\"1e-06\"/>");
    EXPECT_EQ(doc(7), doc(2));
}

TEST(Writer, NumbersInTheCLocale)
{
    // The current locale is saved so it can be restored at the end; the EXPECTs below do not
    // abort, so the restore still runs.
    const std::string old = std::setlocale(LC_ALL, nullptr);
    if (!std::setlocale(LC_ALL, "de_DE.UTF-8"))
        GTEST_SKIP() << "no decimal-comma locale installed";
    char probe[16];
    std::snprintf(probe, sizeof probe, "%g", 1.5);
    // This confirms the switched locale really formats 1.5 with a comma before testing the writer.
    EXPECT_STREQ(probe, "1,5");
    xml::Writer w(false, 0);
    w.startElement("n");
    w.attribute("d", 1.5);
    w.attribute("i", -42);
    w.attribute("c", std::complex<double>(1, -2));
    w.attribute("e", 2.5e-300);
    w.endElement();
    // Under the comma locale the writer still uses a dot, and a complex value is written as
    // "(real,imag)".
    EXPECT_STREQ(w.toString().c_str(), "<n d=\"1.5\" i=\"-42\" c=\"(1,-2)\" e=\"2.5e-300\"/>");
    std::setlocale(LC_ALL, old.c_str());
}

TEST(Writer, AttributeWithoutStartTagThrows)
{
    xml::Writer w(false, 1);
    w.startDocument();
    try
    {
        // An attribute with no open start tag throws a td::String carrying this exact message.
        w.attribute("x", 1);
        FAIL() << "no exception";
    }
    catch (const td::String& e)
    {
        EXPECT_STREQ(e.c_str(), "Cannot add attrib! There is no node started!");
    }
    w.startElement("a");
    w.startElement("b");
    w.endElement();
    // Once a child has been started and closed, the parent's start tag is finished, so every
    // attribute overload throws.
    EXPECT_THROW(w.attribute("late", "v"), td::String);
    EXPECT_THROW(w.attribute("late", 1.0), td::String);
    EXPECT_THROW(w.attribute("late", std::complex<double>(1, 1)), td::String);
    EXPECT_THROW(w.attributeString("late", "v", false), td::String);
    w.elementText("t");
    // Text also finishes the start tag, so attributes still throw after it.
    EXPECT_THROW(w.attribute("late", "v"), td::String);
    w.endElement();
    EXPECT_STREQ(w.toString().c_str(), "<?xml version=\"1.0\"?><a><b/>t</a>");
}

// Twenty nested elements are never ended explicitly: the file writer closes them by name in
// reverse order when it goes out of scope, and the memory writer does so on close().
TEST(Writer, OpenElementsAreClosedByNameAtTheEnd)
{
    std::string expected;
    for (int i = 0; i < 20; ++i)
        expected += "<e" + std::to_string(i) + ">";
    expected += "x";
    for (int i = 19; i >= 0; --i)
        expected += "</e" + std::to_string(i) + ">";

    const auto path = tempPath("nested.xml");
    {
        xml::Writer w(td::String(path), false, 0);
        for (int i = 0; i < 20; ++i)
            w.startElement(testsupport::numbered("e", i).c_str());
        w.elementText("x");
        EXPECT_EQ(w.getDepth(), 20);
    }
    EXPECT_EQ(readFile(path), expected);

    xml::Writer mem(false, 0);
    for (int i = 0; i < 20; ++i)
        mem.startElement(testsupport::numbered("e", i).c_str());
    mem.elementText("x");
    EXPECT_TRUE(mem.close());
    EXPECT_EQ(mem.toString().c_str(), expected);
    std::filesystem::remove(path);
}

// Twenty thousand characters must come back whole and in order from toString, and a writer with no
// output gives an empty string.
TEST(Writer, LongTextAcrossBuilderChunks)
{
    xml::Writer w(false, 0);
    std::string text;
    for (int i = 0; i < 20000; ++i)
        text += char('a' + i % 26);
    w.writeString(text.c_str());
    const td::String s = w.toString();
    ASSERT_EQ(s.length(), 20000u);
    EXPECT_EQ(std::string(s.c_str()), text);
    EXPECT_TRUE(xml::Writer(false, 0).toString().isEmpty());
}

TEST(Writer, OutputFailuresAreReported)
{
    {
        // A path in a missing folder leaves the writer unopened. Writes are still accepted without
        // crashing, and close reports failure.
        xml::Writer w(td::String("/nonexistent/folder/out.xml"), true, 0);
        EXPECT_FALSE(w.isOpen());
        w.startElement("a");
        w.endElement();
        EXPECT_FALSE(w.close());
    }
    if (std::filesystem::exists("/dev/full"))
    {
        // /dev/full opens normally but every write fails with no space left, so close must return
        // false.
        xml::Writer w(td::String("/dev/full"), true, 2);
        EXPECT_TRUE(w.isOpen());
        w.startDocument();
        w.startElement("a");
        w.elementText(std::string(100000, 'x').c_str());
        EXPECT_FALSE(w.close());
    }
}

// After putCStr writes the '>' itself, the caller clears the start-tag flag so the writer adds no
// second '>'. setTextWritten(true) then keeps </key> on the text's line, and endElement resets
// that flag.
TEST(Writer, TextOnTheStartTagLine)
{
    // A caller that writes the start tag's '>' itself and puts the text on its line.
    xml::Writer w(true, 0);
    w.startElement("dict");
    w.startElement("key");
    EXPECT_TRUE(w.isStartTagOpen());
    w.putCStr(">");
    w.setStartTagOpen(false);
    w.writeString("name");
    w.setTextWritten(true);
    EXPECT_TRUE(w.isTextWritten());
    w.endElement();
    EXPECT_FALSE(w.isTextWritten());
    w.endElement();
    EXPECT_STREQ(w.toString().c_str(), "\n<dict>\n\t<key>name</key>\n</dict>");
}
}
