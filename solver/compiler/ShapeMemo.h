#pragma once
// The equations of one shape compiled once.
//
// Large models are mostly a few equation shapes: the same statement with other variables. The
// first equation of a shape goes the whole road (tokens, tree, simplification, residual, one
// derivative per used variable, packing, shared runs and constants); the memo then remembers
// what it produced: its residual evaluator and its Jacobian entries, each entry's column as the
// rank of its variable among the statement's distinct variables. A later equation of the same
// shape is made from that record: every evaluator anew from the solver's arenas, the way the
// compile makes it, with its variable indices mapped from the first equation's variables to its
// own by rank, reading the shared runs and sharing the constant and fixed-program entries the
// whole road would give it. The result is the one the whole road gives, evaluator by evaluator.
//
// What a compile is made of does not change during a compile; the memo forgets every shape when
// it is used for another record, other arenas or another symbol layout. The number of shapes
// remembered is bounded; a shape past the bound goes the whole road every time.
//
// The rows of a time step of a DAE model read the history parameters of the statement's states;
// a program remembers which of its parameters are such, by the rank of their state, and an
// instance reads the history parameters of its own states there.

#include "solver/compiler/ShapeKey.h"
#include "solver/compiler/SharedConstants.h"
#include "solver/compiler/SharedFixedPrograms.h"
#include "solver/compiler/SharedPrograms.h"
#include "solver/program/Evaluator.h"
#include "solver/program/EvaluatorSparseMatrix.h"
#include "solver/program/EvaluatorVect.h"
#include "solver/program/SolverData.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace sl
{
template <typename T>
class ShapeMemo
{
public:
    // The most shapes remembered.
    static constexpr std::size_t maxShapes = 4096;
    static_assert((maxShapes & (maxShapes - 1)) == 0, "the table of shapes has a power of two of slots");

    // One evaluator of a shape: the first equation's evaluator, the runs the instances read
    // (null: each copies its own), and where the ranks of its variable pushes start.
    struct Program
    {
        const Evaluator<T>* pShape = nullptr;
        const std::uint8_t* pCodes = nullptr;
        T* pConstants = nullptr;
        std::uint32_t firstRank = 0;
        std::uint32_t nRanks = 0;
        // Per parameter push: 0, or one more than the rank whose history parameter it reads
        // (none when the program reads no history parameter).
        std::uint32_t firstParam = 0;
        std::uint32_t nParams = 0;
    };
    // One Jacobian entry of a shape: its column as the rank of its variable.
    struct Entry
    {
        Program program;
        // The constant evaluator the entry shares (null: it makes its own).
        Evaluator<T>* shared = nullptr;
        std::uint32_t rank = 0;
    };
    // One remembered shape: its residual and its entries.
    struct Shape
    {
        Program residual;
        std::uint32_t firstEntry = 0;
        std::uint32_t nEntries = 0;
        // The key's bytes in the memo's key store.
        std::size_t keyBegin = 0;
        std::size_t keyLength = 0;
    };

    // Binds the memo to the compile about to use it: a compile into another record, other
    // arenas or another count of variables, parameters or simplification forgets every shape.
    void bind(SolverData<T>* pData, std::int32_t nVars, std::int32_t nParams)
    {
        const Context context{pData,
                              pData->pMemMgrEvaluators,
                              pData->pMemMgrConsts,
                              pData->pMemMgrIndices,
                              pData->pMemMgrInstructions,
                              pData->pMemMgrCodes,
                              nVars,
                              nParams,
                              pData->simplify};
        if (context == _context)
            return;
        _context = context;
        _shapes.clear();
        _keys.clear();
        _slots.clear();
        _entries.clear();
        _ranks.clear();
        _paramRanks.clear();
    }

    // The shape remembered under the key; null when there is none.
    const Shape* find(const ShapeKey<T>& key) const
    {
        if (_slots.empty())
            return nullptr;
        const std::string_view bytes = key.bytes();
        const std::size_t mask = _slots.size() - 1;
        for (std::size_t at = key.hash() & mask;; at = (at + 1) & mask)
        {
            const Slot& slot = _slots[at];
            if (slot.shape == 0)
                return nullptr;
            const Shape& shape = _shapes[slot.shape - 1];
            if (slot.hash == key.hash() && shape.keyLength == bytes.size() &&
                std::memcmp(_keys.data() + shape.keyBegin, bytes.data(), bytes.size()) == 0)
                return &shape;
        }
    }

    // Remembers what the whole road made of the statement with the key: its residual and its
    // Jacobian entries [first, last), with `counted` the number of entries it counted. An entry
    // that shares a constant or fixed-program evaluator shares it in every instance. Nothing
    // is remembered past the bound, when an entry was not kept by the matrix, when an entry
    // reads factors shared within its equation, or when an evaluator is not of a kind the memo
    // makes (a conditional, or a variable that is not the statement's).
    void remember(const ShapeKey<T>& key, const Evaluator<T>* residual,
                  typename EvaluatorSparseMatrix<T>::Iterator first,
                  typename EvaluatorSparseMatrix<T>::Iterator last, std::uint32_t counted,
                  const SharedPrograms<T>& programs, const SharedConstants<T>& constants,
                  const SharedFixedPrograms<T>& fixedPrograms)
    {
        if (_shapes.size() >= maxShapes || !residual || std::uint32_t(last - first) != counted)
            return;
        const std::size_t nRanks = _ranks.size();
        const std::size_t nParamRanks = _paramRanks.size();
        Shape shape;
        if (!describe(key, residual, programs, shape.residual))
        {
            _ranks.resize(nRanks);
            _paramRanks.resize(nParamRanks);
            return;
        }
        shape.firstEntry = std::uint32_t(_entries.size());
        shape.nEntries = counted;
        for (auto it = first; it != last; ++it)
        {
            const typename EvaluatorSparseMatrix<T>::Entry e = *it;
            Entry entry;
            entry.rank = e.col >= 0 ? key.rankOf(std::uint32_t(e.col)) : std::uint32_t(key.variables().size());
            // An entry that reads the factors of its equation reads slots of that equation.
            if (entry.rank >= key.variables().size() || !e.pEvaluator || e.pEvaluator->readsSharedFactors() ||
                !describe(key, e.pEvaluator, programs, entry.program))
            {
                _entries.resize(shape.firstEntry);
                _ranks.resize(nRanks);
                _paramRanks.resize(nParamRanks);
                return;
            }
            if (e.pEvaluator->getType() == Evaluator<T>::Type::Constant)
                entry.shared = constants.find(e.pEvaluator->getConstantValue());
            // A program that reads no variable and no history parameter is the same in every
            // instance: each shares the evaluator of the equal program seen first.
            else if (entry.program.nRanks == 0 && entry.program.nParams == 0)
                entry.shared = fixedPrograms.find(e.pEvaluator);
            _entries.push_back(entry);
        }
        const std::string_view bytes = key.bytes();
        shape.keyBegin = _keys.size();
        shape.keyLength = bytes.size();
        _keys.append(bytes);
        _shapes.push_back(shape);
        if (_slots.empty())
            _slots.resize(2 * maxShapes);
        const std::size_t mask = _slots.size() - 1;
        std::size_t at = key.hash() & mask;
        while (_slots[at].shape != 0)
            at = (at + 1) & mask;
        _slots[at] = Slot{key.hash(), std::uint32_t(_shapes.size())};
    }

    // Makes the residual and the Jacobian entries of row `row` of the statement with the key
    // from its remembered shape, into the targets the whole road puts them in, and counts the
    // entries in nEntries.
    void instantiate(const Shape& shape, const ShapeKey<T>& key, SolverData<T>* pData, EvaluatorVect<T>* fx,
                     EvaluatorSparseMatrix<T>* jacobian, int row, unsigned& nEntries)
    {
        const std::span<const std::uint32_t> vars = key.variables();
        Evaluator<T>* f = make(shape.residual, key, pData);
        fx->addEvaluator(f);
        for (std::uint32_t k = 0; k < shape.nEntries; ++k)
        {
            const Entry& entry = _entries[shape.firstEntry + k];
            Evaluator<T>* d = entry.shared ? entry.shared : make(entry.program, key, pData);
            ++nEntries;
            jacobian->addEvaluator(row, int(vars[entry.rank]), d);
        }
    }

private:
    struct Context
    {
        const SolverData<T>* pData = nullptr;
        const void* arenas[5] = {};
        std::int32_t nVars = -1;
        std::int32_t nParams = -1;
        std::uint8_t simplify = 0;

        Context() = default;
        Context(const SolverData<T>* data, const void* a0, const void* a1, const void* a2, const void* a3,
                const void* a4, std::int32_t vars, std::int32_t params, std::uint8_t simp)
            : pData(data), arenas{a0, a1, a2, a3, a4}, nVars(vars), nParams(params), simplify(simp)
        {
        }
        bool operator==(const Context& o) const noexcept
        {
            for (int i = 0; i < 5; ++i)
                if (arenas[i] != o.arenas[i])
                    return false;
            return pData == o.pData && nVars == o.nVars && nParams == o.nParams && simplify == o.simplify;
        }
    };

    // Records the evaluator e of the first equation as a program of the shape; false when the
    // memo cannot make it.
    bool describe(const ShapeKey<T>& key, const Evaluator<T>* e, const SharedPrograms<T>& programs, Program& out)
    {
        using Type = typename Evaluator<T>::Type;
        out.pShape = e;
        out.firstRank = std::uint32_t(_ranks.size());
        const std::uint32_t nVars = std::uint32_t(key.variables().size());
        switch (e->getType())
        {
            case Type::Constant:
                out.nRanks = 0;
                return true;
            case Type::Parameter:
                out.nRanks = 0;
                // A lone history parameter keeps its index in an instance.
                return key.historyRankOf(e->getSymbolIndex()) >= nVars;
            case Type::Variable:
            {
                const std::uint32_t rank = key.rankOf(e->getSymbolIndex());
                if (rank >= nVars)
                    return false;
                _ranks.push_back(rank);
                out.nRanks = 1;
                return true;
            }
            case Type::Program:
            {
                const std::uint32_t n = e->getNoOfVarIndices();
                const std::uint32_t* indices = e->getVarIndices();
                for (std::uint32_t k = 0; k < n; ++k)
                {
                    const std::uint32_t rank = key.rankOf(indices[k]);
                    if (rank >= nVars)
                        return false;
                    _ranks.push_back(rank);
                }
                out.nRanks = n;
                out.pCodes = programs.codesCopyOf(e);
                out.pConstants = programs.constantsCopyOf(e);
                return describeParams(key, e, out);
            }
            default:
                return false;
        }
    }

    // Records which parameter pushes of the program read a history parameter of the key.
    bool describeParams(const ShapeKey<T>& key, const Evaluator<T>* e, Program& out)
    {
        out.firstParam = std::uint32_t(_paramRanks.size());
        out.nParams = 0;
        if (!key.hasHistory())
            return true;
        const std::uint32_t nVars = std::uint32_t(key.variables().size());
        const std::uint32_t n = e->getNoOfParamIndices();
        const std::uint32_t* indices = e->getParamIndices();
        bool reads = false;
        for (std::uint32_t k = 0; k < n; ++k)
        {
            const std::uint32_t rank = key.historyRankOf(indices[k]);
            reads = reads || rank < nVars;
            _paramRanks.push_back(rank < nVars ? rank + 1 : 0);
        }
        if (reads)
            out.nParams = n;
        else
            _paramRanks.resize(out.firstParam);
        return true;
    }

    // A new evaluator of the record's arena made from a program of the shape for the variables
    // given by rank (and the history parameters of the key's states).
    Evaluator<T>* make(const Program& p, const ShapeKey<T>& key, SolverData<T>* pData)
    {
        const std::span<const std::uint32_t> vars = key.variables();
        _indices.resize(p.nRanks);
        for (std::uint32_t k = 0; k < p.nRanks; ++k)
            _indices[k] = vars[_ranks[p.firstRank + k]];
        // The shape's parameter indices, with its states' history parameters replaced by the
        // key's.
        const std::uint32_t* params = nullptr;
        if (p.nParams != 0)
        {
            const std::uint32_t* shapeParams = p.pShape->getParamIndices();
            _params.assign(shapeParams, shapeParams + p.nParams);
            for (std::uint32_t k = 0; k < p.nParams; ++k)
                if (const std::uint32_t r = _paramRanks[p.firstParam + k])
                    _params[k] = key.history(r - 1);
            params = _params.data();
        }
        Evaluator<T>* e = pData->pMemMgrEvaluators->getEntries(1);
        e->instantiate(*p.pShape, pData, _indices.data(), p.pCodes, p.pConstants, params);
        return e;
    }

    Context _context;
    // The shapes in the order they were remembered, their keys one after the other, and an
    // open-addressing table over them (twice as many slots as shapes at most, a power of two;
    // a slot's shape is its index plus one, 0 for an empty slot).
    struct Slot
    {
        std::uint64_t hash = 0;
        std::uint32_t shape = 0;
    };
    std::vector<Shape> _shapes;
    std::string _keys;
    std::vector<Slot> _slots;
    std::vector<Entry> _entries;
    // The ranks of the variable pushes of every program, in push order.
    std::vector<std::uint32_t> _ranks;
    // The history ranks of the parameter pushes of the programs that read history parameters.
    std::vector<std::uint32_t> _paramRanks;
    // The variable indices of the evaluator being made.
    std::vector<std::uint32_t> _indices;
    std::vector<std::uint32_t> _params;
};
} // namespace sl
