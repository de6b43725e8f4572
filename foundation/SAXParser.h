#pragma once
// One-pass XML reader. It reads a UTF-8 document (with or without byte-order mark) with an XML
// declaration of version 1.0, comments, CDATA sections, a DOCTYPE (kept as text), processing
// instructions (checked and skipped), elements with attributes and character data, and reports
// them to its handler HANDLER, the class derived from it (xml::DOMParser): onOpenNode,
// onCloseNode, onAttrib, onNodeText, onCDATA. It does not validate and expands no entity other
// than the predefined ones, nbsp and decimal references; nothing is fetched.
//
// Two instances exist: the file reader (a window type of 4096 bytes, refilled from the file in
// read blocks of 16 such windows, parseFile) and the in-memory reader (a window of capacity 0 on
// the caller's text, parseMemory).
//
// Names are interned exactly (hash, length and bytes) in a table of MASK + 1 buckets, so two
// names are the same name exactly when they share the table entry. A name, a value or a text that
// lies whole in the window is taken from where it stands: a name is looked up (and copied into
// the name pool once per document), a value or a text is copied once, by the handler, into its
// pool.
//
// Input is bounded: at most MAX_DEPTH open elements, fewer than 4096 attributes per element,
// tokens up to the longest string; beyond that the input is reported, never trusted. A NUL byte,
// which XML does not allow, is refused wherever it stands, with its line and column. Every
// problem ends the parse with false, a last error (tq::ParserException) and one message to the
// logger; nothing is thrown out of a parse.

#include "foundation/BufferString.h"
#include "foundation/ILogger.h"
#include "foundation/ParserException.h"
#include "foundation/String.h"
#include "foundation/StringHash.h"
#include "foundation/Tokenizer.h"
#include "foundation/containers/HashList.h"
#include "foundation/containers/StringMemoryManager.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>

namespace xml
{
using NameEntry = cnt::HashEntry<td::PooledString>;

template <unsigned MASK>
using NameTable = cnt::HashList<cnt::HashBucket<NameEntry>, td::PooledString, MASK>;

// Encodings told by the byte-order mark.
enum class Encoding : std::uint8_t
{
    UTF32BE = 0,
    UTF32LE = 1,
    UTF16BE = 2,
    UTF16LE = 3,
    UTF8BOM = 4,
    NoMark = 5
};

template <class HANDLER, class WINDOW, unsigned MASK>
class SAXParser : protected tq::Tokenizer<WINDOW, td::BufferString<char, 512, 256>>
{
    using Tok = tq::Tokenizer<WINDOW, td::BufferString<char, 512, 256>>;

protected:
    using Span = typename Tok::Span;

public:
    static constexpr bool inMemory = Tok::inMemory;
    // Bytes the file reader reads from its file at a time (0 for the in-memory reader).
    static constexpr std::uint32_t READ_BLOCK = Tok::READ_BLOCK;
    // Most elements open at once; the start tag of one more is refused.
    static constexpr std::uint32_t MAX_DEPTH = 256;

    SAXParser() = default;
    SAXParser(const SAXParser&) = delete;
    SAXParser& operator=(const SAXParser&) = delete;

