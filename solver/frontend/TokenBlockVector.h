#pragma once
// The statement token store of a loaded model, `cnt::BlockVector<sc::_TokV, 4096>`, kept in
// records of 2, 4 or 8 bytes instead of the 16-byte tokens it hands out.
//
// A large model holds tens of tokens per equation, and at a million equations the pages of their
// records are most of what a load touches. Most tokens need far less than 16 bytes: an operator
// or a parenthesis is its kind and column, a name its kind, symbol index and column, a small
// integer its kind, value and column. A record is one, two or four 2-byte units, and its first
// unit tells which:
// - short (one unit): a kind below 128 and a column below 256, for a token with no id (~0u), no
//   value and attribute byte 0 (operators, parentheses, separators);
// - narrow (two units): a variable or parameter with a symbol index below 2^20, a column below
//   256, attribute byte 0 and the value every token of that kind and id carries (kept once per
//   kind and id, below); or a kind below 128 with a column below 256, an attribute byte of 0 or 1
//   and either an id below 8190 (or none) and no value, or, for an integer, no id and a value
//   below 8192;
// - wide (four units): the column, the kind, the attribute byte (0 to 7), a 32-bit word and the
//   form in which the word stands for the token's id and value:
//   - id form: the word is the id, the value 0;
//   - low and high forms: no id (~0u), the word is the value's low or high half and the other
//     half is 0 (integers, and doubles such as 0.5 or 3.0 whose low half is 0);
//   - side form: no id, the value is in a side table at the word (other doubles, strings);
//   - keyed form: the word is the id, and the value is the one every token of that kind and id
//     carries, kept once per kind and id (a resolved name's pointer, a special constant's double);
//     a token whose value differs from the one kept for its kind and id takes the full form;
//   - full form: the whole token is in a side table at the word (anything else, such as a label
//     value, or an attribute byte above 7).
// Reading gives back exactly the token that was pushed, so no reader can tell the forms apart;
// `operator[]` and the iterator return the token by value, and a reader that keeps one keeps a
// copy. Records are written only by `push_back`, at the end.
//
// Finding a token by its position: the tokens go in runs of 32, and a table keeps per run where
// its first record starts and two masks, the tokens of the run that take more than one unit and
// those that take four. A token's record starts at the run's start plus its index in the run plus
// the counted bits of the masks below it, so any position is reached in constant time; a record
// tells its own size by its first unit, so a reader going from one token to the next needs no run.
//
// The units live in blocks of 64 KiB that are never moved. A reader that is done with a range of
// positions may give back the blocks that lie wholly within its records (`releaseBlocks`); a
// later read of a token in them stops the program. The run table and the side tables are small
// and stay until the store is emptied.
// The keyed tables grow with the largest id seen, which is bounded by the store's own size (a
// larger id takes the full form), so no input can make them outgrow the text.

#include "foundation/Assert.h"
#include "foundation/containers/BlockVector.h"
#include "solver/frontend/ChunkTable.h"
#include "solver/frontend/CopyingIterator.h"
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
    // Units (2 bytes) per block of records: 64 KiB, the size the store's blocks have always had,
    // so the allocator sees the blocks it saw before and the solve after a large compile reuses
    // what the compile gave back.
    static constexpr std::uint32_t BlockUnits = 32768;

