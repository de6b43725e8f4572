// Regrouping a flat program's entries by shape (see FlatBatches.h).

#include "solver/program/FlatBatches.h"

#include "foundation/Assert.h"
#include "solver/program/FlatProgram.h"

#include <algorithm>
#include <complex>
#include <cstring>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace sl
{
namespace
{
// One entry read from the flat words: its shape and operands when it can be grouped.
template <typename T>
struct ParsedEntry
{
    std::vector<typename FlatBatches<T>::ShapeOp> shape;
    std::vector<std::uint32_t> operands;  // in the order of the shape's operand columns
    bool pure = true;
};

// Reads the entry at p and moves p past it.
template <typename T>
void parseEntry(const std::uint32_t*& p, ParsedEntry<T>& e)
{
    using Op = typename FlatProgram<T>::Op;
    constexpr unsigned bits = FlatProgram<T>::opBits;
    e.shape.clear();
    e.operands.clear();
    e.pure = true;
    int depth = 0;
    auto add = [&](std::uint32_t op, std::int32_t imm = 0) { e.shape.push_back({op, imm}); };
    for (bool first = true;; first = false)
    {
        const std::uint32_t w = *p++;
        const std::uint32_t op = w & FlatProgram<T>::opMask;
        const std::uint32_t arg = w >> bits;
        switch (static_cast<Op>(op))
        {
            case Op::End:
                add(op);
                e.pure = e.pure && depth == 1;
                return;
            case Op::ConstEntry:
                add(op);
                e.operands.push_back(arg);
                e.pure = e.pure && first;
                return;
            case Op::Const:
            case Op::Var:
            case Op::Param:
                add(op);
                e.operands.push_back(arg);
                if (++depth > FlatBatches<T>::maxDepth)
                    e.pure = false;
                break;
            case Op::Plus:
            case Op::Minus:
            case Op::MinusRev:
            case Op::Puta:
            case Op::Kroz:
            case Op::KrozRev:
            case Op::Stepen:
            case Op::StepenRev:
                add(op);
                if (--depth < 1)
                    e.pure = false;
                break;
            case Op::VarPlus:
            case Op::VarMinus:
            case Op::VarMinusRev:
            case Op::VarPuta:
            case Op::VarKroz:
            case Op::VarKrozRev:
            case Op::ConstPlus:
            case Op::ConstMinus:
            case Op::ConstMinusRev:
            case Op::ConstPuta:
            case Op::ConstKroz:
            case Op::ConstKrozRev:
            case Op::ParamPlus:
            case Op::ParamMinus:
            case Op::ParamMinusRev:
            case Op::ParamPuta:
            case Op::ParamKroz:
            case Op::ParamKrozRev:
            case Op::PowConst:
                add(op);
                e.operands.push_back(arg);
                if (depth < 1)
                    e.pure = false;
                break;
            case Op::AddDiff:
                add(op);
                e.operands.push_back(arg);
                e.operands.push_back(*p++);
                if (depth < 1)
                    e.pure = false;
                break;
            case Op::PowInt:
                add(op, static_cast<std::int32_t>(arg) - FlatProgram<T>::powIntBias);
                if (depth < 1)
                    e.pure = false;
                break;
            case Op::VarPowInt:
                add(op, static_cast<std::int32_t>(*p++));
                e.operands.push_back(arg);
                if (++depth > FlatBatches<T>::maxDepth)
                    e.pure = false;
                break;
            case Op::Eval:
                p += 2;
                e.pure = false;
                break;
            case Op::VarWide:
            case Op::ParamWide:
            case Op::ParentWide:
            case Op::ConstWide:
            case Op::SharedWide:
                ++p;
                e.pure = false;
                break;
            default:  // Parent, Shared, Call
                e.pure = false;
                break;
        }
    }
}

// The bytes of a shape, as the key of its group.
template <typename T>
std::string_view shapeKey(const std::vector<typename FlatBatches<T>::ShapeOp>& shape)
{
    return std::string_view(reinterpret_cast<const char*>(shape.data()), shape.size() * sizeof(shape[0]));
}

// Groups by the bytes of their shape, looked up by a view of them.
struct ShapeHash
{
    using is_transparent = void;
    std::size_t operator()(std::string_view bytes) const noexcept { return std::hash<std::string_view>{}(bytes); }
};
}  // namespace

template <typename T>
void FlatBatches<T>::clear() noexcept
{
    _steps.clear();
    _groups.clear();
    _shape.clear();
    _operands.clear();
    _outIndex.clear();
    _built = false;
    _usable = false;
}

template <typename T>
void FlatBatches<T>::build(const std::uint32_t* code, std::size_t nEntries)
{
    clear();
    _built = true;
    if (nEntries == 0 || nEntries > 0xFFFFFFFFu)
        return;

    // First pass: the group of each pure entry (groups are made anew after every entry that
    // is run where it stands), the steps, the size of each group, which of its operand columns
    // hold one operand only or count up from the first, and whether its places are
    // consecutive.
    constexpr std::uint32_t none = 0xFFFFFFFFu;
    std::vector<std::uint32_t> groupOf(nEntries, none);
    std::unordered_map<std::string, std::uint32_t, ShapeHash, std::equal_to<>> byShape;
    std::vector<std::size_t> firstAt;        // by group: where its first entry's operands are in firstOperands
    std::vector<std::uint32_t> firstOperands;
    std::vector<std::size_t> lastPlace;      // by group: the place of its last entry so far
    ParsedEntry<T> e;
    std::size_t nGrouped = 0;
    const std::uint32_t* p = code;
    for (std::size_t i = 0; i < nEntries; ++i)
    {
        const std::uint32_t* const start = p;
        parseEntry<T>(p, e);
        if (!e.pure)
        {
            if (!byShape.empty())
                byShape.clear();
            const std::size_t offset = static_cast<std::size_t>(start - code);
            if (!_steps.empty() && !_steps.back().grouped && _steps.back().outIndex + _steps.back().count == i)
                ++_steps.back().count;
            else
                _steps.push_back(Step{false, offset, 1, i});
            continue;
        }
        if (_steps.empty() || !_steps.back().grouped)
            _steps.push_back(Step{true, _groups.size(), 0, 0});
        const std::string_view key = shapeKey<T>(e.shape);
        auto it = byShape.find(key);
        const bool added = it == byShape.end();
        if (added)
            it = byShape.emplace(std::string(key), static_cast<std::uint32_t>(_groups.size())).first;
        const std::uint32_t gi = it->second;
        if (added)
        {
            Group g{};
            g.shapeBegin = static_cast<std::uint32_t>(_shape.size());
            _shape.insert(_shape.end(), e.shape.begin(), e.shape.end());
            g.shapeEnd = static_cast<std::uint32_t>(_shape.size());
            g.columns = static_cast<std::uint32_t>(e.operands.size());
            g.uniform = e.operands.size() >= 32 ? (1u << 31) - 1 : (1u << e.operands.size()) - 1;
            g.sequential = g.uniform;
            g.consecutive = true;
            _groups.push_back(g);
            firstAt.push_back(firstOperands.size());
            firstOperands.insert(firstOperands.end(), e.operands.begin(), e.operands.end());
            lastPlace.push_back(i);
            ++_steps.back().count;
        }
        else
        {
            Group& g = _groups[gi];
            // This entry is the group's count-th.
            for (std::uint32_t c = 0; c < g.columns && c < 31; ++c)
            {
                const std::uint64_t first = firstOperands[firstAt[gi] + c];
                if (e.operands[c] != first)
                    g.uniform &= ~(1u << c);
                if (e.operands[c] != first + g.count)
                    g.sequential &= ~(1u << c);
            }
            g.consecutive = g.consecutive && lastPlace[gi] + 1 == i;
            lastPlace[gi] = i;
        }
        ++_groups[gi].count;
        groupOf[i] = gi;
        ++nGrouped;
    }
    // Grouping pays when a group has several entries on average.
    if (_groups.empty() || nGrouped < 4 * _groups.size())
    {
        clear();
        _built = true;
        return;
    }
    std::vector<std::size_t>().swap(lastPlace);

    // The layout, one group after the other: a column of count operands, or one for a column
    // of one operand; count places, or the first one for consecutive places.
    std::size_t nOperands = 0;
    std::size_t nOut = 0;
    for (std::size_t gi = 0; gi < _groups.size(); ++gi)
    {
        Group& g = _groups[gi];
        // A group of one entry has its columns uniform, none sequential.
        g.sequential &= ~g.uniform;
        g.operandBegin = nOperands;
        for (std::uint32_t c = 0; c < g.columns; ++c)
            nOperands += g.oneWordColumn(c) ? 1 : g.count;
        g.outBegin = nOut;
        nOut += g.consecutive ? 1 : g.count;
    }
    _operands.resize(nOperands);
    _outIndex.resize(nOut);

    // Second pass: the operands and places, each entry at the next place of its group.
    std::vector<std::uint32_t> filled(_groups.size(), 0);
    p = code;
    for (std::size_t i = 0; i < nEntries; ++i)
    {
        parseEntry<T>(p, e);
        const std::uint32_t gi = groupOf[i];
        if (gi == none)
            continue;
        const Group& g = _groups[gi];
        const std::uint32_t t = filled[gi]++;
        std::size_t at = g.operandBegin;
        for (std::uint32_t c = 0; c < g.columns; ++c)
        {
            if (g.oneWordColumn(c))
            {
                // The first entry's operand.
                if (t == 0)
                    _operands[at] = e.operands[c];
                ++at;
                continue;
            }
            _operands[at + t] = e.operands[c];
            at += g.count;
        }
        if (!g.consecutive || t == 0)
            _outIndex[g.outBegin + t] = static_cast<std::uint32_t>(i);
    }
    _usable = true;
}

template class FlatBatches<double>;
template class FlatBatches<std::complex<double>>;
}  // namespace sl