    // Reads the file into the handler. A null logger means the application's logger (none when
    // there is no application object).
    bool parseFile(const td::String& path, const tq::ILogger* logger)
        requires(!inMemory)
    {
        static const td::String source("XmlFileParser::parseFile");
        logger = chooseLogger(logger);
        if (_file.is_open())
            _file.close();
        _file.clear();
        startParse();
        _file.open(path.c_str(), std::ios::in | std::ios::binary);
        if (!_file.is_open())
        {
            td::String msg("Cannot open xml file: ");
            msg.appendString(path.c_str(), int(path.length()));
            _lastError = tq::ParserException(0, 0, tq::ExceptionType::EndOfInput, msg);
            if (logger)
                logger->show(2, source, msg);
            return false;
        }
        this->startStream(_file);
        try
        {
            parseHeader();
            parseXMLContent();
            this->stopInput();
            return true;
        }
        catch (const tq::ParserException& e)
        {
            this->stopInput();
            _file.close();
            if (isComplete(e))
                return true;
            _lastError = e;
            if (logger)
            {
                td::String msg("Cannot parse xml file: ");
                msg.appendString(path.c_str(), int(path.length()));
                msg.appendString("\n", 1);
                msg.appendString(e.getMessage().c_str(), int(e.getMessage().length()));
                logger->show(2, source, msg);
            }
        }
        catch (const char* text)
        {
            this->stopInput();
            _file.close();
            if (logger)
            {
                td::String msg("Error parsing xml file: ");
                msg.appendString(path.c_str(), int(path.length()));
                msg.appendString("\n", 1);
                msg.appendString(text);
                logger->show(2, source, msg);
            }
        }
        catch (...)
        {
            this->stopInput();
            _file.close();
            if (logger)
            {
                td::String msg("Unexpected exception while parsing while parsing xml file: ");
                msg.appendString(path.c_str(), int(path.length()));
                logger->show(2, source, msg);
            }
        }
        return false;
    }
    bool parseFile(const std::filesystem::path& path, const tq::ILogger* logger)
        requires(!inMemory)
    {
        return parseFile(td::String(path), logger);
    }

    // Reads a NUL-terminated text, which must stay unchanged during the call; with withHeader the
    // text starts with the XML declaration (after an optional byte-order mark). A null text reads
    // as the empty text.
    bool parseMemory(const char* text, const tq::ILogger* logger, bool withHeader)
        requires(inMemory)
    {
        // The text ends at its first NUL: there is none to look for.
        return readMemory(text, text ? std::strlen(text) : 0, logger, withHeader, false);
    }
    // Reads the length bytes at text (a NUL among them is refused like any character XML does not
    // allow), otherwise as above.
    bool parseMemory(const char* text, std::size_t length, const tq::ILogger* logger, bool withHeader)
        requires(inMemory)
    {
        return readMemory(text, length, logger, withHeader, true);
    }

    // The error of the last failed parse (empty message, line -1 before any).
    const tq::ParserException& getLastError() const noexcept { return _lastError; }
    // The encoding found by the byte-order mark of the last document read with its declaration.
    Encoding getEncoding() const noexcept { return _encoding; }
    const NameTable<MASK>& getNameTable() const noexcept { return *_names; }

protected:
    ~SAXParser() = default;

private:
    // An interned name with its bytes (NUL-terminated, in the name pool) and length at hand.
    struct NameRef
    {
        std::uint64_t head = 0; // the first bytes (see headOf)
        const char* bytes = nullptr;
        std::uint32_t length = 0;
        NameEntry* entry = nullptr;
    };

    // parseMemory; mayHoldNul tells whether the bytes may hold a NUL, to be refused.
    bool readMemory(const char* text, std::size_t length, const tq::ILogger* logger, bool withHeader, bool mayHoldNul)
        requires(inMemory)
    {
        static const td::String source("SAXParser::parseMemory");
        logger = chooseLogger(logger);
        startParse();
        if (!text)
        {
            text = "";
            length = 0;
        }
        try
        {
            if (length > 0xFFFFFFFFu)
                throw tq::ParserException(0, 0, tq::ExceptionType::Syntax, "Token too long");
            this->startText(text, std::uint32_t(length), mayHoldNul);
            if (withHeader)
                parseHeader();
            parseXMLContent();
            this->stopInput();
            return true;
        }
        catch (const tq::ParserException& e)
        {
            this->stopInput();
            if (isComplete(e))
                return true;
            _lastError = e;
            if (logger)
                logger->show(2, source, e.getMessage());
        }
        return false;
    }

    HANDLER& handler() noexcept { return static_cast<HANDLER&>(*this); }

    static const tq::ILogger* chooseLogger(const tq::ILogger* logger) noexcept
    {
        return logger ? logger : tq::getSettingsLogger();
    }

    // A parse that ended at the end of the input after a complete root element succeeded; any
    // other error after the root (a NUL byte among trailing white space) still fails.
    bool isComplete(const tq::ParserException& e) const noexcept
    {
        return e.getType() == tq::ExceptionType::EndOfInput && _rootOpened && _depth == 0 && !_inTrailing;
    }

