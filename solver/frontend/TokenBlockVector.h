#pragma once
// The statement token store of a loaded model, `cnt::BlockVector<sc::_TokV, 4096>`, kept in
// 8-byte records instead of the 16-byte tokens it hands out.
//
// A large model holds tens of tokens per equation, and at a million equations the pages of their
// records are most of what a load touches. Most tokens need far less than 16 bytes: an operator
// is its kind and column, a name its kind, symbol index and column, an integer its kind, value
// and column. So a record keeps the column, the kind, the attribute byte (0 or 1 in this store),
// a 32-bit word and the form in which the word stands for the token's id and value:
// - id form: the word is the id, the value 0 (operators, words of the vocabulary, and names
//   reached through the main-model reference word);
// - low and high forms: no id (~0u), the word is the value's low or high half and the other half
//   is 0 (integers, and doubles such as 0.5 or 3.0 whose low half is 0);
// - side form: no id, the value is in a side table at the word (other doubles, strings);
// - keyed form: the word is the id, and the value is the one every token of that kind and id
//   carries, kept once per kind and id (a resolved name's pointer, a special constant's double);
//   a token whose value differs from the one kept for its kind and id takes the full form;
// - full form: the whole token is in a side table at the word (anything else, such as a label
//   value, or an attribute byte above 31).
// Reading gives back exactly the token that was pushed, so no reader can tell the forms apart;
// `operator[]` and the iterator return the token by value, and a reader that keeps one keeps a
// copy. Records are written only by `push_back` and `set`.
//
// Blocks, positions and the giving back of whole blocks are those of the block vector that holds
// the records (BlockVector.h), with blocks of `BlockLength` records; the side tables are small and
// stay until the store is emptied.
// The keyed tables grow with the largest id seen, which is bounded by the store's own size (a
// larger id takes the full form), so no input can make them outgrow the text.

#include "foundation/Assert.h"
#include "foundation/containers/BlockVector.h"
#include "solver/frontend/Token.h"
#include "solver/frontend/TokV.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

namespace cnt
{

template <>
class BlockVector<sc::_TokV, 4096>
{
public:
    // Records per block: 8192 of 8 bytes, the 64 KiB that 4096 tokens of 16 bytes took. The
    // allocator then sees the blocks it saw before the records were compact; smaller blocks left
    // the heap of a large model cut into holes that the solve after the compile could not use,
    // and its peak grew by tens of megabytes. Capacity and the giving back of blocks go by this
    // length.
    static constexpr std::uint32_t BlockLength = 8192;

private:
    // One token in 8 bytes: the word, the column, the kind and the form byte (the form in the
    // high three bits, the attribute byte in the low five).
    struct Record
    {
        std::uint32_t word;
        std::uint16_t column;
        sc::Token kind;
        std::uint8_t form;
    };
    static_assert(sizeof(Record) == 8);

    enum Form : std::uint8_t
    {
        IdForm = 0,
        LowForm = 1,
        HighForm = 2,
        SideForm = 3,
        KeyedForm = 4,
        FullForm = 5
    };
    static constexpr unsigned c_formShift = 5;
    static constexpr std::uint8_t c_attribMask = 0x1F;
    static constexpr std::uint32_t c_noId = ~0u;
    // The kinds whose value is kept once per id: variables, parameters, distributions,
    // statistics, special constants.
    static constexpr int c_keyedKinds = 5;
    // Ids beyond the store's size plus this take the full form.
    static constexpr std::uint64_t c_keyedSlack = 65536;

    // A table that grows by whole chunks and never moves an element: O(1) access by index.
    template <typename T>
    class ChunkTable
    {
        static constexpr unsigned c_shift = 12;
        static constexpr std::uint32_t c_chunk = 1u << c_shift;
        std::vector<std::unique_ptr<T[]>> _chunks;
        std::uint32_t _size = 0;

