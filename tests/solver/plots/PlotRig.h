#pragma once
// Test support for plots: the vocabulary with the plot words (vocabulary 1, set up once for
// this process before any load), a model text loaded on it, a Newton-Raphson solver started on
// it and a plot evaluator, with a recording log for the compile's messages.

#include "sc/Figure.h"
#include "sc/IFigureEvaluator.h"
#include "sc/ISolver.h"
#include "solver/frontend/Naming.h"
#include "solver/frontend/SCLib.h"
#include "solver/frontend/TokenizedModel.h"
#include "solver/solvers/FigureEvaluator.h"
#include "support/RecordingLog.h"

#include <gtest/gtest.h>

#include <complex>
#include <memory>
#include <string>
#include <vector>

namespace plottest
{
using testsupport::RecordingLog;

// Vocabulary 1: both function sets and every group, attribute and reserved word.
inline void preparePlotVocabulary()
{
    static const bool done = [] {
        sc::reserveNamings(2);
        sc::setDefaultDataForAllNamings();
        sc::setDefaultDataForNaming(0);
        sc::setCommonFunctions(sc::FunctionSet::Real, 1, sc::RealFunctionNames, sc::NumberOfRealFunctions);
        sc::setCommonFunctions(sc::FunctionSet::Complex, 1, sc::ComplexFunctionNames, sc::NumberOfComplexFunctions);
        sc::setCommonGroupNames(1, sc::Group::Model, sc::Group::NA);
        sc::setCommonAttribNames(1, sc::AttribID::Domain, sc::AttribID::NA);
        sc::setCommonReservedNames(1, sc::ReservedID::Main, sc::ReservedID::NA);
        return true;
    }();
    (void)done;
}

template <typename T>
struct Build;

template <>
struct Build<double>
{
    static constexpr const char* domain = "real";
    static constexpr const char* vars = "Vars:\n";
    static sc::ISolver<double>* solver(sc::ILog* log) { return sc::createDblNRSolver(log, 100); }
    static sc::IFigureEvaluator<double>* plots(sc::ILog* log) { return sc::createDblPlotEvaluator(log); }
};

template <>
struct Build<std::complex<double>>
{
    static constexpr const char* domain = "cmplx";
    static constexpr const char* vars = "Vars [conj=false]:\n";
    static sc::ISolver<std::complex<double>>* solver(sc::ILog* log) { return sc::createCmplxNRSolver(log, 100); }
    static sc::IFigureEvaluator<std::complex<double>>* plots(sc::ILog* log)
    {
        return sc::createCmplxPlotEvaluator(log);
    }
};

struct Releaser
{
    template <typename P>
    void operator()(P* p) const
    {
        if (p)
            p->release();
    }
};

template <typename T>
struct PlotRig
{
    const char* ready = (preparePlotVocabulary(), "");
    RecordingLog log;
    cnt::SafeFullVector<td::Variant> header;
    sc::Naming naming;
    std::unique_ptr<sc::TokenizedModel> model =
        std::make_unique<sc::TokenizedModel>(&log, header, nullptr, naming, 1);
    std::unique_ptr<sc::ISolver<T>, Releaser> solver{Build<T>::solver(&log)};
    std::unique_ptr<sc::IFigureEvaluator<T>, Releaser> plots{Build<T>::plots(&log)};

    // The model text: a model of the build's domain with the given variables, parameters,
    // equations and Plots lines (each list one line per entry, tab-indented by the caller).
    static std::string text(const std::string& vars, const std::string& params, const std::string& eqs,
                            const std::string& plotLines)
    {
        std::string t = "Header:\n\tmaxIter = 100\nend\nModel [type=NL, domain=" + std::string(Build<T>::domain) +
                        "]:\n" + Build<T>::vars + vars + "Params:\n" + params + "NLEs:\n" + eqs;
        if (!plotLines.empty())
            t += "Plots:\n" + plotLines;
        return t + "end\n";
    }

    // Loads the text and starts the solver on it; failures are reported with the log.
    bool load(const std::string& t)
    {
        if (!model->loadFromString(td::String(t)))
        {
            ADD_FAILURE() << "load failed: " << dump();
            return false;
        }
        if (!solver->init(&naming, model.get(), true))
        {
            ADD_FAILURE() << "solver init failed: " << dump();
            return false;
        }
        log.clean();
        return true;
    }

    // x = p at the solution; one parameter p.
    bool loadSimple(const std::string& plotLines)
    {
        return load(text("\tx = 0\n", "\tp = 1\n", "\tx = p\n", plotLines));
    }

    bool init() { return plots->init(model.get(), solver.get()); }

    const sl::PlotList<T>& plotList() const
    {
        return static_cast<const sl::FigureEvaluator<T>*>(plots.get())->getPlots();
    }

    std::string dump() const
    {
        std::string out;
        for (const auto& e : log.entries)
            out += "{" + e.text + " " + std::to_string(e.line) + ":" + std::to_string(e.column) + "} ";
        return out;
    }

    // Sets parameter 0 and solves.
    void solveAt(double p)
    {
        solver->getParamsPtr()[0] = T(p);
        solver->solve();
    }
};
}  // namespace plottest
