#pragma once
// A growable array kept as a singly linked list of fixed blocks of BLOCK elements.
//
// Blocks are only ever appended at the tail and never moved or reallocated, so the address of an
// element stays valid until the vector is reserved again or destroyed. The token and line stores of
// a loaded model hand out pointers into these vectors for the whole compile, which is why growth
// must never copy.
//
// Position lookups go through a cursor (the node last reached and its block index). An in-order
// scan therefore costs O(1) per element; going back to an earlier block walks again from the
// first node. The cursor is a cache only, so even the const accessors update it.
//
// Elements that are trivially copyable and need no destructor (token and line records, numbers)
// live in raw blocks: a new block is not written before its elements are pushed, each push
// constructs its element in place. Other elements live in arrays of default-constructed elements
// that a push assigns to.
//
// A reader that is done with a run of whole blocks of a raw vector may give them back
// (`releaseBlocks`): their storage is freed at once for the allocator to hand out again, their
// nodes stay in the chain so that every position keeps its place, and a later access to a
// position in them stops the program instead of reading freed memory.

#include "foundation/Assert.h"
#include "foundation/containers/BufferChain.h"

#include <cstdint>
#include <memory>
#include <type_traits>
#include <utility>

namespace cnt
{

template <typename T, unsigned BLOCK>
class BlockVector
{
    static_assert(BLOCK > 0 && (BLOCK & (BLOCK - 1)) == 0, "the block length must be a power of two");

    using Node = detail::BufferNode<T>;

    // Raw blocks: elements constructed by push_back, never destroyed.
    static constexpr bool c_raw = std::is_trivially_copyable_v<T> && std::is_trivially_destructible_v<T>;

    static constexpr unsigned blockShift()
    {
        unsigned shift = 0;
        while ((1u << shift) < BLOCK)
            ++shift;
        return shift;
    }

    static constexpr unsigned c_shift = blockShift();
    static constexpr std::uint32_t c_mask = BLOCK - 1;
    // The capacity is a 32-bit count of elements; a block is never added past this.
    static constexpr std::uint64_t c_maxCapacity = (std::uint64_t(0xFFFFFFFFu) / BLOCK) * BLOCK;

    Node* _first = nullptr;
    mutable Node* _cursor = nullptr;
    // The block the next push writes into (null before the first push into the blocks), the
    // slot it writes and the end of that block: a push within a block touches nothing else.
    Node* _tail = nullptr;
    T* _next = nullptr;
    T* _tailEnd = nullptr;
    std::uint32_t _size = 0;
    std::uint32_t _capacity = 0;
    mutable std::uint32_t _cursorIndex = 0;
    // Blocks given back by releaseBlocks, and the node (with its block index) where the last
    // release stopped, from which a release of later blocks walks on.
    std::uint32_t _releasedBlocks = 0;
    Node* _releaseHint = nullptr;
    std::uint32_t _releaseHintIndex = 0;

public:
    // Forward iterator: the current node, the slot inside its block and the position. It walks the
    // node list itself and does not disturb the vector's cursor.
    template <bool CONST>
    class IteratorBase
    {
        friend class BlockVector;
        using Owner = std::conditional_t<CONST, const BlockVector, BlockVector>;
        using Ref = std::conditional_t<CONST, const T&, T&>;
        using Ptr = std::conditional_t<CONST, const T*, T*>;

        Owner* _owner = nullptr;
        Node* _node = nullptr;
        std::uint32_t _slot = 0;
        std::uint32_t _pos = 0;

        IteratorBase(Owner* owner, Node* node, std::uint32_t pos)
            : _owner(owner)
            , _node(node)
            , _slot(pos & c_mask)
            , _pos(pos)
        {
        }

    public:
        IteratorBase() = default;

        // A non-const iterator converts to a const one.
        template <bool OTHER, typename = std::enable_if_t<CONST && !OTHER>>
        IteratorBase(const IteratorBase<OTHER>& other)
            : _owner(other._owner)
            , _node(other._node)
            , _slot(other._slot)
            , _pos(other._pos)
        {
        }

        Ref operator*() const
        {
            TQ_ASSERT(_owner && _pos < _owner->_size);
            TQ_ASSERT(_node && _node->buffer);
            return _node->buffer[_slot];
        }

