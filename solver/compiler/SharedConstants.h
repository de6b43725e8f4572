#pragma once
// One evaluator per constant value among the Jacobian entries of a compile.
//
// Most entries of a large Jacobian are a few constants (the 1 and -1 of linear terms), and a
// constant evaluator is read only: so the entries with the same constant can share one. An
// entry's evaluator that is a constant seen before is taken back by the evaluator arena (when it
// is still the last one handed out) and the entry refers to the first evaluator of that value.
// The number of values remembered is bounded; a value past the bound keeps its own evaluator.

#include "solver/program/ConstantBits.h"
#include "solver/program/Evaluator.h"
#include "solver/program/SolverData.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <unordered_map>

namespace sl
{
template <typename T>
class SharedConstants
{
public:
    // The most values remembered.
    static constexpr std::size_t maxValues = 1024;

    // The evaluator an entry compiled into `e` should use: e itself, or the evaluator of the
    // same constant seen before (e is then given back to the record's evaluator arena).
    Evaluator<T>* share(Evaluator<T>* e, SolverData<T>* pData)
    {
        if (!e || !pData || !pData->pMemMgrEvaluators || e->getType() != Evaluator<T>::Type::Constant)
            return e;
        // The evaluators shared belong to one arena: a compile into another starts afresh.
        if (pData->pMemMgrEvaluators != _pArena)
        {
            _evaluators.clear();
            _pArena = pData->pMemMgrEvaluators;
        }
        const ConstantBits<T> key(e->getConstantValue());
        const auto found = _evaluators.find(key);
        if (found == _evaluators.end())
        {
            if (_evaluators.size() < maxValues)
                _evaluators.emplace(key, e);
            return e;
        }
        if (!pData->pMemMgrEvaluators->giveBackLast(e, 1))
            return e;
        return found->second;
    }

    // The evaluator that a constant entry of this value shares now; null when there is none.
    Evaluator<T>* find(const T& value) const
    {
        const auto found = _evaluators.find(ConstantBits<T>(value));
        return found == _evaluators.end() ? nullptr : found->second;
    }

private:
    const typename SolverData<T>::EvaluatorArena* _pArena = nullptr;
    std::unordered_map<ConstantBits<T>, Evaluator<T>*, typename ConstantBits<T>::Hash> _evaluators;
};
}  // namespace sl
