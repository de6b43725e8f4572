#pragma once
// First-fit pool of string bodies for the pool-backed string flavour S. Fields in order: head
// and tail of the chunk list (records {memory; u32 size; next}, new chunks appended at the
// tail); the first available block (head of the free list); an upper bound of the sizes of the
// free blocks after the head. A free block begins with {8-byte pointer to the next free block;
// u32 size in bytes}.
//
// Chunks are CHUNK bytes, or the request's size when that is larger. Blocks are multiples of 8
// bytes and start 8-byte aligned. A taken block whose remainder would be below 32 bytes keeps the
// remainder. Memory goes back only when the pool is destroyed.
//
// Cost: a new chunk is taken only when no free block fits, yet an allocation must not walk the
// whole free list each time. Every chunk taken for a request that found no fit leaves one
// remainder, so a load of many equally long names (each chunk ending in a piece too small for
// the next name) would otherwise walk one more dead remainder per chunk on every allocation.
// Two rules keep allocation amortised constant: the larger of a new chunk's remainder and the
// old head becomes the head, where the next requests find it at once; and the bound on the
// sizes behind the head lets a request that is larger skip the walk (a walk that finds nothing
// makes the bound exact again).
//
// Block layouts handed out (the binary contract of pooled strings, laid down by the pool-backed
// string flavour S itself):
// - pooled name: [8-byte pointer to the header that follows][u32 header][bytes][NUL], rounded up
//   to a multiple of 8; the block begins with a ready pool-backed string object;
// - pooled text: [u32 header][bytes][NUL], rounded up to a multiple of 8; a string handle
//   points at the header.
// Pooled blocks are never shared by count and never released one by one.

