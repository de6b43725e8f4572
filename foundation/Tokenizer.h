#pragma once
// Character-level scanner of the XML reader over a read window.
//
// The input is a window of bytes: either refilled from a stream in read blocks of READ_BLOCK
// bytes (16 times the window type's capacity: few reads from the file, each straight into the
// block), or (a window type of capacity 0) a caller's whole text, after whose end a refill means
// the end of the input. Names, values and texts that lie whole in the window are handed on where
// they stand; only what crosses the window's end, or holds a reference, goes through the token
// text. Tokens are collected in a token text that is reused for every token.
// Every problem, and the end of the input, is thrown as a tq::ParserException; the reader
// decides what the end of the input means at that point.
//
// XML has no NUL: a NUL byte anywhere in the input (text, attribute, name, comment, declaration)
// is refused as soon as the window that holds it is filled, with its line (from 0, like the line
// counter) and its column (bytes from 1); the message names both counted from 1.
//
// Lines are counted from 0: every LF consumed adds one. References (&amp; &lt; &gt; &quot;
// &apos; &nbsp; and &#DDDD; with 1 to 4 decimal digits) are decoded into UTF-8; nothing else is
// expanded.

#include "foundation/BufferString.h"
#include "foundation/ParserException.h"
#include "foundation/StringHash.h"
#include "foundation/UTFConverter.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <istream>
#include <memory>
#include <string>
#include <type_traits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace tq
{
// Kinds of characters returned by getNextToken.
enum TokenKind : int
{
    TokOther = 0,
    TokLess = 1,
    TokGreater = 2,
    TokBackslash = 3,
    TokSlash = 4,
    TokPlus = 5,
    TokMinus = 6,
    TokStar = 7,
    TokExclamation = 11,
    TokQuestion = 12,
    TokAmpersand = 13,
    TokHash = 15,
    TokEquals = 16,
    TokApostrophe = 17,
    TokQuote = 18,
    TokNameStart = 22,
    TokLeftParen = 23,
    TokRightParen = 24,
    TokLeftBracket = 25,
    TokRightBracket = 26,
    TokLeftBrace = 27,
    TokRightBrace = 28
};

namespace xmlchars
{
// Character classes, one byte per character: the token kind (low 5 bits), a name character
// (0x20), white space (0x40), a stop of the text scanners (0x80: '<', '&', LF).
struct Table
{
    std::uint8_t c[256] {};
    constexpr Table()
    {
        const char* punct = "<>\\/+-*";
        const std::uint8_t punctKind[] = {1, 2, 3, 4, 5, 6, 7};
        for (int i = 0; punct[i]; ++i)
            c[std::uint8_t(punct[i])] = punctKind[i];
        c[std::uint8_t('!')] = 11;
        c[std::uint8_t('?')] = 12;
        c[std::uint8_t('&')] = 13;
        c[std::uint8_t('#')] = 15;
        c[std::uint8_t('=')] = 16;
        c[std::uint8_t('\'')] = 17;
        c[std::uint8_t('"')] = 18;
        c[std::uint8_t('(')] = 23;
        c[std::uint8_t(')')] = 24;
        c[std::uint8_t('[')] = 25;
        c[std::uint8_t(']')] = 26;
        c[std::uint8_t('{')] = 27;
        c[std::uint8_t('}')] = 28;
        for (int ch = 'A'; ch <= 'Z'; ++ch)
            c[ch] = 22 | 0x20;
        for (int ch = 'a'; ch <= 'z'; ++ch)
            c[ch] = 22 | 0x20;
        c[std::uint8_t('_')] = 22 | 0x20;
        for (int ch = '0'; ch <= '9'; ++ch)
            c[ch] |= 0x20;
        c[std::uint8_t('-')] |= 0x20;
        c[std::uint8_t('.')] |= 0x20;
        c[std::uint8_t(':')] |= 0x20;
        c[std::uint8_t(' ')] |= 0x40;
        c[std::uint8_t('\t')] |= 0x40;
        c[std::uint8_t('\r')] |= 0x40;
        c[std::uint8_t('\n')] |= 0x40 | 0x80;
        c[std::uint8_t('<')] |= 0x80;
        c[std::uint8_t('&')] |= 0x80;
    }
};
inline constexpr Table table {};

constexpr std::uint8_t kindOf(char ch) noexcept { return table.c[std::uint8_t(ch)] & 0x1F; }
constexpr bool isNameChar(char ch) noexcept { return table.c[std::uint8_t(ch)] & 0x20; }
constexpr bool isNameStart(char ch) noexcept { return kindOf(ch) == TokNameStart; }
constexpr bool isWhite(char ch) noexcept { return table.c[std::uint8_t(ch)] & 0x40; }
constexpr bool isTextStop(char ch) noexcept { return table.c[std::uint8_t(ch)] & 0x80; }
}

template <class WINDOW, class TOKEN>
class Tokenizer
{
public:
    static constexpr bool inMemory = WINDOW::isView;
    // Longest token text: the longest string.
    static constexpr std::int32_t MAX_TOKEN = 0x0FFFFFFF;

    // Bytes read from a stream at a time (0 for a caller's text).
    static constexpr std::uint32_t READ_BLOCK = inMemory ? 0 : 16 * std::uint32_t(WINDOW::INITIAL_CAPACITY);

    // The window of a stream: a read block owned by the tokenizer.
    class ReadBlock
    {
    public:
        ReadBlock()
            : _bytes(new char[READ_BLOCK])
        {
        }
        char* data() noexcept { return _bytes.get(); }
        const char* data() const noexcept { return _bytes.get(); }
        static constexpr std::uint32_t capacity() noexcept { return READ_BLOCK; }

    private:
        std::unique_ptr<char[]> _bytes;
    };

    // The input: the window (a view on the caller's text, or the read block of a stream), the
    // stream it is refilled from (none for a caller's text) and the number of bytes available in
    // it.
    struct Input
    {
        std::conditional_t<inMemory, WINDOW, ReadBlock> window;
        std::istream* stream = nullptr;
        std::uint32_t available = 0;
    };

    // Bytes of a token, where they stand (in the window or in the token text); a name collected
    // in the token text also carries its string hash (0 otherwise).
    struct Span
    {
        const char* text;
        std::int32_t length;
        std::uint32_t hash;
    };

    Tokenizer() = default;
    Tokenizer(const Tokenizer&) = delete;
    Tokenizer& operator=(const Tokenizer&) = delete;

    // Starts reading from a stream (window capacity above 0).
    void startStream(std::istream& stream)
        requires(!inMemory)
    {
        _input.stream = &stream;
        _input.available = 0;
        _pInput = &_input;
        _cur = _end = _input.window.data();
        resetCounters();
    }
    // Starts reading a caller's text of length bytes, which must outlive the parse; a NUL among
    // them is refused unless the caller knows there is none (mayHoldNul false).
    void startText(const char* text, std::uint32_t length, bool mayHoldNul = true)
        requires(inMemory)
    {
        _input.window.attach(text, std::int32_t(length));
        _input.stream = nullptr;
        _input.available = length;
        _pInput = &_input;
        _cur = text;
        _end = text + length;
        resetCounters();
        if (mayHoldNul)
            refuseNul(text, length);
    }
    // Forgets the input.
    void stopInput() noexcept
    {
        _pInput = nullptr;
        _input.stream = nullptr;
        _input.available = 0;
        _cur = _end = nullptr;
    }

    // Refills the window: up to a read block from the stream; the end of the input (a text in
    // memory is always whole) throws "End of input detected".
    void reload()
    {
        TQ_ASSERT(_pInput);
        if constexpr (!inMemory)
        {
            std::istream* s = _input.stream;
            if (s && s->good() && s->tellg() >= 0)
            {
                char* w = _input.window.data();
                passWindow(w, _input.available);
                s->read(w, _input.window.capacity());
                const std::streamsize n = s->gcount();
                if (n > 0)
                {
                    refuseNul(w, std::size_t(n));
                    _input.available = std::uint32_t(n);
                    _cur = w;
                    _end = w + n;
                    return;
                }
            }
        }
        _input.available = 0;
        _cur = _end;
        throw ParserException(_line, -1, ExceptionType::EndOfInput, "End of input detected");
    }

    // The current character, refilling the window when needed.
    char peek()
    {
        if (_cur == _end)
            reload();
        return *_cur;
    }
    // Consumes the current character (after peek).
    void consume() noexcept { ++_cur; }
    // The current character, consumed.
    char nextChar()
    {
        if (_cur == _end)
            reload();
        return *_cur++;
    }

    // Skips white space, then classifies the current character: a name start (22) is not
    // consumed; any other character is (kind 0 also goes into the token text).
    int getNextToken()
    {
        skipWhiteSpaces();
        const char c = *_cur;
        const int kind = xmlchars::kindOf(c);
        if (kind == TokNameStart)
            return kind;
        ++_cur;
        if (kind == TokOther)
            appendChar(c);
        return kind;
    }

    // Empties the token text and consumes blanks, tabs, CRs and LFs (counting the LFs).
    void skipWhiteSpaces()
    {
        eraseToken();
        for (;;)
        {
            if (_cur == _end)
                reload();
            const char c = *_cur;
            if (!xmlchars::isWhite(c))
                return;
            if (c == '\n')
                ++_line;
            ++_cur;
        }
    }

    // Consumes blanks, tabs, CRs and LFs (counting the LFs) like skipWhiteSpaces, leaving the
    // token text as it is, and returns the current character (not consumed).
    char skipBlanks()
    {
        for (;;)
        {
            if (_cur == _end)
                reload();
            const char c = *_cur;
            if (!xmlchars::isWhite(c))
                return c;
            if (c == '\n')
                ++_line;
            ++_cur;
        }
    }

    // Empties the token text and reads a name into it; returns the name's string hash.
    std::uint32_t parseName()
    {
        eraseToken();
        return parseNameAppend(0);
    }
    // Appends name characters to the token text, continuing the hash h of what is there.
    std::uint32_t parseNameAppend(std::uint32_t h)
    {
        for (;;)
        {
            if (_cur == _end)
                reload();
            const char* p = _cur;
            const char* e = _end;
            while (p < e && xmlchars::isNameChar(*p))
            {
                h = td::hashStep(h, *p);
                ++p;
            }
            appendToken(_cur, p - _cur);
            _cur = p;
            if (p < e)
            {
                _wsOnly = false;
                return h;
            }
        }
    }

    // Reads a name (the current character starts one). A name that ends inside the window is
    // returned where it stands, without its hash (0), and the token text is left as it is; one
    // that runs to the window's end is collected in the token text, which the result then shows
    // with the name's string hash. The result is valid until the next read.
    Span scanName()
    {
        const char* p = _cur;
        const char* e = _end;
        while (p < e && xmlchars::isNameChar(*p))
            ++p;
        if (p == e || p - _cur > MAX_TOKEN)
            return collectName();
        const Span name {_cur, std::int32_t(p - _cur), 0};
        _cur = p;
        _wsOnly = false;
        return name;
    }

    // The value of parseQuotedString (after its opening quote): where it stands in the window when
    // it has no reference and its closing quote is in the window (LFs counted); decoded into the
    // token text when its named references lie in the window too; otherwise collected in the
    // token text by parseQuotedString. The result is valid until the next read.
    Span scanQuotedString(int kind)
    {
        const char quote = kind == TokApostrophe ? '\'' : '"';
        const char* e = _end;
        std::int32_t lines = 0;
        for (const char* p = _cur;; ++p)
        {
            p = findStop(p, e, quote);
            if (p == e || p - _cur > MAX_TOKEN)
                break;
            if (*p == '\n')
            {
                ++lines;
                continue;
            }
            if (*p == '&')
            {
                if (!decodeInWindow(p, quote, lines))
                    break;
                _line += lines;
                ++_cur; // the closing quote
                _wsOnly = false;
                return {_token.data(), _token.length(), 0};
            }
            const Span value {_cur, std::int32_t(p - _cur), 0};
            _line += lines;
            _cur = p + 1;
            return value;
        }
        return collectQuotedString(kind);
    }

    // Empties the token text and reads character data like parseXMLText. Text without a reference
    // that ends inside the window is returned where it stands (LFs counted; a blank text as
    // length 0); text whose named references lie in the window too is decoded into the token
    // text; other text is collected in the token text by parseXMLText. The result shows the token
    // text in the last two cases. The white-space-only flag tells a blank text either way. The
    // result is valid until the next read.
    Span scanText()
    {
        eraseToken();
        const char* p = _cur;
        const char* e = _end;
        std::int32_t lines = 0;
        while (p < e && xmlchars::isWhite(*p))
        {
            lines += *p == '\n';
            ++p;
        }
        if (p < e && *p == '<' && p - _cur <= MAX_TOKEN)
        {
            _line += lines;
            _cur = p;
            return {p, 0, 0};
        }
        for (;; ++p)
        {
            p = findStop(p, e, '<');
            if (p == e || p - _cur > MAX_TOKEN)
                break;
            if (*p == '\n')
            {
                ++lines;
                continue;
            }
            if (*p == '&')
            {
                if (!decodeInWindow(p, '<', lines))
                    break;
                _line += lines;
                _wsOnly = false; // a named reference is no blank
                return {_token.data(), _token.length(), 0};
            }
            const Span text {_cur, std::int32_t(p - _cur), 0};
            _line += lines;
            _cur = p;
            _wsOnly = false;
            return text;
        }
        return collectText();
    }

    // Empties the token text and reads the text up to the closing quote of the kind (17
    // apostrophe, 18 double quote), which is consumed and not stored.
    void parseQuotedString(int kind)
    {
        const char quote = kind == TokApostrophe ? '\'' : '"';
        eraseToken();
        for (;;)
        {
            if (_cur == _end)
                reload();
            const char* p = _cur;
            const char* e = _end;
            while (p < e && *p != quote && *p != '&' && *p != '\n')
            {
                if (_wsOnly && !xmlchars::isWhite(*p))
                    _wsOnly = false;
                ++p;
            }
            appendToken(_cur, p - _cur);
            _cur = p;
            if (p == e)
                continue;
            const char c = *_cur++;
            if (c == quote)
                return;
            if (c == '\n')
            {
                ++_line;
                appendChar(c);
            }
            else
                parseReservedXMLSign();
        }
    }

    // Appends character data up to, not including, the next '<'.
    void parseXMLText()
    {
        for (;;)
        {
            if (_cur == _end)
                reload();
            const char* p = _cur;
            const char* e = _end;
            if (_wsOnly)
            {
                while (p < e && !xmlchars::isTextStop(*p))
                {
                    if (!xmlchars::isWhite(*p))
                    {
                        _wsOnly = false;
                        break;
                    }
                    ++p;
                }
            }
            while (p < e && !xmlchars::isTextStop(*p))
                ++p;
            appendToken(_cur, p - _cur);
            _cur = p;
            if (p == e)
                continue;
            const char c = *_cur;
            if (c == '<')
                return;
            ++_cur;
            if (c == '\n')
            {
                ++_line;
                appendChar(c);
            }
            else
                parseReservedXMLSign();
        }
    }

    // Empties the token text and appends everything up to the terminator (length bytes), which
    // is consumed and not stored. Every occurrence is found: "]]]>" ends with "]]>" after "]".
    void skipComments(const char* terminator, int length)
    {
        eraseToken();
        for (;;)
        {
            const char c = nextChar();
            if (c == '\n')
                ++_line;
            appendChar(c);
            const std::int32_t n = _token.length();
            if (c == terminator[length - 1] && n >= length &&
                std::memcmp(_token.data() + n - length, terminator, std::size_t(length)) == 0)
            {
                _token.shrinkBy(length);
                const char* t = _token.data();
                for (std::int32_t i = 0; i < _token.length() && _wsOnly; ++i)
                    _wsOnly = xmlchars::isWhite(t[i]);
                return;
            }
        }
    }

    // Decodes one reference after its consumed ampersand into the token text.
    void parseReservedXMLSign()
    {
        if (_end - _cur >= 5 && decodeNamedInWindow())
            return;
        const char c = nextChar();
        switch (c)
        {
        case 'a':
        {
            const char c2 = nextChar();
            if (c2 == 'm')
            {
                expectReference("p;");
                appendDecoded('&');
            }
            else if (c2 == 'p')
            {
                expectReference("os;");
                appendDecoded('\'');
            }
            else
                throwReferenceError();
            break;
        }
        case 'q':
            expectReference("uot;");
            appendDecoded('"');
            break;
        case 'l':
            expectReference("t;");
            appendDecoded('<');
            break;
        case 'g':
            expectReference("t;");
            appendDecoded('>');
            break;
        case 'n':
            for (const char* p = "bsp;"; *p; ++p)
                if (nextChar() != *p)
                    throw ParserException(_line, -1, ExceptionType::Syntax,
                                          "Unexpected character while parsing special character in string nbsp");
            // U+00A0 in UTF-8.
            appendChar(char(0xC2));
            appendChar(char(0xA0));
            _wsOnly = false;
            break;
        case '#':
            parseNumericReference();
            break;
        default:
            throwReferenceError();
        }
    }

    // Token text.
    TOKEN& token() noexcept { return _token; }
    const char* tokenText() { return _token.c_str(); }
    std::int32_t tokenLength() const noexcept { return _token.length(); }
    bool isWhiteSpaceOnly() const noexcept { return _wsOnly; }
    void eraseToken() noexcept
    {
        _token.erase();
        _wsOnly = true;
    }
    bool tokenEquals(const char* text) const noexcept
    {
        const std::size_t n = std::strlen(text);
        return std::size_t(_token.length()) == n && std::memcmp(_token.data(), text, n) == 0;
    }

    int getLine() const noexcept { return _line; }
    // Counts one LF consumed by the caller.
    void addLine() noexcept { ++_line; }
    Input* getInput() noexcept { return _pInput; }
    const char* cursor() const noexcept { return _cur; }
    // The bytes readable from p on when p is in the window (up to its end); 0 otherwise.
    std::size_t readableAt(const char* p) const noexcept
    {
        const auto at = reinterpret_cast<std::uintptr_t>(p);
        const auto begin = reinterpret_cast<std::uintptr_t>(_input.window.data());
        const auto end = reinterpret_cast<std::uintptr_t>(_end);
        return at >= begin && at < end ? std::size_t(end - at) : 0;
    }
    const char* windowEnd() const noexcept { return _end; }
    void advance(std::uint32_t n) noexcept { _cur += n; }

    // An input error at the current line (column 0).
    [[noreturn]] void throwSyntax(const td::String& message) const
    {
        throw ParserException(_line, 0, ExceptionType::Syntax, message);
    }

protected:
    void resetCounters() noexcept
    {
        _line = 0;
        _readLines = 0;
        _readColumn = 0;
        eraseToken();
    }

    void appendToken(const char* text, std::ptrdiff_t n)
    {
        if (n <= 0)
            return;
        if (n > MAX_TOKEN - _token.length())
            throwSyntax("Token too long");
        _token.append(text, std::int32_t(n));
    }
    void appendChar(char c)
    {
        if (_token.length() >= MAX_TOKEN)
            throwSyntax("Token too long");
        _token.append(c);
    }
    void appendDecoded(char c)
    {
        appendChar(c);
        if (!xmlchars::isWhite(c))
            _wsOnly = false;
    }

private:
    [[noreturn]] void throwReferenceError() const
    {
        throw ParserException(_line, -1, ExceptionType::Syntax,
                              "Unexpected character while parsing special character in string");
    }
    [[noreturn]] void throwUnicodeError() const
    {
        throw ParserException(_line, -1, ExceptionType::Syntax, "Wrong unicode formating!");
    }

    // Counts the LFs of n bytes read, and the bytes after the last of them.
    void countRead(const char* p, std::size_t n) noexcept
    {
        for (std::size_t i = 0; i < n; ++i)
        {
            if (p[i] == '\n')
            {
                ++_readLines;
                _readColumn = 0;
            }
            else
                ++_readColumn;
        }
    }

    // A stream's window has been read to its end: the bytes after its last LF start the column of
    // the next window (its LFs are in the line counter, which counts every LF consumed).
    void passWindow(const char* w, std::size_t n) noexcept
    {
        const char* lastLf = n ? static_cast<const char*>(::memrchr(w, '\n', n)) : nullptr;
        _readColumn = lastLf ? std::size_t(w + n - 1 - lastLf) : _readColumn + n;
    }

    // Refuses the n bytes just read at p when they hold a NUL byte, with its line and column. A
    // text in memory is looked at once and whole; a stream's window is read only when every byte
    // before it has been consumed, so the LFs before it are those of the line counter, and the
    // bytes after the last of them were kept by passWindow.
    void refuseNul(const char* p, std::size_t n)
    {
        const char* nul = static_cast<const char*>(std::memchr(p, 0, n));
        if (!nul)
            return;
        if constexpr (!inMemory)
            _readLines = std::uint64_t(_line);
        countRead(p, std::size_t(nul - p));
        const std::uint64_t line = std::min<std::uint64_t>(_readLines, INT32_MAX - 1);
        const std::uint64_t column = std::min<std::uint64_t>(_readColumn + 1, INT32_MAX);
        const std::string message = "Unexpected NUL character at line " + std::to_string(line + 1) + ", column " +
                                    std::to_string(column);
        throw ParserException(int(line), int(column), ExceptionType::Syntax, td::String(message.c_str()));
    }

    // A named reference whose bytes are all in the window (at least 5 after the ampersand) is
    // decoded here; false, nothing consumed, for anything else, which parseReservedXMLSign then
    // reads (and reports) character by character.
    bool decodeNamedInWindow()
    {
        char decoded;
        const int length = namedReference(_cur, decoded);
        if (length == 0)
            return false;
        _cur += length;
        appendDecoded(decoded);
        return true;
    }

    // The slow paths of the scanners: the token is collected character by character, across
    // window refills, from where the scanner started (nothing was consumed).
    [[gnu::noinline]] Span collectName()
    {
        eraseToken();
        const std::uint32_t h = parseNameAppend(0);
        return {_token.data(), _token.length(), h};
    }
    [[gnu::noinline]] Span collectQuotedString(int kind)
    {
        parseQuotedString(kind);
        return {_token.data(), _token.length(), 0};
    }
    [[gnu::noinline]] Span collectText()
    {
        eraseToken();
        parseXMLText();
        return {_token.data(), _token.length(), 0};
    }

    // The first character from p on that ends a run: stop ('<' for plain text, the quote for a
    // quoted value), '&' or LF; e when there is none. For plain text these are its text stops.
    static const char* findStop(const char* p, const char* e, char stop) noexcept
    {
#if defined(__SSE2__)
        const __m128i first = _mm_set1_epi8(stop);
        const __m128i amp = _mm_set1_epi8('&');
        const __m128i lf = _mm_set1_epi8('\n');
        for (; e - p >= 16; p += 16)
        {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
            const __m128i hit =
                _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, first), _mm_cmpeq_epi8(v, amp)), _mm_cmpeq_epi8(v, lf));
            const int mask = _mm_movemask_epi8(hit);
            if (mask != 0)
                return p + std::countr_zero(unsigned(mask));
        }