    // Every parse starts from nothing: the handler's tree, the names and the reading state.
    void startParse()
    {
        handler().resetTree();
        _names.reset();
        _namePool.reset();
        _names = std::make_unique<NameTable<MASK>>();
        _namePool = std::make_unique<mem::StringMemoryManager<td::PooledString>>();
        std::fill(std::begin(_recent), std::end(_recent), NameRef {});
        _depth = 0;
        _rootOpened = false;
        _inTrailing = false;
        _encoding = Encoding::NoMark;
        _lastError = tq::ParserException();
    }

    [[noreturn]] static void headerError(const char* message)
    {
        throw tq::ParserException(-1, -1, tq::ExceptionType::BadDeclaration, message);
    }

    // The byte-order mark at the start of the window.
    void detectFileEncoding()
    {
        const unsigned char* b = reinterpret_cast<const unsigned char*>(this->cursor());
        const std::size_t n = std::size_t(this->windowEnd() - this->cursor());
        auto at = [&](std::size_t i) -> int { return i < n ? b[i] : -1; };
        const tq::ParserException notXML(-1, -1, tq::ExceptionType::NotXML, "Not an XML file");
        switch (at(0))
        {
        case 0x00:
            if (at(1) == 0x00 && at(2) == 0xFE && at(3) == 0xFF)
            {
                _encoding = Encoding::UTF32BE;
                this->advance(4);
                return;
            }
            throw notXML;
        case 0xEF:
            if (at(1) == 0xBB && at(2) == 0xBF)
            {
                _encoding = Encoding::UTF8BOM;
                this->advance(3);
                return;
            }
            throw notXML;
        case 0xFE:
            if (at(1) == 0xFF)
            {
                _encoding = Encoding::UTF16BE;
                this->advance(2);
                return;
            }
            throw notXML;
        case 0xFF:
            if (at(1) == 0xFE)
            {
                if (at(2) > 0)
                {
                    _encoding = Encoding::UTF16LE;
                    this->advance(2);
                    return;
                }
                if (at(2) == 0 && at(3) == 0)
                {
                    _encoding = Encoding::UTF32LE;
                    this->advance(4);
                    return;
                }
            }
            throw notXML;
        default:
            _encoding = Encoding::NoMark;
        }
    }

    // Skips white space and reads a quoted value into the token text; false when no quote
    // follows.
    bool readQuotedValue()
    {
        const int kind = this->getNextToken();
        if (kind != tq::TokApostrophe && kind != tq::TokQuote)
            return false;
        this->parseQuotedString(kind);
        return true;
    }

    // The XML declaration.
    void parseHeader()
    {
        if constexpr (!inMemory)
            this->reload();
        if (this->windowEnd() - this->cursor() < 10)
            throw tq::ParserException(-1, -1, tq::ExceptionType::NotXML, "Not an XML file");
        detectFileEncoding();
        if (_encoding != Encoding::UTF8BOM && _encoding != Encoding::NoMark)
            throw tq::ParserException(-1, -1, tq::ExceptionType::UnsupportedEncoding, "Unsupported file encoding");

        if (this->getNextToken() != tq::TokLess)
            headerError("Wrong header file");
        if (this->nextChar() != '?' || !tq::xmlchars::isNameStart(this->peek()))
            headerError("Wrong XML header");
        this->parseName();
        if (!this->tokenEquals("xml"))
            headerError("Wrong XML header");
        if (this->getNextToken() != tq::TokNameStart)
            headerError("XML version expected");
        this->parseName();
        if (!this->tokenEquals("version"))
            headerError("XML version expected");
        if (this->getNextToken() != tq::TokEquals)
            headerError("Wrong XML header: Expected '=' after 'version'");
        if (!readQuotedValue())
            headerError("Wrong XML header: Expected version number");
        if (!this->tokenEquals("1.0"))
            headerError("Unsupported XML version");

        int kind = this->getNextToken();
        if (kind == tq::TokQuestion)
        {
            if (this->nextChar() != '>')
                headerError("Wrong XML header: Expected xml header closing sign '>'");
            return;
        }
        if (kind != tq::TokNameStart)
            headerError("Wrong XML header");
        this->parseName();
        if (!this->tokenEquals("encoding"))
            headerError("Unsupported XML version");
        if (this->getNextToken() != tq::TokEquals)
            headerError("Wrong XML header: Expected '=' after 'version'");
        if (!readQuotedValue())
            headerError("Wrong XML header: Expected version number");
        char upper[6] = {};
        const std::int32_t n = this->tokenLength();
        if (n == 4 || n == 5)
            for (std::int32_t i = 0; i < n; ++i)
            {
                const char c = this->token().data()[i];
                upper[i] = (c >= 'a' && c <= 'z') ? char(c - 'a' + 'A') : c;
            }
        if (std::strcmp(upper, "UTF-8") != 0 && std::strcmp(upper, "UTF8") != 0)
            headerError("Unsupported XML encoding");
        if (this->getNextToken() != tq::TokQuestion)
            headerError("Wrong XML header: Expected xml header closing sign '?'");
        if (this->nextChar() != '>')
            headerError("Wrong XML header: Expected xml header closing sign '>'");
    }