private:
    using Unit = std::uint16_t;
    static constexpr unsigned c_unitShift = 15;
    static constexpr std::uint64_t c_unitMask = BlockUnits - 1;
    static_assert((1u << c_unitShift) == BlockUnits);

    // Tokens per run, and runs per block of the run table.
    static constexpr unsigned c_runShift = 5;
    static constexpr std::uint32_t c_runMask = (1u << c_runShift) - 1;
    static constexpr unsigned c_runBlockShift = 12;
    static constexpr std::uint32_t c_runBlockMask = (1u << c_runBlockShift) - 1;

    // A run of 32 tokens: where its first record starts (in units from the start of its run
    // block), the tokens whose record takes two or four units, and those that take four.
    struct Run
    {
        std::uint32_t unit;
        std::uint32_t wide;
        std::uint32_t full;
    };
    static_assert(sizeof(Run) == 12);
    // 4096 runs and the unit where the first of them starts: a run block covers at most 2^19
    // units, so a run's start fits its 32 bits however large the store grows.
    struct RunBlock
    {
        std::uint64_t base = 0;
        std::unique_ptr<Run[]> runs;
    };

    // The wide record: the word, the column, the kind and the form byte (the form in bits 3-5,
    // the attribute byte in bits 0-2). Stored as four units: the marker with the form byte and
    // the kind, the column and the word's two halves.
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
    static constexpr unsigned c_formShift = 3;
    static constexpr std::uint8_t c_attribMask = 0x07;
    static constexpr std::uint32_t c_noId = ~0u;
    // The kinds whose value is kept once per id: variables, parameters, distributions,
    // statistics, special constants.
    static constexpr int c_keyedKinds = 5;
    // Ids beyond the store's size plus this take the full form.
    static constexpr std::uint64_t c_keyedSlack = 65536;

    // The first unit of a record tells its size: its high bit clear, one unit (the kind in bits
    // 8-14, the column in bits 0-7); its two high bits 10, two units; 11, four units (the form
    // byte in bits 8-13, the kind in bits 0-7).
    static constexpr Unit c_longBit = 0x8000u;
    static constexpr Unit c_wideBit = 0x4000u;
    // The 30 bits of a narrow record: bit 29 tells a name (kind in bit 28, column in bits 20-27,
    // symbol index in bits 0-19) from the rest (kind in bits 22-28, column in bits 14-21,
    // attribute byte in bit 13, the id plus one or an integer's value in bits 0-12).
    static constexpr std::uint32_t c_nameBit = 1u << 29;
    static constexpr std::uint32_t c_nameIdLimit = 1u << 20;
    static constexpr std::uint32_t c_fieldLimit = 1u << 13;
    static constexpr std::uint16_t c_shortColumnLimit = 256;
    static constexpr std::uint32_t c_compactKindLimit = 128;

    // A token's record as units, before it is stored.
    struct Encoded
    {
        Unit units[4];
        unsigned count;
    };

    static constexpr unsigned unitsOf(Unit first) noexcept
    {
        return (first & c_longBit) == 0 ? 1u : (first & c_wideBit) == 0 ? 2u : 4u;
    }

    std::vector<std::unique_ptr<Unit[]>> _blocks;
    std::vector<RunBlock> _runBlocks;
    // Where the next unit goes and the end of its block (both null before the first unit and
    // after the block they were in was given back full).
    Unit* _tail = nullptr;
    Unit* _tailEnd = nullptr;
    // The run the next token joins while its run is open.
    Run* _run = nullptr;
    std::uint64_t _units = 0;
    std::uint32_t _size = 0;
    std::uint32_t _releasedBlocks = 0;
    // The token read last, where its record starts and its units (0: none yet). A cache only,
    // so the const readers update it.
    mutable std::uint64_t _lastUnit = 0;
    mutable std::uint32_t _lastPos = 0;
    mutable std::uint32_t _lastCount = 0;
    ChunkTable<std::uint64_t, 12> _values;
    ChunkTable<sc::_TokV, 12> _full;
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

    static Encoded wide(const Record& rec) noexcept
    {
        return Encoded{{static_cast<Unit>(c_longBit | c_wideBit | unsigned(rec.form) << 8 | unsigned(rec.kind)),
                        rec.column, static_cast<Unit>(rec.word >> 16), static_cast<Unit>(rec.word & 0xFFFFu)},
                       4};
    }

    // A narrow record from its 30 bits.
    static Encoded narrow(std::uint32_t bits) noexcept
    {
        return Encoded{{static_cast<Unit>(c_longBit | bits >> 16), static_cast<Unit>(bits & 0xFFFFu), 0, 0}, 2};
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

    // Whether a token with an id and a value may stand for its value by its kind and id: its kind
    // keeps a value per id, its id is not too large, and its kind and id keep this value (the
    // first value seen is kept).
    bool keyedValue(const sc::_TokV& tok)
    {
        const int slot = keyedSlot(tok.kind);
        if (slot < 0 || std::uint64_t(tok.id) >= std::uint64_t(_size) + c_keyedSlack)
            return false;
        std::vector<std::uint64_t>& table = _keyed[slot];
        if (tok.id >= table.size())
            table.resize(std::max<std::size_t>(std::size_t(tok.id) + 1, table.size() * 2));
        std::uint64_t& kept = table[tok.id];
        if (kept == 0)
            kept = tok.value;
        return kept == tok.value;
    }

    // The short or narrow record of a token, or false when it takes a wide one.
    bool compact(const sc::_TokV& tok, Encoded& out)
    {
        const auto kind = static_cast<std::uint32_t>(tok.kind);
        if (tok.column >= c_shortColumnLimit || tok.attrib > 1)
            return false;
        if (tok.value == 0 && tok.id == c_noId && tok.attrib == 0 && kind < c_compactKindLimit)
        {
            out = Encoded{{static_cast<Unit>(kind << 8 | tok.column), 0, 0, 0}, 1};
            return true;
        }
        if ((tok.kind == sc::Token::Var || tok.kind == sc::Token::Param) && tok.attrib == 0 &&
            tok.id < c_nameIdLimit && tok.value != 0)
        {
            if (!keyedValue(tok))
                return false;
            const std::uint32_t param = tok.kind == sc::Token::Param ? 1u : 0u;
            out = narrow(c_nameBit | param << 28 | std::uint32_t(tok.column) << 20 | tok.id);
            return true;
        }
        if (kind >= c_compactKindLimit)
            return false;
        std::uint32_t field = 0;
        if (tok.kind == sc::Token::Integer)
        {
            if (tok.id != c_noId || tok.value >= c_fieldLimit)
                return false;
            field = static_cast<std::uint32_t>(tok.value);
        }
        else
        {
            if (tok.value != 0 || (tok.id != c_noId && tok.id >= c_fieldLimit - 1))
                return false;
            field = tok.id + 1; // ~0u wraps to 0
        }
        out = narrow(kind << 22 | std::uint32_t(tok.column) << 14 | std::uint32_t(tok.attrib) << 13 | field);
        return true;
    }

    Record wideRecord(const sc::_TokV& tok)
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
        if (keyedValue(tok))
            return make(tok.id, tok, KeyedForm);
        return fullRecord(tok);
    }

    Encoded encode(const sc::_TokV& tok)
    {
        Encoded out;
        if (compact(tok, out))
            return out;
        return wide(wideRecord(tok));
    }

    std::uint64_t keptValue(sc::Token kind, std::uint32_t id) const
    {
        const int slot = keyedSlot(kind);
        TQ_ASSERT(slot >= 0);
        const std::vector<std::uint64_t>& table = _keyed[slot];
        TQ_ASSERT(id < table.size());
        return table[id];
    }

    sc::_TokV decodeShort(Unit u) const noexcept
    {
        sc::_TokV tok;
        tok.value = 0;
        tok.id = c_noId;
        tok.column = static_cast<std::uint16_t>(u & 0xFFu);
        tok.kind = static_cast<sc::Token>(u >> 8);
        tok.attrib = 0;
        return tok;
    }

    sc::_TokV decodeNarrow(std::uint32_t w) const
    {
        sc::_TokV tok;
        if (w & c_nameBit)
        {
            tok.kind = (w >> 28 & 1u) ? sc::Token::Param : sc::Token::Var;
            tok.column = static_cast<std::uint16_t>(w >> 20 & 0xFFu);
            tok.id = w & (c_nameIdLimit - 1);
            tok.attrib = 0;
            const std::vector<std::uint64_t>& table = _keyed[w >> 28 & 1u];
            TQ_ASSERT(tok.id < table.size());
            tok.value = table[tok.id];
            return tok;
        }
        tok.kind = static_cast<sc::Token>(w >> 22 & 0x7Fu);
        tok.column = static_cast<std::uint16_t>(w >> 14 & 0xFFu);
        tok.attrib = static_cast<std::uint8_t>(w >> 13 & 1u);
        const std::uint32_t field = w & (c_fieldLimit - 1);
        if (tok.kind == sc::Token::Integer)
        {
            tok.id = c_noId;
            tok.value = field;
        }
        else
        {
            tok.id = field - 1;
            tok.value = 0;
        }
        return tok;
    }

    sc::_TokV decodeWide(const Unit* u) const
    {
        const Record rec{std::uint32_t(u[2]) << 16 | u[3], u[1], static_cast<sc::Token>(u[0] & 0xFFu),
                         static_cast<std::uint8_t>(u[0] >> 8 & 0x3Fu)};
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
                TQ_ASSERT(form == KeyedForm);
                tok.id = rec.word;
                tok.value = keptValue(rec.kind, rec.word);
                break;
        }
        return tok;
    }

    // The unit at index `unit`, whose block must not have been given back.
    Unit unitAt(std::uint64_t unit) const
    {
        const Unit* pBlock = _blocks[static_cast<std::size_t>(unit >> c_unitShift)].get();
        TQ_ASSERT(pBlock);
        return pBlock[unit & c_unitMask];
    }

    // The token whose record starts at `unit`; its size in units goes to count. Short and
    // narrow records are read here, the rest apart.
    sc::_TokV decode(std::uint64_t unit, unsigned& count) const
    {
        const Unit* pBlock = _blocks[static_cast<std::size_t>(unit >> c_unitShift)].get();
        TQ_ASSERT(pBlock);
        const std::uint64_t at = unit & c_unitMask;
        const Unit first = pBlock[at];
        if ((first & c_longBit) == 0)
        {
            count = 1;
            return decodeShort(first);
        }
        if ((first & c_wideBit) == 0 && at + 1 < BlockUnits)
        {
            count = 2;
            return decodeNarrow(std::uint32_t(first & 0x3FFFu) << 16 | pBlock[at + 1]);
        }
        return decodeSpread(unit, count);
    }

    // A wide record, or a narrow one that goes on in the next block.
    [[gnu::noinline]] sc::_TokV decodeSpread(std::uint64_t unit, unsigned& count) const
    {
        count = unitsOf(unitAt(unit));
        Unit u[4] = {};
        for (unsigned i = 0; i < count; ++i)
            u[i] = unitAt(unit + i);
        if (count == 2)
            return decodeNarrow(std::uint32_t(u[0] & 0x3FFFu) << 16 | u[1]);
        return decodeWide(u);
    }

    // The set bits of a mask, without a call into the compiler's support library (a build for
    // any x86-64 has no population count instruction).
    static constexpr unsigned bitCount(std::uint32_t v) noexcept
    {
        v = v - ((v >> 1) & 0x55555555u);
        v = (v & 0x33333333u) + ((v >> 2) & 0x33333333u);
        v = (v + (v >> 4)) & 0x0F0F0F0Fu;
        return (v * 0x01010101u) >> 24;
    }

    // The first unit of the record at pos (pos may be the size: the end of the records) and the
    // number of its units, from the run's masks.
    std::uint64_t recordUnit(std::uint32_t pos, unsigned& count) const
    {
        if (pos == _size)
        {
            count = 0;
            return _units;
        }
        const RunBlock& block = _runBlocks[pos >> (c_runShift + c_runBlockShift)];
        const Run& run = block.runs[(pos >> c_runShift) & c_runBlockMask];
        const unsigned k = pos & c_runMask;
        const std::uint32_t below = (1u << k) - 1;
        count = 1 + ((run.wide >> k) & 1u) + 2 * ((run.full >> k) & 1u);
        return block.base + run.unit + k + bitCount(run.wide & below) + 2 * bitCount(run.full & below);
    }

    void appendUnits(const Encoded& e)
    {
        for (unsigned i = 0; i < e.count; ++i)
        {
            if (_tail == _tailEnd)
            {
                TQ_ASSERT((_units & c_unitMask) == 0 && (_units >> c_unitShift) == _blocks.size());
                _blocks.emplace_back(new Unit[BlockUnits]);
                _tail = _blocks.back().get();
                _tailEnd = _tail + BlockUnits;
            }
            *_tail++ = e.units[i];
            ++_units;
        }
    }

    // The run of the token about to be pushed at a multiple of 32.
    void openRun()
    {
        const std::uint32_t runIndex = _size >> c_runShift;
        if ((runIndex & c_runBlockMask) == 0)
        {
            RunBlock block;
            block.base = _units;
            block.runs.reset(new Run[std::size_t(1) << c_runBlockShift]);
            _runBlocks.push_back(std::move(block));
        }
        RunBlock& block = _runBlocks.back();
        _run = &block.runs[runIndex & c_runBlockMask];
        *_run = Run{static_cast<std::uint32_t>(_units - block.base), 0, 0};
    }

    void clearAll() noexcept
    {
        _blocks.clear();
        _runBlocks.clear();
        _tail = nullptr;
        _tailEnd = nullptr;
        _run = nullptr;
        _units = 0;
        _size = 0;
        _releasedBlocks = 0;
        _lastUnit = 0;
        _lastPos = 0;
        _lastCount = 0;
        _values.clear();
        _full.clear();
        for (std::vector<std::uint64_t>& table : _keyed)
            std::vector<std::uint64_t>().swap(table);
    }

    void takeFrom(BlockVector& other) noexcept
    {
        _blocks = std::move(other._blocks);
        _runBlocks = std::move(other._runBlocks);
        _tail = other._tail;
        _tailEnd = other._tailEnd;
        _run = other._run;
        _units = other._units;
        _size = other._size;
        _releasedBlocks = other._releasedBlocks;
        _lastUnit = other._lastUnit;
        _lastPos = other._lastPos;
        _lastCount = other._lastCount;
        _values = std::move(other._values);
        _full = std::move(other._full);
        for (int k = 0; k < c_keyedKinds; ++k)
            _keyed[k] = std::move(other._keyed[k]);
        other.clearAll();
    }

