// The plot evaluator: samples, conditions, value lines, figures and misuse.

#include "solver/plots/PlotRig.h"

namespace plottest
{
namespace
{
TEST(PlotSmoke, LoadsAndSamples)
{
    PlotRig<double> rig;
    ASSERT_TRUE(rig.loadSimple("\tlinePlot [name=\"T\", xLabel=\"p\"]\n\t\t@x << p\n\t\t@y << x [name=\"x\"]\n\tend\n"));
    ASSERT_TRUE(rig.init()) << rig.dump();
    for (double p : {1.0, 2.0, 3.0})
    {
        rig.solveAt(p);
        rig.plots->evaluate();
    }
    cnt::Figures figures;
    ASSERT_TRUE(rig.plots->populate(figures));
    ASSERT_EQ(figures.size(), 1u);
    EXPECT_EQ(figures[0].x.size(), 3u);
    EXPECT_DOUBLE_EQ(figures[0].yAxes[0].values[2], 3.0);
    EXPECT_STREQ(figures[0].title.c_str(), "T");
}
}  // namespace
}  // namespace plottest