    public:
        std::uint32_t size() const noexcept { return _size; }
        // False when the table holds 2^32 - 1 elements already.
        bool push_back(const T& value)
        {
            if (_size == ~0u)
                return false;
            if ((_size & (c_chunk - 1)) == 0 && (_size >> c_shift) == _chunks.size())
                _chunks.emplace_back(new T[c_chunk]);
            _chunks[_size >> c_shift][_size & (c_chunk - 1)] = value;
            ++_size;
            return true;
        }
        const T& operator[](std::uint32_t i) const
        {
            TQ_ASSERT(i < _size);
            return _chunks[i >> c_shift][i & (c_chunk - 1)];
        }
        void clear() noexcept
        {
            _chunks.clear();
            _size = 0;
        }
    };

    BlockVector<Record, BlockLength> _records;
    ChunkTable<std::uint64_t> _values;
    ChunkTable<sc::_TokV> _full;
    std::vector<std::uint64_t> _keyed[c_keyedKinds];

    static int keyedSlot(sc::Token kind) noexcept
    {
        switch (kind)
        {
            case sc::Token::Var:
                return 0;
            case sc::Token::Param:
                return 1;
            case sc::Token::Distrib:
                return 2;
            case sc::Token::Stat:
                return 3;
            case sc::Token::SpecialConst:
                return 4;
            default:
                return -1;
        }
    }

    static Record make(std::uint32_t word, const sc::_TokV& tok, Form form) noexcept
    {
        return Record{word, tok.column, tok.kind, static_cast<std::uint8_t>(form << c_formShift | tok.attrib)};
    }

    Record fullRecord(const sc::_TokV& tok)
    {
        const std::uint32_t index = _full.size();
        const bool stored = _full.push_back(tok);
        TQ_ASSERT(stored);
        return Record{index, 0, sc::Token::Error, static_cast<std::uint8_t>(FullForm << c_formShift)};
    }

    // The keyed record of a token with an id and a value, or false when its kind keeps no value
    // per id, its id is too large, or its kind and id keep another value.
    bool keyedRecord(const sc::_TokV& tok, Record& rec)
    {
        const int slot = keyedSlot(tok.kind);
        if (slot < 0 || std::uint64_t(tok.id) >= std::uint64_t(_records.size()) + c_keyedSlack)
            return false;
        std::vector<std::uint64_t>& table = _keyed[slot];
        if (tok.id >= table.size())
            table.resize(std::max<std::size_t>(std::size_t(tok.id) + 1, table.size() * 2));
        std::uint64_t& kept = table[tok.id];
        if (kept == 0)
            kept = tok.value;
        if (kept != tok.value)
            return false;
        rec = make(tok.id, tok, KeyedForm);
        return true;
    }

    Record encode(const sc::_TokV& tok)
    {
        if (tok.attrib > c_attribMask)
            return fullRecord(tok);
        if (tok.value == 0)
            return make(tok.id, tok, IdForm);
        if (tok.id == c_noId)
        {
            if ((tok.value >> 32) == 0)
                return make(static_cast<std::uint32_t>(tok.value), tok, LowForm);
            if ((tok.value & 0xFFFFFFFFu) == 0)
                return make(static_cast<std::uint32_t>(tok.value >> 32), tok, HighForm);
            const std::uint32_t index = _values.size();
            if (_values.push_back(tok.value))
                return make(index, tok, SideForm);
            return fullRecord(tok);
        }
        Record rec;
        if (keyedRecord(tok, rec))
            return rec;
        return fullRecord(tok);
    }

    sc::_TokV decode(const Record& rec) const
    {
        const unsigned form = rec.form >> c_formShift;
        if (form == FullForm)
            return _full[rec.word];
        sc::_TokV tok;
        tok.column = rec.column;
        tok.kind = rec.kind;
        tok.attrib = rec.form & c_attribMask;
        switch (form)
        {
            case IdForm:
                tok.id = rec.word;
                tok.value = 0;
                break;
            case LowForm:
                tok.id = c_noId;
                tok.value = rec.word;
                break;
            case HighForm:
                tok.id = c_noId;
                tok.value = std::uint64_t(rec.word) << 32;
                break;
            case SideForm:
                tok.id = c_noId;
                tok.value = _values[rec.word];
                break;
            default:
            {
                TQ_ASSERT(form == KeyedForm);
                const std::vector<std::uint64_t>& table = _keyed[keyedSlot(rec.kind)];
                TQ_ASSERT(rec.word < table.size());
                tok.id = rec.word;
                tok.value = table[rec.word];
                break;
            }
        }
        return tok;
    }

