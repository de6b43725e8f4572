#pragma once
// The elimination order of a constrained least-squares system: a symmetric matrix whose
// constraint unknowns (the columns without a diagonal entry) close a zero block. Each constraint
// is paired with an unknown it joins (no unknown twice) and eliminated right after it: the pair
// is a 2×2 pivot on the diagonal, whose constraint pivot (minus the coefficient squared over the
// unknown's pivot) is never zero. A fill-reducing order (AMD) is made for the graph of the pairs
// (each pair one node), so that it counts the fill the pairs make; eliminating a constraint on
// its own before its unknowns would need a zero pivot, and placing it after an unknown once AMD
// has ordered the whole pattern spoils that order (at 10 000 buses of a network twice the
// entries of the factors of the system without its constraints).

#include <vector>

namespace sparse
{
// Fills perm (perm[k] is the k-th unknown eliminated) for the n×n pattern ap/ai in compressed
// columns; the values ax (or nullptr) choose the pairs, each constraint taking the unknown of its
// largest coefficient among those still free. False, perm unspecified, when no column lacks a
// diagonal entry or AMD fails.
template <typename T>
bool constrainedOrder(int n, const int* ap, const int* ai, const T* ax, std::vector<int>& perm);
}