    // Elements, texts, comments, CDATA sections, DOCTYPE and processing instructions up to the
    // end of the root element, then the trailing comments up to the end of the input.
    void parseXMLContent()
    {
        // Every branch empties the token text before it uses it (scanText for character data).
        while (_depth > 0 || !_rootOpened)
        {
            if (this->skipBlanks() == '<')
            {
                this->consume();
                const char c = this->peek();
                if (c == '!')
                {
                    this->consume();
                    parseExclamation();
                }
                else if (tq::xmlchars::isNameStart(c))
                    parseNode();
                else if (c == '?')
                {
                    this->consume();
                    parseWorkingInstruction();
                }
                else if (c == '/')
                {
                    this->consume();
                    if (!tq::xmlchars::isNameStart(this->peek()))
                        this->throwSyntax("Unexpected token");
                    parseEndNode();
                }
                else
                    this->throwSyntax("Invalid element name");
            }
            else
                handler().onNodeText(this->scanText());
        }
        parseTrailingContent();
    }

    // After the root element only white space and comments; the end of the input ends the
    // document.
    void parseTrailingContent()
    {
        for (;;)
        {
            this->skipWhiteSpaces();
            _inTrailing = true;
            const tq::ParserException afterRoot(this->getLine(), 0, tq::ExceptionType::AfterRoot,
                                                "Unexpected token at the end of xml");
            if (this->nextChar() != '<' || this->nextChar() != '!' || this->nextChar() != '-' ||
                this->nextChar() != '-')
                throw afterRoot;
            skipCommentBody("Unexpected token! Trailing comments are not closed with '>'");
            _inTrailing = false;
        }
    }

    // A comment's body after "<!--", up to "--" and '>'.
    void skipCommentBody(const char* notClosed)
    {
        for (;;)
        {
            const char c = this->nextChar();
            if (c == '\n')
                this->countLine();
            else if (c == '-' && this->peek() == '-')
            {
                this->consume();
                if (this->nextChar() != '>')
                    this->throwSyntax(notClosed);
                return;
            }
        }
    }

    // After "<!": a CDATA section, a DOCTYPE or a comment.
    void parseExclamation()
    {
        const char c = this->nextChar();
        if (c == '[')
        {
            for (const char* p = "CDATA["; *p; ++p)
                if (this->nextChar() != *p)
                    this->throwSyntax("Unexpected token");
            this->skipComments("]]>", 3);
            handler().onCDATA(Span {this->token().data(), this->tokenLength(), 0});
        }
        else if (c == 'D')
        {
            for (const char* p = "OCTYPE"; *p; ++p)
                if (this->nextChar() != *p)
                    this->throwSyntax("Unexpected token");
            this->skipComments(">", 1);
            if (!this->isWhiteSpaceOnly())
                handler().onDocType();
        }
        else if (c == '-')
        {
            if (this->nextChar() != '-')
                this->throwSyntax("Unexpected token");
            skipCommentBody("Unexpected token! Comments are not closed with '>'");
        }
        else
            this->throwSyntax("Unexpected token");
    }

