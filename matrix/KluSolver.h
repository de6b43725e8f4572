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
// kept (for triplets declared in row order, the usual Jacobian, only the places of those that
// change: the fixed ones are found from the pattern when their values come). The caller writes
// the values that change straight into that array, and a fill is a call that hands it over.
// The map's pattern is compared with the analysed one in full once after either of them
// changes (a pattern generation counts the changes of the analysed one), and the comparison is
// reused at every factorisation until then. While the two are the same the map keeps no copy
// of its pattern; a put fill that brings another pattern hands the analysed one over to the
// map.
//
// A constrained least-squares system (a constraint block, whose unknowns have no diagonal entry)
// gets an analysis of its own: an order in which each constraint follows an unknown it is paired
// with, fill-reducing for the graph of the pairs (constrainedOrder). On that order the system,
// symmetric (Hermitian) with its pivots on the diagonal, is factorised as L·D·Lᴴ from its upper
// triangle without pivoting (LdlFactor): half the entries of an LU of the same order and about
// half its operations, which keeps the constrained system near the cost of the same system
// without its constraints (KLU's pivoting of other systems leaves the diagonal in most constraint
// columns and spoils the fill-reducing order: three times the entries of the factors). Every
// solution on that order is refined against the whole matrix (a few steps at most, while the
// backward error is above rounding level and halves). Where the symmetric factorisation cannot
// serve (a zero or tiny pivot, or a refined solution whose backward error stays above
// acceptance: a matrix whose upper triangle does not stand for it), KLU factorises on the same
// order with a low pivot threshold that keeps the diagonal pivots, refined the same way; and
// when that meets a zero pivot too, the pattern is analysed and factorised as any other
// system's, so that a singular system fails as it does there. Each step down holds until the
// pattern changes.

#include "matrix/KluFillMap.h"
#include "matrix/LdlFactor.h"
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
    // Whether the held factors are the symmetric ones of a constrained system (for tests and
    // benchmarks; not part of the interface).
    bool symmetricFactors() const
    {
        return ldlFactored();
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
    // The compressed pattern of the triplets into _newAp/_newAi, and their places in map: for
    // triplets in strictly increasing (row, column) order (a map in row order), and for any
    // others (false as buildMap).
    void placeRowOrder(KluFillMap<T>& map, const int* rows, const int* cols, const unsigned char* fixed,
                       size_t count);
    bool placeTriplets(KluFillMap<T>& map, const int* rows, const int* cols, const unsigned char* fixed,
                       size_t count);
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
    // The analysis of a constrained system on its constrained order (its pairs chosen by the
    // values ax): the symmetric one unless it
    // was refused for this pattern, otherwise KLU's. False when the order cannot be made (the
    // caller analyses as for any system then).
    bool analyseConstrained(const T* ax);
    // The symmetric factorisation of the held analysis with ax; on failure it is refused for
    // this pattern and let go (KLU on the constrained order follows).
    bool factorLdl(T* ax);
    // Solves b in place with the held factors (symmetric or KLU's).
    bool solveHeld(T* b);
    // Solves on the constrained order: out from _refineRhs, refined against the matrix;
    // backwardError is the componentwise backward error of the result.
    bool solveRefined(T* out, double& backwardError);
    // Refines out, the solution of A·out = _refineRhs by the held factors, against the values
    // the factors were made from; backwardError as above.
    bool refine(T* out, double& backwardError);
    bool refactor(T* ax);
    // Whether factors are held (either kind).
    bool hasFactors() const;
    // Whether the symmetric factorisation holds an analysis, and factors.
    bool ldlAnalysed() const
    {
        return _ldl != nullptr && _ldl->analysed();
    }
    bool ldlFactored() const
    {
        return _ldl != nullptr && _ldl->factored();
    }
    // Whether the symmetric factorisation was refused for the current pattern.
    bool ldlRefused() const
    {
        return _ldlRefusedGen == _patternGen;
    }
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

    // A constrained system, and whether the held analysis is KLU's on its constrained order (then
    // the pivot threshold is low). On that order, and with the symmetric factorisation, every
    // solution is refined against the values in _refineAx.
    bool _constrained = false;
    bool _constrainedOrder = false;
    std::vector<T> _refineAx;
    std::vector<T> _refineRhs;
    std::vector<T> _refineR;
    // The symmetric factorisation of a constrained system (null for other systems), and the
    // pattern generation for which it was refused (0 for none).
    std::unique_ptr<LdlFactor<T>> _ldl;
    unsigned long long _ldlRefusedGen = 0;

    std::unique_ptr<KluHandles> _klu;
    double _rcondFull = 0.0;  // reciprocal condition estimate of the last full factorisation
    // The heap's free pages were given back before an analysis (once per solver).
    bool _pagesReturned = false;
};
}
