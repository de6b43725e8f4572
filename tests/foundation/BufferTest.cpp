/*
 * Checks mem::Buffer, a chain of chunk entries with an Entry cursor that callers pass back to go
 * on appending or reading where they stopped. Chunks taken from the allocator hold 1024 bytes each
 * here, while a buffer built from strings borrows their bytes. Copies share one chain and count
 * its sharers, and once every holder has let go its chunks are handed out again by the allocator.
 * The tests cover appending, searching across chunk boundaries, reading by entry and offset,
 * reserving and writing in place, loading files raw or deflated and checking them against zlib,
 * inflating damaged streams, and saving to files.
 */
#include "foundation/Buffer.h"
#include "foundation/BufferAllocator.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>
#include <vector>

namespace
{
using Entry = mem::Buffer::Entry;

// Names carry the process id so that test runs in parallel do not write the same temporary file.
std::filesystem::path tempPath(const char* name)
{
    return std::filesystem::temp_directory_path() / ("buffer_" + std::to_string(::getpid()) + "_" + name);
}

// Makes n uppercase letters. The i / 13 term shifts the sequence every 13 bytes so it does not
// repeat every 26: i = 0, 1 and 13 give A, H and O.
std::string pattern(std::size_t n)
{
    std::string s;
    for (std::size_t i = 0; i < n; ++i)
        s += char('A' + (i * 7 + i / 13) % 26);
    return s;
}

// Lists each entry's used byte count, from first to last.
std::vector<std::uint32_t> chunkSizes(const mem::Buffer& b)
{
    std::vector<std::uint32_t> sizes;
    for (const Entry* e = b.getFirstEntry(); e; e = e->next)
        sizes.push_back(e->value.used);
    return sizes;
}

// The buffer's bytes inflated by zlib itself.
std::string inflateWithZlib(const mem::Buffer& b, std::size_t expected)
{
    const td::String packed = b.toString();
    // The 16 spare bytes let a stream that inflates to a little more than expected still succeed,
    // so the comparison shows the difference. The failure text has characters that pattern never
    // makes.
    std::string out(expected + 16, '\0');
    uLongf outLen = uLongf(out.size());
    if (uncompress(reinterpret_cast<Bytef*>(out.data()), &outLen, reinterpret_cast<const Bytef*>(packed.c_str()),
                   uLong(packed.length())) != Z_OK)
        return "<inflate failed>";
    out.resize(outLen);
    return out;
}

TEST(Buffer, AppendFillsChunksInOrder)
{
    mem::Buffer b(tq::getMainThreadBufferAllocator());
    EXPECT_TRUE(b.isEmpty());
    EXPECT_TRUE(b.toString().isEmpty());
    const std::string bytes = pattern(3000);
    Entry* cursor = nullptr;
    ASSERT_TRUE(b.append(bytes.data(), bytes.size(), cursor));
    // 3000 bytes fill 1024-byte chunks as 1024 + 1024 + 952, with a capacity of 3 × 1024 = 3072,
    // and the cursor is left on the last chunk.
    EXPECT_EQ(chunkSizes(b), (std::vector<std::uint32_t> {1024, 1024, 952}));
    EXPECT_EQ(cursor, b.getFirstEntry()->next->next);
    EXPECT_EQ(b.getTotalSize(), 3000u);
    EXPECT_EQ(b.getTotalCapacity(), 3072u);
    EXPECT_EQ(b.toString().c_str(), bytes);

    // Appending continues after the cursor; an empty or null text is refused and changes nothing.
    ASSERT_TRUE(b.append("xyz", 0, cursor));
    EXPECT_FALSE(b.append("", 0, cursor));
    EXPECT_FALSE(b.append(nullptr, 5, cursor));
    EXPECT_EQ(chunkSizes(b), (std::vector<std::uint32_t> {1024, 1024, 955}));
    EXPECT_EQ(b.toString().c_str(), bytes + "xyz");

    char head[6];
    // With true as the last argument, head comes back NUL-terminated after its 5 bytes, which the
    // string comparison relies on.
    EXPECT_TRUE(b.getHeadingData(head, 5, true));
    EXPECT_STREQ(head, bytes.substr(0, 5).c_str());
    // Asking for 4000 bytes from a buffer of 3003 fails.
    EXPECT_FALSE(b.getDataFromBegin(head, 4000));
    // replaceBegin overwrites the first five bytes in place, and the sixth keeps its old value.
    EXPECT_TRUE(b.replaceBegin("12345", 5));
    EXPECT_EQ(std::string(b.toString().c_str()).substr(0, 6), "12345" + bytes.substr(5, 1));

    // Without an allocator the buffer gets no chunks, so appending and reserving fail.
    mem::Buffer none(static_cast<mem::IBufferAllocator*>(nullptr));
    Entry* c = nullptr;
    EXPECT_FALSE(none.append("abc", 3, c));
    EXPECT_FALSE(none.reserve(10));
}

TEST(Buffer, CopiesShareTheChain)
{
    mem::BufferAllocator<> own;
    // The shared main-thread allocator and a local one are both checked for sharing and chunk
    // reuse.
    for (mem::IBufferAllocator* allocator : {tq::getMainThreadBufferAllocator(), static_cast<mem::IBufferAllocator*>(&own)})
    {
        const std::string bytes = pattern(2500);
        std::vector<const char*> chunks;
        {
            mem::Buffer a(allocator);
            Entry* cursor = nullptr;
            ASSERT_TRUE(a.append(bytes.data(), bytes.size(), cursor));
            for (const Entry* e = a.getFirstEntry(); e; e = e->next)
                chunks.push_back(e->value.data);
            {
                // b copies a, and c is built from a pointer to a. Both join a's chain, and sharers
                // counts the two holders besides a.
                mem::Buffer b(a);
                mem::Buffer c(&a);
                EXPECT_EQ(b.getFirstEntry(), a.getFirstEntry());
                EXPECT_EQ(a.getFirstEntry()->value.sharers, 2);
                // Assigning between holders of the same chain leaves the count at 2.
                c = b;
                EXPECT_EQ(a.getFirstEntry()->value.sharers, 2);
            }
            // Once b and c leave scope the count is back to 0 and a keeps its bytes.
            EXPECT_EQ(a.getFirstEntry()->value.sharers, 0);
            EXPECT_EQ(a.toString().c_str(), bytes);
            mem::Buffer d(allocator);
            d = a;
            // releaseRef empties a, while d, which shares the chain, still reads all 2500 bytes.
            a.releaseRef();
            EXPECT_TRUE(a.isEmpty());
            EXPECT_EQ(d.toString().c_str(), bytes);
        }
        // Both released: the chunks went back to the pool and are handed out again.
        mem::Buffer again(allocator);
        Entry* cursor = nullptr;
        ASSERT_TRUE(again.append("x", 1, cursor));
        // The new first chunk must be one of the chunks noted above, which shows they went back to
        // this allocator.
        EXPECT_NE(std::find(chunks.begin(), chunks.end(), again.getFirstChunk()), chunks.end());
    }
}

TEST(Buffer, FindFirst)
{
    mem::Buffer b(tq::getMainThreadBufferAllocator());
    // No match returns minus the number of bytes searched: 0 on an empty buffer, -10 for ten
    // bytes, and minus the full size for "needles".
    EXPECT_EQ(b.findFirst("a", 1), 0);
    Entry* cursor = nullptr;
    ASSERT_TRUE(b.append("0123456789", 10, cursor));
    EXPECT_EQ(b.findFirst("x", 1), -10);
    EXPECT_EQ(b.findFirst("345", 3), 3);

    mem::Buffer c(tq::getMainThreadBufferAllocator());
    cursor = nullptr;
    // Layout: 1020 dots, "aaab" at 1020 to 1023, 1000 dots, then "needle" as the last 6 bytes. The
    // first chunk holds bytes 0 to 1023.
    std::string bytes(1020, '.');
    bytes += "aaab";
    bytes += std::string(1000, '.') + "needle";
    ASSERT_TRUE(c.append(bytes.data(), bytes.size(), cursor));
    // "aab" starts inside a partial match "aa" and straddles the first chunk boundary.
    EXPECT_EQ(c.findFirst("aab", 3), 1021);
    // ".aaab." runs from 1019 to 1024, so its last byte lies in the second chunk.
    EXPECT_EQ(c.findFirst(".aaab.", 6), 1019);
    EXPECT_EQ(c.findFirst("needle", 6), std::int64_t(bytes.size() - 6));
    EXPECT_EQ(c.findFirst("needles", 7), -std::int64_t(bytes.size()));
}

TEST(Buffer, ReadingPositions)
{
    const td::String parts[] = {td::String("abc"), td::String(), td::String("defg")};
    // The empty part still becomes an entry, of size 0.
    mem::Buffer b(parts, 3, tq::getMainThreadBufferAllocator());
    EXPECT_EQ(chunkSizes(b), (std::vector<std::uint32_t> {3, 0, 4}));
    EXPECT_EQ(b.getFirstChunk(), parts[0].c_str()); // borrowed, not copied
    EXPECT_STREQ(b.toString().c_str(), "abcdefg");

    mem::Buffer::Reader r = b.begin();
    char out[8] = {};
    // Copying five bytes crosses from "abc" over the empty entry into "defg" and leaves the reader
    // at offset 2 there.
    EXPECT_EQ(b.getDataChunk(out, 5, r.entry, r.offset), 5u);
    EXPECT_STREQ(out, "abcde");
    EXPECT_EQ(b.getTotalProcessed(r.entry, r.offset), 5u);
    const char* p = b.getContinuousReadingDataChunk(2, r.entry, r.offset);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(std::string(p, 2), "fg");
    // Only "fg" was left, so asking for 3 contiguous bytes gives null.
    EXPECT_EQ(b.getContinuousReadingDataChunk(3, r.entry, r.offset), nullptr);

    r = b.begin();
    // This form hands out the rest of the current chunk without copying and moves past it. With 2
    // more moved after that, the processed total is 3 + 2 = 5.
    auto [chunk, n] = b.getDataChunk(r.entry, r.offset);
    EXPECT_EQ(std::string(chunk, n), "abc");
    b.moveProcessedPos(2, r.entry, r.offset);
    EXPECT_EQ(b.getTotalProcessed(r.entry, r.offset), 5u);
}

TEST(Buffer, ReserveAndDirectWriting)
{
    mem::Buffer b(tq::getMainThreadBufferAllocator());
    // 2048 bytes reserve two 1024-byte chunks, none of them used yet.
    ASSERT_TRUE(b.reserve(2048));
    EXPECT_EQ(b.getNumberOfChunks(), 2u);
    EXPECT_EQ(b.getTotalSize(), 0u);
    Entry* cursor = nullptr;
    // The writer gets 1000 contiguous bytes, fills them, and moveBy counts them as used. 2000 more
    // would exceed the 1048 left, so that call fails and the size stays at 1000.
    char* w = b.getContinuousWritingDataChunk(1000, cursor);
    ASSERT_NE(w, nullptr);
    std::memset(w, 'q', 1000);
    ASSERT_TRUE(b.moveBy(1000, cursor));
    EXPECT_FALSE(b.moveBy(2000, cursor));
    EXPECT_EQ(b.getTotalSize(), 1000u);
    ASSERT_TRUE(b.moveBy(1048, cursor));
    EXPECT_EQ(b.getTotalSize(), 2048u);
    // A full chain: a reservation empties it and keeps what is needed.
    ASSERT_TRUE(b.reserve(100));
    EXPECT_EQ(b.getNumberOfChunks(), 1u);
    EXPECT_EQ(b.getTotalSize(), 0u);
    // 5000 bytes need ceil(5000 / 1024) = 5 chunks, and a zero reservation fails.
    ASSERT_TRUE(b.reserve(5000));
    EXPECT_EQ(b.getNumberOfChunks(), 5u);
    EXPECT_FALSE(b.reserve(0));

    // Releasing the chunks before the current one.
    mem::Buffer c(tq::getMainThreadBufferAllocator());
    cursor = nullptr;
    const std::string bytes = pattern(3000);
    ASSERT_TRUE(c.append(bytes.data(), bytes.size(), cursor));
    // The cursor is on the third chunk, so the first two go and only bytes 2048 onward remain.
    c.relaseChunksUntilCurrent(cursor);
    EXPECT_EQ(chunkSizes(c), (std::vector<std::uint32_t> {952}));
    EXPECT_EQ(c.toString().c_str(), bytes.substr(2048));

    // Appending another buffer, and a buffer to itself.
    mem::Buffer d(tq::getMainThreadBufferAllocator());
    Entry* dc = nullptr;
    ASSERT_TRUE(d.append("12", 2, dc));
    ASSERT_TRUE(d.append(c, dc, 0));
    // Appending d to itself copies its content once, doubling it. The call with 1 as the last
    // argument fails and adds nothing, as the final text shows.
    ASSERT_TRUE(d.append(d, dc, 0));
    EXPECT_FALSE(d.append(c, dc, 1));
    const std::string once = "12" + bytes.substr(2048);
    EXPECT_EQ(d.toString().c_str(), once + once);
}

TEST(Buffer, FilesRawAndDeflated)
{
    const auto path = tempPath("load.bin");
    std::string bytes = pattern(10000);
    // A NUL inside the data shows that loading is not cut short at it. Lengths come from
    // getTotalSize, not from the C string.
    bytes[17] = '\0';
    std::ofstream(path, std::ios::binary) << bytes;

    mem::Buffer b(tq::getMainThreadBufferAllocator());
    Entry* cursor = nullptr;
    ASSERT_TRUE(b.append("old", 3, cursor));
    // A failed load returns 0 and leaves the old content in place.
    EXPECT_EQ(b.loadFile(td::String("/nonexistent/file"), 0), 0u);
    EXPECT_STREQ(b.toString().c_str(), "old");

    // A load replaces the content and returns the file's size.
    EXPECT_EQ(b.loadFile(td::String(path), 0), 10000u);
    EXPECT_EQ(std::string(b.toString().c_str(), b.getTotalSize()), bytes);
    EXPECT_EQ(b.loadFile(td::String(path), 10), 10000u); // no level: raw
    EXPECT_EQ(b.getTotalSize(), 10000u);

    for (int level : {1, 6, 9})
    {
        // With a level the buffer holds a zlib stream of the file, smaller than the 10000 bytes of
        // this data, and the count returned is still the file's size.
        ASSERT_EQ(b.loadFile(td::String(path), level), 10000u);
        EXPECT_LT(b.getTotalSize(), 10000u);
        EXPECT_EQ(inflateWithZlib(b, bytes.size()), bytes) << level;

        // Our own inflater gives the bytes back, into a buffer and into a file.
        mem::Buffer target(tq::getMainThreadBufferAllocator());
        Entry* tc = nullptr;
        // zlibDecompress returns the inflated byte count, whether it writes to another buffer
        // through a cursor or to a stream.
        EXPECT_EQ(b.zlibDecompress(target, tc), 10000u);
        EXPECT_EQ(std::string(target.toString().c_str(), target.getTotalSize()), bytes);
        const auto outPath = tempPath("inflated.bin");
        {
            std::ofstream out(outPath, std::ios::binary);
            EXPECT_EQ(b.zlibDecompress(out), 10000u);
        }
        std::ifstream in(outPath, std::ios::binary);
        EXPECT_EQ(std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>()), bytes);
        std::filesystem::remove(outPath);
    }

