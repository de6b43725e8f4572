#pragma once
// An arena that hands out contiguous runs of elements.
//
// The solver keeps its evaluators, their constants, index arrays and instructions here: a group of
// statements is compiled into one run so that evaluating it walks a plain array. Runs are not
// given back one by one, except the last run handed out (giveBackLast), whose place the next run
// then takes; everything goes when the arena is destroyed.
//
// Buffers are arrays made with new[]: every element of a new buffer is constructed (value-
// initialised, so plain numbers start at zero) and every element of every buffer is destroyed with
// the arena. The evaluator arena relies on both.

#include "foundation/Assert.h"
#include "foundation/containers/BufferChain.h"

#include <cstdint>

namespace mem
{

// The flag and the number only keep the arena's type spelt as the solver's instances spell it;
// no other form is provided.
template <typename T, bool FLAG = false, int NUMBER = 1>
class MemoryManager
{
    static_assert(!FLAG && NUMBER == 1, "only the plain form of the arena is provided");

    using Node = cnt::detail::BufferNode<T>;

    Node* _head = nullptr;
    T* _current = nullptr;
    T* _end = nullptr;
    Node* _currentNode = nullptr;
    std::uint32_t _entriesPerBuffer;

public:
    // The default buffer fits in 65520 bytes.
    static constexpr std::uint32_t defaultEntriesPerBuffer()
    {
        return sizeof(T) >= 65520 ? 1u : static_cast<std::uint32_t>(65520 / sizeof(T));
    }

    explicit MemoryManager(std::uint32_t entriesPerBuffer = defaultEntriesPerBuffer())
        : _entriesPerBuffer(entriesPerBuffer)
    {
        TQ_ASSERT(entriesPerBuffer > 0);
    }

    // Element addresses are handed out for the arena's whole life: it neither copies nor moves.
    MemoryManager(const MemoryManager&) = delete;
    MemoryManager& operator=(const MemoryManager&) = delete;

    ~MemoryManager()
    {
        cnt::detail::deleteBufferChain(_head);
        _head = nullptr;
        _currentNode = nullptr;
        _current = nullptr;
        _end = nullptr;
    }

    // A run of n contiguous elements, or null for n below 1. When the current buffer has fewer
    // than n left, its rest is abandoned and a new buffer of max(entries per buffer, n) elements
    // is made current; a long run thereby raises the size of every later buffer.
    T* getEntries(int n)
    {
        if (n < 1)
            return nullptr;
        const std::uint32_t wanted = static_cast<std::uint32_t>(n);
        // Remaining counts are compared, not pointers: before the first buffer both are null.
        const std::uint64_t remaining = _current ? static_cast<std::uint64_t>(_end - _current) : 0;
        if (remaining < wanted)
        {
            if (wanted > _entriesPerBuffer)
                _entriesPerBuffer = wanted;
            allocateBuffer();
        }
        T* run = _current;
        _current += wanted;
        return run;
    }

    // True when the run of n elements at `run` is the last run handed out.
    bool isLastRun(const T* run, std::uint32_t n) const noexcept
    {
        // Compared as addresses: a run of another buffer is no element of the current one.
        const auto at = reinterpret_cast<std::uintptr_t>(run);
        return run && n != 0 && _currentNode && at >= reinterpret_cast<std::uintptr_t>(_currentNode->buffer) &&
               at + std::uint64_t(n) * sizeof(T) == reinterpret_cast<std::uintptr_t>(_current);
    }

    // Takes back the run of n elements at `run` when it is the last run handed out (nothing was
    // taken after it): its elements become value-initialised again and the next run starts at
    // its place. False, and nothing changes, for any other run.
    bool giveBackLast(T* run, std::uint32_t n)
    {
        if (!isLastRun(run, n))
            return false;
        for (T* p = run; p != _current; ++p)
            *p = T();
        _current = run;
        return true;
    }

    // Makes a new buffer of the current entries-per-buffer count current, appended at the tail.
    void allocateBuffer()
    {
        Node* node = cnt::detail::newBufferNode<true, T>(_entriesPerBuffer);
        if (_currentNode)
            _currentNode->next = node;
        else
            _head = node;
        _currentNode = node;
        _current = node->buffer;
        _end = node->buffer + _entriesPerBuffer;
    }

    std::uint32_t getEntriesPerBuffer() const { return _entriesPerBuffer; }
};

} // namespace mem
