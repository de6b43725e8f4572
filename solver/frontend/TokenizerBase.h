#pragma once
// The lexer of the model language: cuts one line of model text into tokens.
//
// Each getNextToken() returns the kind of the next token (sc::Token) and leaves its text, its
// vocabulary index (id) and its column in the lexer. Words are looked up in the dictionaries of
// one vocabulary (six pointers, each may be null: that class of word is then not recognised);
// the logical words ("and", "or", "xor", "not") and the embedded result parameters come from
// the language-wide maps and are always recognised.
//
// A small state machine follows attribute lists in square brackets, so that the word after "["
// is looked up as an attribute name and the word after its "=" is read as an attribute value:
//   0 outside a list, 1 inside "[", 2 after an attribute name, 3 after the "=" of an attribute.
//
// Who drives it: the model loader starts every line with setLine() and calls getNextToken()
// until end of line (71) or an error (72); it stops the line (or the pass) at 72, because an
// error token for a byte that can start no token (0x7F-0xBF, 0xF8-0xFF) consumes nothing.
//
// Binary contract with the loader (the token records it builds):
//   - the id is 0xFFFF when the token has none; records keep it sign-extended (getSignedID()).
//   - columns count characters (a UTF-8 sequence and a tab are one column each) from 0; byte
//     positions count bytes. The loader reports token column + 1.
//   - end of line (71) starts at the column just after the last character of the line; a line
//     comment (68) at the column of its first slash.
//   - the text of a string is its content without the quotes (token column: first character
//     after the opening quote); the closing quote is skipped by the next call.
//   - the text of an imaginary literal (14) is the number without its "i".
//   - an integer literal whose value does not fit in a signed 32-bit integer is a real number
//     (13); its text is unchanged, so tq::toDouble reads its value.
//
// Malformed UTF-8 never makes the lexer read past the terminating NUL: every continuation
// byte is checked before the next one is looked at. Lines are expected without their
// terminator; an LF or CR still ends the line like the NUL.
//
// Cost: no copy of a token's text until a caller asks for it (getTokenView reads it in the line
// without any), no allocation per token once the text buffer has grown to the longest token
// copied; one packed key per word, binary searches in sorted arrays, and no lookup at all for
// words longer than the key's nine significant bytes or starting as no word does.
//
// The process-wide lexer sc::s_tokenizer serves the declaration pass of a load; its fields
// change with every call, so two loads must not run at the same time.

