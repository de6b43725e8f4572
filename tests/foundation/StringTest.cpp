/*
 * Checks td::String, an 8-byte handle to a heap block made of a 4-byte header followed by the text
 * and a NUL. The header's top four bits count extra sharers up to 15 and the low bits hold the
 * byte length; the null string has no block and reads as tq::__zeroBuffer. Copies share a block
 * until it has 15 sharers, after which they copy, and appendString and format unshare before
 * writing. td::PooledString, a trivially copyable handle over caller-placed memory, runs the same
 * read operations without touching sharer bits. Splitting, tq::_snprintf_s, hashing, ordering and
 * complex parsing are checked too.
 */
#include "foundation/String.h"

#include <gtest/gtest.h>

#include <complex>
#include <cstring>
#include <locale>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

// Every member of both flavours must compile.
template class td::StringBase<char, td::EncodingUTF8, 4, false>;
template class td::StringBase<char, td::EncodingUTF8, 4, true>;

namespace
{
// An 8-byte aligned buffer standing in for a string pool's memory.
struct PoolBuffer
{
    // placeName writes an 8-byte pointer at the start of the memory it is given, so the buffer is
    // 8-byte aligned.
    alignas(8) char bytes[256];
};
}

TEST(String, NullStringReadsAsZeroBuffer)
{
    // The handle is one pointer wide.
    static_assert(sizeof(td::String) == 8);
    const char* nullText = nullptr;
    // Every empty form gives the null string, including ("abc", 0), where 0 is an explicit length
    // rather than "measure the text".
    for (const td::String& s : {td::String(), td::String(""), td::String(nullText), td::String(std::string()),
                                td::String("abc", 0)})
    {
        EXPECT_EQ(s.getBlock(), nullptr);
        EXPECT_EQ(s.c_str(), tq::__zeroBuffer);
        EXPECT_EQ(s.length(), 0u);
        EXPECT_EQ(s.header(), 0u);
        EXPECT_TRUE(s.isEmpty());
    }
    td::String s("x");
    // Assigning an empty text releases the block instead of keeping an empty one.
    s = "";
    EXPECT_EQ(s.getBlock(), nullptr);
}

TEST(String, BlockLayout)
{
    td::String s("héllo");
    const char* block = s.getBlock();
    ASSERT_NE(block, nullptr);
    std::uint32_t header;
    // The raw header is 6 because é takes two bytes in UTF-8, and there are no sharers.
    std::memcpy(&header, block, 4);
    EXPECT_EQ(header, 6u);
    EXPECT_EQ(std::memcmp(block + 4, "h\xC3\xA9llo", 7), 0); // bytes and the NUL
    EXPECT_EQ(s.c_str(), block + 4);

    // An explicit length keeps the embedded NUL, so the length is 3.
    td::String withNul("a\0b", 3);
    EXPECT_EQ(withNul.length(), 3u);
    std::ostringstream os;
    os << withNul << '|' << td::String() << '|';
    EXPECT_EQ(os.str(), "a||"); // output stops at the first NUL
}

TEST(String, FifteenCopiesShareTheSixteenthOwnsItsBlock)
{
    td::String original("shared");
    std::vector<td::String> copies;
    // Reserving up front keeps the vector from reallocating, so each push_back is exactly one
    // copy.
    copies.reserve(16);
    for (unsigned n = 1; n <= 15; ++n)
    {
        copies.push_back(original);
        // After n copies the header is n << 28 | 6, for example 0x30000006 for three.
        EXPECT_EQ(original.header(), (n << 28) | 6u);
        EXPECT_EQ(copies.back().getBlock(), original.getBlock());
    }
    EXPECT_EQ(original.header(), 0xF0000006u);

    // The block already has 15 sharers, so this copy gets a private block with header 6.
    td::String sixteenth(original);
    EXPECT_NE(sixteenth.getBlock(), original.getBlock());
    EXPECT_EQ(sixteenth.header(), 6u);
    EXPECT_EQ(sixteenth, "shared");

    td::String assigned("other");
    assigned = original; // assignment follows the same rule
    EXPECT_NE(assigned.getBlock(), original.getBlock());
    EXPECT_EQ(original.header(), 0xF0000006u);

    copies.pop_back();
    // Each destroyed sharer lowers the count: 15 becomes 14, giving 0xE0000006.
    EXPECT_EQ(original.header(), 0xE0000006u);
    copies.clear();
    EXPECT_EQ(original.header(), 6u);
    // Every block is released exactly once when the holders go (checked by ASan).
}

