// The plot compile: every message of a plot block with its place, and the plot records it
// leaves (defaults, attributes, legend counts), in both builds.

#include "solver/plots/PlotRig.h"

#include <cstring>

namespace plottest
{
namespace
{
using Entry = RecordingLog::Entry;
// Short names for the two log levels used in the table rows.
constexpr auto W = sc::ILog::Warning;
constexpr auto E = sc::ILog::Error;

// The plot lines start on line 12, a statement at column 2, element lines at column 3.
struct CompileCase
{
    // Label given to SCOPED_TRACE, so a failure shows which row ran.
    const char* name;
    // Body of the Plots section handed to loadSimple; each tab adds one column, so a statement
    // keyword sits at column 2 and an element at column 3.
    const char* plots;
    // Expected return of rig.init(): rows whose messages are only warnings, such as
    // emptyPlotThenPlot, noYAxis and boundsEqual, still expect true.
    bool initResult;
    // Entries that must appear in this order, compared with Entry's operator== against the logged
    // entries.
    std::vector<Entry> messages;
    // Plot records left after init, failed or not: a failing element keeps the plot it belongs to,
    // so hLineError expects 1, while barPlot and noYAxis leave none.
    unsigned nPlots;
};

// Built once on first call as a function-local static and shared by both typed instantiations.
const std::vector<CompileCase>& compileCases()
{
    // In failedPlotStopsTheRest the bad barPlot is the second plot and only the first plot's
    // record survives, so the third linePlot is never compiled; boundsEqual warns once for equal x
    // bounds and once for minY above maxY, both at the statement, and still keeps the plot.
    static const std::vector<CompileCase> cases = {
        {"barPlot", "\tbarPlot\n\t\t@y << x\n\tend\n", false, {{"@SC.WrongPlotTokenRKW", 12, 2, E}}, 0},
        {"emptyPlotThenPlot",
         "\tlinePlot\n\tend\n\tlinePlot\n\t\t@y << x\n\tend\n",
         true,
         {{"@SC.EmptyPlot", 13, 2, W}},
         1},
        {"noYAxis", "\tlinePlot\n\t\t@x << p\n\t\thLine@ << 1\n\tend\n", true, {{"@SC.PlotNoYAxis", 12, 1, W}}, 0},
        {"secondCond",
         "\tlinePlot\n\t\t@cond << 1\n\t\t@y << x\n\t\t@cond << 0\n\tend\n",
         false,
         {{"@SC.SecondCondInPlot", 15, 3, E}},
         0},
        {"secondX", "\tlinePlot\n\t\t@x << p\n\t\t@x << x\n\t\t@y << x\n\tend\n", false,
         {{"@SC.SecondXAxisInPlot", 14, 3, E}}, 0},
        {"labelAsElement", "\tlinePlot\n\t\t@y << x\n\t\tx << p\n\tend\n", false,
         {{"@SC.WrongPlotAttrib", 14, 3, E}}, 0},
        {"foreignReservedWord", "\tlinePlot\n\t\t@y << x\n\t\telse\n\tend\n", false,
         {{"@SC.WrongPlotAttrib", 14, 3, E}}, 0},
        {"boundsEqual", "\tlinePlot [minX=5, maxX=5, minY=2, maxY=1]\n\t\t@y << x\n\tend\n", true,
         {{"@SC.WrongPlotXBounds", 12, 2, W}, {"@SC.WrongPlotYBounds", 12, 2, W}}, 1},
        {"plainAssignmentInY", "\tlinePlot\n\t\thLine@ << 1\n\t\t@y = x\n\t\t@y << x\n\tend\n", false,
         {{"@SC.WrongAssignmentType", 14, 1, E}, {"@SC.PlotYAxisErr", 14, 3, E}}, 1},
        {"hLineError", "\tlinePlot\n\t\t@y << x\n\t\thLine@ << 1 +\n\tend\n", false,
         {{"@SC.PlotHLineErr", 14, 3, E}}, 1},
        {"vLineError", "\tlinePlot\n\t\t@y << x\n\t\tvLine@ << 1 +\n\tend\n", false,
         {{"@SC.PlotVLineErr", 14, 3, E}}, 1},
        {"hBandError", "\tlinePlot\n\t\t@y << x\n\t\thBand@ << 1 +\n\tend\n", false,
         {{"@SC.PlotHBandErr", 14, 3, E}}, 1},
        {"vBandError", "\tlinePlot\n\t\t@y << x\n\t\tvBand@ << 1 +\n\tend\n", false,
         {{"@SC.PlotVBandErr", 14, 3, E}}, 1},
        {"condError", "\tlinePlot\n\t\t@y << x\n\t\t@cond << 1 +\n\tend\n", false,
         {{"@SC.PlotCondErr", 14, 3, E}}, 1},
        {"xError", "\tlinePlot\n\t\t@y << x\n\t\t@x << 1 +\n\tend\n", false, {{"@SC.PlotAxisErr", 14, 3, E}}, 1},
        {"yError", "\tlinePlot\n\t\t@y -> 1 +\n\tend\n", false, {{"@SC.PlotYAxisErr", 13, 3, E}}, 1},
        {"operatorOnly", "\tlinePlot\n\t\t@y <<\n\tend\n", false,
         {{"@SC.WrongAssignmentEq", 13, 3, E}, {"@SC.PlotYAxisErr", 13, 3, E}}, 1},
        {"failedPlotStopsTheRest", "\tlinePlot\n\t\t@y << x\n\tend\n\tbarPlot\n\t\t@y << x\n\tend\n"
                                   "\tlinePlot\n\t\t@y << x\n\tend\n",
         false, {{"@SC.WrongPlotTokenRKW", 15, 2, E}}, 1},
    };
    return cases;
}

// Only the plot messages and their causes matter here: the compile of a failing expression
// may say more before the plot's own key, so the table lists the entries that must appear, in
// order, with nothing but their causes in between.
template <typename T>
void checkCompileCase(const CompileCase& c)
{
    // All rows run inside one test, so the trace is what ties a failure to its row.
    SCOPED_TRACE(c.name);
    PlotRig<T> rig;
    // A fatal failure here returns from this helper only, and the caller goes on with the next
    // row.
    ASSERT_TRUE(rig.loadSimple(c.plots));
    EXPECT_EQ(rig.init(), c.initResult) << rig.dump();
    // Index of the first expected entry not yet seen; it only moves forward.
    std::size_t next = 0;
    for (const Entry& e : rig.log.entries)
    {
        // An entry equal to the next expected one consumes it; any other entry fails only if its
        // text starts with a plot key prefix (rfind at 0 is a starts-with test), so compile
        // messages of the failing expression may sit between, while an expected plot key logged
        // out of order counts as unexpected.
        if (next < c.messages.size() && e == c.messages[next])
            ++next;
        else if (e.text.rfind("@SC.Plot", 0) == 0 || e.text.rfind("@SC.WrongPlot", 0) == 0 ||
                 e.text.rfind("@SC.Second", 0) == 0 || e.text == "@SC.EmptyPlot")
        {
            ADD_FAILURE() << "unexpected " << e;
        }
    }
    // Every expected entry must have been found; a shortfall prints the whole log.
    EXPECT_EQ(next, c.messages.size()) << rig.dump();
    EXPECT_EQ(rig.plotList().size(), c.nPlots);
}

template <typename T>
class PlotCompile : public ::testing::Test
{
};
using Builds = ::testing::Types<double, std::complex<double>>;
// Runs each typed test once with double and once with std::complex<double>.
TYPED_TEST_SUITE(PlotCompile, Builds);

TYPED_TEST(PlotCompile, EveryKeyWithItsPlaceAndResult)
{
    for (const CompileCase& c : compileCases())
        checkCompileCase<TypeParam>(c);
}

// Same text as plainAssignmentInY: the hLine compiled before the failing @y = x stays with its
// props, and neither that line nor the valid @y << x after it adds a y axis.
TYPED_TEST(PlotCompile, FailedElementKeepsThePlotWithEarlierElements)
{
    PlotRig<TypeParam> rig;
    ASSERT_TRUE(rig.loadSimple("\tlinePlot\n\t\thLine@ << 1\n\t\t@y = x\n\t\t@y << x\n\tend\n"));
    EXPECT_FALSE(rig.init());
    ASSERT_EQ(rig.plotList().size(), 1u);
    const auto& plot = rig.plotList()[0];
    EXPECT_EQ(plot.hLines.size(), 1u);
    EXPECT_EQ(plot.hLineProps.size(), 1u);
    EXPECT_EQ(plot.yAxes.size(), 0u);
    // No figure comes of a plot without y axis, even with samples.
    rig.plots->evaluate();
    cnt::Figures figures;
    // populate still succeeds; it just gives no figure for this plot.
    EXPECT_TRUE(rig.plots->populate(figures));
    EXPECT_EQ(figures.size(), 0u);
}

// A plot with no attributes keeps empty titles and open bounds of plus or minus DBL_MAX, and every
// element gets legend 1.
TYPED_TEST(PlotCompile, DefaultsOfEveryRecord)
{
    PlotRig<TypeParam> rig;
    ASSERT_TRUE(rig.loadSimple("\tlinePlot\n\t\t@y << x\n\t\thLine@ << 1\n\t\tvBand@ << 2\n\tend\n"));
    ASSERT_TRUE(rig.init()) << rig.dump();
    ASSERT_EQ(rig.plotList().size(), 1u);
    const auto& plot = rig.plotList()[0];
    EXPECT_TRUE(plot.title.isEmpty());
    EXPECT_TRUE(plot.xAxisTitle.isEmpty());
    EXPECT_TRUE(plot.yAxisTitle.isEmpty());
    EXPECT_EQ(plot.minX, -DBL_MAX);
    EXPECT_EQ(plot.maxY, DBL_MAX);
    EXPECT_FALSE(plot.hasCondition());
    EXPECT_FALSE(plot.hasX());
    ASSERT_EQ(plot.yAxisProps.size(), 1u);
    // The y axis and the hLine's line start from the same style word.
    EXPECT_EQ(plot.yAxisProps[0].styleWord(), 0x0000A7A740000000ull);
    EXPECT_EQ(plot.yAxisProps[0].legend, 1);
    EXPECT_EQ(plot.hLineProps[0].line.styleWord(), 0x0000A7A740000000ull);
    EXPECT_EQ(plot.hLineProps[0].line.minimum, -DBL_MAX);
    // The vBand is the plot's only band, so its props sit at index 0.
    const sl::_BandProps& band = plot.vBandProps[0];
    EXPECT_EQ(band.width, 1.0);
    EXPECT_EQ(band.lightColor, td::ColorID::sysText);
    EXPECT_EQ(band.darkColor, td::ColorID::sysText);
    EXPECT_EQ(band.minimum, -DBL_MAX);
    EXPECT_EQ(band.maximum, DBL_MAX);
    // Three legend entries: the y axis, the hLine and the vBand, each on by default.
    EXPECT_EQ(plot.legendCount, 3);
}

// Covers how attribute values are read: maxY=true becomes 1.0, an unquoted yLabel=ylab becomes the
// text ylab, pattern is given as a name, a quoted name or a number, and legend=1.5 is stored as 1.
TYPED_TEST(PlotCompile, AttributesOfPlotsLinesAndBands)
{
    PlotRig<TypeParam> rig;
    ASSERT_TRUE(rig.loadSimple(
        "\tlinePlot [name=\"Title\", xLabel=\"p\", yLabel=ylab, minX=-1, maxX=4, minY=0.5, maxY=true]\n"
        "\t\t@y << x [name=\"x\", width=3, colorL=red, colorD=12, pattern=dashDotDot, legend=false]\n"
        "\t\t@y << 2*x [pattern=\"dot\", minX=1, maxX=2]\n"
        "\t\t@y << 3*x [pattern=5]\n"
        "\t\thLine@ << 1 [minX=1, maxX=2, minY=3, maxY=4, legend=0]\n"
        "\t\tvLine@ << 2 [minX=1, maxX=2, minY=3, maxY=4]\n"
        "\t\thBand@ << 3 [name=band, width=0.25, colorD=blue, minX=-2, maxX=2]\n"
        "\t\tvBand@ << 4 [minY=-3, maxY=3, legend=1.5]\n"
        "\tend\n"));
    ASSERT_TRUE(rig.init()) << rig.dump();
    ASSERT_EQ(rig.plotList().size(), 1u);
    const auto& plot = rig.plotList()[0];
    EXPECT_STREQ(plot.title.c_str(), "Title");
    EXPECT_STREQ(plot.xAxisTitle.c_str(), "p");
    EXPECT_STREQ(plot.yAxisTitle.c_str(), "ylab");
    EXPECT_EQ(plot.minX, -1.0);
    EXPECT_EQ(plot.maxX, 4.0);
    EXPECT_EQ(plot.minY, 0.5);
    EXPECT_EQ(plot.maxY, 1.0);

    ASSERT_EQ(plot.yAxisProps.size(), 3u);
    const sl::_LineProps& y0 = plot.yAxisProps[0];
    EXPECT_STREQ(y0.title.c_str(), "x");
    EXPECT_EQ(y0.width, 3.0f);
    EXPECT_EQ(y0.lightColor, td::ColorID::red);
    EXPECT_EQ(y0.darkColor, td::ColorID::sysText) << "a colour given as a number is not a colour";
    EXPECT_EQ(y0.pattern, td::LinePattern::dashDotDot);
    EXPECT_EQ(y0.legend, 0);
    EXPECT_EQ(y0.styleWord() >> 48, 4u);
    EXPECT_EQ(plot.yAxisProps[1].pattern, td::LinePattern::dot);
    EXPECT_EQ(plot.yAxisProps[1].minimum, -DBL_MAX) << "y axes read no bounds";
    // pattern=5 is not taken as a pattern, so this line stays solid.
    EXPECT_EQ(plot.yAxisProps[2].pattern, td::LinePattern::solid);

    // An hLine takes its minimum and maximum from minX and maxX, while the vLine below takes them
    // from minY and maxY.
    EXPECT_EQ(plot.hLineProps[0].line.minimum, 1.0);
    EXPECT_EQ(plot.hLineProps[0].line.maximum, 2.0);
    EXPECT_EQ(plot.vLineProps[0].line.minimum, 3.0);
    EXPECT_EQ(plot.vLineProps[0].line.maximum, 4.0);
    const sl::_BandProps& hb = plot.hBandProps[0];
    EXPECT_STREQ(hb.title.c_str(), "band");
    EXPECT_EQ(hb.width, 0.25);
    // Only colorD was given, so the light colour stays sysText.
    EXPECT_EQ(hb.lightColor, td::ColorID::sysText);
    EXPECT_EQ(hb.darkColor, td::ColorID::blue);
    EXPECT_EQ(hb.minimum, -2.0);
    EXPECT_EQ(plot.vBandProps[0].minimum, -3.0);
    EXPECT_EQ(plot.vBandProps[0].legend, 1);
    // Legends: y1, y2, vLine, hBand, vBand (y0 and the hLine are off).
    EXPECT_EQ(plot.legendCount, 5);
}

// The empty middle plot only warns and leaves no record, so the second record is the third plot;
// the first counts 1 because its second y axis has legend off, the third counts its y axis, hBand
// and vLine.
TYPED_TEST(PlotCompile, LegendCountsStayWithTheirPlots)
{
    PlotRig<TypeParam> rig;
    ASSERT_TRUE(rig.loadSimple("\tlinePlot\n\t\t@y << x\n\t\t@y << x [legend=false]\n\tend\n"
                               "\tlinePlot\n\tend\n"
                               "\tlinePlot\n\t\t@y << x\n\t\thBand@ << 1\n\t\tvLine@ << 1\n\tend\n"));
    ASSERT_TRUE(rig.init()) << rig.dump();
    ASSERT_EQ(rig.plotList().size(), 2u);
    EXPECT_EQ(rig.plotList()[0].legendCount, 1);
    EXPECT_EQ(rig.plotList()[1].legendCount, 3);
}

// Each linePlot ... end block counts as one expression of the Plots group whatever its elements,
// and the Model group's counter records one line.
TEST(PlotLoad, OnePlotsStatementPerPlotAndTheModelEndForModel)
{
    PlotRig<double> rig;
    ASSERT_TRUE(rig.loadSimple("\tlinePlot\n\t\t@y << x\n\t\thLine@ << 1\n\tend\n\tlinePlot\n\t\t@y << x\n\tend\n"));
    EXPECT_EQ(rig.model->getNumberOfExpressions(sc::Group::Plots, sc::ModelLevel::MainModel), 2u);
    EXPECT_EQ(rig.model->getGroupCounters(sc::ModelLevel::MainModel)[static_cast<int>(sc::Group::Model)].lines, 1u);
}

// Plots inside a SubModel load and init without error, but they leave no record.
TEST(PlotLoad, SubModelPlotsAreNeverCompiled)
{
    PlotRig<double> rig;
    const std::string text = "Header:\n\tmaxIter = 100\nend\nModel [type=NL, domain=real]:\nVars:\n\tx = 0\n"
                             "Params:\n\tp = 1\n"
                             "SubModel [type=NL]:\nVars:\n\ty = 0\nNLEs:\n\ty = 1\n"
                             "Plots:\n\tlinePlot\n\t\t@y << y\n\tend\nend\nNLEs:\n\tx = p\nend\n";
    ASSERT_TRUE(rig.load(text));
    EXPECT_TRUE(rig.init()) << rig.dump();
    EXPECT_EQ(rig.plotList().size(), 0u);
}
}  // namespace
}  // namespace plottest
