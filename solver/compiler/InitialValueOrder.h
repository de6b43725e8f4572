#pragma once
// The order in which dependent initial values are evaluated.
//
// Every declaration whose value refers to other symbols is a node; node k reads node j when
// its expression names the symbol of node j. A node is evaluated after every node it reads;
// among the nodes that are free to go the one with the smallest number goes first. The caller
// numbers the nodes in its order of preference (parameters before variables, each in
// declaration order), so a model in which no value reads a later one keeps that order.
// Values that are not nodes (literals, constants, undeclared values) are no dependency.
//
// Both model roads (model text and XML document) build the same graph and take their order
// from here.

#include <cstdint>
#include <vector>

namespace sl
{
class InitialValueOrder
{
public:
    static constexpr std::uint32_t None = UINT32_MAX;

    // n nodes without edges; earlier edges and results are dropped.
    void reset(std::uint32_t n);
    std::uint32_t size() const noexcept { return _n; }

    // Node `reader` reads node `read` (reader == read: a value that reads itself). Nodes out of
    // range are ignored; repeated edges are harmless.
    void addDependency(std::uint32_t reader, std::uint32_t read);

    // Computes the order. True when every node can be evaluated; false when some nodes lie on
    // a cycle of reads, and then cycleMember() is the smallest-numbered such node.
    bool sort();

    // The node numbers in evaluation order (after a successful sort).
    const std::vector<std::uint32_t>& order() const noexcept { return _order; }
    // The first node of a cycle in node order (after a failed sort), else None.
    std::uint32_t cycleMember() const noexcept { return _cycleMember; }

private:
    // The smallest node that lies on a cycle among the nodes that sort() could not place.
    std::uint32_t firstNodeOnCycle(const std::vector<std::uint32_t>& remaining) const;

    std::uint32_t _n = 0;
    // Edges as pairs (read, reader) until sort() packs them into adjacency lists.
    std::vector<std::uint64_t> _edges;
    // Adjacency of the readers of each node: _readers[_first[j] .. _first[j + 1]).
    std::vector<std::uint32_t> _first;
    std::vector<std::uint32_t> _readers;
    std::vector<std::uint32_t> _order;
    std::uint32_t _cycleMember = None;
};
} // namespace sl
