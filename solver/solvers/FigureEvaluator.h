#pragma once
// The plot evaluator: compiles a model's line plots against a solver whose model is loaded,
// samples them whenever the caller asks (after a solve, after a time step) and hands out one
// figure per plot that has samples. Values are kept as doubles (real parts in the complex
// build).
//
// The solver must outlive the evaluator: its arenas hold the plot programs. The loaded model
// need not: the plots keep copies of their texts.

#include "sc/Figure.h"
#include "sc/IFigureEvaluator.h"
#include "sc/ILog.h"
#include "sc/ISolver.h"
#include "solver/program/Plot.h"

#include <complex>
#include <cstdint>

namespace sl
{
template <typename T>
class Solver;

template <typename T>
class FigureEvaluator final : public sc::IFigureEvaluator<T>
{
public:
    explicit FigureEvaluator(sc::ILog* pLog) noexcept
        : _pLog(pLog)
    {
    }

    // False, with nothing changed, for a null model or solver, a solver of another class or
    // one without a loaded model; otherwise the result of the compile, which starts from an
    // empty plot list.
    bool init(const sc::TokenizedModel* model, sc::ISolver<T>* solver) override;
    // One sample of every plot whose condition is not 0; nothing before init.
    bool evaluate() override;
    void reset() override;
    void release() override;
    bool populate(cnt::Figures& figures) const override;

    const PlotList<T>& getPlots() const noexcept { return _plots; }
    sc::ILog* getLogger() const noexcept { return _pLog; }

private:
    ~FigureEvaluator() = default;

    Solver<T>* _pSolver = nullptr;
    sc::ILog* _pLog = nullptr;
    T* _pSymbolVals = nullptr;
    PlotList<T> _plots;
    std::uint32_t _nVars = 0;
    std::uint32_t _nParams = 0;
};
}  // namespace sl

namespace slDbl
{
using FigureEvaluator = sl::FigureEvaluator<double>;
sc::IFigureEvaluator<double>* createDblPlotEvaluator(sc::ILog* pLog);
}  // namespace slDbl

namespace slCmplx
{
using FigureEvaluator = sl::FigureEvaluator<std::complex<double>>;
sc::IFigureEvaluator<std::complex<double>>* createCmplxPlotEvaluator(sc::ILog* pLog);
}  // namespace slCmplx
