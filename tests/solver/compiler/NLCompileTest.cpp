// Compiles nonlinear model texts: symbols, initial values, residuals and Jacobian entries.
#include "CompileRig.h"

namespace
{
using compilertest::CompileRig;

template <typename T>
class NLCompileTest : public ::testing::Test
{
};
TYPED_TEST_SUITE(NLCompileTest, compilertest::Builds);

TYPED_TEST(NLCompileTest, CoupledSystem)
{
    CompileRig<TypeParam> rig;
    ASSERT_TRUE(rig.loadAndCompile("Model [type=NL]:\n"
                                   "Vars [conj=false]:\n"
                                   "x = 1; y = 2\n"
                                   "Params:\n"
                                   "p = 3\n"
                                   "NLEs:\n"
                                   "x*y - 2 = 0\n"
                                   "x - p = 0\n"
                                   "end\n"))
        << ::testing::PrintToString(rig.keys());
    EXPECT_EQ(rig.names(), (std::vector<std::string>{"x", "y", "p", "repeat#", "succRep#", "outIter#", "baseIter#",
                                                     "totIter#", "solState#", "reqEps#", "obtEps#", "startT#",
                                                     "endT#"}));
    const auto r = rig.residuals();
    ASSERT_EQ(r.size(), 2u);
    EXPECT_EQ(r[0], TypeParam(0.0));
    EXPECT_EQ(r[1], TypeParam(-2.0));
    EXPECT_EQ(rig.pattern(), (std::vector<std::pair<int, int>>{{0, 0}, {0, 1}, {1, 0}}));
    const auto e = rig.entries();
    EXPECT_EQ(e[0].value, TypeParam(2.0));
    EXPECT_EQ(e[1].value, TypeParam(1.0));
    EXPECT_EQ(e[2].value, TypeParam(1.0));
}
} // namespace