TEST(String, AssignmentReleasesOldBlockAndSharesNew)
{
    td::String a("first"), b("second");
    td::String keep(a);
    // sharerCount reads the top bits: keep shares a's block.
    EXPECT_EQ(a.sharerCount(), 1u);
    a = b;
    // a = b drops a's share of keep's block and adds one to b's.
    EXPECT_EQ(keep.sharerCount(), 0u);
    EXPECT_EQ(b.sharerCount(), 1u);
    EXPECT_EQ(a.getBlock(), b.getBlock());

    a = a; // self-assignment changes nothing
    a = b; // same block: nothing either
    EXPECT_EQ(b.sharerCount(), 1u);

    // A move hands over the block and leaves the count as it was.
    td::String moved(std::move(a));
    EXPECT_EQ(a.getBlock(), nullptr);
    EXPECT_EQ(b.sharerCount(), 1u);
    b = std::move(moved);
    // b and moved hold the same block, so moving one into the other leaves a single holder with
    // count 0.
    EXPECT_EQ(b.sharerCount(), 0u);

    b = b.c_str() + 2; // text taken from the string's own block
    EXPECT_EQ(b, "cond");
}

TEST(String, AppendUnsharesFirst)
{
    td::String a("abc");
    td::String b(a);
    // b shared a's block, so the append copies first: a keeps "abc" and its header loses the
    // sharer.
    b.appendString("de", 2);
    EXPECT_EQ(a, "abc");
    EXPECT_EQ(a.header(), 3u);
    EXPECT_EQ(b, "abcde");
    EXPECT_EQ(b.header(), 5u);

    // Nothing to append still leaves a private copy behind.
    td::String c(a);
    // A null source, length 0 and length -1 append nothing, yet c still ends up in a private
    // block.
    c.appendString(nullptr, 4);
    c.appendString("zz", 0);
    c.appendString("zz", -1);
    EXPECT_EQ(a.header(), 3u);
    EXPECT_NE(c.getBlock(), a.getBlock());
    EXPECT_EQ(c, "abc");

    td::String empty;
    empty.appendString("xy", 1);
    EXPECT_EQ(empty, "x");
    // The source lies inside the block that the append replaces.
    empty.appendString(empty.c_str(), 1); // own bytes
    EXPECT_EQ(empty, "xx");
    empty.appendString("!");
    EXPECT_EQ(empty, "xx!");
}

TEST(String, FormatLocalAndMeasuredPaths)
{
    td::String s("old");
    td::String other(s);
    // format writes into a fresh block, so other keeps the old one alone.
    s.format("%d-%s", 42, "x");
    EXPECT_EQ(s, "42-x");
    EXPECT_EQ(other.header(), 3u); // the old block lost its sharer

    struct Case
    {
        int length;
        bool kept;
    };
    // %*s pads "x" to the given width: up to 0xFFFF the text is kept in a private block, while
    // 0x10000 and beyond leave the null string.
    for (const Case c : {Case{1023, true}, Case{1024, true}, Case{0xFFFF, true}, Case{0x10000, false}, Case{70000, false}})
    {
        s = "before";
        s.format("%*s", c.length, "x");
        if (c.kept)
        {
            EXPECT_EQ(s.length(), std::uint32_t(c.length)) << c.length;
            EXPECT_EQ(s.c_str()[c.length - 1], 'x');
            EXPECT_EQ(s.header() >> 28, 0u);
        }
        else
            EXPECT_EQ(s.getBlock(), nullptr) << c.length;
    }

    s = "x";
    s.format("%s", "");
    // Empty output gives the null string.
    EXPECT_EQ(s.getBlock(), nullptr);

    // Arguments that point into the string's own text.
    s = "self";
    s.format("%s+%s", s.c_str(), s.c_str());
    EXPECT_EQ(s, "self+self");
    std::string big(2000, 'q');
    s = big;
    // The 2000-byte argument comes from the string's own block and produces 2001 bytes.
    s.format("%s!", s.c_str());
    EXPECT_EQ(s, (big + "!").c_str());
}

