#include "matrix/ConstrainedOrder.h"

#include <amd.h>

#include <algorithm>
#include <complex>
#include <cstddef>

namespace sparse
{
namespace
{
// The unknowns without a diagonal entry (constraints); none when every column has one.
std::vector<unsigned char> constraintsOf(size_t n, const int* ap, const int* ai, bool& any)
{
    std::vector<unsigned char> noDiagonal(n, 1);
    any = false;
    for (size_t j = 0; j < n; ++j)
    {
        for (int p = ap[j]; p < ap[j + 1]; ++p)
        {
            if (static_cast<size_t>(ai[p]) == j)
                noDiagonal[j] = 0;
        }
        any |= noDiagonal[j] != 0;
    }
    return noDiagonal;
}

// Work allowed to the search for pairs of the constraints that the first pass leaves without
// one, in entries visited per entry of the pattern. The search finishes in one pass over the
// pattern in the usual case; past the allowance (a pattern built to make it quadratic) the
// constraints still without a pair are placed after their unknowns instead.
constexpr size_t pairSearchAllowance = 16;

// A pair for constraint c along an alternating path (a free unknown reached through unknowns
// whose constraints move on to others), with an explicit stack. stamp marks the unknowns seen
// in this search; budget counts the entries visited.
bool findPair(int c, const int* ap, const int* ai, const std::vector<unsigned char>& noDiagonal,
              std::vector<int>& partner, std::vector<int>& owner, std::vector<int>& seen, int stamp,
              size_t& budget)
{
    struct Frame
    {
        int constraint;
        int next;  // the next entry of its column to try
    };
    std::vector<Frame> stack{{c, ap[c]}};
    while (!stack.empty())
    {
        Frame& top = stack.back();
        if (top.next == ap[top.constraint + 1])
        {
            stack.pop_back();
            continue;
        }
        if (budget == 0)
            return false;
        --budget;
        const size_t u = static_cast<size_t>(ai[top.next++]);
        if (noDiagonal[u] != 0 || seen[u] == stamp)
            continue;
        seen[u] = stamp;
        if (owner[u] >= 0)
        {
            stack.push_back({owner[u], ap[owner[u]]});
            continue;
        }
        // Each constraint on the path takes the unknown it reached the next one through.
        for (const Frame& f : stack)
        {
            const int taken = ai[f.next - 1];
            partner[static_cast<size_t>(f.constraint)] = taken;
            owner[static_cast<size_t>(taken)] = f.constraint;
        }
        return true;
    }
    return false;
}

// partner[c] = u pairs constraint c with an unknown u it joins, no unknown taken twice (-1 for
// a constraint left without one). The constraints with fewer unknowns choose first, each the
// free unknown of its largest coefficient (the first free one without values); a constraint
// whose unknowns are all taken then looks for an alternating path to a free one.
template <typename T>
std::vector<int> pairConstraints(size_t n, const int* ap, const int* ai, const T* ax,
                                 const std::vector<unsigned char>& noDiagonal)
{
    std::vector<int> partner(n, -1);
    std::vector<int> owner(n, -1);
    std::vector<int> constraints;
    for (size_t j = 0; j < n; ++j)
    {
        if (noDiagonal[j] != 0)
            constraints.push_back(static_cast<int>(j));
    }
    std::stable_sort(constraints.begin(), constraints.end(),
                     [ap](int a, int b) { return ap[a + 1] - ap[a] < ap[b + 1] - ap[b]; });
    std::vector<int> unpaired;
    for (const int c : constraints)
    {
        int best = -1;
        double bestSize = -1;
        for (int p = ap[c]; p < ap[c + 1]; ++p)
        {
            const size_t u = static_cast<size_t>(ai[p]);
            if (noDiagonal[u] != 0 || owner[u] >= 0)
                continue;
            const double size = ax != nullptr ? std::abs(ax[p]) : 0.0;
            if (size > bestSize)
            {
                best = static_cast<int>(u);
                bestSize = size;
            }
        }
        if (best < 0)
        {
            unpaired.push_back(c);
            continue;
        }
        owner[static_cast<size_t>(best)] = c;
        partner[static_cast<size_t>(c)] = best;
    }
    std::vector<int> seen(n, -1);
    size_t budget = pairSearchAllowance * static_cast<size_t>(ap[n]);
    int stamp = 0;
    for (const int c : unpaired)
        findPair(c, ap, ai, noDiagonal, partner, owner, seen, stamp++, budget);
    return partner;
}
}

template <typename T>
bool constrainedOrder(int n, const int* ap, const int* ai, const T* ax, std::vector<int>& perm)
{
    const size_t size = static_cast<size_t>(n);
    bool any = false;
    const std::vector<unsigned char> noDiagonal = constraintsOf(size, ap, ai, any);
    if (!any)
        return false;
    const std::vector<int> partner = pairConstraints(size, ap, ai, ax, noDiagonal);

    // The graph of the pairs: a paired constraint is one node with its unknown, every other
    // unknown a node of its own. node[v] is the node of v.
    std::vector<int> node(size);
    int nodes = 0;
    for (size_t v = 0; v < size; ++v)
    {
        if (partner[v] < 0)
            node[v] = nodes++;
    }
    for (size_t v = 0; v < size; ++v)
    {
        if (partner[v] >= 0)
            node[v] = node[static_cast<size_t>(partner[v])];
    }
    const size_t m = static_cast<size_t>(nodes);
    std::vector<int> qp(m + 1, 0);
    for (size_t j = 0; j < size; ++j)
        qp[static_cast<size_t>(node[j]) + 1] += ap[j + 1] - ap[j];
    for (size_t q = 0; q < m; ++q)
        qp[q + 1] += qp[q];
    std::vector<int> qi(static_cast<size_t>(qp[m]));
    {
        std::vector<int> next(qp.begin(), qp.end() - 1);
        for (size_t j = 0; j < size; ++j)
        {
            const size_t q = static_cast<size_t>(node[j]);
            for (int p = ap[j]; p < ap[j + 1]; ++p)
                qi[static_cast<size_t>(next[q]++)] = node[static_cast<size_t>(ai[p])];
        }
    }
    // A fill-reducing order of the nodes (AMD takes unsorted columns with repeats).
    std::vector<int> nodeOrder(m);
    double control[AMD_CONTROL];
    double info[AMD_INFO];
    amd_defaults(control);
    const int status = amd_order(nodes, qp.data(), qi.data(), nodeOrder.data(), control, info);
    if (status != AMD_OK && status != AMD_OK_BUT_JUMBLED)
        return false;

    // Each node in turn: the unknown, then its constraint right after it (eliminated at once, the
    // pair is a 2×2 pivot whose constraint pivot is minus its coefficient squared over the
    // unknown's pivot, nonzero). A constraint left without a pair goes after the last of its
    // unknowns; it may meet a zero pivot there, which the caller's fallback handles.
    std::vector<int> nodePos(m);
    for (size_t q = 0; q < m; ++q)
        nodePos[static_cast<size_t>(nodeOrder[q])] = static_cast<int>(q);
    std::vector<long long> key(size);
    for (size_t v = 0; v < size; ++v)
    {
        key[v] = 4LL * nodePos[static_cast<size_t>(node[v])];
        if (partner[v] >= 0)
            key[v] += 1;
        else if (noDiagonal[v] != 0)
        {
            for (int p = ap[v]; p < ap[v + 1]; ++p)
            {
                const size_t u = static_cast<size_t>(ai[p]);
                if (noDiagonal[u] == 0)
                    key[v] = std::max(key[v], 4LL * nodePos[static_cast<size_t>(node[u])] + 2);
            }
        }
    }
    perm.resize(size);
    for (size_t v = 0; v < size; ++v)
        perm[v] = static_cast<int>(v);
    std::stable_sort(perm.begin(), perm.end(),
                     [&key](int a, int b) { return key[static_cast<size_t>(a)] < key[static_cast<size_t>(b)]; });
    return true;
}

template bool constrainedOrder<double>(int, const int*, const int*, const double*, std::vector<int>&);
template bool constrainedOrder<std::complex<double>>(int, const int*, const int*, const std::complex<double>*,
                                                      std::vector<int>&);
}