    // An empty file loads nothing.
    const auto empty = tempPath("empty.bin");
    std::ofstream(empty, std::ios::binary).close();
    // An empty file returns 0 and leaves the previous content in place.
    EXPECT_EQ(b.loadFile(td::String(empty), 6), 0u);
    EXPECT_GT(b.getTotalSize(), 0u);
    std::filesystem::remove(empty);
    std::filesystem::remove(path);
}

TEST(Buffer, DamagedStreamsInflateToNothing)
{
    const std::string bytes = pattern(5000);
    std::string packed(compressBound(uLong(bytes.size())), '\0');
    uLongf packedLen = uLongf(packed.size());
    ASSERT_EQ(compress2(reinterpret_cast<Bytef*>(packed.data()), &packedLen, reinterpret_cast<const Bytef*>(bytes.data()),
                        uLong(bytes.size()), 6),
              Z_OK);
    packed.resize(packedLen);

    // Each run starts target with "keep", so a failed inflate has to leave those 4 bytes as they
    // are and add nothing.
    auto inflateOf = [](const std::string& stream, std::string& out) {
        mem::Buffer source(tq::getMainThreadBufferAllocator());
        Entry* c = nullptr;
        // append refuses an empty text, so in the empty stream case source gets no data at all.
        if (!stream.empty())
            source.append(stream.data(), stream.size(), c);
        mem::Buffer target(tq::getMainThreadBufferAllocator());
        Entry* tc = nullptr;
        target.append("keep", 4, tc);
        const std::uint64_t n = source.zlibDecompress(target, tc);
        out = std::string(target.toString().c_str(), target.getTotalSize());
        return n;
    };
    std::string out;
    EXPECT_EQ(inflateOf(packed, out), 5000u);
    EXPECT_EQ(out, "keep" + bytes);

    std::string damaged = packed;
    // Flipping two bytes in the middle damages the stream. This copy, the truncated half, plain
    // text and an empty source must each inflate to 0 bytes.
    damaged[packed.size() / 2] ^= 0x55;
    damaged[packed.size() / 2 + 1] ^= 0x5A;
    for (const std::string& bad : {packed.substr(0, packed.size() / 2), damaged, std::string("not zlib at all"), std::string()})
    {
        EXPECT_EQ(inflateOf(bad, out), 0u);
        EXPECT_EQ(out, "keep");
    }
}

TEST(Buffer, SaveToFile)
{
    mem::Buffer b(tq::getMainThreadBufferAllocator());
    Entry* cursor = nullptr;
    // 200000 bytes take 196 chunks of 1024, so saving must write the whole chain in order.
    const std::string bytes = pattern(200000);
    ASSERT_TRUE(b.append(bytes.data(), bytes.size(), cursor));
    const auto path = tempPath("save.bin");
    EXPECT_TRUE(b.saveToFile(path.c_str()));
    std::ifstream in(path, std::ios::binary);
    EXPECT_EQ(std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>()), bytes);
    std::filesystem::remove(path);

    // A missing folder and a null path make saving fail.
    EXPECT_FALSE(b.saveToFile("/nonexistent/folder/save.bin"));
    EXPECT_FALSE(b.saveToFile(nullptr));
    // /dev/full can be opened but fails on write, so this shows that write errors are reported
    // too. It runs only where that device exists.
    if (std::filesystem::exists("/dev/full"))
    {
        EXPECT_FALSE(b.saveToFile("/dev/full"));
    }
}
}