TEST(String, ReadOperations)
{
    struct Bool
    {
        const char* text;
        bool value;
    };
    // Only the exact texts "true" and "True" read as true: no other case, padding or digits.
    for (const Bool& c : {Bool{"true", true}, Bool{"True", true}, Bool{"TRUE", false}, Bool{"true ", false},
                          Bool{"1", false}, Bool{"tru", false}, Bool{"", false}})
        EXPECT_EQ(td::String(c.text).toBoolean(), c.value) << c.text;

    EXPECT_EQ(td::String(" \t\r\n ").trim().getBlock(), nullptr);
    EXPECT_EQ(td::String().trim().getBlock(), nullptr);
    EXPECT_EQ(td::String(" a b ").trim(), "a b");
    EXPECT_EQ(td::String("\tx\n").trim(), "x");
    td::String noBlanks("ab");
    EXPECT_EQ(noBlanks.trim(), "ab");
    // trim returns a separate string, so the source gains no sharer even when nothing is trimmed.
    EXPECT_EQ(noBlanks.sharerCount(), 0u); // trim makes a new string

    td::String abc("abc");
    EXPECT_TRUE(abc.compare("abc", 3));
    // compare is true only when n equals the string's length and the first n bytes match, so
    // "abcdef" with 3 matches and "abc" with 2 does not.
    EXPECT_TRUE(abc.compare("abcdef", 3));
    EXPECT_FALSE(abc.compare("abc", 2));
    EXPECT_FALSE(abc.compare("ab", 3)); // never reads past the shorter text
    EXPECT_FALSE(abc.compare(nullptr, 3));
    EXPECT_TRUE(td::String().compare("anything", 0));
    EXPECT_TRUE(td::String().compare(nullptr, 0));
    EXPECT_FALSE(td::String().compare("a", 1));

    EXPECT_EQ(abc.getAt(2), 'c');
    // getAt asserts pos < length(), which dies on the null string at position 0.
    EXPECT_DEATH(abc.getAt(3), "pos < length\\(\\)");
    EXPECT_DEATH(td::String().getAt(0), "pos < length\\(\\)");
}

TEST(String, GlyphLength)
{
    struct Case
    {
        const char* text;
        std::uint32_t glyphs;
    };
    // A complete UTF-8 sequence counts as one glyph and each byte that starts nothing counts as
    // one. A lead byte whose sequence is cut short counts alone, and the bytes after it are
    // counted on their own.
    for (const Case& c : {
             Case{"", 0},
             Case{"abc", 3},
             Case{"\xC3\xA9", 1},             // é
             Case{"\xE2\x82\xAC", 1},         // €
             Case{"\xF0\x9F\x98\x80", 1},     // four-byte sequence
             Case{"a\xC3\xA9\xE2\x82\xAC" "b", 4},
             Case{"\x80", 1},                 // a continuation byte where a character starts
             Case{"\xFF\xFE", 2},             // bytes that start nothing
             Case{"\xC3", 1},                 // sequence cut by the end of the text
             Case{"\xE2\x82", 2},             // lead byte alone, then a stray continuation byte
             Case{"\xC3" "A", 2},             // lead byte followed by a non-continuation byte
         })
        EXPECT_EQ(td::String(c.text).glyphLength(), c.glyphs) << c.text;
}

TEST(String, HashOfNames)
{
    // The null string hashes to 0, and every entry point gives the same value for the same bytes.
    EXPECT_EQ(td::String().hash(), 0u);
    EXPECT_EQ(td::String("item").hash(), 3497165u);
    EXPECT_EQ(td::String("\xC3\xA9").hash(), 2006u); // bytes above 0x7F are sign-extended
    EXPECT_EQ(td::stringHash("item"), 3497165u);
    EXPECT_EQ(td::stringHash("items", 4), 3497165u);
    EXPECT_EQ(td::stringHash(nullptr), 0u);
    EXPECT_EQ(std::hash<td::String>()(td::String("item")), 3497165u);
}

