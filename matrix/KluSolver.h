#pragma once
// The sparse direct solver behind sparse::ISolver, over KLU (klu_* for double, klu_z_* for
// complex double stored as interleaved real/imaginary pairs).
//
// Entries arrive as triplets. factorise() compresses them into compressed-column form (rows
// sorted within a column, duplicates summed, explicit zeros kept) and then:
// - same pattern as the one analysed last: the ordering is reused and the numbers are
//   refactorised with the previous pivot sequence (klu_refactor); when that meets a zero pivot
//   or the pivots have degraded (the reciprocal condition estimate, smallest over largest pivot,
//   fallen far below that of the last full factorisation: a pivot grown tiny, or growth making
//   others huge), a full factorisation with fresh partial pivoting follows on the same ordering;
// - a new pattern: a new analysis and a full factorisation.
// The pattern is compared on every call. Each put is checked against the positions of the last
// compressed fill as it arrives; when the whole fill repeats them in order (the usual case for
// a Jacobian refilled each iteration) no position is stored and the values are gathered into
// column order through a saved permutation. Otherwise the triplets are compressed again and
// the resulting pattern is compared with the analysed one.
//
// A fill through a map (mapFill, KluFillMap) skips the triplets: the declared positions are
// compressed once, and each triplet's place in a compressed value array of the map's own is
// kept. The caller writes the values that change straight into that array, and a fill is a
// call that hands it over. The map's pattern is compared with the analysed one in full once
// after either of them changes (a pattern generation counts the changes of the analysed one),
// and the comparison is reused at every factorisation until then. While the two are the same
// the map keeps no copy of its pattern; a put fill that brings another pattern hands the
// analysed one over to the map.
//
// A constrained least-squares system (a constraint block, whose unknowns have no diagonal entry)
// gets an analysis of its own: a fill-reducing order (AMD) of the whole pattern in which every
// unknown without a diagonal follows an unknown it joins, used without a block triangular form,
// and a low pivot threshold that keeps the diagonal pivots of that order. The pivoting of other
// systems would leave the diagonal in most constraint columns and spoil the order (three times
// the entries of the factors of the same system without its constraints, against under twice).
// Every solution on that order is refined against the matrix (a few steps at most, while the
// backward error is above rounding level and halves). When the order meets a zero pivot, the
// pattern is analysed and factorised as any other system's, so that a singular system fails as
// it does there.

#include "matrix/KluFillMap.h"
#include "sparse/ISolver.h"

#include <memory>
#include <vector>

namespace sparse
{
// The KLU objects of one solver; defined where KLU is included, so this header stays free of it.
struct KluHandles;

template <typename T>
class KluSolver final : public ISolver<T, int>
{
public:
    // constrained: the system is a least-squares system with a constraint block (a zero diagonal
    // block), factorised on an order that keeps the constraints after the unknowns they join.
    KluSolver(int n, int nnzHint, bool constrained = false);

    KluSolver(const KluSolver&) = delete;
    KluSolver& operator=(const KluSolver&) = delete;

    void put(int row, int col, const T* value) override;
    void putRhs(int row, const T* value) override;
    void clear() override;
    void invalidate() override;
    bool factorise() override;
    bool solve(const T* rhs, T* out) override;
    const T* factoriseAndSolve() override;
    int size() const override;
    void release() override;
    IFillMap<T, int>* mapFill(const int* rows, const int* cols, const unsigned char* fixed,
                              unsigned long long count) override;

    // How the last factorise() got its factors (for tests and benchmarks of the reuse policy;
    // not part of the interface).
    enum class LastFactorisation
    {
        None,       // no factorise() yet, or it failed
        Analysed,   // new ordering and full factorisation
        Factored,   // ordering reused, full factorisation
        Refactored  // ordering and pivot sequence reused
    };
    LastFactorisation lastFactorisation() const
    {
        return _last;
    }

private:
    friend class KluFillMap<T>;

    // Where a triplet goes.
    struct Position
    {
        int row;
        int col;
    };

    ~KluSolver() override;

