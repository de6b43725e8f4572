#pragma once
// A flat program's entries regrouped for a run of all of them at once (CU::runBatches).
//
// Many entries of a list have the same instructions and differ only in the indices they read
// (the Jacobian's diagonal of a network, the residuals of nodes of one degree). Such entries
// form a group: its shape (the opcodes, with the exponents of the whole powers) is kept once,
// and the operands of each instruction are one column over the group's entries. The machine
// then dispatches once per instruction of the shape for a block of entries and runs a short
// loop over the block, instead of dispatching for every instruction of every entry. Each entry
// still gets the same operations in the same order, so its value is bit-identical.
//
// Only entries of pure instructions are grouped (pushes of constants, variables and
// parameters, the arithmetic and power instructions and their fused forms): they read the
// variables and parameters and change nothing, so their order among themselves does not
// matter. Any other entry (a call of a machine operation, a statement evaluator, a parent's
// value, a wide push) is run by the flat loop where it stands; the grouping never moves an
// entry across it.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace sl
{
template <typename T>
class FlatBatches
{
public:
    // The deepest stack a grouped entry may use.
    static constexpr int maxDepth = 16;

    struct ShapeOp
    {
        std::uint32_t op;  // a FlatProgram opcode
        std::int32_t imm;  // the exponent of PowInt and VarPowInt, else 0
    };
    struct Group
    {
        std::uint32_t shapeBegin;  // in shape()
        std::uint32_t shapeEnd;
        std::uint32_t count;    // entries
        std::uint32_t columns;  // operand columns
        // In operands(), one column after the other: column c is one word when bit c of
        // uniform is set (every entry has the same operand there, which the machine reads once
        // for a block) or bit c of sequential (the t-th entry's operand is the first one plus
        // t, so that a block reads consecutive values), else count words. Only the first 31
        // columns can be either, and no column is both.
        std::size_t operandBegin;
        std::uint32_t uniform;
        std::uint32_t sequential;
        // In outIndex(): the entries' places among the list's values; one word, the first
        // place, when the places are consecutive.
        std::size_t outBegin;
        bool consecutive;
        // Whether column c is one operand for all entries.
        bool uniformColumn(std::uint32_t c) const { return c < 31 && (uniform >> c & 1u) != 0; }
        // Whether column c is the first entry's operand counted up entry by entry.
        bool sequentialColumn(std::uint32_t c) const { return c < 31 && (sequential >> c & 1u) != 0; }
        // Whether column c is kept as one word.
        bool oneWordColumn(std::uint32_t c) const { return uniformColumn(c) || sequentialColumn(c); }
    };
    struct Step
    {
        // True: groups [first, first + count). False: count entries of the flat program that
        // start at word first, whose values are count consecutive ones from outIndex.
        bool grouped;
        std::size_t first;
        std::size_t count;
        std::size_t outIndex;
    };

    // Groups the nEntries entries of the flat program whose words start at code. The result is
    // usable when enough entries share a shape for the grouping to pay.
    void build(const std::uint32_t* code, std::size_t nEntries);
    void clear() noexcept;

    bool isBuilt() const noexcept { return _built; }
    bool isUsable() const noexcept { return _usable; }

    const std::vector<Step>& steps() const noexcept { return _steps; }
    const std::vector<Group>& groups() const noexcept { return _groups; }
    const ShapeOp* shape() const noexcept { return _shape.data(); }
    const std::uint32_t* operands() const noexcept { return _operands.data(); }
    const std::uint32_t* outIndex() const noexcept { return _outIndex.data(); }

private:
    std::vector<Step> _steps;
    std::vector<Group> _groups;
    std::vector<ShapeOp> _shape;
    std::vector<std::uint32_t> _operands;
    std::vector<std::uint32_t> _outIndex;
    bool _built = false;
    bool _usable = false;
};
}  // namespace sl