TEST(String, OrderIsUnsignedBytesShorterFirst)
{
    // Bytes compare unsigned, and a prefix sorts before the longer text.
    EXPECT_LT(td::String("abc"), td::String("abd"));
    EXPECT_LT(td::String("ab"), td::String("abc"));
    EXPECT_LT(td::String(), td::String("a"));
    EXPECT_LT(td::String("z"), td::String("\xC3\xA9")); // 0xC3 above 'z'
    EXPECT_FALSE(td::String("abc") < td::String("abc"));
    EXPECT_LT(td::String("a\0a", 3), td::String("a\0b", 3)); // bytes, not C strings
    EXPECT_LT(td::String("ab"), "abc");

    std::map<td::String, int> m;
    for (const char* t : {"b", "\xC3\xA9", "", "ab", "a", "B"})
        m[td::String(t)] = 0;
    std::vector<std::string> order;
    for (const auto& [k, v] : m)
        order.emplace_back(k.c_str());
    // Uppercase 'B' (0x42) sorts before 'a' (0x61), and the two-byte é sorts last because its lead
    // byte 0xC3 is above every ASCII byte.
    EXPECT_EQ(order, (std::vector<std::string>{"", "B", "a", "ab", "b", "\xC3\xA9"}));
}

TEST(String, PathAssignment)
{
    td::String s("old");
    // A filesystem path is assigned as its text, and an empty path gives the null string.
    s = std::filesystem::path("/tmp/model.txt");
    EXPECT_EQ(s, "/tmp/model.txt");
    s = std::filesystem::path();
    EXPECT_EQ(s.getBlock(), nullptr);
}

TEST(PooledString, NameBlockLayout)
{
    // A name block holds an 8-byte pointer, the 4-byte header, the text and a NUL, rounded up to
    // 8: 8+4+3+1 = 16 and 8+4+4+1 = 17 rounds to 24. A text block drops the pointer: 4+3+1 = 8 and
    // 9 rounds to 16.
    EXPECT_EQ(td::PooledString::nameBlockSize(3), 16u);
    EXPECT_EQ(td::PooledString::nameBlockSize(4), 24u);
    EXPECT_EQ(td::PooledString::textBlockSize(3), 8u);
    EXPECT_EQ(td::PooledString::textBlockSize(4), 16u);

    PoolBuffer pool;
    std::memset(pool.bytes, 0, sizeof pool.bytes);
    std::uint32_t found = 0x30000000; // sharer bits already in the memory stay as found
    std::memcpy(pool.bytes + 8, &found, 4);
    // The pointer at offset 0 points to the header at offset 8, and the length is written into
    // that header, leaving the sharer bits already in memory as they were: 0x30000003.
    td::PooledString* name = td::PooledString::placeName(pool.bytes, "abc", 3);
    EXPECT_EQ(static_cast<void*>(name), static_cast<void*>(pool.bytes));
    char* selfPointer;
    std::memcpy(&selfPointer, pool.bytes, 8);
    EXPECT_EQ(selfPointer, pool.bytes + 8);
    EXPECT_EQ(name->header(), 0x30000003u);
    EXPECT_EQ(name->length(), 3u);
    EXPECT_STREQ(name->c_str(), "abc");
    EXPECT_EQ(name->hash(), td::stringHash("abc"));

    // A text block has no leading pointer, so the block is the given address itself.
    td::PooledString text = td::PooledString::placeText(pool.bytes + 16, "node text", 9);
    EXPECT_EQ(text.getBlock(), pool.bytes + 16);
    EXPECT_EQ(text, "node text");
}

