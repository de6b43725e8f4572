// The plot evaluator: samples, conditions, value lines, figures, their reuse, and misuse.

#include "solver/plots/ForeignSolver.h"
#include "solver/plots/PlotRig.h"

#include <cmath>
#include <limits>

namespace plottest
{
namespace
{
template <typename T>
class PlotEvaluator : public ::testing::Test
{
};
using Builds = ::testing::Types<double, std::complex<double>>;
TYPED_TEST_SUITE(PlotEvaluator, Builds);

// Copies a DoubleArray into a std::vector so EXPECT_EQ can compare it with a literal and print
// both sides.
std::vector<double> values(const cnt::DoubleArray& a)
{
    return std::vector<double>(a.data(), a.data() + a.size());
}

// One variable x, parameters p (x = p) and q.
template <typename T>
bool loadTwoParams(PlotRig<T>& rig, const std::string& plots)
{
    return rig.load(PlotRig<T>::text("\tx = 0\n", "\tp = 1\n\tq = 0\n", "\tx = p\n", plots));
}

// Trace over three solves with (q, p) = (1, 2), (0, 3), (NaN, 5): withX has no condition and
// samples all three, giving x 2, 3, 5 and 2*p 4, 6, 10; never has condition 0 and gives no figure;
// counted samples at q = 1 and q = NaN only, so y holds 2 and 5 and x the sample numbers 0 and 1.
TYPED_TEST(PlotEvaluator, SamplesConditionsAndFiguresOnlyForPlotsWithSamples)
{
    PlotRig<TypeParam> rig;
    ASSERT_TRUE(loadTwoParams(rig, "\tlinePlot [name=\"withX\"]\n\t\t@x << p\n\t\t@y << x\n\t\t@y << 2*p\n\tend\n"
                                   "\tlinePlot [name=\"never\"]\n\t\t@cond << 0\n\t\t@y << x\n\tend\n"
                                   "\tlinePlot [name=\"counted\"]\n\t\t@cond << q\n\t\t@y << p\n\tend\n"));
    ASSERT_TRUE(rig.init()) << rig.dump();
    // Points into the solver's own parameter storage, so a write takes effect without any setter.
    TypeParam* params = rig.solver->getParamsPtr();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // q: 1 takes a sample, 0 does not, NaN does.
    const double qs[] = {1.0, 0.0, nan};
    const double ps[] = {2.0, 3.0, 5.0};
    for (int i = 0; i < 3; ++i)
    {
        params[1] = TypeParam(qs[i]);
        rig.solveAt(ps[i]);
        EXPECT_TRUE(rig.plots->evaluate());
    }
    cnt::Figures figures;
    ASSERT_TRUE(rig.plots->populate(figures));
    ASSERT_EQ(figures.size(), 2u) << "the plot whose condition is always 0 gives no figure";
    EXPECT_STREQ(figures[0].title.c_str(), "withX");
    EXPECT_EQ(values(figures[0].x), (std::vector<double>{2, 3, 5}));
    ASSERT_EQ(figures[0].yAxes.size(), 2u);
    EXPECT_EQ(values(figures[0].yAxes[0].values), (std::vector<double>{2, 3, 5}));
    EXPECT_EQ(values(figures[0].yAxes[1].values), (std::vector<double>{4, 6, 10}));
    EXPECT_STREQ(figures[1].title.c_str(), "counted");
    EXPECT_EQ(values(figures[1].x), (std::vector<double>{0, 1})) << "without @x the samples are counted";
    EXPECT_EQ(values(figures[1].yAxes[0].values), (std::vector<double>{2, 5}));
}

// Two samples at p = 1 and p = 2, yet every value line and band shows its value at p = 1: hLine 1,
// vLine 2, hBand 3, vBand 4, while the y axis keeps both samples.
TYPED_TEST(PlotEvaluator, ValueLinesAndBandsAreFixedAtTheFirstSampleAfterInitOrReset)
{
    PlotRig<TypeParam> rig;
    ASSERT_TRUE(rig.loadSimple("\tlinePlot [minX=-1, maxY=9]\n\t\t@y << x\n"
                               "\t\thLine@ << p [name=\"h\", minX=0, maxX=1, width=4, colorL=red]\n"
                               "\t\tvLine@ << 2*p\n\t\thBand@ << 3*p [name=\"b\", width=0.5, colorD=blue]\n"
                               "\t\tvBand@ << 4*p\n\tend\n"));
    ASSERT_TRUE(rig.init()) << rig.dump();
    rig.solveAt(1);
    rig.plots->evaluate();
    rig.solveAt(2);
    rig.plots->evaluate();
    cnt::Figures figures;
    ASSERT_TRUE(rig.plots->populate(figures));
    ASSERT_EQ(figures.size(), 1u);
    const cnt::Figure& f = figures[0];
    EXPECT_EQ(f.minX, -1.0);
    EXPECT_EQ(f.maxY, 9.0);
    // Five legend entries, one per element, since none turns its legend off.
    EXPECT_EQ(f.legendCount, 5);
    ASSERT_EQ(f.hLines.size(), 1u);
    EXPECT_EQ(f.hLines[0].value, 1.0);
    EXPECT_STREQ(f.hLines[0].title.c_str(), "h");
    EXPECT_EQ(f.hLines[0].minimum, 0.0);
    EXPECT_EQ(f.hLines[0].maximum, 1.0);
    EXPECT_EQ(f.hLines[0].style, 0x0000A7074080'0000ull);
    EXPECT_EQ(f.vLines[0].value, 2.0);
    EXPECT_EQ(f.vLines[0].style, cnt::DefaultLineStyle);
    EXPECT_EQ(f.hBands[0].value, 3.0);
    EXPECT_STREQ(f.hBands[0].title.c_str(), "b");
    EXPECT_EQ(f.hBands[0].width, 0.5);
    EXPECT_EQ(f.hBands[0].lightColor, 167);
    EXPECT_EQ(f.hBands[0].darkColor, static_cast<std::uint8_t>(td::ColorID::blue));
    EXPECT_EQ(f.vBands[0].value, 4.0);
    EXPECT_EQ(values(f.yAxes[0].values), (std::vector<double>{1, 2}));

    // After reset the next sample fixes the values again, so p = 5 gives hLine 5 and vBand 20, and
    // the samples restart with a single entry counted as 0.
    rig.plots->reset();
    rig.solveAt(5);
    rig.plots->evaluate();
    ASSERT_TRUE(rig.plots->populate(figures));
    EXPECT_EQ(figures[0].hLines[0].value, 5.0);
    EXPECT_EQ(figures[0].vBands[0].value, 20.0);
    EXPECT_EQ(values(figures[0].x), (std::vector<double>{0}));
    EXPECT_EQ(values(figures[0].yAxes[0].values), (std::vector<double>{5}));
}

// A second populate with no new samples must write into the same Figure slot and array buffers,
// checked by comparing addresses kept from the first call.
TYPED_TEST(PlotEvaluator, ASecondPopulateReusesFiguresAndArrays)
{
    PlotRig<TypeParam> rig;
    ASSERT_TRUE(rig.loadSimple("\tlinePlot [name=\"a\"]\n\t\t@y << x\n\tend\n"
                               "\tlinePlot [name=\"b\", xLabel=\"p\"]\n\t\t@x << p\n\t\t@y << x\n\t\t@y << 2*x\n\tend\n"));
    ASSERT_TRUE(rig.init()) << rig.dump();
    for (double p : {1.0, 2.0, 3.0})
    {
        rig.solveAt(p);
        rig.plots->evaluate();
    }
    cnt::Figures figures;
    ASSERT_TRUE(rig.plots->populate(figures));
    ASSERT_EQ(figures.size(), 2u);
    const cnt::Figure* slot = &figures[1];
    const double* x = figures[1].x.data();
    const double* y = figures[1].yAxes[1].values.data();
    const std::vector<double> before = values(figures[1].yAxes[1].values);
    ASSERT_TRUE(rig.plots->populate(figures));
    EXPECT_EQ(&figures[1], slot);
    EXPECT_EQ(figures[1].x.data(), x);
    EXPECT_EQ(figures[1].yAxes[1].values.data(), y);
    EXPECT_EQ(values(figures[1].yAxes[1].values), before);
    EXPECT_STREQ(figures[1].xAxisTitle.c_str(), "p");

    // A copy owns its arrays; a move hands them over.
    cnt::Figure copy = figures[1];
    EXPECT_NE(copy.x.data(), x);
    EXPECT_EQ(values(copy.x), values(figures[1].x));
    cnt::Figure moved = std::move(copy);
    // A moved-from figure's x array reports a null data pointer.
    EXPECT_EQ(copy.x.data(), nullptr);
    EXPECT_EQ(values(moved.x), (std::vector<double>{1, 2, 3}));
}

// Plot A samples only while q is 1; after reset with q = 0 only the untitled plot has samples, so
// its figure lands in slot 0, which held A's texts, and must come out with empty titles, band
// titles included.
TYPED_TEST(PlotEvaluator, AReusedFigureNeverShowsAnotherPlotsTexts)
{
    PlotRig<TypeParam> rig;
    ASSERT_TRUE(loadTwoParams(rig, "\tlinePlot [name=\"A\", xLabel=\"xa\", yLabel=\"ya\"]\n\t\t@cond << q\n"
                                   "\t\t@y << x\n\t\thBand@ << 1 [name=\"band\"]\n\tend\n"
                                   "\tlinePlot\n\t\t@y << x\n\t\thBand@ << 1\n\tend\n"));
    ASSERT_TRUE(rig.init()) << rig.dump();
    rig.solver->getParamsPtr()[1] = TypeParam(1.0);
    rig.plots->evaluate();
    cnt::Figures figures;
    ASSERT_TRUE(rig.plots->populate(figures));
    ASSERT_EQ(figures.size(), 2u);
    EXPECT_STREQ(figures[0].title.c_str(), "A");

    rig.plots->reset();
    rig.solver->getParamsPtr()[1] = TypeParam(0.0);
    rig.plots->evaluate();
    ASSERT_TRUE(rig.plots->populate(figures));
    ASSERT_EQ(figures.size(), 1u);
    EXPECT_TRUE(figures[0].title.isEmpty());
    EXPECT_TRUE(figures[0].xAxisTitle.isEmpty());
    EXPECT_TRUE(figures[0].yAxisTitle.isEmpty());
    EXPECT_TRUE(figures[0].hBands[0].title.isEmpty());

    const td::String title("kept");
    // A null title leaves the current one as it is.
    figures[0].setXAxisTitle(&title);
    figures[0].setXAxisTitle(nullptr);
    EXPECT_STREQ(figures[0].xAxisTitle.c_str(), "kept");
}

// The model is dropped and the naming cleaned after init, so every title read afterwards must be
// held by the evaluator itself.
TYPED_TEST(PlotEvaluator, TextsOutliveTheLoadedModelAndItsNaming)
{
    PlotRig<TypeParam> rig;
    ASSERT_TRUE(rig.loadSimple("\tlinePlot [name=\"Title\", xLabel=\"xl\", yLabel=\"yl\"]\n"
                               "\t\t@y << x [name=\"y0\"]\n\t\tvLine@ << 1 [name=\"v\"]\n\tend\n"));
    ASSERT_TRUE(rig.init()) << rig.dump();
    rig.model.reset();
    rig.naming.clean();
    rig.plots->evaluate();
    cnt::Figures figures;
    ASSERT_TRUE(rig.plots->populate(figures));
    ASSERT_EQ(figures.size(), 1u);
    EXPECT_STREQ(figures[0].title.c_str(), "Title");
    EXPECT_STREQ(figures[0].xAxisTitle.c_str(), "xl");
    EXPECT_STREQ(figures[0].yAxisTitle.c_str(), "yl");
    EXPECT_STREQ(figures[0].yAxes[0].title.c_str(), "y0");
    EXPECT_STREQ(figures[0].vLines[0].title.c_str(), "v");
}

// Each refused init returns false; the last one comes after a good init and evaluate, and the
// plots and samples from that init stay usable.
TYPED_TEST(PlotEvaluator, MisuseReturnsAndChangesNothing)
{
    PlotRig<TypeParam> rig;
    cnt::Figures figures;
    // A marker figure that shows a populate returning false leaves the vector alone.
    figures.push_back().title = td::String("untouched");
    // Before init: evaluate does nothing, populate gives nothing and leaves the figures.
    EXPECT_TRUE(rig.plots->evaluate());
    EXPECT_FALSE(rig.plots->populate(figures));
    ASSERT_EQ(figures.size(), 1u);
    EXPECT_STREQ(figures[0].title.c_str(), "untouched");

    ASSERT_TRUE(rig.loadSimple("\tlinePlot\n\t\t@y << x\n\tend\n"));
    // A solver without a loaded model.
    std::unique_ptr<sc::ISolver<TypeParam>, Releaser> empty{Build<TypeParam>::solver(nullptr)};
    EXPECT_FALSE(rig.plots->init(rig.model.get(), empty.get()));
    // ForeignSolver derives from ISolver<double> only, so this case exists only in the double
    // build.
    if constexpr (std::is_same_v<TypeParam, double>)
    {
        sc::foreign::ForeignSolver foreign;
        EXPECT_FALSE(rig.plots->init(rig.model.get(), &foreign));
    }
    EXPECT_FALSE(rig.plots->init(nullptr, rig.solver.get()));
    EXPECT_FALSE(rig.plots->init(rig.model.get(), nullptr));
    ASSERT_TRUE(rig.init());
    rig.plots->evaluate();
    EXPECT_FALSE(rig.plots->init(nullptr, rig.solver.get()));
    // populate now returns true and leaves one figure for the single plot.
    ASSERT_TRUE(rig.plots->populate(figures)) << "a refused init keeps the plots";
    EXPECT_EQ(figures.size(), 1u);
}

// Re-initialising with another model and solver replaces the two earlier plots; that model has
// none, so evaluate has nothing to do and populate returns false.
TYPED_TEST(PlotEvaluator, ANewInitDropsTheEarlierPlots)
{
    PlotRig<TypeParam> rig;
    ASSERT_TRUE(rig.loadSimple("\tlinePlot\n\t\t@y << x\n\tend\n\tlinePlot\n\t\t@y << x\n\tend\n"));
    ASSERT_TRUE(rig.init());
    rig.plots->evaluate();

    PlotRig<TypeParam> other;
    ASSERT_TRUE(other.loadSimple(""));
    EXPECT_TRUE(rig.plots->init(other.model.get(), other.solver.get()));
    EXPECT_TRUE(rig.plots->evaluate());
    cnt::Figures figures;
    EXPECT_FALSE(rig.plots->populate(figures)) << "no plots after an init with a model without plots";
}

// Pairs big's plots, which use symbols beyond small's default model, with small's solver; init
// must fail on an element whose symbol the solver lacks.
TYPED_TEST(PlotEvaluator, APlotSymbolOutsideTheSolverFailsItsLine)
{
    PlotRig<TypeParam> small;
    ASSERT_TRUE(small.loadSimple(""));
    PlotRig<TypeParam> big;
    ASSERT_TRUE(big.load(PlotRig<TypeParam>::text("\tx = 0\n\ty = 0\n", "\tp = 1\n\tq = 2\n", "\tx = p\n\ty = q\n",
                                                  "\tlinePlot\n\t\t@y << x\n\t\t@y << y\n\tend\n"
                                                  "\tlinePlot\n\t\t@x << q\n\t\t@y << x\n\tend\n")));
    // The evaluator logs into small's log, which is where the messages are searched.
    auto plots = std::unique_ptr<sc::IFigureEvaluator<TypeParam>, Releaser>(Build<TypeParam>::plots(&small.log));
    EXPECT_FALSE(plots->init(big.model.get(), small.solver.get()));
    bool found = false;
    // Any matching entry will do; other messages may come before or after it.
    for (const auto& e : small.log.entries)
        found = found || (e.text == "@SC.PlotYAxisErr" && e.line == 17);
    EXPECT_TRUE(found) << small.dump();
    // The other order: a parameter beyond the solver's.
    PlotRig<TypeParam> one;
    ASSERT_TRUE(one.load(PlotRig<TypeParam>::text("\tx = 0\n", "\tp = 1\n\tq = 2\n", "\tx = p\n",
                                                  "\tlinePlot\n\t\t@x << q\n\t\t@y << x\n\tend\n")));
    // The same evaluator is reused; here the failing element is @x << q, so the last logged entry
    // is the x axis key.
    EXPECT_FALSE(plots->init(one.model.get(), small.solver.get()));
    EXPECT_EQ(small.log.entries.back().text, "@SC.PlotAxisErr");
}

// No solve is run: p and q are written straight into the parameters. The sample is taken while q =
// 0 + 1i and not while q = 0, and p = 3 + 4i is recorded as 3 on both axes.
TEST(PlotEvaluatorComplex, ConditionsAndValuesByRealPart)
{
    using C = std::complex<double>;
    PlotRig<C> rig;
    ASSERT_TRUE(loadTwoParams(rig, "\tlinePlot\n\t\t@cond << q\n\t\t@x << p\n\t\t@y << p\n\tend\n"));
    ASSERT_TRUE(rig.init()) << rig.dump();
    C* params = rig.solver->getParamsPtr();
    params[0] = C(3, 4);
    params[1] = C(0, 1);
    rig.plots->evaluate();
    params[1] = C(0, 0);
    rig.plots->evaluate();
    cnt::Figures figures;
    ASSERT_TRUE(rig.plots->populate(figures));
    ASSERT_EQ(figures.size(), 1u);
    EXPECT_EQ(values(figures[0].x), (std::vector<double>{3}));
    EXPECT_EQ(values(figures[0].yAxes[0].values), (std::vector<double>{3}));
}
}  // namespace
}  // namespace plottest
