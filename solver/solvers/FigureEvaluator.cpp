/*
 * Compiles a model's plot expressions against a loaded solver, samples them on request and copies
 * the samples into figures. init binds to a Solver<T> and has the compiler fill _plots. Each
 * evaluate call appends to every active plot's flat sample list one x value followed by one value
 * per y axis, and computes line and band values only at a plot's first sample. reset sets the
 * sample counts back to zero, and populate turns each plot that has samples into one figure. All
 * stored values are real parts, taken through realOf.
 */
#include "solver/solvers/FigureEvaluator.h"

#include "solver/compiler/RPNDerivParser.h"
#include "solver/program/CU.h"
#include "solver/frontend/SCLib.h"
#include "solver/frontend/TokenizedModel.h"
#include "solver/program/Scalar.h"
#include "solver/program/SolverData.h"
#include "solver/solvers/Solver.h"

#include <algorithm>
#include <complex>

namespace sl
{
namespace
{
// A condition takes no sample only when it is exactly 0 (both parts in the complex build); a
// NaN takes one.
template <typename T>
bool isZeroCondition(const T& value)
{
    if constexpr (isComplex<T>)
        return value.real() == 0.0 && value.imag() == 0.0;
    else
        return value == 0.0;
}

// Stores the real part of each evaluator's result in the matching entry's value. Only the first
// min(list, props) pairs are touched, so 3 evaluators with 2 props update 2 entries and leave the
// third result unused.
template <typename T, typename Props>
void evaluateValues(CU<T>& cu, const EvaluatorVect<T>& list, cnt::PushBackVector<Props>& props)
{
    const std::size_t n = std::min(list.size(), props.size());
    for (std::size_t i = 0; i < n; ++i)
    {
        props[i].value = realOf(list[i]->evaluate(cu));
    }
}

// Indexes props by the line's position, so lines must not hold more entries than props. populate
// reserves each figure with the props' counts before calling this.
void fillLines(cnt::SafeFullVector<cnt::ArbiraryLine>& lines, const cnt::PushBackVector<_ValLineProps>& props)
{
    for (std::size_t i = 0; i < lines.size(); ++i)
    {
        cnt::ArbiraryLine& line = lines[i];
        const _ValLineProps& p = props[i];
        line.value = p.value;
        line.title = p.line.title;
        line.minimum = p.line.minimum;
        line.maximum = p.line.maximum;
        line.style = p.line.styleWord();
        line.legend = p.line.legend;
    }
}

// Same pairing rule as fillLines. The two colours are narrowed to 8 bits by the casts.
void fillBands(cnt::SafeFullVector<cnt::_Band>& bands, const cnt::PushBackVector<_BandProps>& props)
{
    for (std::size_t i = 0; i < bands.size(); ++i)
    {
        cnt::_Band& band = bands[i];
        const _BandProps& p = props[i];
        band.title = p.title;
        band.minimum = p.minimum;
        band.maximum = p.maximum;
        band.value = p.value;
        band.width = p.width;
        band.lightColor = static_cast<std::uint8_t>(p.lightColor);
        band.darkColor = static_cast<std::uint8_t>(p.darkColor);
        band.legend = p.legend;
    }
}
}  // namespace

template <typename T>
bool FigureEvaluator<T>::init(const sc::TokenizedModel* model, sc::ISolver<T>* solver)
{
    if (!model || !solver)
        return false;
    // Only the concrete Solver class gives the symbol values, string pool and initial values the
    // plot compile needs, so any other ISolver implementation is refused here.
    Solver<T>* pSolver = dynamic_cast<Solver<T>*>(solver);
    if (!pSolver || !pSolver->holdsModel() || !pSolver->getSymbolValuesPtr())
        return false;

    // These are stored before the compile runs, so a failed compile still leaves the evaluator
    // pointing at this solver.
    _pSolver = pSolver;
    _pSymbolVals = pSolver->getSymbolValuesPtr();
    _nVars = pSolver->getNumberVariables();
    _nParams = pSolver->getNumberParameters();

    const unsigned n = model->getNumberOfExpressions(sc::Group::Plots, sc::ModelLevel::MainModel);
    // Every init starts from an empty list; records left in reused slots are reset by the
    // compiler before it fills them.
    _plots.reserve(n);
    // With no plot expressions, init succeeds with an empty list: evaluate then does nothing and
    // populate returns false.
    if (n == 0)
        return true;

    // Compiling with the solver's own pool and initial values makes the symbols in plot
    // expressions resolve to that solver's variables and parameters.
    RPNDerivParser<T> compiler(&pSolver->getStringPool(), &pSolver->getInitialValues());
    SolverData<T> data{};
    // Linked without the model: the model's own limit functions and attributes stay as its
    // load left them.
    pSolver->initSolverData(data, compiler, nullptr, sc::ModelLevel::MainModel);
    data.pTokenizedModel = model;
    data.pFigureEvaluator = this;
    // The compiler writes the compiled plots into _plots through this pointer.
    data.pPlots = &_plots;
    return compiler.getPlotEvaluators(model, &data, sc::ModelLevel::MainModel);
}

template <typename T>
bool FigureEvaluator<T>::evaluate()
{
    if (_plots.isEmpty() || !_pSymbolVals || !_pSolver)
        return true;
    // Each evaluation reads the solver's current symbol values through this view.
    CU<T> cu(static_cast<SolverView<T>*>(_pSolver));
    for (_Plot<T>& plot : _plots)
    {
        // A skipped plot keeps its earlier samples and count unchanged.
        if (plot.hasCondition() && isZeroCondition(plot.condition.evaluate(cu)))
            continue;
        // Line and band positions are computed once, at the first sample after init or reset, so
        // they show the state at that moment.
        if (plot.nSamples == 0)
        {
            evaluateValues(cu, plot.hLines, plot.hLineProps);
            evaluateValues(cu, plot.vLines, plot.vLineProps);
            evaluateValues(cu, plot.hBands, plot.hBandProps);
            evaluateValues(cu, plot.vBands, plot.vBandProps);
        }
        // Without an x expression the sample index is used: the third sample gets x = 2.
        const double x = plot.hasX() ? realOf(plot.x.evaluate(cu)) : static_cast<double>(plot.nSamples);
        plot.samples.push_back(x);
        for (Evaluator<T>* y : plot.yAxes)
            plot.samples.push_back(realOf(y->evaluate(cu)));
        ++plot.nSamples;
    }
    return true;
}

template <typename T>
void FigureEvaluator<T>::reset()
{
    for (_Plot<T>& plot : _plots)
    {
        plot.nSamples = 0;
        // The same capacity keeps the blocks; they are written again from the start.
        if (plot.samples.capacity() > 0)
            plot.samples.reserve(plot.samples.capacity());
    }
}

template <typename T>
void FigureEvaluator<T>::release()
{
    delete this;
}

template <typename T>
bool FigureEvaluator<T>::populate(cnt::Figures& figures) const
{
    // Plots without samples are skipped, but the call still returns true if any plot exists.
    if (_plots.isEmpty())
        return false;
    figures.reserve(_plots.size());
    for (const _Plot<T>& plot : _plots)
    {
        const std::uint32_t n = plot.nSamples;
        // A plot with no y evaluators or no y properties produces no figure.
        const std::size_t nY = std::min(plot.yAxes.size(), plot.yAxisProps.size());
        if (n == 0 || nY == 0)
            continue;
        cnt::Figure& f = figures.push_back();
        f.reserve(static_cast<std::uint32_t>(nY), n, static_cast<std::uint32_t>(plot.hLineProps.size()),
                  static_cast<std::uint32_t>(plot.vLineProps.size()), static_cast<std::uint32_t>(plot.hBandProps.size()),
                  static_cast<std::uint32_t>(plot.vBandProps.size()));
        // A reused figure keeps nothing of the plot it showed before.
        f.title = plot.title;
        // An empty x title is passed on as null after the field is cleared.
        f.xAxisTitle = td::String();
        f.setXAxisTitle(plot.xAxisTitle.isEmpty() ? nullptr : &plot.xAxisTitle);
        f.yAxisTitle = plot.yAxisTitle;
        f.minX = plot.minX;
        f.minY = plot.minY;
        f.maxX = plot.maxX;
        f.maxY = plot.maxY;
        f.legendCount = plot.legendCount;
        for (std::size_t j = 0; j < nY; ++j)
        {
            f.yAxes[j].title = plot.yAxisProps[j].title;
            f.yAxes[j].style = plot.yAxisProps[j].styleWord();
        }
        fillLines(f.hLines, plot.hLineProps);
        fillLines(f.vLines, plot.vLineProps);
        fillBands(f.hBands, plot.hBandProps);
        fillBands(f.vBands, plot.vBandProps);

        // Each sample is x followed by one value per y axis of the plot's list.
        const std::size_t stride = plot.yAxes.size();
        auto it = plot.samples.begin();
        // Stops early if the list holds fewer than n × (1 + stride) values.
        for (std::uint32_t s = 0; s < n && it != plot.samples.end(); ++s)
        {
            f.x.push_back(*it);
            ++it;
            for (std::size_t j = 0; j < stride && it != plot.samples.end(); ++j, ++it)
                if (j < nY)
                    f.yAxes[j].values.push_back(*it);
        }
    }
    return true;
}

template class FigureEvaluator<double>;
template class FigureEvaluator<std::complex<double>>;
}  // namespace sl

namespace slDbl
{
// The destructor is private, so an evaluator made here is freed only through release(), which
// deletes it.
sc::IFigureEvaluator<double>* createDblPlotEvaluator(sc::ILog* pLog)
{
    return new FigureEvaluator(pLog);
}
}  // namespace slDbl

namespace slCmplx
{
sc::IFigureEvaluator<std::complex<double>>* createCmplxPlotEvaluator(sc::ILog* pLog)
{
    return new FigureEvaluator(pLog);
}
}  // namespace slCmplx

namespace sc
{
// Entry points for the sc namespace; each forwards to its build's factory.
IFigureEvaluator<double>* createDblPlotEvaluator(ILog* log)
{
    return slDbl::createDblPlotEvaluator(log);
}

IFigureEvaluator<std::complex<double>>* createCmplxPlotEvaluator(ILog* log)
{
    return slCmplx::createCmplxPlotEvaluator(log);
}
}  // namespace sc