TEST(PooledString, IsANonOwningHandle)
{
    // No destructor and a plain bitwise copy mean pooled handles never count or release sharers.
    static_assert(std::is_trivially_copyable_v<td::PooledString>);
    static_assert(std::is_trivially_destructible_v<td::PooledString>);
    PoolBuffer pool;
    std::memset(pool.bytes, 0, sizeof pool.bytes);
    td::PooledString* name = td::PooledString::placeName(pool.bytes, "True", 4);
    {
        td::PooledString copy(*name);
        td::PooledString assigned;
        assigned = copy;
        EXPECT_EQ(copy.getBlock(), name->getBlock());
        EXPECT_EQ(assigned.getBlock(), name->getBlock());
        EXPECT_EQ(name->header(), 4u); // sharer bits untouched
    }
    EXPECT_EQ(name->header(), 4u); // nothing released

    EXPECT_TRUE(name->toBoolean());
    EXPECT_TRUE(name->compare("True", 4));
    EXPECT_EQ(name->getAt(0), 'T');
    EXPECT_EQ(name->glyphLength(), 4u);
    EXPECT_EQ(td::PooledString().c_str(), tq::__zeroBuffer);

    // Heap texts made from a pooled string are private common-flavour strings.
    td::String common(*name);
    // Converting to td::String copies the text into a heap block whose header holds only the
    // length 4.
    EXPECT_NE(common.getBlock(), name->getBlock());
    EXPECT_EQ(common.header(), 4u);
    td::String assignedCommon("x");
    td::String keep(assignedCommon);
    assignedCommon = *name;
    // keep's header drops back to 1, its length, because assignedCommon released its share of the
    // "x" block.
    EXPECT_EQ(keep.header(), 1u);
    EXPECT_NE(assignedCommon.getBlock(), name->getBlock());
    EXPECT_EQ(assignedCommon, *name);
    EXPECT_TRUE(*name == assignedCommon);
    // An empty pooled handle assigns as the null string.
    assignedCommon = td::PooledString();
    EXPECT_EQ(assignedCommon.getBlock(), nullptr);

    td::PooledString padded = td::PooledString::placeText(pool.bytes + 64, "  a b\t", 6);
    td::String trimmed = padded.trim();
    // trim on a pooled string returns the common heap flavour.
    static_assert(std::is_same_v<decltype(padded.trim()), td::String>);
    EXPECT_EQ(trimmed, "a b");
    EXPECT_LT(padded, *name); // ' ' before 'T'
}

TEST(SnprintfS, TruncationReportsFailure)
{
    char buf[8];
    // Returns the written length. Output that does not fit returns -1 and leaves a truncated,
    // NUL-terminated text of at most min(size, count) - 1 characters: 7 for size 8 and 3 for count
    // 4.
    EXPECT_EQ(tq::_snprintf_s(buf, sizeof buf, 63, "%d", 12345), 5);
    EXPECT_STREQ(buf, "12345");
    EXPECT_EQ(tq::_snprintf_s(buf, sizeof buf, 63, "%s", "123456789"), -1);
    EXPECT_STREQ(buf, "1234567");
    EXPECT_EQ(tq::_snprintf_s(buf, sizeof buf, 4, "%s", "abcd"), -1); // count limits below the size
    EXPECT_STREQ(buf, "abc");
    EXPECT_EQ(tq::_snprintf_s(buf, sizeof buf, 4, "%s", "abc"), 3);
}

namespace
{
// Each piece is copied with its length, so embedded NULs and null strings come out whole.
std::vector<std::string> texts(const cnt::PushBackVector<td::String>& v)
{
    std::vector<std::string> out;
    for (const td::String& s : v)
        out.emplace_back(s.c_str(), s.length());
    return out;
}
}

TEST(String, SplitPiecesTrimAndClearFirst)
{
    using V = std::vector<std::string>;
    cnt::PushBackVector<td::String> out;

    // With trim on, " b" becomes "b", and the empty piece between the commas is kept.
    td::String("a, b,,c").split(',', out, true, false);
    EXPECT_EQ(texts(out), (V{"a", "b", "", "c"}));
    EXPECT_EQ(out[2].getBlock(), nullptr); // an empty piece is the null string

    // Without clearFirst the pieces are appended; without trim the blanks stay.
    td::String(" x ;y;").split(';', out, false, false);
    EXPECT_EQ(texts(out), (V{"a", "b", "", "c", " x ", "y", ""}));

    // clearFirst empties the vector but keeps its storage.
    const std::size_t capacity = out.capacity();
    const td::String* storage = out.begin();
    // One separator gives two empty pieces, one on each side.
    td::String(";").split(';', out, false, true);
    EXPECT_EQ(texts(out), (V{"", ""}));
    EXPECT_EQ(out.capacity(), capacity);
    EXPECT_EQ(out.begin(), storage);

    // A text without separator is one piece; the empty text one empty piece.
    td::String().split(',', out, true, true);
    EXPECT_EQ(texts(out), (V{""}));
    td::String(" \t\r\n").split(',', out, true, true);
    EXPECT_EQ(texts(out), (V{""}));
    td::String(" abc ").split(',', out, true, true);
    EXPECT_EQ(texts(out), (V{"abc"}));
    // Trimming removes the tab and newline around each piece: "x" and an empty piece.
    td::String("\tx\t,\n").split(',', out, true, true);
    EXPECT_EQ(texts(out), (V{"x", ""}));
}