#endif
        while (p < e && *p != stop && *p != '&' && *p != '\n')
            ++p;
        return p;
    }

    // Decodes, into the emptied token text, the bytes from the cursor up to the first `stop`
    // character, when that character and every reference before it (all named ones, the first at
    // amp) are in the window: the cursor then stands on the stop character and LFs are added to
    // lines. False, with nothing consumed and the token text empty, otherwise.
    //
    // A decoded text is never longer than its source, so the token text is written through a
    // pointer, with room made for the source read so far (and a copy's slack) before each run.
    bool decodeInWindow(const char* amp, char stop, std::int32_t& lines)
    {
        const char* e = _end;
        const char* from = _cur;
        const std::int32_t lines0 = lines;
        eraseToken();
        char* out = _token.reserve(std::int32_t(amp - from) + COPY_SLACK);
        char* o = copyRun(out, from, amp, e);
        const char* p = amp;
        for (;;)
        {
            // p stands on an ampersand.
            char decoded;
            const int length = e - p > 5 ? namedReference(p + 1, decoded) : 0;
            if (length == 0)
                break;
            *o++ = decoded;
            p += 1 + length;
            const char* q = p;
            for (;; ++q)
            {
                q = findStop(q, e, stop);
                if (q == e || *q != '\n')
                    break;
                ++lines;
            }
            if (q == e || q - from > MAX_TOKEN)
                break;
            if (q - from + COPY_SLACK > _token.capacity())
            {
                // The text written so far is the token text's length, which a new buffer keeps.
                const auto written = std::int32_t(o - out);
                _token.setLength(written);
                out = _token.reserve(std::int32_t(q - from) + COPY_SLACK);
                o = out + written;
            }
            o = copyRun(o, p, q, e);
            p = q;
            if (*p == stop)
            {
                _token.setLength(std::int32_t(o - out));
                _cur = p;
                return true;
            }
        }
        eraseToken();
        lines = lines0;
        return false;
    }

    // Room after a run copied into the token text by copyRun.
    static constexpr std::int32_t COPY_SLACK = 16;

    // Copies the bytes from p up to q (q - p at most the room before them in the token text,
    // which has COPY_SLACK bytes more) to o and returns the end of the copy. A short run is moved
    // as one 16-byte word when the window has those bytes (e is its end): the bytes after the run
    // land in the slack, where the next run or the end of the text overwrites them.
    static char* copyRun(char* o, const char* p, const char* q, const char* e) noexcept
    {
        const std::size_t n = std::size_t(q - p);
#if defined(__SSE2__)
        if (n <= 16 && e - p >= 16)
        {
            _mm_storeu_si128(reinterpret_cast<__m128i*>(o), _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
            return o + n;
        }
#endif
        std::memcpy(o, p, n);
        return o + n;
    }

    // The named reference whose name and semicolon start at p (at least 5 readable bytes): its
    // length after the ampersand, with the character in decoded; 0 for anything else.
    static int namedReference(const char* p, char& decoded) noexcept
    {
        // The first four bytes as one word, compared with the names' bytes in memory order.
        constexpr bool little = std::endian::native == std::endian::little;
        constexpr auto word = [](const char (&text)[5]) constexpr {
            std::uint32_t w = 0;
            for (int i = 0; i < 4; ++i)
                w |= std::uint32_t(std::uint8_t(text[i])) << (little ? 8 * i : 24 - 8 * i);
            return w;
        };
        constexpr std::uint32_t three = little ? 0x00FFFFFFu : 0xFFFFFF00u;
        std::uint32_t w;
        std::memcpy(&w, p, 4);
        if (w == word("amp;"))
            return decoded = '&', 4;
        if ((w & three) == (word("lt;x") & three))
            return decoded = '<', 3;
        if ((w & three) == (word("gt;x") & three))
            return decoded = '>', 3;
        if (p[4] != ';')
            return 0;
        if (w == word("quot"))
            return decoded = '"', 5;
        if (w == word("apos"))
            return decoded = '\'', 5;
        return 0;
    }

    void expectReference(const char* rest)
    {
        for (; *rest; ++rest)
            if (nextChar() != *rest)
                throwReferenceError();
    }

    // After "&#": 1 to 4 decimal digits and a semicolon; the code (one UTF-16 unit, not 0 and
    // not a surrogate) goes into the token text as UTF-8.
    void parseNumericReference()
    {
        unsigned code = 0;
        int digits = 0;
        char c = nextChar();
        while (c >= '0' && c <= '9' && digits < 4)
        {
            code = code * 10 + unsigned(c - '0');
            ++digits;
            c = nextChar();
        }
        if (digits == 0 || c != ';' || code == 0)
            throwUnicodeError();
        const UTF16 unit = UTF16(code);
        UTF8 bytes[4];
        UTF8* out = bytes;
        const UTF16* in = &unit;
        if (UTFConverter::convertUTF16toUTF8(in, in + 1, out, bytes + 4, UTFConverter::strictConversion) !=
            UTFConverter::conversionOK)
            throwUnicodeError();
        const std::int32_t n = UTFConverter::measureUTF16toUTF8(&unit, &unit + 1, UTFConverter::strictConversion);
        if (n <= 0 || n > 4)
            throwUnicodeError();
        appendToken(reinterpret_cast<const char*>(bytes), n);
        if (!(n == 1 && xmlchars::isWhite(char(bytes[0]))))
            _wsOnly = false;
    }

    Input _input;
    Input* _pInput = nullptr;
    TOKEN _token;
    bool _wsOnly = true;
    std::int32_t _line = 0;
    // The place of a NUL: the LFs before it and the bytes after the last of them (for a stream,
    // the bytes after the last LF of the windows before are kept from window to window).
    std::uint64_t _readLines = 0;
    std::uint64_t _readColumn = 0;
    const char* _cur = nullptr;
    const char* _end = nullptr;
};
}