#include "foundation/ColorID.h"
#include "foundation/DotPattern.h"
#include "foundation/LinePattern.h"
#include "foundation/MutableString.h"
#include "foundation/String.h"
#include "foundation/containers/Dictionary.h"
#include "foundation/containers/StrKey.h"
#include "solver/frontend/SCLib.h"
#include "solver/frontend/Token.h"
#include "solver/frontend/WordPrefixFilter.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace sc
{
using SpecialConstantDict = cnt::Dictionary<td::StrKey, SpecialConstant>;

template <bool MODEL_LANGUAGE>
class TokenizerBase
{
    static_assert(MODEL_LANGUAGE, "only the lexer of the model language is defined");

public:
    // Id of a token that has no vocabulary index.
    static constexpr std::uint16_t NoID = 0xFFFF;

    // Attribute states.
    static constexpr std::uint8_t AttribOutside = 0;
    static constexpr std::uint8_t AttribExpectName = 1;
    static constexpr std::uint8_t AttribAfterName = 2;
    static constexpr std::uint8_t AttribExpectValue = 3;

    // No line, no dictionaries, real domain, attribute brackets on, block comments off.
    constexpr TokenizerBase() noexcept = default;

    // The same with a token text buffer of `textCapacity` bytes allocated up front.
    explicit TokenizerBase(std::size_t textCapacity) { reserveText(textCapacity); }

    TokenizerBase(const TokenizerBase&) = delete;
    TokenizerBase& operator=(const TokenizerBase&) = delete;

    // ------------------------------------------------------------------------------------------
    // Set-up.

    // The six dictionaries; any may be null.
    void setDictionaries(const FunctionDict* realFunctions, const FunctionDict* complexFunctions,
                         const ReservedDict* reservedWords, const GroupDict* groups,
                         const AttribDict* attributes,
                         const SpecialConstantDict* specialConstants) noexcept
    {
        _realFunctions = realFunctions;
        _complexFunctions = complexFunctions;
        _reservedWords = reservedWords;
        _groups = groups;
        _attributes = attributes;
        _specialConstants = specialConstants;
        rebuildWordFilter();
    }

    // The dictionaries of a prepared vocabulary and the language-wide special constants. False,
    // leaving the dictionaries unchanged, when the vocabulary index was not reserved.
    bool setVocabulary(unsigned short vocabulary) noexcept
    {
        if (vocabulary >= s_commonFunctions.size() || vocabulary >= s_commonReservedMaps.size() ||
            vocabulary >= s_commonGroupMaps.size() || vocabulary >= s_commonAttribMaps.size())
            return false;
        setDictionaries(&s_commonFunctions[vocabulary][static_cast<int>(FunctionSet::Real)],
                        &s_commonFunctions[vocabulary][static_cast<int>(FunctionSet::Complex)],
                        &s_commonReservedMaps[vocabulary], &s_commonGroupMaps[vocabulary],
                        &s_commonAttribMaps[vocabulary], &s_specialConstantMap);
        return true;
    }

    const FunctionDict* getRealFunctions() const noexcept { return _realFunctions; }
    const FunctionDict* getComplexFunctions() const noexcept { return _complexFunctions; }
    const ReservedDict* getReservedWords() const noexcept { return _reservedWords; }
    const GroupDict* getGroups() const noexcept { return _groups; }
    const AttribDict* getAttributes() const noexcept { return _attributes; }
    const SpecialConstantDict* getSpecialConstants() const noexcept { return _specialConstants; }

    // Complex domain: the complex function set is searched and a number followed by "i" is an
    // imaginary literal.
    void setComplex(bool complex) noexcept { _complex = complex ? 1 : 0; }
    bool isComplex() const noexcept { return _complex != 0; }
    // Back to the real domain. A load calls it first, so that one model's domain never carries
    // over into the next load on the process-wide lexer.
    void resetComplex() noexcept { _complex = 0; }

    // When set, "[" and "]" drive the attribute state (and are errors out of place).
    void setAttribBrackets(bool on) noexcept { _attribBrackets = on ? 1 : 0; }
    bool hasAttribBrackets() const noexcept { return _attribBrackets != 0; }

    // When set, "/*" and "*/" are the comment tokens 69 and 70; otherwise they are two
    // single-character operators each.
    void setBlockComments(bool on) noexcept { _blockComments = on ? 1 : 0; }
    bool hasBlockComments() const noexcept { return _blockComments != 0; }

    // While set, the caller promises that no dictionary changes (a load does not edit the
    // vocabulary it lexes with): the word filter is brought up to date now and when the
    // dictionaries are set, instead of at the start of every line.
    void setFixedDictionaries(bool fixed) noexcept
    {
        _fixedDictionaries = fixed ? 1 : 0;
        if (fixed && _wordFilterSizes != dictionarySizes())
            rebuildWordFilter();
    }
    bool hasFixedDictionaries() const noexcept { return _fixedDictionaries != 0; }

    // Makes sure the token text buffer holds `capacity` bytes (terminating NUL included).
    void reserveText(std::size_t capacity) { _text.reserve(std::min(capacity, MaxTextCapacity)); }

    // ------------------------------------------------------------------------------------------
    // Lexing.

    // Drops the line and every per-line state: empty token text, no line, positions 0, id
    // 0xFFFF, attribute state 0, last kind and attribute value kind 72. The dictionaries and the
    // complex, attribute-bracket and block-comment flags are kept. Without a line,
    // getNextToken() answers end of line.
    void reset() noexcept { startLine(nullptr); }

    // Starts a NUL-terminated line (UTF-8, normally without its terminator): the per-line state
    // as after reset(). The line must stay unchanged while it is lexed. A null line is empty.
    void setLine(const char* line) noexcept { startLine(line ? line : ""); }
    void setLine(const td::String& line) noexcept { startLine(line.c_str()); }
    void setLine(const td::MutableString& line) noexcept { startLine(line.c_str()); }

    // The next token of the line, from the byte position on.
    Token getNextToken();

    // ------------------------------------------------------------------------------------------
    // The last token.

    // Its text, copied into the lexer's text buffer when first asked for. The mutable form lets
    // a caller use the buffer as scratch between lines.
    const td::MutableString& getTokenText() const { return text(); }
    td::MutableString& getTokenText() { return text(); }
    const char* getTokenChars() const { return text().c_str(); }
    // Bytes of the text.
    std::uint32_t getTokenTextLength() const noexcept { return _textCopied ? _text.length() : _textLength; }
    // The same bytes without a copy: in the line while they were not copied, so the view is
    // valid until the next token or until the line changes.
    std::string_view getTokenView() const noexcept
    {
        return _textCopied ? std::string_view(_text.c_str(), _text.length())
                           : std::string_view(_textStart, _textLength);
    }

    // Vocabulary index: function number (4), group (5), attribute (6), reserved word (9),
    // special constant (12), embedded parameter index (3), colour or pattern (16, 17, 18);
    // 0xFFFF for every other token.
    std::uint16_t getID() const noexcept { return _id; }
    // The id sign-extended, as token records keep it (0xFFFF gives -1).
    std::int32_t getSignedID() const noexcept { return static_cast<std::int16_t>(_id); }

    // Column (characters, from 0) where the token starts, and its length in characters.
    std::uint32_t getTokenColumn() const noexcept { return _tokenColumn; }
    std::uint32_t getTokenLength() const noexcept { return _tokenLength; }

    // ------------------------------------------------------------------------------------------
    // State.

    const char* getLine() const noexcept { return _line; }
    // Characters and bytes consumed in the line.
    std::uint32_t getColumn() const noexcept { return _column; }
    std::uint32_t getBytePosition() const noexcept { return _pos; }
    // The kind the previous call left as the context of the next one.
    Token getLastKind() const noexcept { return _lastKind; }
    std::uint8_t getAttribState() const noexcept { return _attribState; }
    // Value kind of the attribute being read (72 when none).
    Token getAttribValueKind() const noexcept { return _attribValueKind; }

private:
    // A token text never exceeds what a string block can hold; the line loader never delivers
    // a longer line, and a caller's longer line gets its token texts cut there.
    static constexpr std::size_t MaxTextCapacity = 0x10000000;
    static constexpr std::uint32_t MaxTextLength = 0x0FFFFFFF;

    static constexpr bool isDigit(unsigned char c) noexcept { return c >= '0' && c <= '9'; }
    static constexpr bool isLetter(unsigned char c) noexcept
    {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    }
    // The ASCII bytes that continue a name: letters, digits, '_', '@' and '#'.
    static constexpr std::array<bool, 128> NameBytes = [] {
        std::array<bool, 128> bytes{};
        for (unsigned c = 0; c < 128; ++c)
            bytes[c] = isLetter(static_cast<unsigned char>(c)) || isDigit(static_cast<unsigned char>(c)) || c == '_' ||
                       c == '@' || c == '#';
        return bytes;
    }();
    // The operators of one byte whatever follows them (Error for every other byte).
    static constexpr std::array<Token, 128> OneByteOperators = [] {
        std::array<Token, 128> kinds{};
        kinds.fill(Token::Error);
        kinds['%'] = Token::Percent;
        kinds['\\'] = Token::Backslash;
        kinds[','] = Token::Comma;
        kinds['.'] = Token::Dot;
        kinds[':'] = Token::Colon;
        kinds[';'] = Token::Semicolon;
        kinds['('] = Token::LParen;
        kinds[')'] = Token::RParen;
        kinds['{'] = Token::LBrace;
        kinds['}'] = Token::RBrace;
        return kinds;
    }();
    static constexpr bool isLineEnd(unsigned char c) noexcept
    {
        return c == 0 || c == '\n' || c == '\r';
    }
    // Bytes of the UTF-8 sequence that a byte of 0x80 or above starts; 0 for a byte that cannot
    // start one (10xxxxxx, 11111xxx).
    static constexpr unsigned sequenceLength(unsigned char c) noexcept
    {
        if (c >= 0xC0 && c <= 0xDF)
            return 2;
        if (c >= 0xE0 && c <= 0xEF)
            return 3;
        if (c >= 0xF0 && c <= 0xF7)
            return 4;
        return 0;
    }
    // Whether the multi-byte sequence at s is complete: its lead byte starts a sequence and
    // each continuation byte is 10xxxxxx. Stops at the first wrong byte, so a NUL is never
    // passed. Gives the sequence's byte count, or 0.
    static unsigned checkedSequence(const unsigned char* s) noexcept
    {
        const unsigned n = sequenceLength(s[0]);
        for (unsigned k = 1; k < n; ++k)
            if ((s[k] & 0xC0) != 0x80)
                return 0;
        return n;
    }
    // Steps over the character at s[i]: one byte below 0x80, or a whole checked UTF-8
    // sequence. Moves i past it and counts it in chars; false, moving nothing, when the bytes
    // at i start no sequence or the sequence is cut short.
    static bool stepChar(const unsigned char* s, std::uint32_t& i, std::uint32_t& chars) noexcept
    {
        unsigned n = 1;
        if (s[i] >= 0x80 && (n = checkedSequence(s + i)) == 0)
            return false;
        i += n;
        ++chars;
        return true;
    }

    const unsigned char* bytes() const noexcept
    {
        return reinterpret_cast<const unsigned char*>(_line);
    }

    void startLine(const char* line) noexcept
    {
        // A dictionary that grew since the word filter was made (a word added to the vocabulary)
        // is taken in before the line's first word is looked up.
        if (line && !_fixedDictionaries && _wordFilterSizes != dictionarySizes())
            rebuildWordFilter();
        clearText();
        _line = line;
        _column = 0;
        _pos = 0;
        _tokenColumn = 0;
        _tokenLength = 0;
        _id = NoID;
        _attribState = AttribOutside;
        _lastKind = Token::Error;
        _attribValueKind = Token::Error;
    }

    Token finish(Token kind) noexcept
    {
        _lastKind = kind;
        return kind;
    }

    // A literal read while an attribute value was expected is that value: the list then
    // expects its next attribute name.
    void endAttribValue() noexcept
    {
        if (_attribState == AttribExpectValue)
            _attribState = AttribExpectName;
    }

    // Takes the bytes [_pos, end) holding `chars` characters as the token's text (appended to
    // what the token has so far: a token's bytes are contiguous in the line) and moves past them.
    // The text stays in the line until a caller asks for a copy.
    void consume(std::uint32_t end, std::uint32_t chars)
    {
        if (_textLength == 0)
            _textStart = _line + _pos;
        _textLength = static_cast<std::uint32_t>(
            std::min<std::uint64_t>(std::uint64_t(_textLength) + (end - _pos), MaxTextLength));
        _textCopied = false;
        _column += chars;
        _tokenLength += chars;
        _pos = end;
    }

    // No text for the next token: what the buffer holds is replaced when the text is asked for.
    void clearText() noexcept
    {
        _textLength = 0;
        _textCopied = false;
    }

    // The token's text in the buffer, copied from the line on the first request.
    td::MutableString& text() const
    {
        if (!_textCopied)
        {
            _text.clear();
            appendText(_textStart, _textLength);
            _textCopied = true;
        }
        return _text;
    }

    void appendText(const char* text, std::uint32_t len) const
    {
        const std::uint32_t have = _text.length();
        if (have >= MaxTextLength)
            return;
        len = std::min(len, MaxTextLength - have);
        if (len == 0)
            return; // append() would read a length of 0 as "up to the NUL"
        const std::size_t need = std::size_t(have) + len + 1;
        if (need > _text.capacity())
        {
            // Grow geometrically from a useful minimum, so that a run of ever longer tokens
            // reallocates only a few times.
            const std::size_t grown = std::min<std::size_t>(
                std::max<std::size_t>(_text.capacity() * 2, 64), MaxTextCapacity);
            _text.reserve(std::max(need, grown));
        }
        _text.append(text, len);
    }

    Token lexIdentifier();
    Token lexNumber(bool negative);
    // An operator byte that OneByteOperators does not settle: what it is depends on what
    // follows or on the lexer's state.
    Token lexOperator(unsigned char c);
    Token lexString();
    Token lexLineComment();
    // A one- or two-byte operator of the given kind.
    Token lexFixed(std::uint32_t len, Token kind)
    {
        consume(_pos + len, len);
        return finish(kind);
    }
    Token attributeValue();
    // The vocabulary word of the name's `len` bytes (which the word filter lets through), or a
    // label.
    Token lookUp(std::uint32_t len);

    // The sizes of the dictionaries lookUp searches, in a fixed order: the word filter is made
    // anew when a line starts and they differ from those it was made with (dictionaries do not
    // change while a line is lexed), unless the caller holds the dictionaries fixed.
    using DictionarySizes = std::array<std::uint32_t, 8>;
    DictionarySizes dictionarySizes() const noexcept
    {
        auto sizeOf = [](const auto* dict) -> std::uint32_t { return dict ? dict->size() : 0u; };
        return {sizeOf(_realFunctions),  sizeOf(_complexFunctions), sizeOf(_reservedWords),
                sizeOf(_groups),         sizeOf(_attributes),       sizeOf(_specialConstants),
                s_logicalTokenMap.size(), s_embeddedParamMap.size()};
    }
    void rebuildWordFilter() noexcept
    {
        _wordFilter.clear();
        _wordFilter.add(_realFunctions);
        _wordFilter.add(_complexFunctions);
        _wordFilter.add(_reservedWords);
        _wordFilter.add(_groups);
        _wordFilter.add(_attributes);
        _wordFilter.add(_specialConstants);
        _wordFilter.add(&s_logicalTokenMap);
        _wordFilter.add(&s_embeddedParamMap);
        _wordFilterSizes = dictionarySizes();
    }

    // The buffer the token's text is copied into (see text()).
    mutable td::MutableString _text;
    // The token's bytes in the line; the buffer holds them once _textCopied is set.
    const char* _textStart = nullptr;
    std::uint32_t _textLength = 0;
    mutable bool _textCopied = true;
    const FunctionDict* _realFunctions = nullptr;
    const FunctionDict* _complexFunctions = nullptr;
    const ReservedDict* _reservedWords = nullptr;
    const GroupDict* _groups = nullptr;
    const AttribDict* _attributes = nullptr;
    const SpecialConstantDict* _specialConstants = nullptr;
    WordPrefixFilter _wordFilter;
    DictionarySizes _wordFilterSizes{};
    const char* _line = nullptr;
    std::uint32_t _column = 0;
    std::uint32_t _pos = 0;
    std::uint32_t _tokenColumn = 0;
    std::uint32_t _tokenLength = 0;
    std::uint16_t _id = NoID;
    std::uint8_t _complex = 0;
    std::uint8_t _attribState = AttribOutside;
    std::uint8_t _attribBrackets = 1;
    std::uint8_t _blockComments = 0;
    std::uint8_t _fixedDictionaries = 0;
    Token _lastKind = Token::Error;
    Token _attribValueKind = Token::Error;
};

// ---------------------------------------------------------------------------------------------

template <bool MODEL_LANGUAGE>
Token TokenizerBase<MODEL_LANGUAGE>::getNextToken()
{
    clearText();
    _tokenLength = 0;
    _id = NoID;

    if (!_line)
    {
        _tokenColumn = _column;
        return Token::EndOfLine;
    }
    const unsigned char* s = bytes();

    // What the previous token left pending.
    if (_lastKind == Token::String)
    {
        // A string token stops before its closing quote.
        if (s[_pos] != '"')
        {
            _tokenColumn = _column;
            return finish(Token::Error);
        }
        ++_pos;
        ++_column;
    }
    else if (_lastKind == Token::LineComment)
    {
        // The comment took the rest of the line.
        _tokenColumn = _column;
        return finish(Token::EndOfLine);
    }

    unsigned char c = s[_pos];
    while (c == ' ' || c == '\t')
    {
        ++_pos;
        ++_column;
        c = s[_pos];
    }
    _tokenColumn = _column;

    if (isLineEnd(c))
        return Token::EndOfLine; // the last kind stays: the next line starts with setLine

    if (isLetter(c) || c == '@' || c == '_' || (c >= 0xC0 && c <= 0xF7))
        return lexIdentifier();
    if (isDigit(c))
        return lexNumber(false);
    if ((c >= 0x7F && c <= 0xBF) || c >= 0xF8)
        return finish(Token::Error); // can start no token: nothing is consumed
    if (c < 0x80 && OneByteOperators[c] != Token::Error)
        return lexFixed(1, OneByteOperators[c]);
    if (c >= '!' && c <= '}')
        return lexOperator(c);
    // A control character or "~".
    consume(_pos + 1, 1);
    return finish(Token::Error);
}

template <bool MODEL_LANGUAGE>
Token TokenizerBase<MODEL_LANGUAGE>::lexIdentifier()
{
    const unsigned char* s = bytes();
    std::uint32_t i = _pos;
    std::uint32_t chars = 0;
    bool underscoresOnly = true;
    for (;;)
    {
        const unsigned char c = s[i];
        if (c < 0x80)
        {
            if (!NameBytes[c])
                break;
            underscoresOnly = underscoresOnly && c == '_';
            ++i;
            ++chars;
            continue;
        }
        underscoresOnly = false;
        if (!stepChar(s, i, chars))
        {
            // A byte that starts no sequence, or a sequence cut short: the name so far is the
            // error's text; the bad bytes stay unconsumed.
            consume(i, chars);
            return finish(Token::Error);
        }
    }
    const std::uint32_t len = i - _pos;
    consume(i, chars);

    if (underscoresOnly)
        return finish(Token::Error);

    const char* text = _textStart;
    if (len == 4 && std::memcmp(text, "true", 4) == 0)
    {
        endAttribValue();
        return finish(Token::True);
    }
    if (len == 5 && std::memcmp(text, "false", 5) == 0)
    {
        endAttribValue();
        return finish(Token::False);
    }
    if (_attribState == AttribExpectValue)
        return attributeValue();
    // Longer than a key, or starting as no word does: a label without a look-up.
    if (len > td::StrKey::Length || !_wordFilter.mayContain(_textStart, len))
        return finish(Token::Label);
    return lookUp(len);
}

template <bool MODEL_LANGUAGE>
Token TokenizerBase<MODEL_LANGUAGE>::attributeValue()
{
    _attribState = AttribExpectName;
    Token kind = Token::LabelValue;
    const char* text = getTokenChars();
    switch (_attribValueKind)
    {
    case Token::Color:
        _id = static_cast<std::uint8_t>(
            td::toColorID(text, static_cast<int>(getTokenTextLength()), td::ColorID::sysText));
        kind = Token::Color;
        break;
    case Token::LinePattern:
    {
        const td::LinePattern pattern = td::toLinePattern(text);
        _id = pattern == td::LinePattern::NA ? 0 : static_cast<std::uint8_t>(pattern);
        kind = Token::LinePattern;
        break;
    }
    case Token::DotPattern:
    {
        const td::DotPattern pattern = td::toDotPattern(text);
        _id = pattern == td::DotPattern::NA ? 0 : static_cast<std::uint8_t>(pattern);
        kind = Token::DotPattern;
        break;
    }
    default:
        break; // a label value, id 0xFFFF
    }
    _attribValueKind = Token::Error;
    return finish(kind);
}

template <bool MODEL_LANGUAGE>
Token TokenizerBase<MODEL_LANGUAGE>::lookUp(std::uint32_t len)
{
    const td::StrKey key(_textStart, static_cast<int>(len));

    if (_attribState == AttribExpectName && _attributes)
    {
        if (const _AttDesc* att = _attributes->findValPtr(key))
        {
            _id = static_cast<std::uint8_t>(att->id);
            _attribValueKind = att->valueKind;
            _attribState = AttribAfterName;
            return finish(Token::Attrib);
        }
    }
    if (const FunctionDict* functions = _complex ? _complexFunctions : _realFunctions)
    {
        if (const int* number = functions->findValPtr(key))
        {
            _id = static_cast<std::uint16_t>(*number);
            return finish(Token::Function);
        }
    }
    if (_specialConstants)
    {
        if (const SpecialConstant* constant = _specialConstants->findValPtr(key))
        {
            _id = static_cast<std::uint8_t>(*constant);
            return finish(Token::SpecialConst);
        }
    }
    if (_reservedWords)
    {
        if (const _RDS* word = _reservedWords->findValPtr(key))
        {
            _id = static_cast<std::uint8_t>(word->id);
            return finish(Token::Reserved);
        }
    }
    if (_groups)
    {
        if (const _GDS* group = _groups->findValPtr(key))
        {
            _id = static_cast<std::uint8_t>(group->id);
            return finish(Token::Group);
        }
    }
    if (const Token* logical = s_logicalTokenMap.findValPtr(key))
        return finish(*logical);
    if (const int* index = s_embeddedParamMap.findValPtr(key))
    {
        _id = static_cast<std::uint16_t>(*index);
        // An operand like a label for the next "-".
        _lastKind = Token::Label;
        return Token::EmbeddedParam;
    }
    return finish(Token::Label);
}

template <bool MODEL_LANGUAGE>
Token TokenizerBase<MODEL_LANGUAGE>::lexNumber(bool negative)
{
    const unsigned char* s = bytes();
    std::uint32_t i = _pos + (negative ? 1 : 0);

    // The magnitude saturates just above the largest one a signed 32-bit value can take.
    constexpr std::uint64_t limit = 2147483648ull;
    std::uint64_t magnitude = 0;
    while (isDigit(s[i]))
    {
        if (magnitude <= limit)
            magnitude = magnitude * 10 + (s[i] - '0');
        ++i;
    }
    bool real = false;
    if (s[i] == '.')
    {
        real = true;
        ++i;
        while (isDigit(s[i]))
            ++i;
    }
    if (s[i] == 'e' || s[i] == 'E')
    {
        std::uint32_t j = i + 1;
        if (s[j] == '+' || s[j] == '-')
            ++j;
        if (!isDigit(s[j]))
        {
            // An exponent mark without digits: part of the token as far as it was read. A
            // negative number still ends there as a real number; a plain one is an error.
            consume(j, j - _pos);
            if (!negative)
                return finish(Token::Error);
            endAttribValue();
            return finish(Token::Real);
        }
        real = true;
        i = j;
        while (isDigit(s[i]))
            ++i;
    }
    consume(i, i - _pos);

    Token kind = Token::Real;
    if (!real && magnitude <= (negative ? limit : limit - 1))
        kind = Token::Integer;
    if (_complex && s[_pos] == 'i')
    {
        // The suffix counts as a character of the token but is no part of its text.
        ++_pos;
        ++_column;
        ++_tokenLength;
        kind = Token::Imaginary;
    }
    endAttribValue();
    return finish(kind);
}

template <bool MODEL_LANGUAGE>
Token TokenizerBase<MODEL_LANGUAGE>::lexString()
{
    // The opening quote belongs to no token.
    ++_pos;
    ++_column;
    _tokenColumn = _column;

    const unsigned char* s = bytes();
    std::uint32_t i = _pos;
    std::uint32_t chars = 0;
    for (;;)
    {
        const unsigned char c = s[i];
        if (c == '"')
            break;
        // No closing quote on the line, or malformed UTF-8: the text so far is the error's.
        if (isLineEnd(c) || !stepChar(s, i, chars))
        {
            consume(i, chars);
            return finish(Token::Error);
        }
    }
    consume(i, chars); // the closing quote is skipped by the next call
    endAttribValue();
    return finish(Token::String);
}

template <bool MODEL_LANGUAGE>
Token TokenizerBase<MODEL_LANGUAGE>::lexLineComment()
{
    // The text is the whole rest of the line, both slashes included; it is measured, not
    // checked, so malformed UTF-8 in a comment counts one character per bad byte.
    const char* rest = _line + _pos + 1;
    const std::uint32_t restBytes = static_cast<std::uint32_t>(std::strcspn(rest, "\n\r"));
    const std::uint32_t restChars = td::countGlyphs(rest, restBytes);
    consume(_pos + 1 + restBytes, 1 + restChars);
    return finish(Token::LineComment);
}

template <bool MODEL_LANGUAGE>
Token TokenizerBase<MODEL_LANGUAGE>::lexOperator(unsigned char c)
{
    // c is not NUL, so the byte after it is still inside the line (at worst its NUL).
    const unsigned char next = bytes()[_pos + 1];
    switch (c)
    {
    case '-':
    {
        // After an operand or a closing bracket the "-" is an operator; anywhere else (start of
        // the line, after an operator or an opening bracket) a "-" before a digit is the sign
        // of a negative number.
        const auto last = static_cast<std::uint8_t>(_lastKind);
        const bool afterOperand = last < static_cast<std::uint8_t>(Token::Plus) &&
                                  _lastKind != Token::LParen && _lastKind != Token::LBracket &&
                                  _lastKind != Token::LBrace;
        if (!afterOperand && isDigit(next))
            return lexNumber(true);
        if (next == '=')
            return lexFixed(2, Token::SubAssign);
        if (next == '>')
            return lexFixed(2, Token::RightArrow);
        return lexFixed(1, Token::Minus);
    }
    case '+':
        return next == '=' ? lexFixed(2, Token::AddAssign) : lexFixed(1, Token::Plus);
    case '*':
        if (next == '=')
            return lexFixed(2, Token::MultAssign);
        if (next == '/' && _blockComments)
            return lexFixed(2, Token::BlockCommentEnd);
        return lexFixed(1, Token::Mult);
    case '/':
        if (next == '/')
            return lexLineComment();
        if (next == '*' && _blockComments)
            return lexFixed(2, Token::BlockCommentStart);
        if (next == '=')
            return lexFixed(2, Token::DivAssign);
        return lexFixed(1, Token::Div);
    case '^':
        return next == '=' ? lexFixed(2, Token::PowAssign) : lexFixed(1, Token::Pow);
    case '<':
        if (next == '<')
            return lexFixed(2, Token::ShiftLeft);
        if (next == '=')
            return lexFixed(2, Token::LessEq);
        if (next == '-')
            return lexFixed(2, Token::LeftArrow);
        return lexFixed(1, Token::Less);
    case '>':
        if (next == '>')
            return lexFixed(2, Token::ShiftRight);
        if (next == '=')
            return lexFixed(2, Token::GreaterEq);
        return lexFixed(1, Token::Greater);
    case '=':
        if (next == '=')
            return lexFixed(2, Token::Equal);
        if (_attribState == AttribAfterName)
            _attribState = AttribExpectValue;
        return lexFixed(1, Token::Assign);
    case '\'':
        return next == '\'' ? lexFixed(2, Token::DoublePrime) : lexFixed(1, Token::Prime);
    case '|':
        return next == '|' ? lexFixed(2, Token::Or) : lexFixed(1, Token::Bar);
    case '&':
        return next == '&' ? lexFixed(2, Token::And) : lexFixed(1, Token::Ampersand);
    case '#':
        return next == '#' ? lexFixed(2, Token::Xor) : lexFixed(1, Token::Hash);
    case '!':
        return next == '=' ? lexFixed(2, Token::NotEqual) : lexFixed(1, Token::Not);
    case '[':
        if (!_attribBrackets)
            return lexFixed(1, Token::LBracket);
        consume(_pos + 1, 1);
        _lastKind = Token::LBracket;
        if (_attribState != AttribOutside)
            return Token::Error; // a list inside a list
        _attribState = AttribExpectName;
        return Token::LBracket;
    case ']':
        if (!_attribBrackets)
            return lexFixed(1, Token::RBracket);
        consume(_pos + 1, 1);
        _lastKind = Token::RBracket;
        if (_attribState != AttribExpectName)
            return Token::Error; // no list open, or an attribute without its value
        _attribState = AttribOutside;
        return Token::RBracket;
    case '"':
        return lexString();
    default:
        // "$", "?", "`": no operator starts with them.
        return lexFixed(1, Token::Error);
    }
}

// The process-wide lexer of the declaration pass.
extern TokenizerBase<true> s_tokenizer;
} // namespace sc