TEST(String, SplitWithoutSeparatorSharesTheBlock)
{
    cnt::PushBackVector<td::String> out;
    td::String whole("abc");
    // A text with no separator is appended as a copy of the handle, so out[0] shares whole's
    // block.
    whole.split(',', out, false, false);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].getBlock(), whole.getBlock());
    EXPECT_EQ(whole.sharerCount(), 1u);
    whole.split(',', out, true, false); // nothing to trim: shared as well
    EXPECT_EQ(whole.sharerCount(), 2u);

    // A block with 15 extra sharers gives a private copy, as every copy does.
    {
        // 13 holders plus the two pieces already in out make 15 sharers, so the next piece must be
        // a private copy.
        std::vector<td::String> holders(13, whole);
        EXPECT_EQ(whole.sharerCount(), 15u);
        whole.split(',', out, false, false);
        EXPECT_NE(out.back().getBlock(), whole.getBlock());
        EXPECT_EQ(out.back(), "abc");
    }

    // The pool-backed flavour appends a private heap copy.
    PoolBuffer pool;
    std::memset(pool.bytes, 0, sizeof pool.bytes);
    td::PooledString pooled = td::PooledString::placeText(pool.bytes, "name", 4);
    // The pooled block is copied onto the heap, and its own header stays 4.
    pooled.split(',', out, false, true);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_NE(out[0].getBlock(), pooled.getBlock());
    EXPECT_EQ(out[0], "name");
    EXPECT_EQ(pooled.header(), 4u);

    td::PooledString list = td::PooledString::placeText(pool.bytes + 16, "p, q", 4);
    list.split(',', out, true, false);
    EXPECT_EQ(texts(out), (std::vector<std::string>{"name", "p", "q"}));
}

TEST(String, SplitAnElementOfItsOwnOutput)
{
    cnt::PushBackVector<td::String> out;
    out.push_back(td::String("a,b,c,d,e"));
    // The element is overwritten by the first piece and its slots move as the vector grows.
    out[0].split(',', out, false, true);
    EXPECT_EQ(texts(out), (std::vector<std::string>{"a", "b", "c", "d", "e"}));
}

TEST(String, ToCmplxReadsInTheCLocale)
{
    PoolBuffer pool;
    std::memset(pool.bytes, 0, sizeof pool.bytes);
    struct Case
    {
        const char* text;
        std::complex<double> value;
    };
    // The cases cover a bare real, a parenthesised real and pair, and blanks around each part;
    // malformed texts read as 0.
    const Case cases[] = {
        {"2.5", {2.5, 0}}, {"(1.5)", {1.5, 0}}, {"(1.5,-2e1)", {1.5, -20}}, {" ( 3 , 4 ) ", {3, 4}},
        {"", {0, 0}},      {"abc", {0, 0}},     {"(1,", {0, 0}},            {"(1;2)", {0, 0}},
    };
    // Streams made while a decimal-comma locale is the global C++ locale would read "2.5" as 2.
    std::locale previous;
    bool comma = false;
    try
    {
        // The std::locale constructor throws runtime_error when the named locale is not installed.
        previous = std::locale::global(std::locale("de_DE.UTF-8"));
        comma = true;
    }
    catch (const std::runtime_error&)
    {
    }
    std::size_t offset = 0;
    for (const Case& c : cases)
    {
        const auto len = static_cast<std::uint32_t>(std::strlen(c.text));
        td::PooledString s = td::PooledString::placeText(pool.bytes + offset, c.text, len);
        // Each text gets its own block-sized slot in the buffer, so the handles made earlier stay
        // intact.
        offset += td::PooledString::textBlockSize(len);
        EXPECT_EQ(s.toCmplx(), c.value) << c.text;
        EXPECT_EQ(td::String(c.text).toCmplx(), c.value) << c.text;
    }
    // The previous global locale is put back so later tests read numbers in the C locale.
    if (comma)
        std::locale::global(previous);
    else
        GTEST_SKIP() << "de_DE.UTF-8 is not available: only read in the C locale";
}
