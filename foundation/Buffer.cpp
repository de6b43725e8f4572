/*
 * Implements a chunked byte buffer whose entries come from an allocator and whose chain copies
 * share, with the count of extra holders kept in the first entry. Writers append through a cursor
 * entry that advances as chunks fill, with new entries allocated after the last one; readers keep
 * an entry and an offset and step to the next entry when the current one is used up. Copy,
 * assignment and destruction change the count under CountLock, and the last holder gives the chain
 * back to its allocator. File reads go in 4096-byte blocks, optionally deflated, and inflation
 * fills a scratch buffer first.
 */
#include "foundation/Buffer.h"

#include "foundation/BufferAllocator.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

namespace mem
{
namespace
{
// Block size for file reads and for zlib input and output, separate from the allocator's chunk
// size.
constexpr std::size_t FILE_BLOCK = 4096;

// Locks the shared-count mutex for buffers of allocators other than the main thread's.
class CountLock
{
public:
    // Whether to lock is decided once: a null allocator or the main-thread one leaves the mutex
    // untouched.
    explicit CountLock(const IBufferAllocator* allocator)
        : _locked(allocator && allocator != tq::getMainThreadBufferAllocator())
    {
        if (_locked)
            tq::_hGlobalBufferMutex.lock();
    }
    ~CountLock()
    {
        if (_locked)
            tq::_hGlobalBufferMutex.unlock();
    }
    CountLock(const CountLock&) = delete;
    CountLock& operator=(const CountLock&) = delete;

private:
    // Remembered so the destructor unlocks only what the constructor locked.
    bool _locked;
};

// Bytes of the entry not yet read past offset; an offset at or beyond used gives 0 instead of a
// wrapped unsigned value.
std::uint32_t unread(const Buffer::Entry* e, std::uint32_t offset) noexcept
{
    return e->value.used > offset ? e->value.used - offset : 0;
}
}

Buffer::Buffer(IBufferAllocator* allocator) noexcept
    : _allocator(allocator)
{
}

Buffer::Buffer(const td::String* strings, std::size_t count, IBufferAllocator* allocator)
    : _allocator(allocator)
{
    // Without an allocator, strings or a count the buffer stays with no entries.
    if (_allocator && strings && count)
        _allocator->allocateFromStringArray(_list, strings, count);
}

Buffer::Buffer(const Buffer& other) noexcept
    : _allocator(other._allocator)
{
    // Shares the other chain by attaching its first entry and raising the sharer count; for an
    // empty other, addRef finds no entry and both stay empty.
    _list.attach(other._list.first());
    addRef();
}

Buffer::Buffer(const Buffer* other) noexcept
    : _allocator(other ? other->_allocator : nullptr)
{
    if (other)
    {
        _list.attach(other->_list.first());
        addRef();
    }
}

Buffer& Buffer::operator=(const Buffer& other)
{
    // Assigning to itself or to a buffer already on the same chain returns early and leaves the
    // sharer count as it was.
    if (this == &other || (_list.first() && _list.first() == other._list.first()))
        return *this;
    // The old chain is let go before the new one is attached and counted.
    releaseRef();
    _allocator = other._allocator;
    _list.attach(other._list.first());
    addRef();
    return *this;
}

Buffer::~Buffer() { releaseRef(); }

void Buffer::addRef() noexcept
{
    Entry* first = _list.first();
    if (!first)
        return;
    const CountLock lock(_allocator);
    ++first->value.sharers;
}

void Buffer::releaseRef()
{
    Entry* first = _list.first();
    if (!first)
        return;
    const CountLock lock(_allocator);
    // sharers counts holders beyond one: a positive count means another buffer still uses the
    // chain, so this one only decrements and detaches; at zero it is the last holder and the
    // allocator frees the chain. Example: an original plus one copy gives 1; destroying the copy
    // leaves 0, and destroying the original then releases.
    if (first->value.sharers > 0)
    {
        --first->value.sharers;
        _list.detach();
    }
    else if (_allocator)
        _allocator->release(_list);
    else
        _list.detach();
}

bool Buffer::reserve(std::size_t bytes)
{
    if (bytes == 0 || !_allocator)
        return false;
    Entry* first = _list.first();
    // A shared chain is not reused: this buffer drops its share and allocates a chain of its own,
    // so the other holders keep their bytes.
    if (first && first->value.sharers > 0)
    {
        releaseRef();
        first = nullptr;
    }
    if (!first)
        return _allocator->allocate(_list, nullptr, bytes);
    std::size_t capacity = 0;
    // Marks each entry unused while summing capacity until the request is met, then frees the
    // entries after that point. Example: three 1024-byte entries and a request of 1500 stop at the
    // second (2048) and free the third; if the chain runs out first, the missing bytes are
    // allocated after the last entry.
    for (Entry* e = first; e; e = e->next)
    {
        e->value.used = 0;
        capacity += e->value.capacity;
        if (capacity >= bytes)
        {
            _allocator->releasAfterEntry(e);
            return true;
        }
        if (!e->next)
            return _allocator->allocate(_list, e, bytes - capacity);
    }
    return true;
}

bool Buffer::append(const char* bytes, std::size_t length, Entry*& cursor)
{
    if (!_allocator || !bytes)
        return false;
    // A length of 0 means bytes is a NUL-terminated text measured with strlen; an empty text
    // appends nothing and reports false.
    if (length == 0)
        length = std::strlen(bytes);
    if (length == 0)
        return false;
    // A null cursor starts at the first entry; with no entries at all, one is allocated for the
    // whole length.
    Entry* e = cursor ? cursor : _list.first();
    if (!e)
    {
        if (!_allocator->allocate(_list, nullptr, length))
            return false;
        e = _list.first();
    }
    else if (e->value.used == e->value.capacity && e->next && e->next->value.used == e->next->value.capacity)
        return false;
    std::size_t left = length;
    // Each pass fills the free tail of the current entry and moves on, allocating after the last
    // entry for what is left. Example: an entry of capacity 1024 with 1000 used takes 24 bytes of
    // a 100-byte append, then a new entry gets the remaining 76.
    for (;;)
    {
        const std::size_t n = std::min<std::size_t>(e->value.capacity - e->value.used, left);
        if (n)
        {
            std::memcpy(e->value.data + e->value.used, bytes, n);
            e->value.used += std::uint32_t(n);
            bytes += n;
            left -= n;
        }
        if (left == 0)
            break;
        if (!e->next && !_allocator->allocate(_list, e, left))
            return false;
        e = e->next;
    }
    // The cursor stays on the entry that took the last byte, so the next append continues there.
    cursor = e;
    return true;
}

bool Buffer::append(const Buffer& other, Entry*& cursor, int level)
{
    // Only level 0, a plain byte copy, is accepted; any other level fails.
    if (level != 0)
        return false;
    // Measured first: appending a buffer to itself copies what it held before.
    std::uint64_t total = 0;
    for (const Entry* e = other._list.first(); e && e->value.used; e = e->next)
        total += e->value.used;
    // Copying stops once the measured total is copied, so bytes appended to this same buffer
    // during the loop are not read again.
    for (const Entry* e = other._list.first(); e && total; e = e->next)
    {
        const std::uint32_t n = std::uint32_t(std::min<std::uint64_t>(e->value.used, total));
        if (!append(e->value.data, n, cursor))
            return false;
        total -= n;
    }
    return true;
}

bool Buffer::replaceBegin(const char* bytes, std::size_t length)
{
    // Overwrites the first length bytes in place across entries without changing any used count;
    // fails when fewer bytes are held.
    if (!bytes || getTotalSize() < length)
        return false;
    for (Entry* e = _list.first(); e && length; e = e->next)
    {
        const std::size_t n = std::min<std::size_t>(e->value.used, length);
        if (n)
            std::memcpy(e->value.data, bytes, n);
        bytes += n;
        length -= n;
    }
    return true;
}

bool Buffer::moveBy(std::size_t bytes, Entry*& cursor)
{
    // The free space from the cursor onward is checked first, so a move that cannot fit changes
    // nothing; then that space is marked used without being written. Example: free tails of 24 and
    // 1024 bytes and a move of 100 fill the first and use 76 of the second, leaving the cursor
    // there.
    Entry* start = cursor ? cursor : _list.first();
    std::size_t room = 0;
    for (Entry* e = start; e && room < bytes; e = e->next)
        room += e->value.capacity - e->value.used;
    if (room < bytes)
        return false;
    for (Entry* e = start; e; e = e->next)
    {
        const std::size_t n = std::min<std::size_t>(e->value.capacity - e->value.used, bytes);
        e->value.used += std::uint32_t(n);
        bytes -= n;
        cursor = e;
        if (bytes == 0)
            break;
    }
    return true;
}

void Buffer::moveToEnd(Entry*& cursor) const noexcept { cursor = lastEntry(); }

char* Buffer::getContinuousWritingDataChunk(std::uint32_t bytes, Entry*& entry) const noexcept
{
    // Contiguous room is offered only in the current entry's free tail or, when that entry is
    // full, in an empty next entry big enough; otherwise null. No used count changes here.
    Entry* e = entry ? entry : _list.first();
    if (!e)
        return nullptr;
    if (e->value.capacity - e->value.used >= bytes)
    {
        entry = e;
        return e->value.data + e->value.used;
    }
    if (e->value.used == e->value.capacity && e->next && e->next->value.used == 0 && e->next->value.capacity >= bytes)
    {
        entry = e->next;
        return entry->value.data;
    }
    return nullptr;
}

std::uint64_t Buffer::getTotalSize() const noexcept
{
    std::uint64_t n = 0;
    for (const Entry* e = _list.first(); e; e = e->next)
        n += e->value.used;
    return n;
}

std::uint64_t Buffer::getTotalCapacity() const noexcept
{
    std::uint64_t n = 0;
    for (const Entry* e = _list.first(); e; e = e->next)
        n += e->value.capacity;
    return n;
}

std::uint32_t Buffer::getNumberOfChunks() const noexcept
{
    std::uint32_t n = 0;
    for (const Entry* e = _list.first(); e; e = e->next)
        ++n;
    return n;
}

td::String Buffer::toString() const
{
    td::String s;
    const std::uint64_t total = getTotalSize();
    // A text longer than the longest string is not made.
    if (total == 0 || total > td::String::maxLength)
        return s;
    // allocBuffer sizes the string to the total, which the loop fills entry by entry in chain
    // order.
    char* out = s.allocBuffer(std::uint32_t(total));
    for (const Entry* e = _list.first(); e; e = e->next)
        if (e->value.used)
        {
            std::memcpy(out, e->value.data, e->value.used);
            out += e->value.used;
        }
    return s;
}

bool Buffer::getDataFromBegin(char* dst, std::size_t length) const noexcept
{
    // Fails without copying anything when fewer than length bytes are held.
    if (!dst || getTotalSize() < length)
        return false;
    for (const Entry* e = _list.first(); e && length; e = e->next)
    {
        const std::size_t n = std::min<std::size_t>(e->value.used, length);
        if (n)
            std::memcpy(dst, e->value.data, n);
        dst += n;
        length -= n;
    }
    return true;
}

bool Buffer::getHeadingData(char* dst, std::size_t length, bool terminate) const noexcept
{
    if (!dst)
        return false;
    // With terminate, dst needs room for length + 1 bytes, since the NUL goes at dst[length].
    if (terminate)
        dst[length] = 0;
    return getDataFromBegin(dst, length);
}

std::pair<const char*, std::uint32_t> Buffer::getDataChunk(const Entry*& entry, std::uint32_t& offset) const noexcept
{
    if (!entry)
        return {nullptr, 0};
    // Hands out the rest of the current entry and moves offset to its end; once it is used up, the
    // next call returns the whole next entry, and a null pair marks the end of the chain.
    if (offset < entry->value.used)
    {
        const char* p = entry->value.data + offset;
        const std::uint32_t n = entry->value.used - offset;
        offset = entry->value.used;
        return {p, n};
    }
    if (!entry->next)
        return {nullptr, 0};
    entry = entry->next;
    offset = entry->value.used;
    return {entry->value.data, entry->value.used};
}

std::uint32_t Buffer::getDataChunk(char* dst, std::uint32_t dstLength, const Entry*& entry, std::uint32_t& offset) const noexcept
{
    std::uint32_t copied = 0;
    // Copies across entries until dst is full or the last entry runs out. Example: an entry with 6
    // used, read at offset 4 into a 10-byte dst, gives 2 bytes, then moves to the next entry at
    // offset 0 for up to 8 more.
    while (entry && copied < dstLength)
    {
        const std::uint32_t n = std::min(unread(entry, offset), dstLength - copied);
        if (n)
        {
            std::memcpy(dst + copied, entry->value.data + offset, n);
            copied += n;
            offset += n;
        }
        if (copied == dstLength || !entry->next)
            break;
        if (unread(entry, offset) == 0)
        {
            entry = entry->next;
            offset = 0;
        }
    }
    return copied;
}

const char* Buffer::getContinuousReadingDataChunk(std::uint32_t bytes, const Entry*& entry, std::uint32_t& offset) const noexcept
{
    if (!entry)
        return nullptr;
    // A fully read entry is stepped past first, so a position left at an entry's end still finds
    // the next one; offset is not advanced by this call.
    if (unread(entry, offset) == 0 && entry->next)
    {
        entry = entry->next;
        offset = 0;
    }
    if (unread(entry, offset) >= bytes)
        return entry->value.data + offset;
    return nullptr;
}

void Buffer::moveProcessedPos(std::uint64_t bytes, const Entry*& entry, std::uint32_t& offset) const noexcept
{
    // Advances at most to the end of the last entry; any bytes requested beyond it are ignored.
    while (entry && bytes)
    {
        const std::uint32_t n = std::uint32_t(std::min<std::uint64_t>(unread(entry, offset), bytes));
        offset += n;
        bytes -= n;
        if (bytes == 0 || !entry->next)
            break;
        entry = entry->next;
        offset = 0;
    }
}

std::uint64_t Buffer::getTotalProcessed(const Entry* entry, std::uint32_t offset) const noexcept
{
    std::uint64_t n = 0;
    for (const Entry* e = _list.first(); e && e != entry; e = e->next)
        n += e->value.capacity;
    return n + offset;
}

std::int64_t Buffer::findFirst(const char* bytes, std::size_t length) const noexcept
{
    const std::int64_t total = std::int64_t(getTotalSize());
    // A null or empty pattern gives -total, the same value as no match.
    if (!bytes || length == 0)
        return -total;
    // Every start position is tried, so a partial match never hides a match that overlaps it.
    std::int64_t start = 0;
    // Example: entries "ab" and "cd" searched for "bc" match from start 1, with the match crossing
    // into the second entry.
    for (const Entry* e = _list.first(); e; e = e->next)
        for (std::uint32_t i = 0; i < e->value.used; ++i, ++start)
        {
            if (e->value.data[i] != bytes[0])
                continue;
            const Entry* f = e;
            std::uint32_t j = i;
            std::size_t k = 0;
            // Reaching an entry's used end moves to the next entry at index 0 without consuming a
            // pattern byte, so matches may span entries.
            while (k < length && f)
            {
                if (j == f->value.used)
                {
                    f = f->next;
                    j = 0;
                    continue;
                }
                if (f->value.data[j] != bytes[k])
                    break;
                ++j;
                ++k;
            }
            if (k == length)
                return start;
        }
    return -total;
}

void Buffer::relaseChunksUntilCurrent(Entry* entry)
{
    // Nothing is released without an allocator or an entry to stop at.
    if (_allocator && entry)
        _allocator->releasBeforeEntry(_list, entry);
}

Buffer::Entry* Buffer::lastEntry() const noexcept
{
    Entry* last = _list.first();
    while (last && last->next)
        last = last->next;
    return last;
}

std::uint64_t Buffer::readStream(std::ifstream& in, Entry*& cursor, int level)
{
    // Levels 1 to 9 go through zlib, where the count returned is the input size, not the
    // compressed size.
    if (level >= 1 && level <= 9)
        return zlibCompress(in, cursor, level);
    std::uint64_t total = 0;
    std::unique_ptr<char[]> block(new char[FILE_BLOCK]);
    for (;;)
    {
        in.read(block.get(), FILE_BLOCK);
        const std::streamsize n = in.gcount();
        // gcount is 0 at end of file; a failing append also stops the loop, so the total counts
        // only bytes appended.
        if (n <= 0)
            break;
        if (!append(block.get(), std::size_t(n), cursor))
            break;
        total += std::uint64_t(n);
    }
    return total;
}

std::uint64_t Buffer::loadFile(const td::String& path, int level)
{
    std::ifstream in(path.c_str(), std::ios::in | std::ios::binary);
    // A missing or empty file returns 0 and leaves the buffer as it was.
    if (!in.is_open() || in.peek() == std::ifstream::traits_type::eof())
        return 0;
    // Reads into a separate buffer and assigns only when bytes arrived, so a failed read keeps the
    // old contents; fresh gives up its share when it goes out of scope.
    Buffer fresh(_allocator);
    Entry* cursor = nullptr;
    const std::uint64_t n = fresh.readStream(in, cursor, level);
    if (n == 0)
        return 0;
    *this = fresh;
    return n;
}

std::uint64_t Buffer::appendFileContent(const td::String& path, Entry*& cursor, int level)
{
    std::ifstream in(path.c_str(), std::ios::in | std::ios::binary);
    // Unlike loadFile, an empty file is accepted here and simply appends nothing.
    if (!in.is_open())
        return 0;
    return readStream(in, cursor, level);
}

bool Buffer::saveToFile(const char* path) const
{
    if (!path)
        return false;
    std::ofstream out(path, std::ios::out | std::ios::binary | std::ios::trunc);
    if (!out.is_open())
        return false;
    // Writing stops at the first stream failure; the result is the stream state after close.
    for (const Entry* e = _list.first(); e && out; e = e->next)
        if (e->value.used)
            out.write(e->value.data, std::streamsize(e->value.used));
    out.close();
    return !out.fail();
}

std::uint64_t Buffer::zlibCompress(std::ifstream& in, Entry*& cursor, int level)
{
    // Zero-initialised so zalloc, zfree and opaque are null, which deflateInit takes as the
    // default allocator.
    z_stream strm {};
    if (deflateInit(&strm, level) != Z_OK)
        return 0;
    std::unique_ptr<char[]> input(new char[FILE_BLOCK]);
    std::unique_ptr<unsigned char[]> output(new unsigned char[FILE_BLOCK]);
    std::uint64_t total = 0;
    int ret = Z_OK;
    int flush = Z_NO_FLUSH;
    do
    {
        in.read(input.get(), FILE_BLOCK);
        const std::streamsize n = in.gcount();
        // An empty input yields no zlib stream at all and returns 0.
        if (n <= 0 && total == 0)
        {
            deflateEnd(&strm);
            return 0;
        }
        // The read after the last data gets 0 bytes, and that pass finishes the stream with
        // Z_FINISH.
        flush = n <= 0 ? Z_FINISH : Z_NO_FLUSH;
        strm.next_in = reinterpret_cast<Bytef*>(input.get());
        strm.avail_in = n > 0 ? uInt(n) : 0;
        // deflate runs until it leaves output room, meaning all output for this input is out; each
        // block is appended at cursor.
        do
        {
            strm.next_out = output.get();
            strm.avail_out = FILE_BLOCK;
            ret = deflate(&strm, flush);
            TQ_ASSERT(ret != Z_STREAM_ERROR);
            const std::size_t have = FILE_BLOCK - strm.avail_out;
            if (have)
                append(reinterpret_cast<const char*>(output.get()), have, cursor);
        } while (strm.avail_out == 0);
        if (n > 0)
            total += std::uint64_t(n);
    } while (flush != Z_FINISH);
    // After Z_FINISH with room left over, deflate has to report the stream's end.
    TQ_ASSERT(ret == Z_STREAM_END);
    deflateEnd(&strm);
    return total;
}

std::uint64_t Buffer::zlibCompress(const Buffer&, Entry*&, int) { return 0; }

bool Buffer::inflateInto(Buffer& target) const
{
    z_stream strm {};
    if (inflateInit(&strm) != Z_OK)
        return false;
    std::unique_ptr<unsigned char[]> output(new unsigned char[FILE_BLOCK]);
    Entry* cursor = nullptr;
    int ret = Z_OK;
    // Each non-empty entry is fed to inflate in chain order; bytes after the end of the zlib
    // stream are not read.
    for (const Entry* e = _list.first(); e && ret != Z_STREAM_END; e = e->next)
    {
        if (!e->value.used)
            continue;
        strm.next_in = reinterpret_cast<Bytef*>(e->value.data);
        strm.avail_in = e->value.used;
        do
        {
            strm.next_out = output.get();
            strm.avail_out = FILE_BLOCK;
            ret = inflate(&strm, Z_NO_FLUSH);
            // Z_BUF_ERROR only means no progress was possible with the current input or output, so
            // it is let through; other codes, such as for damaged data, fail.
            if (ret != Z_OK && ret != Z_STREAM_END && ret != Z_BUF_ERROR)
            {
                inflateEnd(&strm);
                return false;
            }
            const std::size_t have = FILE_BLOCK - strm.avail_out;
            if (have && !target.append(reinterpret_cast<const char*>(output.get()), have, cursor))
            {
                inflateEnd(&strm);
                return false;
            }
        } while (ret != Z_STREAM_END && strm.avail_out == 0);
    }
    inflateEnd(&strm);
    // A chain that ends before Z_STREAM_END holds a truncated stream, which fails.
    return ret == Z_STREAM_END;
}

std::uint64_t Buffer::zlibDecompress(std::ofstream& out) const
{
    // Inflating into a scratch buffer first means out gets nothing unless the whole stream
    // inflates; a buffer without an allocator uses the main thread's.
    Buffer inflated(_allocator ? _allocator : tq::getMainThreadBufferAllocator());
    if (!inflateInto(inflated))
        return 0;
    for (const Entry* e = inflated._list.first(); e; e = e->next)
        if (e->value.used)
            out.write(e->value.data, std::streamsize(e->value.used));
    return inflated.getTotalSize();
}

std::uint64_t Buffer::zlibDecompress(Buffer& target, Entry*& cursor) const
{
    Buffer inflated(target._allocator ? target._allocator : tq::getMainThreadBufferAllocator());
    if (!inflateInto(inflated))
        return 0;
    const std::uint64_t n = inflated.getTotalSize();
    // The inflated bytes go to target's cursor through a level-0 copy; a failed append reports 0.
    if (n && !target.append(inflated, cursor, 0))
        return 0;
    return n;
}
}