    void clearSideTables() noexcept
    {
        _values.clear();
        _full.clear();
        for (std::vector<std::uint64_t>& table : _keyed)
            std::vector<std::uint64_t>().swap(table);
    }

public:
    using Records = BlockVector<Record, BlockLength>;

    // Forward iterator over the tokens, handing out copies. It walks the records' own iterator
    // and does not disturb the store's cursor.
    class const_iterator
    {
        friend class BlockVector;
        const BlockVector* _owner = nullptr;
        Records::const_iterator _it;

        const_iterator(const BlockVector* owner, Records::const_iterator it)
            : _owner(owner)
            , _it(it)
        {
        }

    public:
        // What `->` points at: a copy of the token that lives as long as the expression.
        struct Arrow
        {
            sc::_TokV tok;
            const sc::_TokV* operator->() const noexcept { return &tok; }
        };

        const_iterator() = default;

        sc::_TokV operator*() const { return _owner->decode(*_it); }
        Arrow operator->() const { return Arrow{**this}; }
        const_iterator& operator++()
        {
            ++_it;
            return *this;
        }
        const_iterator operator++(int)
        {
            const_iterator before(*this);
            ++_it;
            return before;
        }
        std::uint32_t position() const { return _it.position(); }
        bool operator==(const const_iterator& other) const { return _it == other._it; }
    };
    using iterator = const_iterator;

    BlockVector() = default;
    BlockVector(const BlockVector&) = delete;
    BlockVector& operator=(const BlockVector&) = delete;
    BlockVector(BlockVector&& other) noexcept
        : _records(std::move(other._records))
        , _values(std::move(other._values))
        , _full(std::move(other._full))
    {
        for (int k = 0; k < c_keyedKinds; ++k)
            _keyed[k] = std::move(other._keyed[k]);
        other.clearSideTables();
    }
    BlockVector& operator=(BlockVector&& other) noexcept
    {
        if (this != &other)
        {
            _records = std::move(other._records);
            _values = std::move(other._values);
            _full = std::move(other._full);
            for (int k = 0; k < c_keyedKinds; ++k)
                _keyed[k] = std::move(other._keyed[k]);
            other.clearSideTables();
        }
        return *this;
    }
    ~BlockVector() = default;

    std::uint32_t size() const { return _records.size(); }
    std::uint32_t capacity() const { return _records.capacity(); }
    bool isEmpty() const { return _records.isEmpty(); }

    // The token at pos (below the size), by value.
    sc::_TokV operator[](std::uint32_t pos) const { return decode(_records[pos]); }

    void push_back(const sc::_TokV& value)
    {
        _records.push_back(encode(value));
    }

    // Replaces the token at pos (below the size).
    void set(std::uint32_t pos, const sc::_TokV& value) { _records[pos] = encode(value); }

    // Empties the store and makes room for n tokens, as the block vector's reserve does.
    void reserve(std::uint32_t n)
    {
        _records.reserve(n);
        clearSideTables();
    }

    // Gives back the whole blocks of records within [from, to) (BlockVector::releaseBlocks).
    std::uint32_t releaseBlocks(std::uint32_t from, std::uint32_t to) { return _records.releaseBlocks(from, to); }
    std::uint32_t releasedBlocks() const { return _records.releasedBlocks(); }

    // The bytes of the records' blocks (the side tables not counted).
    std::uint64_t recordBytes() const { return std::uint64_t(_records.capacity()) * sizeof(Record); }

    const_iterator begin() const { return const_iterator(this, _records.begin()); }
    const_iterator end() const { return const_iterator(this, _records.end()); }
};

} // namespace cnt