public:
    // Forward iterator handing out copies.
    using const_iterator = CopyingIterator<BlockVector, sc::_TokV>;
    using iterator = const_iterator;

    BlockVector() = default;
    BlockVector(const BlockVector&) = delete;
    BlockVector& operator=(const BlockVector&) = delete;
    BlockVector(BlockVector&& other) noexcept { takeFrom(other); }
    BlockVector& operator=(BlockVector&& other) noexcept
    {
        if (this != &other)
        {
            clearAll();
            takeFrom(other);
        }
        return *this;
    }
    ~BlockVector() = default;

    std::uint32_t size() const { return _size; }
    bool isEmpty() const { return _size == 0; }

    // The token at pos (below the size), by value. The token read last and the one after it
    // are found from the last read's record, any other through its run.
    sc::_TokV operator[](std::uint32_t pos) const
    {
        TQ_ASSERT(pos < _size);
        std::uint64_t unit = 0;
        unsigned count = 0;
        if (_lastCount != 0 && pos - _lastPos <= 1)
            unit = _lastUnit + (pos - _lastPos) * _lastCount;
        else
            unit = recordUnit(pos, count);
        const sc::_TokV tok = decode(unit, count);
        _lastPos = pos;
        _lastUnit = unit;
        _lastCount = count;
        return tok;
    }

    // Appends a token; the store holds at most 2^32 - 2 of them.
    void push_back(const sc::_TokV& value)
    {
        TQ_ASSERT(_size < ~0u - 1);
        const Encoded e = encode(value);
        const unsigned k = _size & c_runMask;
        if (k == 0)
            openRun();
        if (e.count > 1)
            _run->wide |= 1u << k;
        if (e.count == 4)
            _run->full |= 1u << k;
        appendUnits(e);
        ++_size;
    }

    // Empties the store and gives back all of its memory.
    void clear() noexcept { clearAll(); }

    // Gives back the blocks of units that lie wholly within the records of the tokens [from, to)
    // (to at most the size) and returns how many went. Tokens outside those blocks keep their
    // records; a token with a unit in them must not be read again (a read stops the program).
    std::uint32_t releaseBlocks(std::uint32_t from, std::uint32_t to)
    {
        TQ_ASSERT(from <= to && to <= _size);
        unsigned count = 0;
        const std::uint64_t first = (recordUnit(from, count) + c_unitMask) >> c_unitShift;
        const std::uint64_t end = recordUnit(to, count) >> c_unitShift;
        std::uint32_t released = 0;
        for (std::uint64_t b = first; b < end; ++b)
        {
            std::unique_ptr<Unit[]>& block = _blocks[static_cast<std::size_t>(b)];
            if (!block)
                continue;
            if (_tailEnd == block.get() + BlockUnits)
            {
                // The full tail block: the next push starts a new one.
                _tail = nullptr;
                _tailEnd = nullptr;
            }
            block.reset();
            ++released;
        }
        _releasedBlocks += released;
        return released;
    }
    std::uint32_t releasedBlocks() const { return _releasedBlocks; }
    // Whether the record of the token at pos (below the size) lies in a block given back.
    bool isGivenBack(std::uint32_t pos) const
    {
        TQ_ASSERT(pos < _size);
        unsigned count = 0;
        const std::uint64_t unit = recordUnit(pos, count);
        for (unsigned i = 0; i < count; ++i)
            if (!_blocks[static_cast<std::size_t>((unit + i) >> c_unitShift)])
                return true;
        return false;
    }

    // The bytes of the records' blocks and of the run table (the side tables not counted).
    std::uint64_t recordBytes() const
    {
        return std::uint64_t(_blocks.size()) * BlockUnits * sizeof(Unit) +
               std::uint64_t(_runBlocks.size()) * (std::uint64_t(1) << c_runBlockShift) * sizeof(Run);
    }

    const_iterator begin() const { return const_iterator(this, 0); }
    const_iterator end() const { return const_iterator(this, _size); }
};

} // namespace cnt
