#pragma once
// The plot evaluator interface: collects the samples of a model's plots while a solver runs and
// hands them out as figures (T is the solver's value type; figures hold doubles in both builds).
//
// Binary contract: an interface without data and without virtual destructor; slots in
// declaration order. An evaluator is ended with release().

#include "foundation/containers/PushBackVector.h"

#include <complex>

namespace cnt
{
struct Figure;
using Figures = PushBackVector<Figure>;
}  // namespace cnt

namespace sc
{
class TokenizedModel;
class ILog;
template <typename T>
class ISolver;

template <typename T>
class IFigureEvaluator
{
public:
    // slot 0: compiles the model's plots against a solver whose model is loaded.
    virtual bool init(const TokenizedModel* model, ISolver<T>* solver) = 0;
    // slot 1: takes one sample of every plot.
    virtual bool evaluate() = 0;
    // slot 2: forgets every sample; the compiled plots stay.
    virtual void reset() = 0;
    // slot 3: destroys the evaluator.
    virtual void release() = 0;
    // slot 4: one figure per plot that has samples.
    virtual bool populate(cnt::Figures& figures) const = 0;

protected:
    IFigureEvaluator() = default;
    IFigureEvaluator(const IFigureEvaluator&) = default;
    IFigureEvaluator& operator=(const IFigureEvaluator&) = default;
    ~IFigureEvaluator() = default;
};

// The plot evaluator factories, exported from the solver library: a new evaluator with the
// logger (kept, not owned), no solver and no plots, ended with release(). The real one takes
// real solvers, the complex one complex solvers; the figures hold doubles in both.
IFigureEvaluator<double>* createDblPlotEvaluator(ILog* log);
IFigureEvaluator<std::complex<double>>* createCmplxPlotEvaluator(ILog* log);
}  // namespace sc
