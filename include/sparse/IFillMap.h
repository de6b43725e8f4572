#pragma once
// A fill map: what a sparse solver hands out (ISolver::mapFill) to a caller whose fills put the
// same positions in the same order, fill after fill (a Jacobian refilled each iteration). The
// caller declares the positions once; the map knows them, holds the values of the triplets
// marked fixed (given once, kept from fill to fill), and offers the place where each other
// triplet's value is written, in the array the solver itself factorises from. A fill is then
// the values written at their places and one call, fill().
//
// A map fills the solver that made it, and only while it is that solver's map: once the solver
// has made another one, or has ended, the map is stale and setFixed() and fill() refuse (the
// caller asks for a new map). Its arrays stay valid, and its own, until release(). Objects end
// with release(); they are never deleted directly.

namespace sparse
{
template <typename T, typename TIndex>
class IFillMap
{
public:
    // The array the values of the triplets that are not fixed are written to: the value of the
    // i-th of them (in put order) goes to values()[places()[i]], as T() + value (summed from
    // zero, as the solver holds an entry put once). Every such triplet has a place of its own,
    // triplets at one position included (the solver sums them in put order). Both pointers stay
    // the same for the life of the map; places() has one element per triplet that is not fixed.
    virtual T* values() = 0;
    virtual const TIndex* places() const = 0;

    // The values of the fixed triplets, in put order; they are kept until the next setFixed()
    // (until then they are zero). False, storing nothing, when the map is stale or values is
    // null while there are fixed triplets.
    virtual bool setFixed(const T* values) = 0;

    // One fill of the solver through the map: it stands for putting every triplet of the map
    // into the cleared solver, the fixed ones with their kept values and the others with the
    // values written at their places; finite tells whether every value written is finite. The
    // rules of put() hold: a fill that mixes it with put() or with another fill through a map
    // (between two clear()) makes the next factorise() fail, and so does a value that is not
    // finite, written or fixed. False, filling nothing, when the map is stale.
    virtual bool fill(bool finite) = 0;

    // Ends the caller's hold on the map. The solver keeps what it needs for a fill already made.
    virtual void release() = 0;

protected:
    virtual ~IFillMap() = default;
};
}