        Ptr operator->() const { return &operator*(); }

        IteratorBase& operator++()
        {
            const std::uint32_t _size = _owner ? _owner->_size : 0;
            TQ_ASSERT(_pos < _size);
            ++_pos;
            if (++_slot == BLOCK)
            {
                _slot = 0;
                _node = _node->next;
            }
            return *this;
        }

        IteratorBase operator++(int)
        {
            IteratorBase before(*this);
            ++*this;
            return before;
        }

        std::uint32_t position() const { return _pos; }

        template <bool OTHER>
        bool operator==(const IteratorBase<OTHER>& other) const
        {
            return _pos == other._pos;
        }

        template <bool>
        friend class IteratorBase;
    };

    using iterator = IteratorBase<false>;
    using const_iterator = IteratorBase<true>;

    BlockVector() = default;

    BlockVector(const BlockVector&) = delete;
    BlockVector& operator=(const BlockVector&) = delete;

    // Moving hands the blocks over; element addresses stay what they were.
    BlockVector(BlockVector&& other) noexcept { takeFrom(other); }

    BlockVector& operator=(BlockVector&& other) noexcept
    {
        if (this != &other)
        {
            releaseAll();
            takeFrom(other);
        }
        return *this;
    }

    ~BlockVector() { releaseAll(); }

    std::uint32_t size() const { return _size; }
    std::uint32_t capacity() const { return _capacity; }
    bool isEmpty() const { return _size == 0; }

    T& operator[](std::uint32_t pos)
    {
        TQ_ASSERT(pos < _size);
        return slot(pos);
    }

    const T& operator[](std::uint32_t pos) const
    {
        TQ_ASSERT(pos < _size);
        return slot(pos);
    }

    void push_back(const T& value)
    {
        TQ_ASSERT(_size <= _capacity);
        if (_next == _tailEnd)
            nextTailBlock();
        if constexpr (c_raw)
            std::construct_at(_next, value);
        else
            *_next = value;
        ++_next;
        ++_size;
    }

    // Empties the vector and makes room for n elements, rounded up to whole blocks. When the
    // rounded capacity is the current one the blocks are kept (the elements stay in their slots and
    // are overwritten by later pushes); this is how a sample list is rewound for a new run.
    void reserve(std::uint32_t n)
    {
        _size = 0;
        _cursorIndex = 0;
        resetTail();
        if (n == 0)
        {
            releaseAll();
            return;
        }
        const std::uint64_t blocks = (std::uint64_t(n) + BLOCK - 1) >> c_shift;
        const std::uint64_t newCapacity = blocks * BLOCK;
        TQ_ASSERT(newCapacity <= c_maxCapacity);
        if (newCapacity == _capacity && _releasedBlocks == 0)
        {
            _releaseHint = nullptr;
            _releaseHintIndex = 0;
            _cursor = _first;
            return;
        }
        releaseAll();
        // Linked one by one with the capacity kept in step, so a failed allocation leaves a
        // consistent (shorter) vector behind.
        Node* tail = nullptr;
        for (std::uint64_t i = 0; i < blocks; ++i)
        {
            Node* node = makeNode();
            if (tail)
                tail->next = node;
            else
                _first = node;
            tail = node;
            _capacity += BLOCK;
        }
        _cursor = _first;
    }

    // Frees the storage of every block that lies wholly within the positions [from, to) (raw
    // elements only; to at most the size). Positions outside those blocks keep their elements and
    // addresses; a position inside them must not be read again (an access stops the program).
    // The walk over the chain starts where the last release stopped when the range begins there
    // or later (a reader giving back its blocks in order walks each node once), else at the first
    // node. The block length is `BlockLength`.
    std::uint32_t releaseBlocks(std::uint32_t from, std::uint32_t to)
    {
        static_assert(c_raw, "only raw blocks are given back");
        TQ_ASSERT(from <= to && to <= _size);
        const std::uint32_t firstBlock = (from + c_mask) >> c_shift;
        const std::uint32_t endBlock = to >> c_shift;
        std::uint32_t released = 0;
        Node* node = _first;
        std::uint32_t b = 0;
        if (_releaseHint && _releaseHintIndex <= firstBlock)
        {
            node = _releaseHint;
            b = _releaseHintIndex;
        }
        for (; node && b < endBlock; ++b, node = node->next)
        {
            if (b < firstBlock || node->buffer == nullptr)
                continue;
            ::operator delete(static_cast<void*>(node->buffer));
            node->buffer = nullptr;
            ++released;
        }
        if (node)
        {
            _releaseHint = node;
            _releaseHintIndex = b;
        }
        _releasedBlocks += released;
        return released;
    }

