#pragma once
// A reference-counted chain of byte chunks. Writers append without ever moving earlier bytes,
// readers walk the chain chunk by chunk, and copies share the chain (the first entry counts the
// extra sharers). Chunks come from an allocator (mem::IBufferAllocator); the process-wide
// main-thread allocator hands out 1024-byte chunks.
//
// Count changes of buffers whose allocator is not the main-thread one run under
// tq::_hGlobalBufferMutex; buffers of the main-thread allocator belong to that thread.
//
// Positions: a write cursor is a reference to an entry pointer (the entry in which appending
// continues; null: appending starts at the first entry); a read position is an entry pointer
// and an offset into that entry's used bytes.

#include "foundation/String.h"
#include "foundation/containers/List.h"

#include <cstddef>
#include <cstdint>
#include <fstream>
#include <utility>

namespace mem
{
class Buffer;
class IBufferAllocator;
}

namespace mem
{
class Buffer
{
public:
    // One chunk of the chain.
    struct Desc
    {
        char* data;
        std::uint32_t capacity;
        std::uint32_t used;
        std::int32_t sharers; // meaningful in the first entry only
        std::uint8_t ownsData; // 1: a chunk of the allocator; 0: borrowed bytes
    };
    using List = cnt::List<Desc, true>;
    using Entry = List::_tEntry;

    // A writing handle: the buffer and the entry appending continues in.
    struct Writer
    {
        Buffer* buffer;
        Entry* entry;
    };
    // A reading handle: the buffer and a read position.
    struct Reader
    {
        const Buffer* buffer;
        const Entry* entry;
        std::uint32_t offset;
    };

    explicit Buffer(IBufferAllocator* allocator) noexcept;
    // One entry per string borrowing its bytes (the strings must outlive the buffer).
    Buffer(const td::String* strings, std::size_t count, IBufferAllocator* allocator);
    Buffer(const Buffer& other) noexcept;
    explicit Buffer(const Buffer* other) noexcept;
    Buffer& operator=(const Buffer& other);
    ~Buffer();

    // Sharing.
    void addRef() noexcept;
    void releaseRef();
    void clean() { releaseRef(); }

    // Makes the chain hold at least bytes of capacity, all unused; false for 0 bytes or no
    // allocator.
    bool reserve(std::size_t bytes);

    // Writing.
    bool append(const char* bytes, std::size_t length, Entry*& cursor);
    bool append(const Buffer& other, Entry*& cursor, int level);
    bool replaceBegin(const char* bytes, std::size_t length);
    bool moveBy(std::size_t bytes, Entry*& cursor);
    void moveToEnd(Entry*& cursor) const noexcept;
    char* getContinuousWritingDataChunk(std::uint32_t bytes, Entry*& entry) const noexcept;
    Writer writer() noexcept { return {this, _list.first()}; }

    // Reading.
    std::uint64_t getTotalSize() const noexcept;
    std::uint64_t getTotalCapacity() const noexcept;
    std::uint32_t getNumberOfChunks() const noexcept;
    bool isOK() const noexcept { return !_list.isEmpty(); }
    bool isEmpty() const noexcept { return _list.isEmpty(); }
    Entry* getFirstEntry() const noexcept { return _list.first(); }
    const char* getFirstChunk() const noexcept { return _list.isEmpty() ? nullptr : _list.first()->value.data; }
    IBufferAllocator* getAllocator() const noexcept { return _allocator; }
    td::String toString() const;
    bool getDataFromBegin(char* dst, std::size_t length) const noexcept;
    bool getHeadingData(char* dst, std::size_t length, bool terminate) const noexcept;
    Reader begin() const noexcept { return {this, _list.first(), 0}; }
    std::pair<const char*, std::uint32_t> getDataChunk(const Entry*& entry, std::uint32_t& offset) const noexcept;
    std::uint32_t getDataChunk(char* dst, std::uint32_t dstLength, const Entry*& entry, std::uint32_t& offset) const noexcept;
    const char* getContinuousReadingDataChunk(std::uint32_t bytes, const Entry*& entry, std::uint32_t& offset) const noexcept;
    void moveProcessedPos(std::uint64_t bytes, const Entry*& entry, std::uint32_t& offset) const noexcept;
    std::uint64_t getTotalProcessed(const Entry* entry, std::uint32_t offset) const noexcept;
    std::int64_t findFirst(const char* bytes, std::size_t length) const noexcept;
    void relaseChunksUntilCurrent(Entry* entry);

    // Files and compression. A level from 1 to 9 deflates into a zlib stream; any other level
    // reads the bytes as they are.
    std::uint64_t loadFile(const td::String& path, int level);
    std::uint64_t appendFileContent(const td::String& path, Entry*& cursor, int level);
    bool saveToFile(const char* path) const;
    std::uint64_t zlibCompress(std::ifstream& in, Entry*& cursor, int level);
    std::uint64_t zlibCompress(const Buffer& other, Entry*& cursor, int level);
    // Inflates the zlib stream this buffer holds; the number of bytes produced, 0 for a damaged
    // or truncated stream (nothing is written then).
    std::uint64_t zlibDecompress(std::ofstream& out) const;
    std::uint64_t zlibDecompress(Buffer& target, Entry*& cursor) const;

private:
    Entry* lastEntry() const noexcept;
    std::uint64_t readStream(std::ifstream& in, Entry*& cursor, int level);
    bool inflateInto(Buffer& target) const;

    List _list;
    IBufferAllocator* _allocator;
};

// Where the chunks of buffers come from.
class IBufferAllocator
{
public:
    virtual bool allocate(Buffer::List& list, Buffer::Entry* after, std::size_t bytes) = 0;
    virtual bool allocateFromStringArray(Buffer::List& list, const td::String* strings, std::size_t count) = 0;
    virtual void release(Buffer::List& list) = 0;
    virtual void releaseFirstEntry(Buffer::List& list) = 0;
    virtual void releasBeforeEntry(Buffer::List& list, Buffer::Entry* entry) = 0;
    virtual void releasAfterEntry(Buffer::Entry* entry) = 0;
    virtual unsigned getUnitChunkSize() const = 0;

protected:
    ~IBufferAllocator() = default;
};
}

namespace tq
{
// The allocator of the main thread's buffers.
mem::IBufferAllocator* getMainThreadBufferAllocator() noexcept;
}
