#pragma once
// The weighted least-squares solver: measurement equations h(x) = z (group "WLSEs"), each with a
// weight, and optional equality constraints g(x) = 0 (group "ECs"). It moves the variables until
// the weighted sum of squared measurement residuals is smallest while the constraints hold. It
// is the solver of static least-squares models and of "WLS" sub-models.
//
// Each Gauss-Newton iteration evaluates r = -h(x) and the measurement Jacobian H, and solves
//   without constraints   (HᴴWH)·dx = HᴴW·r
//   with constraints      [HᴴWH  Eᴴ] [dx]   [HᴴW·r]
//                         [E     0 ]·[λ ] = [e    ],   e = -g(x)
// then x += dx. A pass has converged when the largest step component is below eps, the
// constraint residuals sum (in magnitude) to less than 10·eps and no lim() function crossed a
// bound in the step. Repetitions, passes, limit groups, statement groups and sub-models work as
// in the Newton-Raphson solver (RepetitionLoop, with this solver's steps), whose accessors,
// precision and iteration limit this solver keeps; only loading and solving are its own.
//
// The weights are normalised once per load: divided by the mean of the largest and the smallest
// weight when that mean is positive.
//
// H and E live from the load to the end of the solver; their values are cleared and refilled
// every iteration, their patterns kept. One sparse solver of the matrix layer is made on the
// first iteration and kept, cleared and refilled every iteration, so the layer reuses its
// analysis of the system's pattern.

#include "dense/DiagMatrix.h"
#include "dense/Matrix.h"
#include "solver/program/EvaluatorSparseMatrix.h"
#include "solver/program/EvaluatorVect.h"
#include "solver/solvers/NRSolver.h"

#include <complex>
#include <cstdint>

namespace sparse
{
template <typename TIndex, typename T>
class IMatrix;
}

namespace sl
{
template <typename T>
class WLSSolver : public NRSolver<T>
{
public:
    explicit WLSSolver(sc::ILog* pLog);
    // maxIter is clamped as the iteration limit is everywhere; eps is taken when it is > 0.
    WLSSolver(sc::ILog* pLog, long long maxIter, double eps);
    ~WLSSolver() override;

    // Loads level 0 (mainModel) or 1 (a sub-model) of a tokenized model; "@SC.WLSReadFail"
    // after the compiler's messages when it fails.
    bool init(const sc::Naming* naming, const sc::TokenizedModel* model, bool mainModel) override;
    // Loads a model document of type "WLS" (File: the file that source names, Text: the
    // document in source). A failed load ends with the entry "Cannot read the data.." (Other)
    // after the reader's own entries.
    bool init(const td::String& source, sc::SourceType type) override;
    sc::Solution solve() override;
    using Solver<T>::solve;

    // The compile of one model level into this solver: symbols, initial values, measurement
    // functions with weights and Jacobian, constraints, groups; then the model-line
    // attributes. False after the compiler's messages.
    bool readModel(const sc::Naming* naming, const sc::TokenizedModel* model, sc::ModelLevel level);
    // The compile of a model document (the source kind is already stored).
    bool readModel(const td::String& source);

    std::uint32_t getNumberOfMeasurements() const noexcept { return _nMeasEqs; }
    std::uint32_t getNumberOfConstraints() const noexcept { return std::uint32_t(_ecEvaluators.size()); }
    // The measurement weights (normalised after a load).
    const dense::DiagMatrix<double>& getWeights() const noexcept { return _weights; }
    // The constraint functions and their Jacobian as evaluators.
    EvaluatorVect<T>& getConstraints() noexcept { return _ecEvaluators; }
    EvaluatorSparseMatrix<T>& getConstraintJacobian() noexcept { return _ecJacEvaluators; }

private:
    using Solution = sc::Solution;

    // Binds the compiled model to this solver and makes H, E and the residual columns;
    // normalises the weights. False when the matrix layer makes no matrix.
    bool prepare();
    // Divides the weights by the mean of the largest and the smallest one when it is positive.
    void normaliseWeights();
    // Writes the result parameters "repeat#" (with a results record) to "obtEps#".
    void publishAll();
    // r = -h(x); false when a residual is not finite.
    bool evaluateMeasurements();
    // e = -g(x) and the sum of its magnitudes; false when a residual is not finite.
    bool evaluateConstraints(double& l1);
    // Ends the solve for a residual that is NaN or infinite, naming the first such residual's
    // line (measurements first, then constraints).
    Solution failNonFiniteResidual();
    // Assembles the system of the step at the current values and solves it; null when the
    // layer cannot (a singular system or a solution that is not finite).
    const T* solveStep();
    // Adds the step to the variables (keeping conjugate pairs) and returns its largest
    // component magnitude.
    double applyStep(const T* dx);
    // The repetition loop (see RepetitionLoop), its switches and steps. The BasePostP group
    // runs after every pass; the solve-sub-models flag is cleared once a repetition solved the
    // sub-models and set again when a repetition completes.
    friend class RepetitionLoop<T, WLSSolver>;
    static constexpr bool basePostProcEveryPass = true;
    static constexpr bool clearsSubModelFlag = true;
    // Before the first repetition: the success count 0 and the record's required precision;
    // false, after status 7 (the consumer told), when nothing is loaded.
    bool openSolve();
    // The start of repetition k: status 2, the restored start values, then the counters and
    // status published. Always true.
    bool openRepetition(std::uint32_t k);
    // The start of the passes: precision 100 published, the limit functions refreshed, and the
    // constraint residuals (a failure when one is not finite).
    Solution openPasses();
    // The iterations of pass p; BaseOK on convergence, a failure status otherwise.
    Solution iterate(std::uint32_t p);

    sparse::IMatrix<int, T>* _pMeasJacobian = nullptr;
    sparse::IMatrix<int, T>* _pECJacobian = nullptr;
    dense::Matrix<T> _ecResidual;
    dense::Matrix<T> _measResidual;
    dense::DiagMatrix<double> _weights;
    EvaluatorSparseMatrix<T> _ecJacEvaluators;
    EvaluatorVect<T> _ecEvaluators;
    std::uint32_t _nMeasEqs = 0;
};

extern template class WLSSolver<double>;
extern template class WLSSolver<std::complex<double>>;
}  // namespace sl

namespace slDbl
{
using WLSSolver = sl::WLSSolver<double>;
}

namespace slCmplx
{
using WLSSolver = sl::WLSSolver<std::complex<double>>;
}