    // Fills _ax from the triplets; sets samePattern when the compressed pattern equals the one
    // the held analysis was made for (an analysis of another pattern is dropped). False when an
    // entry is not finite.
    bool assemble(bool& samePattern);
    // The same for a fill through the map: sums its entries of several triplets and makes the
    // map's pattern the analysed one when it differs.
    bool assembleMapped(bool& samePattern);
    // A fill through the current map (KluFillMap::fill); finite tells whether the values
    // written are finite.
    void takeMappedFill(bool finite);
    // Lets go of the current map, and of a fill through it in the current fill.
    void dropMap();
    // Fills map from the positions of its count triplets, in range; false when an entry place
    // does not fit an int.
    bool buildMap(KluFillMap<T>& map, const int* rows, const int* cols, const unsigned char* fixed, size_t count);
    // The slow part of put(): range checks, and leaving replay at the first differing position.
    void putOther(int row, int col, const T* value);
    // Makes room for the triplets of the size hint (once, at the first put that stores one).
    void reserveTriplets();
    // Enters replay of _seqPos, the positions of the last compressed fill.
    void startReplay();
    // Leaves replay: the positions put so far (a prefix of _seqPos) go to _tPos.
    void stopReplay();
    // Compresses the triplets at these positions into _newAp/_newAi/_newOrder/_newEntryStart.
    // at(k) gives the position of triplet k of m.
    template <typename At>
    void compress(size_t m, At at);
    // Factorise _ap/_ai with the values ax (_ax or the map's).
    bool fullFactor(T* ax);
    // The analysis of a constrained system: a fill-reducing order of the whole pattern in which
    // every unknown without a diagonal entry follows the unknowns it joins. False when it cannot
    // be made (the caller analyses as for any system then).
    bool analyseConstrained();
    // Refines out, the solution of A·out = _refineRhs by the held factors, against the values
    // the factors were made from.
    bool refine(T* out);
    bool refactor(T* ax);
    void freeNumeric();
    void freeSymbolic();

    int _n;
    bool _rejected = false;    // a put was out of range, or the system was invalidated
    bool _factorised = false;  // _numeric holds the factors of the current entries
    LastFactorisation _last = LastFactorisation::None;

    // Triplets put since the last clear(): the first _tCount of _tValues hold their values. While
    // _replay is set, the positions of the puts are the first _tCount of _seqPos and _tPos is unused;
    // after the first put that differs, _tPos holds every position.
    bool _replay = true;
    // While _replay is set, how many leading puts can go straight into the value buffer: the
    // length of _seqPos, bounded by that of _tValues. Zero otherwise.
    size_t _replayEnd = 0;
    std::vector<Position> _tPos;
    std::vector<T> _tValues;
    size_t _tCount = 0;
    // The triplets the size hint asks room for, until the first put takes it (0: none).
    size_t _tReserve = 0;

    // Triplet positions of the last compression; _order lists their indices in the order of
    // the entries of _ai/_ax (by column, then row, then put order). When positions repeat,
    // entry e sums the triplets _order[_entryStart[e]] up to _order[_entryStart[e + 1]] (not
    // included); without repeats _entryStart is empty and entry e is triplet _order[e].
    std::vector<Position> _seqPos;
    std::vector<int> _order;
    std::vector<int> _entryStart;

    // Compressed-column matrix. While an analysis is held, _ap/_ai are the pattern it
    // was made for.
    std::vector<int> _ap;
    std::vector<int> _ai;
    std::vector<T> _ax;

    // Compression workspace.
    std::vector<int> _count;
    std::vector<int> _byRow;
    std::vector<int> _newAp;
    std::vector<int> _newAi;
    std::vector<int> _newOrder;
    std::vector<int> _newEntryStart;

    std::vector<T> _rhs;       // assembled right-hand side, sized on first use
    std::vector<T> _solution;  // result of factoriseAndSolve()

    // Counts the changes of _ap/_ai; _seqCurrent tells whether _seqPos/_order/_entryStart
    // still describe them (a mapped fill that brings its own pattern leaves them behind).
    unsigned long long _patternGen = 1;
    bool _seqCurrent = false;

    // The current fill map (null for none), and whether the current fill came through it.
    KluFillMap<T>* _map = nullptr;
    bool _mappedFill = false;
    bool _mappedFinite = true;

    // A constrained system, and whether the held analysis is its constrained order (then the
    // pivot threshold is low, and every solution is refined against the values in _refineAx).
    bool _constrained = false;
    bool _constrainedOrder = false;
    std::vector<T> _refineAx;
    std::vector<T> _refineRhs;
    std::vector<T> _refineR;

    std::unique_ptr<KluHandles> _klu;
    double _rcondFull = 0.0;  // reciprocal condition estimate of the last full factorisation
};
}
