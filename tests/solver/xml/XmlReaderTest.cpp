// Both XML readers over the same documents: the file reader (parseFile) and the in-memory reader
// (parseMemory with its declaration).

#include "foundation/DOMParser.h"
#include "support/RecordingLogger.h"
#include "support/TempFile.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace
{
using FileDOM = xml::FileDOMParser;
using MemDOM = xml::MemoryDOMParser;
using tq::ExceptionType;
using testsupport::RecordingLogger;

// Minimal declaration that both readers accept. It is put before most documents because the file
// reader and parseMemory with its last argument true reject a document that lacks one. The case
// "element first" shows that rejection.
const std::string Decl = "<?xml version=\"1.0\"?>";

// A file in the temporary folder, removed at the end of the test.
struct TempFile : testsupport::TempFile
{
    explicit TempFile(const std::string& bytes)
        : testsupport::TempFile("xmlreader", bytes)
    {
    }
};

// A parser's last error copied into plain values, so the errors of the two readers can be compared
// field by field.
struct Failure
{
    std::string message;
    ExceptionType type;
    // Lines count from 0. A value of -1 means the error carries no position, as for declaration
    // errors and end of input without a column.
    int line;
    int column;
};

// Works for either reader, since only getLastError and the accessors of tq::ParserException are
// used. The message goes through c_str so it compares as std::string.
template <class P>
Failure failureOf(const P& parser)
{
    const tq::ParserException& e = parser.getLastError();
    return {e.getMessage().c_str(), e.getType(), e.getLine(), e.getColumn()};
}

// Reads the document (every byte of it) with both readers into the given parsers; the two
// results must agree.
bool readBoth(const std::string& doc, MemDOM& mem, FileDOM& file)
{
    // The explicit length makes every byte part of the input, including embedded NULs. The last
    // argument true makes the declaration required, so both readers judge the same document.
    const bool okMem = mem.parseMemory(doc.data(), doc.size(), nullptr, true);
    // The file copy must outlive parseFile; it is removed when f goes out of scope at the end of
    // this function.
    TempFile f(doc);
    const bool okFile = file.parseFile(f.path(), nullptr);
    EXPECT_EQ(okMem, okFile) << doc;
    // Errors are compared only when both readers fail. A disagreement on success is already
    // reported by the check above.
    if (!okMem && !okFile)
    {
        const Failure a = failureOf(mem), b = failureOf(file);
        EXPECT_EQ(a.message, b.message) << doc;
        EXPECT_EQ(a.type, b.type) << doc;
        EXPECT_EQ(a.line, b.line) << doc;
        EXPECT_EQ(a.column, b.column) << doc;
    }
    // The memory reader's result stands for both, so callers can assert on one value.
    return okMem;
}

// The root element's text (empty when it has none) read by both readers.
std::string rootText(const std::string& doc)
{
    MemDOM mem;
    FileDOM file;
    // On failure the returned text carries the error message, so a failing comparison shows why
    // the read failed and not just an empty string.
    if (!readBoth(doc, mem, file))
        return "<failed: " + std::string(mem.getLastError().getMessage().c_str()) + ">";
    // Both texts go through c_str, so a root without text compares as the empty string.
    const std::string a = mem.getRootNode()->text.c_str();
    EXPECT_EQ(a, file.getRootNode()->text.c_str()) << doc;
    return a;
}

// One expected failure: the document, its message, its type and its position. Declaration errors
// have no position. Reference errors have a line but column -1.
struct BadDoc
{
    const char* name;
    std::string doc;
    const char* message;
    ExceptionType type;
    int line;
    int column;
};

TEST(XmlReader, BadDocumentsFailWithTheirMessage)
{
    // Short names keep the case table readable; most content errors are Syntax and most header
    // errors are BadDeclaration.
    const auto S = ExceptionType::Syntax;
    const auto D = ExceptionType::BadDeclaration;
    // Lines count the LFs before the error. For example, "end tag name" has two LFs, one after the
    // declaration and one after "<a>", before "</c>", so its line is 2. The "short" document of
    // four bytes fails as NotXML before any header check, while the longer "element first" fails
    // as a bad declaration.
    const std::vector<BadDoc> cases = {
        // Declaration.
        {"short", "<a/>", "Not an XML file", ExceptionType::NotXML, -1, -1},
        {"element first", "<root>text</root>", "Wrong XML header", D, -1, -1},
        {"text first", "hello world <a/>", "Wrong header file", D, -1, -1},
        {"name not xml", "<?xmlx version=\"1.0\"?><a/>", "Wrong XML header", D, -1, -1},
        {"no version", "<?xml ver=\"1.0\"?><a/>", "XML version expected", D, -1, -1},
        {"version no =", "<?xml version \"1.0\"?><a/>", "Wrong XML header: Expected '=' after 'version'", D, -1, -1},
        {"version unquoted", "<?xml version=1.0?><a/>", "Wrong XML header: Expected version number", D, -1, -1},
        {"version 1.1", "<?xml version=\"1.1\"?><a/>", "Unsupported XML version", D, -1, -1},
        {"? then blank", "<?xml version=\"1.0\"? ><a/>", "Wrong XML header: Expected xml header closing sign '>'", D, -1, -1},
        {"standalone", "<?xml version=\"1.0\" standalone=\"yes\"?><a/>", "Unsupported XML version", D, -1, -1},
        {"not a name", "<?xml version=\"1.0\" 12?><a/>", "Wrong XML header", D, -1, -1},
        {"encoding no =", "<?xml version=\"1.0\" encoding 'utf-8'?><a/>", "Wrong XML header: Expected '=' after 'version'", D, -1, -1},
        {"encoding unquoted", "<?xml version=\"1.0\" encoding=utf-8?><a/>", "Wrong XML header: Expected version number", D, -1, -1},
        {"latin-1", "<?xml version='1.0' encoding='ISO-8859-1'?><a/>", "Unsupported XML encoding", D, -1, -1},
        {"no ?", "<?xml version=\"1.0\" encoding=\"utf-8\" ><a/>", "Wrong XML header: Expected xml header closing sign '?'", D, -1, -1},
        {"no >", "<?xml version=\"1.0\" encoding=\"utf-8\"? ><a/>", "Wrong XML header: Expected xml header closing sign '>'", D, -1, -1},
        {"UTF-16 mark", "\xFE\xFF" + Decl + "<a/>", "Unsupported file encoding", ExceptionType::UnsupportedEncoding, -1, -1},
        {"broken UTF-8 mark", "\xEF\xBB" "A" + Decl + "<a/>", "Not an XML file", ExceptionType::NotXML, -1, -1},
        // Content.
        {"end tag name", Decl + "\n<a>\n<b></c></a>", "Unexpected closing element name: 'c'. Expected: 'b'", S, 2, 0},
        {"end tag before root", Decl + "</a>", "Unexpected closing element name: 'a'. Expected: ''", S, 0, 0},
        {"end tag longer", Decl + "<a><b></bc></a>", "Unexpected closing element name: 'bc'. Expected: 'b'", S, 0, 0},
        {"end tag shorter", Decl + "<a><bc></b></a>", "Unexpected closing element name: 'b'. Expected: 'bc'", S, 0, 0},
        {"end tag without >", Decl + "<a><b></b/></a>", "Unexpected token", S, 0, 0},
        {"end tag at the end", Decl + "<a><b></b", "End of input detected", ExceptionType::EndOfInput, 0, -1},
        {"blank in end tag", Decl + "<a></a >", "Unexpected token", S, 0, 0},
        {"no name in end tag", Decl + "<a></ a>", "Unexpected token", S, 0, 0},
        {"bad element name", Decl + "<a><1/></a>", "Invalid element name", S, 0, 0},
        {"slash blank", Decl + "<a/ >", "Unexpected token", S, 0, 0},
        {"attribute slash blank", Decl + "<a x='1'/ >", "Unexpected token! Expected '>'", S, 0, 0},
        {"attribute without value", Decl + "<a x>", "Unexpected token", S, 0, 0},
        {"stray sign in tag", Decl + "<a x='1' %>", "Unexpected token", S, 0, 0},
        {"unknown <!", Decl + "<a><!x></a>", "Unexpected token", S, 0, 0},
        {"bad CDATA", Decl + "<a><![CDAT[x]]></a>", "Unexpected token", S, 0, 0},
        {"-- in comment", Decl + "<a>\n<!-- x -- y --></a>", "Unexpected token! Comments are not closed with '>'", S, 1, 0},
        {"pi without name", Decl + "<a><? x='1'?></a>", "Unexpected token. Expected working instructions name", S, 0, 0},
        {"pi number", Decl + "<?pi 1?><a/>", "Unexpected token while parsing working instructions name", S, 0, 0},
        {"pi no =", Decl + "<?pi x 1?><a/>", "Unexpected token while parsing working instructions attribute. Expected '='", S, 0, 0},
        {"pi unquoted", Decl + "<?pi x=1?><a/>",
         "Unexpected token while parsing working instructions attribute. Expected '\"' or \"'\"", S, 0, 0},
        {"pi ? blank", Decl + "<?pi x='1'? ><a/>", "Unexpected token while parsing working instructions attribute. Expected '>'", S, 0, 0},
        // References (column -1).
        {"unknown entity", Decl + "<a>&foo;</a>", "Unexpected character while parsing special character in string", S, 0, -1},
        {"broken amp", Decl + "<a>&amx;</a>", "Unexpected character while parsing special character in string", S, 0, -1},
        {"broken nbsp", Decl + "<a x='&nbx;'/>", "Unexpected character while parsing special character in string nbsp", S, 0, -1},
        {"hexadecimal", Decl + "<a>&#x41;</a>", "Wrong unicode formating!", S, 0, -1},
        {"five digits", Decl + "<a>&#12345;</a>", "Wrong unicode formating!", S, 0, -1},
        {"no digit", Decl + "<a>&#;</a>", "Wrong unicode formating!", S, 0, -1},
        {"zero", Decl + "<a>&#0;</a>", "Wrong unicode formating!", S, 0, -1},
        {"letter after digits", Decl + "<a>&#6a;</a>", "Wrong unicode formating!", S, 0, -1},
        // After the root element.
        {"second root", Decl + "<a/>\n<b/>", "Unexpected token at the end of xml", ExceptionType::AfterRoot, 1, 0},
        {"trailing pi", Decl + "<a/><?pi x='1'?>", "Unexpected token at the end of xml", ExceptionType::AfterRoot, 0, 0},
        {"trailing text", Decl + "<a/>text", "Unexpected token at the end of xml", ExceptionType::AfterRoot, 0, 0},
        {"trailing -- in comment", Decl + "<a/><!-- x -- y -->", "Unexpected token! Trailing comments are not closed with '>'", S, 0, 0},
        // The end of the input.
        {"unclosed root", Decl + "<a>\n", "End of input detected", ExceptionType::EndOfInput, 1, -1},
        {"unclosed trailing comment", Decl + "<a/><!-- open", "End of input detected", ExceptionType::EndOfInput, 0, -1},
        {"declaration only", Decl, "End of input detected", ExceptionType::EndOfInput, 0, -1},
    };
    // readBoth already requires both readers to fail with equal errors, so only the memory
    // reader's failure is checked against the table.
    for (const BadDoc& c : cases)
    {
        // Attaches the case name to every failed expectation inside this iteration.
        SCOPED_TRACE(c.name);
        MemDOM mem;
        FileDOM file;
        EXPECT_FALSE(readBoth(c.doc, mem, file));
        const Failure f = failureOf(mem);
        EXPECT_EQ(f.message, c.message);
        EXPECT_EQ(f.type, c.type);
        EXPECT_EQ(f.line, c.line);
        EXPECT_EQ(f.column, c.column);
    }
}

// Each form must read the same text "x". The forms cover single or double quotes, blanks around
// '=', the spellings utf8 and UTF-8, a UTF-8 byte order mark, and blanks before the declaration.
TEST(XmlReader, DeclarationForms)
{
    for (const std::string& decl : {std::string("<?xml version='1.0'?>"), std::string("<?xml version=\"1.0\" encoding=\"utf8\"?>"),
                                    std::string("<?xml  version = \"1.0\"  encoding = 'UTF-8' ?>"),
                                    std::string("\xEF\xBB\xBF<?xml version=\"1.0\"?>"), std::string("\n \t<?xml version=\"1.0\"?>")})
        EXPECT_EQ(rootText(decl + "<a>x</a>"), "x") << decl;
}

TEST(XmlReader, ReferencesDecodeToUtf8)
{
    // The five predefined entities each decode to their single character.
    EXPECT_EQ(rootText(Decl + "<a>&lt;&gt;&amp;&quot;&apos;</a>"), "<>&\"'");
    // The reference becomes the two-byte UTF-8 form of U+00A0.
    EXPECT_EQ(rootText(Decl + "<a>&nbsp;</a>"), "\xC2\xA0");
    // Decimal references become UTF-8: 65 gives 'A' and 9999 gives three bytes. The bad-document
    // table rejects hexadecimal, zero, an empty reference and five digits.
    EXPECT_EQ(rootText(Decl + "<a>&#65;&#9999;</a>"), "A\xE2\x9C\x8F");
    // A decoded blank keeps a text blank: it is dropped like any blank text.
    EXPECT_EQ(rootText(Decl + "<a>&#32;&#10;</a>"), "");

    // Texts and values far longer than the token text's first room, their references in runs
    // of every length from 0 to 40 bytes (short and long copies), decode whole.
    std::string raw, decoded;
    // Builds text until it reaches 3000 bytes. Run i has i % 41 copies of letter 'a' + i % 26, so
    // lengths cycle through 0 to 40. For example, i = 0 adds no letters then "&quot;", and i = 1
    // adds "b" then "&lt;".
    for (int i = 0; raw.size() < 3000; ++i)
    {
        const std::string run(std::size_t(i % 41), char('a' + i % 26));
        raw += run + (i % 2 ? "&lt;" : "&quot;");
        decoded += run + (i % 2 ? "<" : "\"");
    }
    // The same raw text is checked as element text here and as an attribute value below, since
    // values and texts are decoded on separate paths.
    EXPECT_EQ(rootText(Decl + "<a>" + raw + "</a>"), decoded);
    {
        MemDOM mem;
        FileDOM file;
        ASSERT_TRUE(readBoth(Decl + "<a v='" + raw + "'/>", mem, file));
        EXPECT_EQ(mem.getRootNode().getAttribValueStrPtr("v")->c_str(), decoded);
        EXPECT_EQ(file.getRootNode().getAttribValueStrPtr("v")->c_str(), decoded);
    }

    MemDOM mem;
    // The overload without a length reads up to the terminating NUL, and false lets the document
    // start without a declaration. A value in single quotes may hold a raw '"', and the reverse.
    ASSERT_TRUE(mem.parseMemory("<a x='&lt;&quot;&#65;\"' y=\"'&amp;\"/>", nullptr, false));
    EXPECT_STREQ(mem.getRootNode().getAttribValueStrPtr("x")->c_str(), "<\"A\"");
    EXPECT_STREQ(mem.getRootNode().getAttribValueStrPtr("y")->c_str(), "'&");
}

TEST(XmlReader, ElementText)
{
    // The first character is kept whatever it is.
    EXPECT_EQ(rootText(Decl + "<a>-5</a>"), "-5");
    // A raw quote and a reference as the first character must not be taken for markup or dropped.
    EXPECT_EQ(rootText(Decl + "<a>\"q</a>"), "\"q");
    EXPECT_EQ(rootText(Decl + "<a>&amp;x</a>"), "&x");
    // A comment before the text; mixed content keeps its last non-blank piece.
    EXPECT_EQ(rootText(Decl + "<a><!-- c -->text</a>"), "text");
    // A later non-blank piece of text replaces the earlier one, so "two" wins over "one".
    EXPECT_EQ(rootText(Decl + "<a>one<b/>two</a>"), "two");
    // A blank piece after the child does not replace "one".
    EXPECT_EQ(rootText(Decl + "<a>one<b/>\n  </a>"), "one");
    // Text right after the start tag keeps its leading blanks; text after a child does not.
    EXPECT_EQ(rootText(Decl + "<a>  x </a>"), "  x ");
    EXPECT_EQ(rootText(Decl + "<a><b/>  x </a>"), "x ");
    // CDATA sections: every "]]>" is found, blank sections are dropped.
    EXPECT_EQ(rootText(Decl + "<a><![CDATA[x]]]></a>"), "x]");
    // CDATA content is kept raw: neither the tag nor the reference is read.
    EXPECT_EQ(rootText(Decl + "<a><![CDATA[<b>&amp;]]></a>"), "<b>&amp;");
    // A blank section is dropped like blank text, so "t" stays.
    EXPECT_EQ(rootText(Decl + "<a>t<![CDATA[  ]]></a>"), "t");
}

TEST(XmlReader, StructureAndIterators)
{
    // The document has a DOCTYPE with an internal subset, a processing instruction, a duplicate
    // attribute k whose first value is empty, mixed children v and p, and trailing comments
    // including the empty one.
    const std::string doc = Decl + "<!DOCTYPE m [<!ELEMENT m ANY>]>\n<?pi a='1' b=\"2\"?>\n"
                                   "<m eps='1e-3' k=\"\" k='2'>\n"
                                   "  <v n='x'/>\n  <p n='a'/>\n  <v n='y' />\n  <v n='z'></v>\n"
                                   "</m>\n<!-- trailing -->\n<!---->";
    MemDOM mem;
    FileDOM file;
    ASSERT_TRUE(readBoth(doc, mem, file));

    // The DOCTYPE is cut at its first '>'; what follows it is text of the document node.
    EXPECT_STREQ(mem.getDocType().c_str(), " m [<!ELEMENT m ANY");
    EXPECT_STREQ(file.getDocType().c_str(), " m [<!ELEMENT m ANY");

    // The root iterator counts one element, since a document has a single root.
    auto root = mem.getRootNode();
    ASSERT_TRUE(root);
    EXPECT_STREQ(root->getName(), "m");
    EXPECT_EQ(root.getCounter(), 1);

    // getAttribValue converts the text "1e-3" to a double.
    double eps = 0;
    EXPECT_TRUE(root.getAttribValue("eps", eps));
    EXPECT_DOUBLE_EQ(eps, 0.001);
    // A missing attribute returns false and leaves the variable untouched, still 7.
    double missing = 7;
    EXPECT_FALSE(root.getAttribValue("none", missing));
    EXPECT_EQ(missing, 7);
    // Duplicates are kept; the first one answers; an empty value is null text.
    ASSERT_EQ(root->nAttribs, 3u);
    // The first k answers and its empty value has no block.
    EXPECT_EQ(root.getAttribValueStrPtr("k")->getBlock(), nullptr);
    EXPECT_STREQ(root->attribs[2].value.c_str(), "2");
    // The empty value still counts as found and converts to 0.
    double k = 5;
    EXPECT_TRUE(root.getAttribValue("k", k));
    EXPECT_EQ(k, 0);
    // A null name finds nothing and gives a null pointer.
    EXPECT_EQ(root.getAttribValueStrPtr(nullptr), nullptr);

    // The iterator keeps only siblings named "v" and skips p, so it counts 3.
    auto v = root.getChildNode("v");
    ASSERT_TRUE(v);
    EXPECT_EQ(v.getCounter(), 3);
    std::string names;
    // Each ++ moves to the next sibling of the same name in document order, and the iterator turns
    // false after the last one. The names join to "xyz".
    for (; v; ++v)
        names += v.getAttribValueStrPtr("n")->c_str();
    EXPECT_EQ(names, "xyz");

    auto p = root.getChildNode("p");
    EXPECT_EQ(p.getCounter(), 1);
    EXPECT_STREQ(p.getAttribValueStrPtr("n")->c_str(), "a");
    // Names never read, the empty name and a null name give empty iterators.
    EXPECT_FALSE(root.getChildNode("w"));
    EXPECT_FALSE(root.getChildNode(""));
    EXPECT_FALSE(root.getChildNode(nullptr));
    EXPECT_FALSE(root.getChildNode("eps")); // an attribute name, no element
    EXPECT_EQ(root.getChildNode("w").getCounter(), 0);

    // Without filter every sibling counts.
    xml::MemoryDOMParser::node_iterator all(root->firstChild, nullptr, &mem.getNameTable());
    EXPECT_EQ(all.getCounter(), 4);

    // The file reader built the same tree.
    auto fv = file.getRootNode().getChildNode("v");
    EXPECT_EQ(fv.getCounter(), 3);
}

TEST(XmlReader, NamesAreComparedExactly)
{
    // "abA" and "aca" share a string hash.
    ASSERT_EQ(td::stringHash("abA"), td::stringHash("aca"));
    MemDOM mem;
    FileDOM file;
    // The end tag's name differs from the start tag's in bytes even though their hashes are equal,
    // so the read fails.
    EXPECT_FALSE(readBoth(Decl + "<abA></aca>", mem, file));
    EXPECT_STREQ(mem.getLastError().getMessage().c_str(), "Unexpected closing element name: 'aca'. Expected: 'abA'");

    // A lookup must not return the hash-equal element abA for "aca".
    ASSERT_TRUE(readBoth(Decl + "<r><abA/></r>", mem, file));
    EXPECT_FALSE(mem.getRootNode().getChildNode("aca"));
    EXPECT_FALSE(file.getRootNode().getChildNode("aca"));

    // The aca element sits between the two abA elements, so iteration must skip it while counting
    // both abA.
    ASSERT_TRUE(readBoth(Decl + "<r><abA i='1'/><aca i='2'/><abA i='3'/></r>", mem, file));
    auto it = mem.getRootNode().getChildNode("aca");
    ASSERT_TRUE(it);
    EXPECT_STREQ(it.getAttribValueStrPtr("i")->c_str(), "2");
    EXPECT_EQ(it.getCounter(), 1);
    auto ab = file.getRootNode().getChildNode("abA");
    EXPECT_EQ(ab.getCounter(), 2);
    ++ab;
    EXPECT_STREQ(ab.getAttribValueStrPtr("i")->c_str(), "3");
    // After the second abA the iterator is empty.
    ++ab;
    EXPECT_FALSE(ab);
}

// Names read again are found among the lately read ones by their bytes: names alike in length and
// in their first and last bytes stay apart, and each reading counts one use of its entry.
TEST(XmlReader, NamesReadAgainAreTheSameEntries)
{
    // "name" and "nXme" share length and first and last bytes. The attribute name n occurs three
    // times, on two name elements and the first note.
    const std::string doc = Decl + "<r><name n='1'/><note n='2'/><name n='3'>x</name><nXme/><note/></r>";
    MemDOM mem;
    FileDOM file;
    ASSERT_TRUE(readBoth(doc, mem, file));
    for (const char* name : {"name", "note", "nXme"})
    {
        EXPECT_STREQ(mem.getRootNode().getChildNode(name)->getName(), name);
        EXPECT_STREQ(file.getRootNode().getChildNode(name)->getName(), name);
    }
    // Each name yields both of its elements.
    EXPECT_EQ(mem.getRootNode().getChildNode("name").getCounter(), 2);
    EXPECT_EQ(file.getRootNode().getChildNode("note").getCounter(), 2);
    const auto uses = [&](const char* name) {
        // The lookup takes the hash, the length and the bytes. It gives a null entry for a name
        // never read, which counts as 0 uses.
        const auto* entry = mem.getNameTable().find(td::stringHash(name), int(std::strlen(name)), name);
        return entry ? entry->useCount : 0u;
    };
    // Two start tags give two uses. The end tag </name> adds none, and neither does </r>.
    EXPECT_EQ(uses("name"), 2u);
    EXPECT_EQ(uses("note"), 2u);
    EXPECT_EQ(uses("nXme"), 1u);
    // The three n attributes each count one use.
    EXPECT_EQ(uses("n"), 3u);
    EXPECT_EQ(uses("r"), 1u);
    // The five entries are name, note, nXme, n and r; repeated names add no entry.
    EXPECT_EQ(mem.getNameTable().size(), 5u);
    EXPECT_EQ(file.getNameTable().size(), 5u);
}

// Opens depth nested e elements and closes them all, with no text between.
std::string nested(int depth)
{
    std::string doc = Decl;
    for (int i = 0; i < depth; ++i)
        doc += "<e>";
    for (int i = 0; i < depth; ++i)
        doc += "</e>";
    return doc;
}

// 256 levels read. One more level fails with a Syntax error, and so does a 4096th attribute on one
// element.
TEST(XmlReader, DepthAndAttributeCountAreBounded)
{
    MemDOM mem;
    FileDOM file;
    EXPECT_TRUE(readBoth(nested(256), mem, file));
    int depth = 0;
    // The root counts as the first level, and each step goes one e deeper until none is found.
    for (auto it = mem.getRootNode(); it; it = it.getChildNode("e"))
        ++depth;
    EXPECT_EQ(depth, 256);

    EXPECT_FALSE(readBoth(nested(257), mem, file));
    EXPECT_STREQ(mem.getLastError().getMessage().c_str(), "Elements nested too deeply");
    EXPECT_EQ(mem.getLastError().getType(), ExceptionType::Syntax);

    std::string attribs;
    // Attributes a0 to a4094, each valued by its own index.
    for (int i = 0; i < 4095; ++i)
        attribs += " a" + std::to_string(i) + "='" + std::to_string(i) + "'";
    // 4095 attributes, following 5000 attributes of other elements, so that a run moves.
    std::string many = Decl + "<r>";
    for (int i = 0; i < 1000; ++i)
        many += "<s a='1' b='2' c='3' d='4' e='5'/>";
    ASSERT_TRUE(readBoth(many + "<t" + attribs + "/></r>", mem, file));
    auto t = mem.getRootNode().getChildNode("t");
    // All 4095 attributes are kept, and both the first and the last are found.
    ASSERT_EQ(t->nAttribs, 4095u);
    EXPECT_STREQ(t.getAttribValueStrPtr("a4094")->c_str(), "4094");
    EXPECT_STREQ(t.getAttribValueStrPtr("a0")->c_str(), "0");

    // One attribute beyond 4095 fails the read.
    EXPECT_FALSE(readBoth(Decl + "<t" + attribs + " last='x'/>", mem, file));
    EXPECT_STREQ(mem.getLastError().getMessage().c_str(), "Too many attributes in one element");
}

TEST(XmlReader, AcrossTheReadWindow)
{
    // The file reader's block size sets where each window ends.
    const std::size_t block = FileDOM::READ_BLOCK;
    // A reference and a name split by the read block of the file reader.
    for (int shift = 0; shift < 8; ++shift)
    {
        std::string doc = Decl + "<a>";
        // The x run ends so that "&amp;" starts at block - 3 + shift. Shifts 0 to 2 split the
        // reference across the block's end, shift 3 starts it exactly at the boundary, and later
        // shifts put the boundary inside the x run.
        doc += std::string(block - 3 - doc.size() + shift, 'x');
        doc += "&amp;&#9999;y</a>";
        // The expected text is the x run, then '&', then the three UTF-8 bytes of 9999, then 'y'.
        EXPECT_EQ(rootText(doc), std::string(block - 3 - Decl.size() - 3 + shift, 'x') + "&\xE2\x9C\x8Fy") << shift;
    }
    // Every piece a start tag, an end tag, a value and a text is made of, cut by the block's end
    // at each of its bytes: what the reader takes where it stands in the window must come out the
    // same when it has to be collected across two windows.
    const std::string tail = "<item id=\"12\" name='n&amp;4'>text\nmore</item><e/></a>";
    for (std::size_t cut = 0; cut < tail.size(); ++cut)
    {
        std::string doc = Decl + "<a>";
        // The filler takes block - doc.size() - cut bytes, the 7 being the bytes of "<f>" and
        // "</f>". The tail therefore starts cut bytes before the block's end, and cut = 0 puts it
        // exactly at the boundary.
        const std::string fill = "<f>" + std::string(block - doc.size() - cut - 7, 'x') + "</f>";
        doc += fill + tail;
        // Confirms the arithmetic: the block ends after byte cut of the tail.
        ASSERT_EQ(doc.size() - tail.size() + cut, block);
        MemDOM mem;
        FileDOM file;
        ASSERT_TRUE(readBoth(doc, mem, file)) << cut;
        auto item = file.getRootNode().getChildNode("item");
        ASSERT_TRUE(item) << cut;
        EXPECT_STREQ(item.getAttribValueStrPtr("id")->c_str(), "12") << cut;
        EXPECT_STREQ(item.getAttribValueStrPtr("name")->c_str(), "n&4") << cut;
        EXPECT_STREQ(item->text.c_str(), "text\nmore") << cut;
        EXPECT_TRUE(file.getRootNode().getChildNode("e")) << cut;
        // The filler's text is its x run, so its length shows that nothing before the tail was
        // lost.
        EXPECT_EQ(file.getRootNode().getChildNode("f")->text.length(), fill.size() - 7) << cut;
    }
    // Documents ending exactly at a block boundary, with and without trailing blanks.
    for (const std::size_t size : {block, 2 * block})
        for (const char* tail : {"", "\n", "<!-- c -->"})
        {
            std::string doc = Decl + "<a>";
            const std::string end = std::string("</a>") + tail;
            // The z run pads each document to exactly one or two blocks, so the end tag and any
            // tail finish at the boundary.
            doc += std::string(size - doc.size() - end.size(), 'z') + end;
            ASSERT_EQ(doc.size(), size);
            // The root text is the z run: the size minus the declaration, "<a>" and the end.
            EXPECT_EQ(rootText(doc).size(), size - Decl.size() - 3 - end.size()) << size << tail;
        }
}

TEST(XmlReader, LinesAreCountedFromZero)
{
    MemDOM mem;
    FileDOM file;
    // LFs stand after the declaration, inside the attribute value, after the start tag, inside the
    // comment, after it, inside CDATA, after the text and after the reference. That makes eight
    // before "</b>", so each kind of content must count its LFs.
    const std::string doc = Decl + "\n<a x='1\n2'>\n<!--\n-->\n<![CDATA[\n]]>text\n&amp;\n</b>";
    EXPECT_FALSE(readBoth(doc, mem, file));
    EXPECT_EQ(mem.getLastError().getLine(), 8);
}

// XML has no NUL: both readers refuse one wherever it stands, with its line (from 0) and its
// column (bytes from 1), also in a later window and after a root element that ends a window.
TEST(XmlReader, NulIsRefusedWithItsPlace)
{
    using namespace std::string_literals;
    struct Case
    {
        const char* where;
        std::string doc;
        int line;
        int column;
    };
    const std::size_t block = FileDOM::READ_BLOCK;
    // Two LFs, then block / 101 + 10 lines of 101 bytes each. The last line therefore starts more
    // than ten lines past the first block, at line block / 101 + 12.
    std::string lines = Decl + "\n<a>\n";
    for (std::size_t i = 0; i < block / 101 + 10; ++i)
        lines += std::string(100, 'x') + "\n";
    const int lineCount = int(block / 101 + 12);
    std::string atBoundary = Decl + "<a>";
    atBoundary += std::string(block - atBoundary.size() - 4, 'z') + "</a>";
    // Columns count bytes from 1 after the last LF. For example, "<data>x" is 7 bytes, so the NUL
    // in "text" is column 8. The 21-byte declaration plus "<a><!-- " puts the comment's NUL at
    // column 30.
    std::vector<Case> cases = {
        {"text", Decl + "\n<data>x\0y</data>"s, 1, 8},
        {"attribute", Decl + "\n<a b='1\0'/>"s, 1, 8},
        {"name", Decl + "\n<a\0b/>"s, 1, 3},
        {"end tag", Decl + "\n<a></a\0>"s, 1, 7},
        {"comment", Decl + "<a><!-- \0 --></a>"s, 0, 30},
        {"CDATA", Decl + "<a><![CDATA[\0]]></a>"s, 0, 34},
        {"declaration", "<?xml version=\"1.0\0\"?><a/>"s, 0, 19},
        {"first byte", "\0<?xml version=\"1.0\"?><a/>"s, 0, 1},
        {"after the root", Decl + "<a/>\n \0"s, 1, 2},
        {"later window", lines + "ab\0</a>"s, lineCount, 3},
        {"line across windows", Decl + "\n<a>" + std::string(block + 904, 'y') + "\0</a>"s, 1, int(block) + 908},
        {"after a root that ends a window", atBoundary + "\0"s, 0, int(block) + 1},
    };
    // A NUL after read blocks whose LFs stand in every kind of content (the line counter counts
    // them): attribute values, comments, CDATA sections, texts with references, a DOCTYPE and a
    // processing instruction.
    std::string mixed = Decl + "\n<!DOCTYPE m\n>\n<?pi a='1'\n b=\"2\"?>\n<a>\n";
    // Repeats content with LFs in values, comments, CDATA and texts with references until the
    // document passes two blocks.
    while (mixed.size() < 2 * block + 100)
        mixed += "<b x='1\n2&amp;\n3'\n y=\"4\"/>\n<!--\n-->\n<![CDATA[\n]]>t&lt;\nu&#65;\n v\n";
    mixed += "ab\0</a>"s;
    // "\0</a>" is the last 5 bytes, so this is the NUL's index.
    const std::size_t nul = mixed.size() - 5;
    const int mixedLine = int(std::count(mixed.begin(), mixed.begin() + std::ptrdiff_t(nul), '\n'));
    // rfind returns the last LF before the NUL, and the difference is the column from 1. For
    // example, "ab" right after an LF gives 3.
    const int mixedColumn = int(nul - mixed.rfind('\n', nul));
    cases.push_back({"LFs of every kind in earlier blocks", mixed, mixedLine, mixedColumn});
    for (const Case& c : cases)
    {
        MemDOM mem;
        FileDOM file;
        EXPECT_FALSE(readBoth(c.doc, mem, file)) << c.where;
        // readBoth has already equated the two readers' errors, so the file reader's failure
        // stands for both.
        const Failure f = failureOf(file);
        // The message gives the line from 1 while getLine gives it from 0, hence c.line + 1.
        EXPECT_EQ(f.message, "Unexpected NUL character at line " + std::to_string(c.line + 1) + ", column " +
                                 std::to_string(c.column))
            << c.where;
        EXPECT_EQ(f.type, ExceptionType::Syntax) << c.where;
        EXPECT_EQ(f.line, c.line) << c.where;
        EXPECT_EQ(f.column, c.column) << c.where;
    }

    // Without a declaration too; a NUL-terminated text ends at its NUL as before.
    MemDOM mem;
    const std::string doc = "<data>x\0y</data>"s;
    EXPECT_FALSE(mem.parseMemory(doc.data(), doc.size(), nullptr, false));
    EXPECT_STREQ(mem.getLastError().getMessage().c_str(), "Unexpected NUL character at line 1, column 8");
    // Without a length the input stops at the NUL, so "<data>x" ends early and reports end of
    // input.
    EXPECT_FALSE(mem.parseMemory(doc.c_str(), nullptr, false));
    EXPECT_STREQ(mem.getLastError().getMessage().c_str(), "End of input detected");
}

TEST(XmlReader, ParseMemoryWithoutDeclaration)
{
    RecordingLogger log;
    MemDOM mem;
    // false lets a document without a declaration read, and a trailing comment after the root is
    // accepted.
    EXPECT_TRUE(mem.parseMemory("<a x='1'/>", &log, false));
    auto a = mem.getRootNode();
    ASSERT_TRUE(a);
    EXPECT_STREQ(a->getName(), "a");
    EXPECT_EQ(a->nAttribs, 1u);
    EXPECT_TRUE(mem.parseMemory("<a x='1'/><!-- c -->", &log, false));
    // Successful reads add no log entries.
    EXPECT_TRUE(log.entries.empty());

    // A failure adds one entry, with type 2, its source and the error message.
    EXPECT_FALSE(mem.parseMemory("<a>", &log, false));
    ASSERT_EQ(log.entries.size(), 1u);
    EXPECT_EQ(log.entries[0].type, 2);
    EXPECT_EQ(log.entries[0].source, "SAXParser::parseMemory");
    EXPECT_EQ(log.entries[0].message, "End of input detected");

    // Each of these failures adds one entry: a second root, an open trailing comment, the empty
    // text, and a null pointer with the declaration required. The count goes to 3 and then to 5.
    EXPECT_FALSE(mem.parseMemory("<a/><b/>", &log, false));
    EXPECT_FALSE(mem.parseMemory("<a/><!-- open", &log, false));
    EXPECT_EQ(log.entries.size(), 3u);
    EXPECT_FALSE(mem.parseMemory("", &log, false));
    EXPECT_FALSE(mem.parseMemory(nullptr, &log, true));
    EXPECT_EQ(log.entries.size(), 5u);

    // No logger and no application settings: nothing is reported, the last error is kept.
    EXPECT_FALSE(mem.parseMemory("<a>", nullptr, false));
    EXPECT_STREQ(mem.getLastError().getMessage().c_str(), "End of input detected");
    EXPECT_EQ(log.entries.size(), 5u);
}

// Each parse replaces the tree, the root counter and the DOCTYPE of the previous one.
TEST(XmlReader, ASecondParseStartsFromAnEmptyTree)
{
    MemDOM mem;
    ASSERT_TRUE(mem.parseMemory("<!DOCTYPE d><r><old/></r>", nullptr, false));
    ASSERT_TRUE(mem.getRootNode().getChildNode("old"));
    ASSERT_TRUE(mem.parseMemory("<s><new/></s>", nullptr, false));
    EXPECT_STREQ(mem.getRootNode()->getName(), "s");
    EXPECT_EQ(mem.getRootNode().getCounter(), 1);
    EXPECT_FALSE(mem.getRootNode().getChildNode("old"));
    EXPECT_TRUE(mem.getDocType().isEmpty());
    // After failed parses the root iterator is empty: nothing of an earlier tree remains.
    EXPECT_FALSE(mem.parseMemory("<bad", nullptr, false));
    EXPECT_FALSE(mem.parseMemory("text", nullptr, false));
    EXPECT_FALSE(mem.getRootNode());
}
}

