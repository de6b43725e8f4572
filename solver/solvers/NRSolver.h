#pragma once
// The Newton-Raphson solver: F(x) = 0 with as many equations as variables, solved with a sparse
// Jacobian that the model compiler derives symbolically. It is the solver of static nonlinear
// models and of "NR"/"NL" sub-models, and the base of the least-squares and DAE solvers.
//
// One solve() runs repetitions (a Repeat group may ask for more); each repetition runs passes
// (a limit group that signals starts a new one); each pass iterates Newton steps
//     J(x)·dx = -F(x),  x += factor·dx
// until the largest residual magnitude is below eps and no lim() function crossed a bound.
// The step factor is 1 for the first three iterations of a pass and drops to 0.5 for good once
// progress slows (less than a tenfold decrease per iteration). The repetitions and passes are
// RepetitionLoop's, shared with the least-squares solver; this solver supplies its steps.
//
// The sparse solver of the matrix layer is created once and kept: each iteration clears it,
// puts the Jacobian and factorises again, so the layer reuses its analysis of the pattern
// whenever the pattern repeats (the Jacobian goes in through the layer's position map, its
// fixed entries written once per pattern, see EvaluatorSparseMatrix). Logically the solver still "holds" a factorisation only where
// a fresh solver would: the factorisation made after the last step of a solve serves the first
// iteration of the next solve, unless a single-value setter changed a value, a limit group
// started a new pass or a factorisation failed.

#include "solver/program/EvaluatorSparseMatrix.h"
#include "solver/solvers/Solver.h"

#include <complex>
#include <cstddef>
#include <cstdint>
#include <string>

namespace sparse
{
template <typename T, typename TIndex>
class ISolver;
}

namespace sl
{
template <typename T, typename Kind>
class RepetitionLoop;

template <typename T>
class NRSolver : public Solver<T>
{
public:
    // The largest number of repetitions of one solve when no limit is set (maxReps -1).
    static constexpr std::uint32_t unlimitedRepetitions = Solver<T>::maxUnlimitedRepetitions;

    explicit NRSolver(sc::ILog* pLog);
    // maxIter is clamped as the iteration limit is everywhere; eps is taken when it is > 0.
    NRSolver(sc::ILog* pLog, long long maxIter, double eps);
    ~NRSolver() override;

    // Loads level 0 (mainModel) or 1 (a sub-model) of a tokenized model.
    bool init(const sc::Naming* naming, const sc::TokenizedModel* model, bool mainModel) override;
    // Loads a model document: type File reads the file that source names, Text the document in
    // source; any other type is refused. A failed load ends with the entry "Cannot read the
    // data.." (ReadModel) after the reader's own entries.
    bool init(const td::String& source, sc::SourceType type) override;
    sc::Solution solve() override;
    // The time run (not supported: false) stays visible beside the static solve.
    using Solver<T>::solve;
    // "d(Eq<eq>)/d(<name of variable var>)=" into the buffer, cut to size bytes (with its zero).
    void getDerDescription(char* buffer, std::size_t size, int eq, int var) override;

    // The compile of one model level into this solver: symbols, initial values, residuals,
    // Jacobian, groups; then the model-line attributes. False after the compiler's messages.
    bool readModel(const sc::Naming* naming, const sc::TokenizedModel* model, sc::ModelLevel level);
    // The compile of a model document (the source kind is already stored): symbols, initial
    // values, residuals, Jacobian, groups and child models; then the counts, time indices, eps
    // and non-zero count. False after the reader's error-text entries.
    bool readModel(const td::String& source);
    // Finishes a solver whose model another reader compiled through the record: counts, time
    // indices, eps (when the record has one), non-zero count, working arrays. Always true.
    bool allocFromParser(const SolverData<T>& data, RPNDerivParser<T>& compiler);
    // The working arrays (residuals and step), the value array and the bindings of the compiled
    // model to this solver; forgets any factorisation. False when there are no values.
    bool allocSpace();