    // After "<?": a name, then name = quoted value pairs up to "?>".
    void parseWorkingInstruction()
    {
        if (!tq::xmlchars::isNameStart(this->peek()))
            this->throwSyntax("Unexpected token. Expected working instructions name");
        this->parseName();
        for (;;)
        {
            const int kind = this->getNextToken();
            if (kind == tq::TokQuestion)
            {
                if (this->nextChar() != '>')
                    this->throwSyntax("Unexpected token while parsing working instructions attribute. Expected '>'");
                return;
            }
            if (kind != tq::TokNameStart)
                this->throwSyntax("Unexpected token while parsing working instructions name");
            this->parseName();
            if (this->getNextToken() != tq::TokEquals)
                this->throwSyntax("Unexpected token while parsing working instructions attribute. Expected '='");
            if (!readQuotedValue())
                this->throwSyntax("Unexpected token while parsing working instructions attribute. Expected '\"' or \"'\"");
        }
    }

    // The slot of the recent-name cache for a name: by its length and its first and last bytes.
    static unsigned recentSlot(const Span& name) noexcept
    {
        const unsigned first = std::uint8_t(name.text[0]);
        const unsigned last = std::uint8_t(name.text[name.length - 1]);
        return (first * 31u + last * 7u + unsigned(name.length)) % RECENT;
    }

    // Whether n bytes at a and at b are equal. Names are short: below 8 bytes two loads that
    // overlap when n is not a power of two cover them; longer ones go to memcmp.
    static bool sameName(const char* a, const char* b, std::size_t n) noexcept
    {
        const auto same = [&]<class W>(W) {
            W a1, a2, b1, b2;
            std::memcpy(&a1, a, sizeof(W));
            std::memcpy(&b1, b, sizeof(W));
            std::memcpy(&a2, a + n - sizeof(W), sizeof(W));
            std::memcpy(&b2, b + n - sizeof(W), sizeof(W));
            return ((a1 ^ b1) | (a2 ^ b2)) == 0;
        };
        if (n >= 4)
            return n <= 8 ? same(std::uint32_t()) : std::memcmp(a, b, n) == 0;
        if (n >= 2)
            return same(std::uint16_t());
        return n == 0 || *a == *b;
    }

    // The first bytes of a name (at most 8) as one word, in memory order, zeros after the name;
    // 8 bytes must be readable at p.
    static std::uint64_t headOf(const char* p, std::size_t n) noexcept
    {
        std::uint64_t w;
        std::memcpy(&w, p, sizeof(w));
        if (n >= 8)
            return w;
        const unsigned bits = 8 * unsigned(n);
        if constexpr (std::endian::native == std::endian::little)
            return w & ((std::uint64_t(1) << bits) - 1);
        else
            return w & ~(~std::uint64_t(0) >> bits);
    }

    // Whether the n bytes at p are the name's. With 8 bytes readable at p (wide) the first ones
    // are compared as one word with the name's head, without reading the name pool.
    static bool isName(const NameRef& ref, const char* p, std::size_t n, bool wide) noexcept
    {
        if (ref.length != n)
            return false;
        if (!wide)
            return sameName(ref.bytes, p, n);
        return ref.head == headOf(p, n) && (n <= 8 || std::memcmp(ref.bytes + 8, p + 8, n - 8) == 0);
    }

    // The table's entry of a name, made when the name is new. A name read lately is found in the
    // recent-name cache by its bytes, before its hash is computed; it counts one more use there
    // just as the table would count it.
    // The result is the name's slot in the cache, valid until the next name is interned.
    const NameRef& intern(const Span& name)
    {
        const unsigned slot = recentSlot(name);
        const NameRef& recent = _recent[slot];
        if (isName(recent, name.text, std::size_t(name.length), this->readableAt(name.text) >= 8))
        {
            ++recent.entry->useCount;
            return recent;
        }
        return internInTable(name, slot);
    }
    [[gnu::noinline]] const NameRef& internInTable(const Span& name, unsigned slot)
    {
        NameEntry* entry =
            _names->add(td::stringHash(name.text, std::size_t(name.length)), name.length, name.text, *_namePool);
        const std::uint32_t length = entry->str->length();
        std::uint64_t head = 0;
        std::memcpy(&head, entry->str->c_str(), std::min<std::size_t>(length, sizeof(head)));
        _recent[slot] = NameRef {head, entry->str->c_str(), length, entry};
        return _recent[slot];
    }

