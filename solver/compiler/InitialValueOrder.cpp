#include "solver/compiler/InitialValueOrder.h"

#include <algorithm>
#include <functional>
#include <queue>

namespace sl
{
void InitialValueOrder::reset(std::uint32_t n)
{
    _n = n;
    _edges.clear();
    _first.clear();
    _readers.clear();
    _order.clear();
    _cycleMember = None;
}

void InitialValueOrder::addDependency(std::uint32_t reader, std::uint32_t read)
{
    if (reader >= _n || read >= _n)
        return;
    _edges.push_back((std::uint64_t(read) << 32) | reader);
}

bool InitialValueOrder::sort()
{
    _order.clear();
    _cycleMember = None;
    std::sort(_edges.begin(), _edges.end());
    _edges.erase(std::unique(_edges.begin(), _edges.end()), _edges.end());

    // Readers of each node, and the number of distinct nodes each node still waits for.
    _first.assign(std::size_t(_n) + 1, 0);
    std::vector<std::uint32_t> waiting(_n, 0);
    for (std::uint64_t e : _edges)
    {
        ++_first[std::size_t(e >> 32) + 1];
        ++waiting[std::uint32_t(e)];
    }
    for (std::uint32_t j = 0; j < _n; ++j)
        _first[j + 1] += _first[j];
    _readers.resize(_edges.size());
    {
        std::vector<std::uint32_t> fill(_first.begin(), _first.end() - 1);
        for (std::uint64_t e : _edges)
            _readers[fill[std::size_t(e >> 32)]++] = std::uint32_t(e);
    }

    std::priority_queue<std::uint32_t, std::vector<std::uint32_t>, std::greater<std::uint32_t>> ready;
    for (std::uint32_t k = 0; k < _n; ++k)
        if (waiting[k] == 0)
            ready.push(k);
    _order.reserve(_n);
    while (!ready.empty())
    {
        const std::uint32_t j = ready.top();
        ready.pop();
        _order.push_back(j);
        for (std::uint32_t r = _first[j]; r < _first[j + 1]; ++r)
            if (--waiting[_readers[r]] == 0)
                ready.push(_readers[r]);
    }
    if (_order.size() == _n)
        return true;

    std::vector<std::uint32_t> remaining;
    for (std::uint32_t k = 0; k < _n; ++k)
        if (waiting[k] != 0)
            remaining.push_back(k);
    _cycleMember = firstNodeOnCycle(remaining);
    _order.clear();
    return false;
}

// Strongly connected components of the unplaced nodes (Tarjan's method with an explicit
// stack, so a long chain of reads cannot exhaust the call stack). A node lies on a cycle when
// its component has more than one node or when it reads itself. Unplaced nodes that only read
// a cycle are not members of it.
std::uint32_t InitialValueOrder::firstNodeOnCycle(const std::vector<std::uint32_t>& remaining) const
{
    constexpr std::uint32_t unvisited = None;
    std::vector<char> inSubgraph(_n, 0);
    for (std::uint32_t k : remaining)
        inSubgraph[k] = 1;
    std::vector<std::uint32_t> index(_n, unvisited);
    std::vector<std::uint32_t> low(_n, 0);
    std::vector<char> onStack(_n, 0);
    std::vector<std::uint32_t> stack;
    struct Frame
    {
        std::uint32_t node;
        std::uint32_t next; // the next reader to visit
    };
    std::vector<Frame> calls;
    std::uint32_t counter = 0;
    std::uint32_t best = None;

    for (std::uint32_t root : remaining)
    {
        if (index[root] != unvisited)
            continue;
        calls.push_back(Frame{root, _first[root]});
        index[root] = low[root] = counter++;
        stack.push_back(root);
        onStack[root] = 1;
        while (!calls.empty())
        {
            Frame& f = calls.back();
            const std::uint32_t v = f.node;
            if (f.next < _first[v + 1])
            {
                const std::uint32_t w = _readers[f.next++];
                if (!inSubgraph[w])
                    continue;
                if (index[w] == unvisited)
                {
                    index[w] = low[w] = counter++;
                    stack.push_back(w);
                    onStack[w] = 1;
                    calls.push_back(Frame{w, _first[w]});
                }
                else if (onStack[w])
                    low[v] = std::min(low[v], index[w]);
                continue;
            }
            // All readers of v are done: close its component when v is its root.
            if (low[v] == index[v])
            {
                std::uint32_t smallest = None;
                std::size_t members = 0;
                std::uint32_t w;
                do
                {
                    w = stack.back();
                    stack.pop_back();
                    onStack[w] = 0;
                    smallest = std::min(smallest, w);
                    ++members;
                } while (w != v);
                bool readsItself = false;
                if (members == 1)
                    for (std::uint32_t r = _first[v]; r < _first[v + 1]; ++r)
                        readsItself = readsItself || _readers[r] == v;
                if (members > 1 || readsItself)
                    best = std::min(best, smallest);
            }
            calls.pop_back();
            if (!calls.empty())
            {
                const std::uint32_t parent = calls.back().node;
                low[parent] = std::min(low[parent], low[v]);
            }
        }
    }
    return best;
}
} // namespace sl