    // The Jacobian as evaluators (filled by a load).
    EvaluatorSparseMatrix<T>& getJacobian() noexcept { return _jacobian; }
    const EvaluatorSparseMatrix<T>& getJacobian() const noexcept { return _jacobian; }
    // The Jacobian's non-zero count, taken after the load.
    std::uint32_t getNNZ() const noexcept { return _nnz; }

protected:
    using Solution = sc::Solution;

    // What every solver kind on this one takes from a compile of `level` through `data`: the
    // model-line attributes, a sub-model's copied parameters, the statement-group flags and
    // time indices of the record, the Jacobian's non-zero count.
    void adoptCompile(const SolverData<T>& data, const RPNDerivParser<T>& compiler, const sc::TokenizedModel* model,
                      sc::ModelLevel level);
    // The working arrays after a load; false with "Missing initial values.." in the error text
    // when there are no values.
    bool allocAfterLoad();
    // Solves the sub-models at the start of repetition r: every one in the first, later only
    // those that are always on (with the parent's parameters). At a failure: status 11
    // published, "@SC.CannotSolveSubModel", the results record and the consumer (finish 0) told;
    // false.
    bool solveSubModels(std::uint32_t r);

    // Writes the status, eps and precision into the result parameters.
    void publish();
    // Forgets the held factorisation; the sparse solver object is kept for its analysis.
    void releaseFactorisation() noexcept { _factorised = 0; }
    // Puts the Jacobian at the current values into the sparse solver (made on first use) and
    // factorises it. False for a singular or non-finite Jacobian.
    bool factoriseJacobian();
    // Evaluates every lim() function at the current values; returns the largest transition
    // class (0 to 8; 0 without limit functions).
    int refreshLimits();
    // Ends the solve with a failure status: publishes it, logs the key (when not null), sets it
    // in the results record and tells the consumer (finish 0) when `finish` is set.
    Solution fail(Solution status, const char* key, bool finish);
    // The same with the key's argument.
    Solution fail(Solution status, const char* key, const std::string& arg, bool finish);
    // Status 7 with "@SC.NonFiniteValue" naming the first residual that is not finite, or, when
    // every residual is finite, the first variable whose step is not (`step` may be null).
    Solution failNonFinite(const T* step, bool finish = true);
    // The main-model or sub-model form of a message key.
    const char* key(const char* mainKey, const char* subModelKey) const noexcept
    {
        return this->_parentSolver ? subModelKey : mainKey;
    }
    // The steps of the repetition loop (see RepetitionLoop). Before the first repetition: false,
    // after status 7 (the consumer told), when nothing is loaded; else the results record's
    // required precision.
    bool openSolve();
    // The start of repetition r: the previous status published with the counters, status 2,
    // then (false for a model without variables) the restored start values.
    bool openRepetition(std::uint32_t r);
    // The start residual of a repetition, published and reported (report rate not 0); a held
    // factorisation is dropped after a single-value setter. A failure for a residual that is not
    // finite and for an empty Jacobian (status 5).
    Solution openPasses();
    // The BasePostP group runs once, after the last pass; the solve-sub-models flag stays.
    static constexpr bool basePostProcEveryPass = false;
    static constexpr bool clearsSubModelFlag = false;
    // The Newton iterations of pass p. Returns OK/BaseOK on convergence, a failure otherwise.
    Solution iterate(std::uint32_t p);

    friend class RepetitionLoop<T, NRSolver>;

    T* _dx = nullptr;
    // Never allocated by this solver; freed when a derived solver sets it.
    T* _reserved = nullptr;
    sparse::ISolver<T, int>* _pSparseSolver = nullptr;
    EvaluatorSparseMatrix<T> _jacobian;
    std::uint32_t _nnz = 0;
    // Set by solvers whose Jacobian does not change between iterations (DAE): the held
    // factorisation is then kept between iterations.
    std::uint8_t _constJacobian = 0;
    // The sparse solver holds a usable factorisation of the Jacobian.
    std::uint8_t _factorised = 0;
};

extern template class NRSolver<double>;
extern template class NRSolver<std::complex<double>>;
}  // namespace sl

namespace slDbl
{
using NRSolver = sl::NRSolver<double>;
}

namespace slCmplx
{
using NRSolver = sl::NRSolver<std::complex<double>>;
}
