// The Jacobian entries of an equation read the large subtrees they would copy from factors
// evaluated once per Jacobian: every entry keeps the value, to the bit, that its own copy gives,
// on the flat road and on the one-entry-at-a-time road, in both builds, with and without the
// simplifier.
#include "CompileRig.h"
#include "support/NumberedName.h"

#include <cstring>
#include <string>
#include <vector>

namespace
{
using compilertest::CompileRig;

// The model: the dense equations over v0 .. v(n-1), then v_k = its value for the remaining rows.
std::string denseModel(const std::vector<std::string>& equations, std::size_t n, const char* modelAttribs,
                       const char* varAttribs)
{
    std::string text = std::string("Model [type=NL") + modelAttribs + "]:\nVars" + varAttribs + ":\n";
    for (std::size_t i = 0; i < n; ++i)
        text += testsupport::numbered("v", long(i)) + " = " + std::to_string(1.0 + 0.001 * double(i)) + "\n";
    text += "NLEs:\n";
    for (const std::string& e : equations)
        text += e + "\n";
    for (std::size_t i = equations.size(); i < n; ++i)
        text += testsupport::numbered("v", long(i)) + " = 1\n";
    return text + "end\n";
}

// v_first op v_(first+1) op ... op v_(last-1)
std::string joined(const char* op, std::size_t first, std::size_t last)
{
    std::string s;
    for (std::size_t i = first; i < last; ++i)
        s += (i > first ? op : "") + testsupport::numbered("v", long(i));
    return s;
}

std::string nested(const char* fn, const std::string& inner, int depth)
{
    std::string s = inner;
    for (int k = 0; k < depth; ++k)
        s = std::string(fn) + "(" + s + ")";
    return s;
}

template <typename T>
bool sameBits(const T& a, const T& b)
{
    return std::memcmp(static_cast<const void*>(&a), static_cast<const void*>(&b), sizeof(T)) == 0;
}

template <typename T>
class SharedFactorsTest : public ::testing::Test
{
};
TYPED_TEST_SUITE(SharedFactorsTest, compilertest::Builds);

// Every form of rule that copies an operand, compiled with the factors and without them.
TYPED_TEST(SharedFactorsTest, EntriesKeepTheirBits)
{
    using T = TypeParam;
    constexpr std::size_t n = 140;
    const std::string s = "(" + joined(" + ", 0, n) + ")";
    const std::string s2 = "(" + joined(" - ", 0, n) + ")";
    const std::vector<std::string> equations = {
        s + "^2 = 1",
        "exp(" + s + "/100) = 1",
        joined("*", 0, n) + " = 1",
        "sqrt(" + s + ") + ln(" + s2 + " + 200) = 1",
        s + "/(" + s2 + " + 3) = 1",
        "atg(" + s + "/100) + asin(" + s + "/1000) = 1",
        s + "^(" + s2 + "/1000) = 1",
        "(2*" + s + ")^2 + (" + s + " + 3)^3 = 1",
        "cos(" + s + ")*sin(" + s2 + ") - tg(" + s + "/1000) = 1",
        nested("sin", joined(" + ", 0, 3), 300) + " = 1",
        "(" + s + "/v0)*(v1/" + s2 + ") - (0 - " + s + ") = 1",
        s + "^2*v0 - v1*(0 - " + s2 + ")^2 + abs(" + s + ") + log(" + s + ") = 1",
        "sinh(" + s + "/100) + cosh(" + s2 + "/100) + tgh(" + s + "/100) + asnh(" + s + ") + atgh(" + s + "/1000) = 1",
        // Each variable once: differentiated from its leaf up, through differences and quotients.
        "3*sqrt(" + s2 + " + 200) - 4 = 1",
        joined("/", 0, n) + " + " + joined("^", 0, 4) + " = 1",
        // The entry of v0 is the factor alone.
        "v0*(" + joined(" + ", 1, n) + ") = 1",
    };
    for (const char* attribs : {"", ", simplify=false"})
    {
        SCOPED_TRACE(attribs);
        const std::string text = denseModel(equations, n, attribs, " [conj=false]");
        CompileRig<T> shared;
        CompileRig<T> copied;
        copied.solver.setFactorSharing(false);
        ASSERT_TRUE(shared.loadAndCompile(text)) << ::testing::PrintToString(shared.keys());
        ASSERT_TRUE(copied.loadAndCompile(text)) << ::testing::PrintToString(copied.keys());
        EXPECT_GT(shared.jacobian.getNoOfFactorSlots(), equations.size());
        EXPECT_EQ(copied.jacobian.getNoOfFactorSlots(), 0u);
        ASSERT_EQ(shared.pattern(), copied.pattern());
        EXPECT_EQ(shared.jacobian.getNNZ(), copied.jacobian.getNNZ());

        // One entry at a time on the machine, and the whole matrix through the flat programs.
        const auto a = shared.entries();
        const auto b = copied.entries();
        shared.jacobian.setSolver(&shared.solver);
        std::vector<T> flat(shared.jacobian.size());
        shared.jacobian.evaluate(flat.data());
        std::size_t nFinite = 0;
        for (std::size_t i = 0; i < a.size(); ++i)
        {
            EXPECT_TRUE(sameBits(a[i].value, b[i].value))
                << "entry (" << a[i].row << ", " << a[i].col << "): " << a[i].value << " against " << b[i].value;
            EXPECT_TRUE(sameBits(flat[i], b[i].value)) << "flat entry " << i;
            nFinite += std::isfinite(std::abs(b[i].value)) ? 1 : 0;
        }
        EXPECT_GT(nFinite, a.size() / 2);
    }
}

// Complex build: inside conj(...) the derivative is taken by the conjugate partner; the factor
// read there is the same subtree.
TEST(SharedFactorsComplexTest, ConjugatePairsKeepTheirBits)
{
    using T = std::complex<double>;
    // 70 declared variables, each with its conjugate: 140 rows.
    constexpr std::size_t n = 70;
    const std::string s = "(" + joined(" + ", 0, n) + ")";
    std::vector<std::string> equations = {
        "conj(" + s + ")*" + s + " = 1",
        "exp(conj(" + s + "/100)) + conj(" + s + "^2) = 1",
    };
    for (std::size_t k = 0; k < n; ++k)
        equations.push_back(testsupport::numbered("v", long(k)) + " = 1");
    for (std::size_t k = 0; k + 2 < n; ++k)
        equations.push_back("conj(" + testsupport::numbered("v", long(k)) + ") = 1");
    const std::string text = denseModel(equations, n, ", domain=cmplx", " [conj=true]");
    CompileRig<T> shared;
    CompileRig<T> copied;
    copied.solver.setFactorSharing(false);
    ASSERT_TRUE(shared.loadAndCompile(text)) << ::testing::PrintToString(shared.keys());
    ASSERT_TRUE(copied.loadAndCompile(text)) << ::testing::PrintToString(copied.keys());
    EXPECT_GT(shared.jacobian.getNoOfFactorSlots(), 0u);
    ASSERT_EQ(shared.pattern(), copied.pattern());
    const auto a = shared.entries();
    const auto b = copied.entries();
    for (std::size_t i = 0; i < a.size(); ++i)
        EXPECT_TRUE(sameBits(a[i].value, b[i].value)) << "entry " << i;
}
} // namespace