    // A start tag after '<'.
    void parseNode()
    {
        openNode(this->scanName());
        char c = this->peek();
        if (c == '>')
        {
            this->consume();
            readElementText();
            return;
        }
        if (c == '/')
        {
            this->consume();
            if (this->nextChar() != '>')
                this->throwSyntax("Unexpected token");
            closeNode();
            return;
        }
        // Inside the tag the token text is not needed: every token is one character or a name or
        // a value, which scanName and scanQuotedString deliver themselves.
        for (;;)
        {
            c = this->skipBlanks();
            if (tq::xmlchars::isNameStart(c))
            {
                NameEntry* name = intern(this->scanName()).entry;
                if (this->skipBlanks() != '=')
                    this->throwSyntax("Unexpected token");
                this->consume();
                const char quote = this->skipBlanks();
                if (quote != '\'' && quote != '"')
                    this->throwSyntax("Unexpected token");
                this->consume();
                handler().onAttrib(name, this->scanQuotedString(quote == '"' ? tq::TokQuote : tq::TokApostrophe));
                continue;
            }
            this->consume();
            if (c == '>')
            {
                readElementText();
                return;
            }
            if (c == '/')
            {
                if (this->nextChar() != '>')
                    this->throwSyntax("Unexpected token! Expected '>'");
                closeNode();
                return;
            }
            this->throwSyntax("Unexpected token");
        }
    }

    // The character data that directly follows a start tag; none when a tag follows at once.
    void readElementText()
    {
        if (this->cursor() != this->windowEnd() && *this->cursor() == '<')
            return;
        handler().onNodeText(this->scanText());
    }

    void openNode(const Span& span)
    {
        if (_depth >= MAX_DEPTH)
            this->throwSyntax("Elements nested too deeply");
        const NameRef& name = intern(span);
        handler().onOpenNode(name.entry);
        _openNames[_depth] = name;
        ++_depth;
        _rootOpened = true;
    }

    void closeNode()
    {
        handler().onCloseNode();
        --_depth;
    }

    // An end tag after "</": the name, directly followed by '>', must be the open element's. The
    // open element's name followed by '>' is first looked for where it stands in the window.
    void parseEndNode()
    {
        if (_depth > 0)
        {
            const NameRef& open = _openNames[_depth - 1];
            const char* p = this->cursor();
            const std::size_t readable = std::size_t(this->windowEnd() - p);
            if (readable > open.length && p[open.length] == '>' && isName(open, p, open.length, readable >= 8))
            {
                this->advance(open.length + 1);
                closeNode();
                return;
            }
        }
        const Span name = this->scanName();
        if (this->peek() != '>')
            this->throwSyntax("Unexpected token");
        this->consume();
        const NameRef* open = _depth > 0 ? &_openNames[_depth - 1] : nullptr;
        if (!open || open->length != std::uint32_t(name.length) || !sameName(open->bytes, name.text, open->length))
        {
            const char* expected = open ? open->bytes : "";
            // Built piece by piece: names may be longer than a formatted text.
            td::String msg("Unexpected closing element name: '");
            msg.appendString(name.text, name.length);
            msg.appendString("'. Expected: '");
            msg.appendString(expected);
            msg.appendString("'");
            this->throwSyntax(msg);
        }
        closeNode();
    }

    void countLine() noexcept { this->addLine(); }

    std::unique_ptr<NameTable<MASK>> _names = std::make_unique<NameTable<MASK>>();
    std::unique_ptr<mem::StringMemoryManager<td::PooledString>> _namePool =
        std::make_unique<mem::StringMemoryManager<td::PooledString>>();
    // Names read lately (see intern); emptied with the table.
    static constexpr unsigned RECENT = 64;
    NameRef _recent[RECENT] {};
    // The names of the open elements (_depth of them).
    NameRef _openNames[MAX_DEPTH] {};
    std::uint32_t _depth = 0;
    bool _rootOpened = false;
    bool _inTrailing = false;
    Encoding _encoding = Encoding::NoMark;
    tq::ParserException _lastError;
    std::ifstream _file;
};
}