namespace
{
// Writing a read tree gives its elements and attributes with values escaped again.
TEST(XmlReader, NodeToWriterWritesElementsAndEscapedAttributes)
{
    // The root holds text, a CDATA section, nested elements and an empty attribute, so the output
    // shows what toWriter leaves out.
    const std::string doc = Decl + "<m a='x &lt;&amp;&gt; &quot;q&quot; &apos;' b=''>text<v n='1'><w/></v><![CDATA[c]]><v n='2'/></m>";
    MemDOM mem;
    FileDOM file;
    ASSERT_TRUE(readBoth(doc, mem, file));
    // The expected output has no text and no CDATA. An element without children is closed as
    // "<w/>", and each nesting level adds one tab after an LF. The quotes and the characters <, &
    // and > are written as entities.
    const char* expected = "<?xml version=\"1.0\"?>\n<m a=\"x &lt;&amp;&gt; &quot;q&quot; &apos;\" b=\"\">\n"
                           "\t<v n=\"1\">\n\t\t<w/>\n\t</v>\n\t<v n=\"2\"/>\n</m>";
    // Both readers' trees must write the same bytes.
    for (int which = 0; which < 2; ++which)
    {
        xml::Writer w(true, 1);
        w.startDocument();
        if (which == 0)
            mem.getRootNode()->toWriter(w);
        else
            file.getRootNode()->toWriter(w);
        EXPECT_STREQ(w.toString().c_str(), expected);
    }
    // What was written reads back as the same elements and values.
    xml::Writer w(false, 2);
    w.startDocument();
    mem.getRootNode()->toWriter(w);
    MemDOM again;
    ASSERT_TRUE(again.parseMemory(w.toString().c_str(), nullptr, true));
    // The written entities decode back to the original value.
    EXPECT_STREQ(again.getRootNode().getAttribValueStrPtr("a")->c_str(), "x <&> \"q\" '");
    EXPECT_EQ(again.getRootNode().getChildNode("v").getCounter(), 2);
}
}
