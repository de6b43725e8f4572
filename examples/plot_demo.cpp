// Plots from C++: sets up a vocabulary that holds the plot words, loads a small model with a
// Plots group, solves it for a few parameter values, samples its plots after each solve and
// prints every figure's texts and columns.
#include "sc/Figure.h"
#include "sc/IFigureEvaluator.h"
#include "sc/ISolver.h"
#include "solver/frontend/Naming.h"
#include "solver/frontend/SCLib.h"
#include "solver/frontend/TokenizedModel.h"

#include <cstdio>

namespace
{
// Vocabulary 0 as the model API has it, and vocabulary 1 with every word, the plot words
// included. Done once, before any load.
void prepareVocabularies()
{
    sc::reserveNamings(2);
    sc::setDefaultDataForAllNamings();
    sc::setDefaultDataForNaming(0);
    // Each common-name call below targets vocabulary 1; vocabulary 0 is left with the default data
    // set just above.
    sc::setCommonFunctions(sc::FunctionSet::Real, 1, sc::RealFunctionNames, sc::NumberOfRealFunctions);
    sc::setCommonFunctions(sc::FunctionSet::Complex, 1, sc::ComplexFunctionNames, sc::NumberOfComplexFunctions);
    sc::setCommonGroupNames(1, sc::Group::Model, sc::Group::NA);
    sc::setCommonAttribNames(1, sc::AttribID::Domain, sc::AttribID::NA);
    sc::setCommonReservedNames(1, sc::ReservedID::Main, sc::ReservedID::NA);
}

const char* const ModelText = "Header:\n"
                              "\tmaxIter = 100\n"
                              "end\n"
                              "Model [type=NL, domain=real, eps=1e-10]:\n"
                              "Vars:\n"
                              "\tx = 1\n"
                              "Params:\n"
                              "\ta = 1\n"
                              "NLEs:\n"
                              "\tx^2 = a\n"
                              "Plots:\n"
                              "\tlinePlot [name=\"Square root\", xLabel=\"a\", yLabel=\"value\"]\n"
                              "\t\t@x << a\n"
                              "\t\t@y << x [name=\"x\", colorL=red]\n"
                              "\t\t@y << a / 4 [name=\"a/4\", pattern=dash]\n"
                              "\t\thLine@ << 2 [name=\"two\"]\n"
                              "\tend\n"
                              "\tlinePlot [name=\"Large a only\"]\n"
                              "\t\t@cond << a > 10\n"
                              "\t\t@y << x\n"
                              "\tend\n"
                              "end\n";

void printFigure(const cnt::Figure& f)
{
    std::printf("Figure \"%s\" (x axis \"%s\", y axis \"%s\", %u in the legend)\n", f.title.c_str(),
                f.xAxisTitle.c_str(), f.yAxisTitle.c_str(), unsigned(f.legendCount));
    // Horizontal lines carry a single value each, so they are listed apart from the sampled
    // columns.
    for (std::size_t i = 0; i < f.hLines.size(); ++i)
        std::printf("  horizontal line \"%s\" at %g\n", f.hLines[i].title.c_str(), f.hLines[i].value);
    // Header row: an x column, then one column per y series, titled "y" when the series has no
    // name.
    std::printf("  %12s", "x");
    for (std::size_t j = 0; j < f.yAxes.size(); ++j)
        std::printf(" %12s", f.yAxes[j].title.isEmpty() ? "y" : f.yAxes[j].title.c_str());
    std::printf("\n");
    // Row k pairs x[k] with the k-th value of every y series, so each series is read with as many
    // values as x has.
    for (std::uint32_t k = 0; k < f.x.size(); ++k)
    {
        std::printf("  %12.6g", f.x[k]);
        for (std::size_t j = 0; j < f.yAxes.size(); ++j)
            std::printf(" %12.6g", f.yAxes[j].values[k]);
        std::printf("\n");
    }
}
}  // namespace

int main()
{
    prepareVocabularies();

    cnt::SafeFullVector<td::Variant> header;
    sc::Naming naming;
    // The last argument 1 matches the vocabulary that prepareVocabularies filled with every word,
    // the plot words included, which the Plots group of ModelText needs.
    sc::TokenizedModel model(nullptr, header, nullptr, naming, 1);
    if (!model.loadFromString(td::String(ModelText)))
    {
        std::fprintf(stderr, "The model text does not load\n");
        return 1;
    }
    // Solver and plot evaluator come from factory functions and are handed back through release at
    // the end rather than deleted.
    sc::ISolver<double>* solver = sc::createDblNRSolver(nullptr, 100);
    sc::IFigureEvaluator<double>* plots = sc::createDblPlotEvaluator(nullptr);
    int rc = 0;
    // The plot evaluator is initialised with the solver it samples, so it runs only after the
    // solver's init succeeds; short-circuiting skips it otherwise.
    if (!solver->init(&naming, &model, true) || !plots->init(&model, solver))
    {
        std::fprintf(stderr, "The model or its plots do not compile\n");
        rc = 1;
    }
    else
    {
        for (double a : {1.0, 4.0, 9.0, 16.0, 25.0})
        {
            // a is the model's only parameter, so it sits at index 0 of the solver's parameter
            // array.
            solver->getParamsPtr()[0] = a;
            // A failed solve is only reported; the plots are still evaluated for that value of a.
            if (solver->solve() != sc::Solution::OK)
                std::fprintf(stderr, "No solution for a = %g\n", a);
            plots->evaluate();
        }
        cnt::Figures figures;
        // Figures are built once, after all five samples; if populate fails nothing is printed and
        // the exit code stays 0.
        if (plots->populate(figures))
            for (const cnt::Figure& f : figures)
                printFigure(f);
    }
    // Both objects are released on every path, including when init failed.
    plots->release();
    solver->release();
    return rc;
}