    static constexpr std::uint32_t BlockLength = BLOCK;

    // The number of blocks given back so far.
    std::uint32_t releasedBlocks() const { return _releasedBlocks; }

    iterator begin() { return iterator(this, _first, 0); }
    iterator end() { return iterator(this, nullptr, _size); }
    const_iterator begin() const { return const_iterator(this, _first, 0); }
    const_iterator end() const { return const_iterator(this, nullptr, _size); }

private:
    static Node* makeNode()
    {
        if constexpr (c_raw)
            return detail::newRawBufferNode<T>(BLOCK);
        else
            return detail::newBufferNode<false, T>(BLOCK);
    }

    T& slot(std::uint32_t pos) const { return *address(pos); }

    // The place of the element at pos (pos may equal the size for an append), placing the
    // cursor on its block.
    T* address(std::uint32_t pos) const
    {
        const std::uint32_t b = pos >> c_shift;
        const std::uint32_t s = pos & c_mask;
        if (!(b == _cursorIndex && _cursor))
        {
            // Forward from the cursor when it lies before the block, else from the first node
            // (pushes do not move the cursor, so it may not be set yet).
            Node* pIt = _first;
            std::uint32_t i = 0;
            if (_cursor && b > _cursorIndex)
            {
                pIt = _cursor;
                i = _cursorIndex;
            }
            for (; i < b && pIt; ++i)
                pIt = pIt->next;
            TQ_ASSERT(pIt);
            _cursor = pIt;
            _cursorIndex = b;
        }
        T* pBlock = _cursor->buffer;
        TQ_ASSERT(pBlock);
        return pBlock + s;
    }

    // The tail block is full, or no push has been made into the blocks yet: the next push
    // goes to the start of the following block, which is appended when there is none (blocks
    // kept by reserve are used again first).
    void nextTailBlock()
    {
        Node* node = _tail ? _tail->next : _first;
        if (!node)
        {
            TQ_ASSERT(std::uint64_t(_capacity) + BLOCK <= c_maxCapacity);
            node = makeNode();
            if (_tail)
                _tail->next = node;
            else
                _first = node;
            _capacity += BLOCK;
        }
        _tail = node;
        _next = node->buffer;
        _tailEnd = node->buffer + BLOCK;
    }

    void resetTail() noexcept
    {
        _tail = nullptr;
        _next = nullptr;
        _tailEnd = nullptr;
    }

    void releaseAll()
    {
        if constexpr (c_raw)
            detail::deleteRawBufferChain(_first);
        else
            detail::deleteBufferChain(_first);
        _first = nullptr;
        _cursor = nullptr;
        resetTail();
        _size = 0;
        _capacity = 0;
        _cursorIndex = 0;
        _releasedBlocks = 0;
        _releaseHint = nullptr;
        _releaseHintIndex = 0;
    }

    void takeFrom(BlockVector& other)
    {
        _first = std::exchange(other._first, nullptr);
        _cursor = std::exchange(other._cursor, nullptr);
        _tail = std::exchange(other._tail, nullptr);
        _next = std::exchange(other._next, nullptr);
        _tailEnd = std::exchange(other._tailEnd, nullptr);
        _size = std::exchange(other._size, 0);
        _capacity = std::exchange(other._capacity, 0);
        _cursorIndex = std::exchange(other._cursorIndex, 0);
        _releasedBlocks = std::exchange(other._releasedBlocks, 0);
        _releaseHint = std::exchange(other._releaseHint, nullptr);
        _releaseHintIndex = std::exchange(other._releaseHintIndex, 0);
    }
};

} // namespace cnt