#include "foundation/Assert.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace mem
{

template <typename S, uint32_t CHUNK = 65536>
class StringMemoryManager
{
    static_assert(S::isPooled, "the pool holds bodies of the pool-backed string flavour");
    static_assert(sizeof(S) == sizeof(void*), "a pooled name begins with the string object itself");
    static_assert(CHUNK % 8 == 0 && CHUNK >= 32, "chunk size must be a multiple of 8");

public:
    static constexpr uint32_t MAX_LENGTH = 0x0FFFFFFF;
    static constexpr uint32_t MIN_FREE_BLOCK = 32;

private:
    struct ChunkRec
    {
        char* memory;
        uint32_t size;
        ChunkRec* next;
    };

    ChunkRec* _head = nullptr;
    ChunkRec* _tail = nullptr;
    char* _firstAvailableChunk = nullptr;
    // Every free block after the head is at most this large (0 when there is none).
    uint32_t _restBound = 0;

    static char* freeNext(const char* block) noexcept
    {
        char* next;
        std::memcpy(&next, block, sizeof(next));
        return next;
    }

    static uint32_t freeSize(const char* block) noexcept
    {
        uint32_t size;
        std::memcpy(&size, block + sizeof(char*), sizeof(size));
        return size;
    }

    static void setFree(char* block, char* next, uint32_t size) noexcept
    {
        std::memcpy(block, &next, sizeof(next));
        std::memcpy(block + sizeof(char*), &size, sizeof(size));
    }

    static void setFreeNext(char* block, char* next) noexcept { std::memcpy(block, &next, sizeof(next)); }

    char* newChunk(uint32_t size)
    {
        char* memory = static_cast<char*>(::operator new(size));
        ChunkRec* rec = new ChunkRec {memory, size, nullptr};
        if (_tail)
            _tail->next = rec;
        else
            _head = rec;
        _tail = rec;
        return memory;
    }

public:
    constexpr StringMemoryManager() noexcept = default;
    StringMemoryManager(const StringMemoryManager&) = delete;
    StringMemoryManager& operator=(const StringMemoryManager&) = delete;

    ~StringMemoryManager()
    {
        for (ChunkRec* it = _head; it; it = it->next)
            ::operator delete(it->memory);
        ChunkRec* it = _head;
        while (it)
        {
            ChunkRec* next = it->next;
            delete it;
            it = next;
        }
        _head = _tail = nullptr;
        _firstAvailableChunk = nullptr;
        _restBound = 0;
    }

    // Sizes of pooled blocks.
    static constexpr uint32_t nameBlockSize(uint32_t len) noexcept
    {
        return static_cast<uint32_t>(S::nameBlockSize(len));
    }
    static constexpr uint32_t textBlockSize(uint32_t len) noexcept
    {
        return static_cast<uint32_t>(S::textBlockSize(len));
    }

    // First fit: the head when it is large enough, else the first free block after it of at
    // least size bytes (size a multiple of 8). Without one, a new chunk of max(CHUNK, size) bytes
    // is taken; its remainder (when at least 32 bytes) becomes the head when it is larger than
    // the old head, and the second block of the free list otherwise.
    char* findFirstSuitableChunk(uint32_t size)
    {
        TQ_ASSERT(size > 0 && size % 8 == 0);
        const uint32_t chunkSize = std::max(CHUNK, size);
        if (!_firstAvailableChunk)
        {
            char* memory = newChunk(chunkSize);
            setFree(memory, nullptr, chunkSize);
            _firstAvailableChunk = memory;
            _restBound = 0;
        }

        char* prev = nullptr;
        char* pChunk = _firstAvailableChunk;
        if (freeSize(pChunk) < size)
        {
            pChunk = nullptr;
            if (size <= _restBound)
            {
                // Walk the blocks after the head; a walk that finds nothing learns their largest
                // size, so requests above it skip the walk until a new remainder joins them.
                uint32_t largest = 0;
                prev = _firstAvailableChunk;
                for (char* it = freeNext(prev); it; prev = it, it = freeNext(it))
                {
                    const uint32_t itSize = freeSize(it);
                    if (itSize >= size)
                    {
                        pChunk = it;
                        break;
                    }
                    largest = std::max(largest, itSize);
                }
                if (!pChunk)
                    _restBound = largest;
            }
            if (!pChunk)
            {
                char* memory = newChunk(chunkSize);
                const uint32_t rest = chunkSize - size;
                if (rest >= MIN_FREE_BLOCK)
                {
                    char* remainder = memory + size;
                    char* head = _firstAvailableChunk;
                    const uint32_t headSize = freeSize(head);
                    if (rest > headSize)
                    {
                        setFree(remainder, head, rest);
                        _firstAvailableChunk = remainder;
                        _restBound = std::max(_restBound, headSize);
                    }
                    else
                    {
                        setFree(remainder, freeNext(head), rest);
                        setFreeNext(head, remainder);
                        _restBound = std::max(_restBound, rest);
                    }
                }
                return memory;
            }
        }

        // Taking a block (or a piece of it) only shrinks the free list, so the bound stays true.
        const uint32_t rest = freeSize(pChunk) - size;
        char* replacement = freeNext(pChunk);
        if (rest >= MIN_FREE_BLOCK)
        {
            char* remainder = pChunk + size;
            setFree(remainder, replacement, rest);
            replacement = remainder;
        }
        if (prev)
            setFreeNext(prev, replacement);
        else
        {
            TQ_ASSERT(_firstAvailableChunk == pChunk);
            _firstAvailableChunk = replacement;
        }
        return pChunk;
    }

    // A pooled name holding a copy of len bytes of text; null for an empty text. The result is a
    // pool-backed string object that lives as long as the pool.
    S* allocName(const char* text, uint32_t len)
    {
        if (len == 0 || !text)
            return nullptr;
        TQ_ASSERT(len <= MAX_LENGTH);
        return S::placeName(findFirstSuitableChunk(nameBlockSize(len)), text, len);
    }

    // The pooled name of a string (anything with length() and c_str(), a td::String in
    // practice); null for an empty one.
    template <typename STR>
    S* alloc(const STR& str)
    {
        return allocName(str.c_str(), static_cast<uint32_t>(str.length()));
    }

    // A pooled text body ([header][bytes][NUL]) holding a copy of len bytes; the null string for
    // an empty text.
    S allocText(const char* text, uint32_t len)
    {
        if (len == 0 || !text)
            return S();
        TQ_ASSERT(len <= MAX_LENGTH);
        return S::placeText(findFirstSuitableChunk(textBlockSize(len)), text, len);
    }

    uint32_t getNumberOfChunks() const noexcept
    {
        uint32_t n = 0;
        for (const ChunkRec* it = _head; it; it = it->next)
            ++n;
        return n;
    }

    // Bytes held in chunks.
    uint64_t getTotalSize() const noexcept
    {
        uint64_t n = 0;
        for (const ChunkRec* it = _head; it; it = it->next)
            n += it->size;
        return n;
    }

    // Bytes in the free list.
    uint64_t getFreeSize() const noexcept
    {
        uint64_t n = 0;
        for (const char* it = _firstAvailableChunk; it; it = freeNext(it))
            n += freeSize(it);
        return n;
    }
};

} // namespace mem
