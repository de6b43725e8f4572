// Equations of one shape compiled once: a model (text or document) compiled with the shape memo
// and without it gives the same residual and Jacobian evaluators, field by field, with the same
// sharing of runs and constant entries, the same Jacobian pattern, and the same solve to the bit. Each
// model also shows that the memo was used (or, where nothing may take part, that it was not).

#include "solver/solvers/DAESolver.h"
#include "solver/solvers/NRSolver.h"
#include "solver/solvers/WLSSolver.h"

#include "solver/program/CU.h"
#include "solver/frontend/LoadedText.h"
#include "support/RecordingLog.h"
#include "support/NumberedName.h"

#include <gtest/gtest.h>

#include <complex>
#include <cstdint>
#include <cstring>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace
{
using testsupport::RecordingLog;

template <typename T>
std::string bitsOf(const T& value)
{
    std::uint64_t words[sizeof(T) / 8];
    std::memcpy(words, static_cast<const void*>(&value), sizeof(T));
    std::ostringstream out;
    out << std::hex;
    for (std::uint64_t w : words)
        out << w << '.';
    return out.str();
}

// Every field of the evaluators of one compile, and which of them read one copy of a run or
// are one evaluator: each pointer is written as the number of its first appearance.
template <typename T>
class Describer
{
public:
    std::string evaluator(const sl::Evaluator<T>* e)
    {
        using Type = typename sl::Evaluator<T>::Type;
        std::ostringstream out;
        if (!e)
            return "null";
        out << "#" << numberOf(e) << " type " << int(e->getType()) << " target " << e->getVarIndex() << "/"
            << int(e->getAssignmentType()) << "/" << e->getOpChar() << " signal " << int(e->getSignal()) << " list "
            << e->getListFlag();
        switch (e->getType())
        {
            case Type::Constant:
                out << " value " << bitsOf(e->getConstantValue());
                break;
            case Type::Variable:
            case Type::Parameter:
                out << " index " << e->getSymbolIndex();
                break;
            case Type::Program:
            {
                out << " packed " << e->isPacked() << " counts " << e->getNoOfConsts() << "," << e->getNoOfVarIndices()
                    << "," << e->getNoOfParamIndices() << "," << e->getNoOfInstructions();
                out << " consts@" << numberOf(e->getConstants()) << ":";
                for (std::uint32_t k = 0; k < e->getNoOfConsts(); ++k)
                    out << bitsOf(e->getConstants()[k]) << " ";
                out << " vars:";
                for (std::uint32_t k = 0; k < e->getNoOfVarIndices(); ++k)
                    out << e->getVarIndices()[k] << " ";
                out << " params:";
                for (std::uint32_t k = 0; k < e->getNoOfParamIndices(); ++k)
                    out << e->getParamIndices()[k] << " ";
                out << " codes@" << numberOf(e->getInstructionCodes()) << ":";
                for (std::uint32_t k = 0; k < e->getNoOfInstructions(); ++k)
                    out << int(sl::CU<T>::instructionCode(e->getInstruction(k))) << " ";
                break;
            }
            default:
                out << " (statement kind)";
                break;
        }
        return out.str();
    }

    std::vector<std::string> vect(const sl::EvaluatorVect<T>& v)
    {
        std::vector<std::string> out;
        for (std::size_t i = 0; i < v.size(); ++i)
            out.push_back("line " + std::to_string(v.getLine(i)) + " " + evaluator(v[i]));
        return out;
    }

    std::vector<std::string> matrix(const sl::EvaluatorSparseMatrix<T>& m)
    {
        std::vector<std::string> out;
        out.push_back("nnz " + std::to_string(m.getNNZ()));
        for (const auto& e : m)
            out.push_back(testsupport::numbered("(", e.row) + "," + std::to_string(e.col) + ") " + evaluator(e.pEvaluator));
        return out;
    }

private:
    std::size_t numberOf(const void* p)
    {
        if (!p)
            return 0;
        return _seen.emplace(p, _seen.size() + 1).first->second;
    }
    std::map<const void*, std::size_t> _seen;
};

template <typename T>
std::vector<std::string> valuesOf(const T* values, std::size_t n)
{
    std::vector<std::string> out;
    for (std::size_t i = 0; i < n; ++i)
        out.push_back(bitsOf(values[i]));
    return out;
}

// One model text loaded and compiled into a solver of kind S, with the memo on or off.
template <typename S>
struct Rig : sc::test::LoadedText
{
    RecordingLog log;
    S solver;

    Rig() : solver(&log, 100, 1e-10) {}

    bool load(const std::string& text, bool memo)
    {
        solver.setShapeMemo(memo);
        // A model document is read and compiled by the solver itself.
        if (text.rfind("<?xml", 0) == 0)
            return solver.init(td::String(text.c_str(), text.size()), sc::SourceType::Text);
        if (!loadText(text))
        {
            for (const auto& e : loadLog.entries)
                ADD_FAILURE() << "load: " << e;
            return false;
        }
        solver.setShapeMemo(memo);
        return solver.init(&naming, &model, true);
    }
};

struct Outcome
{
    std::uint32_t hits = 0;
    sc::Solution status = sc::Solution::OK;
};

// Both compiles of the text, compared: the residuals and Jacobian (and, for the least-squares
// solver, the constraints), then a solve (DAE: five steps) of each. Gives the memo's hits and
// the status of the solve.
template <typename S, typename T>
Outcome compareCompiles(const std::string& text)
{
    Rig<S> full;
    Rig<S> memo;
    EXPECT_TRUE(full.load(text, false)) << ::testing::PrintToString(full.log.texts())
                                        << full.solver.getLastErrorStr().c_str();
    EXPECT_TRUE(memo.load(text, true)) << ::testing::PrintToString(memo.log.texts());
    EXPECT_EQ(full.solver.getShapeHits(), 0u);
    EXPECT_EQ(memo.log.texts(), full.log.texts());

    Describer<T> a;
    Describer<T> b;
    EXPECT_EQ(b.vect(memo.solver.getFx()), a.vect(full.solver.getFx()));
    EXPECT_EQ(b.matrix(memo.solver.getJacobian()), a.matrix(full.solver.getJacobian()));
    if constexpr (std::is_same_v<S, sl::WLSSolver<T>>)
    {
        EXPECT_EQ(b.vect(memo.solver.getConstraints()), a.vect(full.solver.getConstraints()));
        EXPECT_EQ(b.matrix(memo.solver.getConstraintJacobian()), a.matrix(full.solver.getConstraintJacobian()));
    }

    EXPECT_EQ(std::string(memo.solver.getLastErrorStr().c_str()), full.solver.getLastErrorStr().c_str());

    Outcome outcome;
    if constexpr (std::is_same_v<S, sl::DAESolver<T>>)
    {
        full.solver.setIntegrationStepSize(0.05);
        memo.solver.setIntegrationStepSize(0.05);
        EXPECT_TRUE(full.solver.reset(0.0)) << ::testing::PrintToString(full.log.texts());
        EXPECT_TRUE(memo.solver.reset(0.0));
        outcome.status = full.solver.step(5);
        EXPECT_EQ(memo.solver.step(5), outcome.status);
    }
    else
    {
        outcome.status = full.solver.solve();
        EXPECT_EQ(memo.solver.solve(), outcome.status);
    }
    EXPECT_EQ(memo.solver.getIterationsNo(), full.solver.getIterationsNo());
    const std::size_t n = full.solver.getNumberVariables() + full.solver.getNumberParameters();
    EXPECT_EQ(memo.solver.getNumberVariables() + memo.solver.getNumberParameters(), n);
    EXPECT_EQ(valuesOf(memo.solver.getSymbolValuesPtr(), n), valuesOf(full.solver.getSymbolValuesPtr(), n));
    EXPECT_EQ(memo.log.texts(), full.log.texts());
    outcome.hits = memo.solver.getShapeHits();
    return outcome;
}

std::string nlModel(const std::string& vars, const std::string& params, const std::string& equations)
{
    return "Header:\nend\nModel [type=NL, eps=1e-10]:\nVars [conj=false]:\n" + vars + "\nParams:\n" + params +
           "\nNLEs:\n" + equations + "end\n";
}

// The benchmark's network: a ring with chords from every fifth node, written with the neighbours
// in the order they were linked, so that a node's neighbours lie ahead and behind in every mix.
std::string networkModel(int n)
{
    std::vector<std::vector<int>> nb(std::size_t(n), std::vector<int>{});
    const auto link = [&](int i, int j)
    {
        nb[std::size_t(i)].push_back(j);
        nb[std::size_t(j)].push_back(i);
    };
    for (int i = 0; i < n; ++i)
        link(i, (i + 1) % n);
    std::uint32_t seed = 12345;
    for (int i = 0; i < n; i += 5)
    {
        seed = seed * 1103515245u + 12345u;
        link(i, (i + 2 + int((seed >> 16) % 48u)) % n);
    }
    std::string vars;
    std::string eqs = "v0 = 1\n";
    for (int i = 0; i < n; ++i)
        vars += testsupport::numbered("v", i) + " = 0.5\n";
    for (int i = 1; i < n; ++i)
    {
        std::string eq = "a*(v" + std::to_string(i) + "^3 - 1)";
        for (int j : nb[std::size_t(i)])
            eq += " + (v" + std::to_string(i) + " - v" + std::to_string(j) + ")";
        eqs += eq + " = 0\n";
    }
    return nlModel(vars, "a = 0.25", eqs);
}

// The grid benchmark's model on g x g interior points.
std::string gridModel(int g)
{
    const auto name = [](int i, int j) { return testsupport::numbered("u", i) + "_" + std::to_string(j); };
    std::string vars;
    std::string eqs;
    for (int i = 1; i <= g; ++i)
        for (int j = 1; j <= g; ++j)
        {
            vars += name(i, j) + "\n";
            std::string eq = "k*(4*" + name(i, j);
            const int neighbours[4][2] = {{i - 1, j}, {i + 1, j}, {i, j - 1}, {i, j + 1}};
            for (const auto& p : neighbours)
                if (p[0] >= 1 && p[0] <= g && p[1] >= 1 && p[1] <= g)
                    eq += " - " + name(p[0], p[1]);
            eqs += eq + ") + " + name(i, j) + "^3 = f\n";
        }
    return nlModel(vars, "k = 49\nf = 2", eqs);
}

template <typename T>
class ShapeMemoTest : public ::testing::Test
{
};
using Scalars = ::testing::Types<double, std::complex<double>>;
TYPED_TEST_SUITE(ShapeMemoTest, Scalars);

TYPED_TEST(ShapeMemoTest, NetworkAndGridBenchmarkModels)
{
    using NR = sl::NRSolver<TypeParam>;
    // 59 node equations of a few degrees and neighbour orders.
    const Outcome network = compareCompiles<NR, TypeParam>(networkModel(60));
    EXPECT_EQ(network.status, sc::Solution::OK);
    EXPECT_GT(network.hits, 30u);
    // 25 points: corners, edges and interior, each shape repeated.
    const Outcome grid = compareCompiles<NR, TypeParam>(gridModel(5));
    EXPECT_EQ(grid.status, sc::Solution::OK);
    EXPECT_GT(grid.hits, 10u);
}

// Statements that differ only in which variables are equal, in the order of their indices, in a
// constant or in a parameter are shapes of their own; the same statement with other variables
// (in the same order) is one shape. Indices: x 0, y 1, z 2, v2 3, v3 4, v5 5, v7 6, w 7.
TYPED_TEST(ShapeMemoTest, ShapesApartAndAlike)
{
    using NR = sl::NRSolver<TypeParam>;
    const std::string vars = "x = 1\ny = 2\nz = 3\nv2 = 0.5\nv3 = 1.5\nv5 = 2.5\nv7 = 3.5\nw = 1";
    const struct
    {
        const char* equations;
        std::uint32_t hits;
    } cases[] = {
        // Equal variables (v5 - v5 + v7) are another shape than distinct ones.
        {"x - y = 1\nv2 - v3 = 1\nw - x = 3\nv7 - v3 = 3\nv5 - v5 + v7 = 1\ny - y + z = 1\nx = 1\nv5 = 2\n", 3},
        // v3 - v5 (ascending) and v7 - v2 (descending): each has its own shape.
        {"v3 - v5 = 0\nv7 - v2 = 0\nx - y = 0\nw - z = 0\ny - 1 = 0\nz - 2 = 0\nv5 - 3 = 0\nv2 - 4 = 0\n", 2},
        // Another constant or parameter is another shape.
        {"x - 2*y = 0\ny - 3*z = 0\nz - 2*v2 = 0\nv2 - p*v3 = 0\nv3 - q*v5 = 0\nv5 - p*v7 = 0\nv7 - q*w = 0\n"
         "w = 1\n",
         3},
    };
    for (const auto& c : cases)
    {
        const Outcome o = compareCompiles<NR, TypeParam>(nlModel(vars, "p = 2\nq = 3", c.equations));
        EXPECT_EQ(o.status, sc::Solution::OK) << c.equations;
        EXPECT_EQ(o.hits, c.hits) << c.equations;
    }
}

// Functions, literals of several kinds, operators, a placeholder order that differs although the
// ranks agree, and the direct evaluators (a lone variable residual, a parameter or constant
// derivative).
TYPED_TEST(ShapeMemoTest, PlainStatementsOfSeveralTokens)
{
    using NR = sl::NRSolver<TypeParam>;
    const std::string vars = "a = 0.5\nb = 0.6\nc = 0.7\nd = 0.8\ne1 = 0.9\nf1 = 1.1";
    const std::string eqs = "sin(a) + a*a - b*b + pi/10 = 1\n"
                            "sin(c) + c*c - d*d + pi/10 = 1\n"
                            "exp(b - a) + sqrt(a) + cos(a*b) - 1.5e0 = 0\n"
                            "exp(d - c) + sqrt(c) + cos(c*d) - 1.5e0 = 0\n"
                            "e1*f1^2 - 2*f1 + 1 = 0\n"
                            "f1*e1^2 - 2*e1 + 1 = 0\n";
    const Outcome o = compareCompiles<NR, TypeParam>(nlModel(vars, "p = 2", eqs));
    EXPECT_EQ(o.hits, 2u);

    const std::string lone = nlModel("x = 1\ny = 2\nz = 3\nu = 4", "p = 2", "x = 0\ny = 0\nz*p - 1 = 0\nu*p - 1 = 0\n");
    const Outcome direct = compareCompiles<NR, TypeParam>(lone);
    EXPECT_EQ(direct.status, sc::Solution::OK);
    EXPECT_EQ(direct.hits, 2u);
}

// Statements that may not take part go the whole road next to ones that do: conditionals (twice
// the same) and lim().
TYPED_TEST(ShapeMemoTest, ExcludedStatementsBesideShapes)
{
    using NR = sl::NRSolver<TypeParam>;
    const std::string vars = "x = 1\ny = 2\nz = 3\nu = 4\nw = 5\nr = 6\ns1 = 1\ns2 = 1";
    const std::string eqs = "if p > 0\nx - 2 = 0\nelse\nx + 2 = 0\nend\n"
                            "s1 - x = 0\n"
                            "if p > 0\ny - 2 = 0\nelse\ny + 2 = 0\nend\n"
                            "u - lim(w, 0, 10) = 0\n"
                            "s2 - y = 0\n"
                            "z - lim(r, 0, 10) = 0\n"
                            "w - r = 0\n"
                            "r - 6 = 0\n";
    const Outcome o = compareCompiles<NR, TypeParam>(nlModel(vars, "p = 1", eqs));
    EXPECT_EQ(o.status, sc::Solution::OK);
    EXPECT_EQ(o.hits, 1u);
}

// Measurements and constraints of a least-squares model: the memo serves both, with the weights
// read as before.
TYPED_TEST(ShapeMemoTest, LeastSquaresWithConstraints)
{
    using WLS = sl::WLSSolver<TypeParam>;
    const std::string text = "Header:\nend\nModel [type=WLS, eps=1e-12]:\nVars [conj=false]:\n"
                             "x = 1\ny = 1\nz = 1\nParams:\np = 2\nWLSEs:\n"
                             "x - 1 = 0 [w=2]\ny - 2 = 0\nz - 3 = 0 [w=0.5]\nx - y + 1.1 = 0\ny - z + 1.1 = 0\n"
                             "x*x - 1 = 0\n"
                             "ECs:\nx + y - z*p = 0\ny + z - x*p = 0\nend\n";
    const Outcome o = compareCompiles<WLS, TypeParam>(text);
    EXPECT_EQ(o.status, sc::Solution::OK);
    // y - z + 1.1 after x - y + 1.1, and the second constraint after the first.
    EXPECT_EQ(o.hits, 1u);
}

// The algebraic equations of a DAE model, next to the step residuals of its differential
// equations, with every method.
TYPED_TEST(ShapeMemoTest, DAEAlgebraicEquations)
{
    using DAE = sl::DAESolver<TypeParam>;
    for (const char* method : {"Euler", "Trapez", "RK4", "RK6"})
    {
        const std::string text = std::string("Header:\nend\nModel [type=DAE, method=") + method +
                                 "]:\nVars [conj=false]:\nx = 1\ny = 2\na = 1\nb = 1\nc = 3\nParams:\nk = 0.5\n"
                                 "ODEs:\nx' = -k*x + a\ny' = -x*y + b\n"
                                 "NLEs:\na - x - 1 = 0\nb - y - 1 = 0\nc - t - 3 = 0\nend\n";
        const Outcome o = compareCompiles<DAE, TypeParam>(text);
        EXPECT_EQ(o.status, sc::Solution::OK) << method;
        EXPECT_EQ(o.hits, 1u) << method;
    }
}
// The step rows of differential equations of one shape, with every method: a state's own
// history and stage variables and its neighbours' are the instance's; a variable that is a
// state in one statement and algebraic in another, or variables in another order, make
// another shape.
TYPED_TEST(ShapeMemoTest, DAEStepRowsOfOneShape)
{
    using DAE = sl::DAESolver<TypeParam>;
    for (const char* method : {"Euler", "Trapez", "RK4", "RK6"})
    {
        const std::string text =
            std::string("Header:\nend\nModel [type=DAE, method=") + method +
            "]:\nVars [conj=false]:\nx1 = 1\nx2 = 2\nx3 = 0.5\nx4 = 0.25\ny1 = 1\ny2 = 0\ny3 = 0\ny4 = 0\n"
            "c1 = 0\nc2 = 1\nz1\nz2\nParams:\nk = 0.5\n"
            "ODEs:\n"
            "x1' = -x1 + z1*x1 + t\nx2' = -x2 + z2*x2 + t\n" // one shape
            "x3' = -x3 + x4*x3 + t\n"                         // x4 is a state: another
            "x4' = -x4 + x3*x4 + t\n"                         // x3 before x4: another
            "y4' = k*(y3 - y4)\ny1' = -k*y1\ny2' = k*(y1 - y2)\ny3' = k*(y2 - y3)\n" // y2, y3 as y4
            "c1' = 2\nc2' = 2\n"                               // c2 as c1
            "NLEs:\nz1 = 0.5*x1\nz2 = 0.5*x2\nend\n";
        const Outcome o = compareCompiles<DAE, TypeParam>(text);
        EXPECT_EQ(o.status, sc::Solution::OK) << method;
        // x2, y2, y3, c2 and z2.
        EXPECT_EQ(o.hits, 5u) << method;
    }
}

// A model document of the build: root type and attributes, variables, parameters and body.
template <typename T>
std::string document(const std::string& root, const std::string& vars, const std::string& params,
                     const std::string& body)
{
    std::string doc = "<?xml version=\"1.0\"?>\n<Model " + root + " domain=\"" +
                      (sl::isComplex<T> ? "cmplx" : "real") + "\"><Vars conj=\"false\">";
    std::istringstream names(vars);
    for (std::string v; names >> v;)
        doc += "<Var name=\"" + v.substr(0, v.find('=')) + "\" val=\"" + v.substr(v.find('=') + 1) + "\"/>";
    doc += "</Vars><Params>";
    std::istringstream pars(params);
    for (std::string p; pars >> p;)
        doc += "<Param name=\"" + p.substr(0, p.find('=')) + "\" val=\"" + p.substr(p.find('=') + 1) + "\"/>";
    return doc + "</Params>" + body + "</Model>";
}

// The equations "fx" of a document group, one per line.
std::string group(const char* name, const std::string& lines)
{
    std::string out = std::string("<") + name + ">";
    std::istringstream in(lines);
    for (std::string line; std::getline(in, line);)
        out += "<Eq fx=\"" + line + "\"/>";
    return out + "</" + name + ">";
}

// A document's equations, read from the parsed text: the same shapes apart and alike as in the
// model text (the document rewrites "x - y = 1" before parsing, in every statement alike), and
// statements that may not take part (lim(), a conditional) beside them.
TYPED_TEST(ShapeMemoTest, DocumentEquations)
{
    using NR = sl::NRSolver<TypeParam>;
    const std::string vars = "x=1 y=2 z=3 v2=0.5 v3=1.5 v5=2.5 v7=3.5 w=1";
    const std::string eqs = "x - y = 1\nv2 - v3 = 1\nw - x = 3\nv7 - v3 = 3\nv5 - v5 + v7 = 1\ny - y + z = 1\n"
                            "x = 1\nv5 = 2";
    const Outcome o = compareCompiles<NR, TypeParam>(
        document<TypeParam>("type=\"NR\"", vars, "p=2 q=3", group("NLEqs", eqs)));
    EXPECT_EQ(o.status, sc::Solution::OK);
    EXPECT_EQ(o.hits, 3u);

    const std::string excluded =
        "<NLEqs><Eq cond=\"p &gt; 0\"><Then fx=\"x - 2 = 0\"/><Else fx=\"x + 2 = 0\"/></Eq>"
        "<Eq fx=\"y - lim(z, 0, 10) = 0\"/><Eq fx=\"v2 - lim(v3, 0, 10) = 0\"/>"
        "<Eq fx=\"z - sin(v3) = 2\"/><Eq fx=\"v3 - 1.5 = 0\"/>"
        "<Eq cond=\"p &gt; 0\"><Then fx=\"v5 - 2 = 0\"/><Else fx=\"v5 + 2 = 0\"/></Eq>"
        "<Eq fx=\"v7 - sin(w) = 2\"/><Eq fx=\"w - 1 = 0\"/></NLEqs>";
    const Outcome e = compareCompiles<NR, TypeParam>(document<TypeParam>("type=\"NR\"", vars, "p=2", excluded));
    EXPECT_EQ(e.status, sc::Solution::OK);
    // Only v7 - sin(w) after z - sin(v3): w - 1 has another constant than v3 - 1.5.
    EXPECT_EQ(e.hits, 1u);
}

// The step rows of a document's differential equations, whose stage variables follow each
// state and so interleave with the statement's other variables, with every method: a
// Brusselator of six cells (the interior cells' u and v rows and every w are instances),
// and shapes apart as in the model text.
TYPED_TEST(ShapeMemoTest, DocumentStepRows)
{
    using DAE = sl::DAESolver<TypeParam>;
    for (const char* method : {"Euler", "Trapez", "RK4", "RK6"})
    {
        const int n = 6;
        std::string vars;
        std::string odes;
        std::string nles;
        for (int i = 0; i < n; ++i)
        {
            const std::string c = std::to_string(i);
            const std::string l = std::to_string(i == 0 ? 0 : i - 1);
            const std::string r = std::to_string(i + 1 == n ? i : i + 1);
            vars += "u" + c + "=" + std::to_string(1 + 0.1 * i) + " v" + c + "=3 w" + c + "=0 ";
            odes += "u" + c + "' = a + w" + c + " - (b + 1)*u" + c + " + k*(u" + l + " - 2*u" + c + " + u" + r + ")\n";
            odes += "v" + c + "' = b*u" + c + " - w" + c + " + k*(v" + l + " - 2*v" + c + " + v" + r + ")\n";
            nles += "w" + c + " = u" + c + "^2*v" + c + "\n";
        }
        const std::string root = std::string("type=\"DAE\" method=\"") + method + "\"";
        const Outcome o = compareCompiles<DAE, TypeParam>(
            document<TypeParam>(root, vars, "a=1 b=3 k=0.02", group("ODEqs", odes) + group("NLEqs", nles)));
        EXPECT_EQ(o.status, sc::Solution::OK) << method;
        // u2..u4, v2..v4 and w1..w5.
        EXPECT_EQ(o.hits, 11u) << method;

        // x4 is a state in x3's statement: another shape; x3 before x4: another again; y2 and
        // y3 as y4 (each reads its left neighbour, a state laid out before it); c2 as c1.
        const std::string apart = "x1' = -x1 + z1*x1 + t\nx2' = -x2 + z2*x2 + t\nx3' = -x3 + x4*x3 + t\n"
                                  "x4' = -x4 + x3*x4 + t\ny4' = k*(y3 - y4)\ny1' = -k*y1\ny2' = k*(y1 - y2)\n"
                                  "y3' = k*(y2 - y3)\nc1' = 2\nc2' = 2";
        const Outcome a = compareCompiles<DAE, TypeParam>(
            document<TypeParam>(root, "x1=1 x2=2 x3=0.5 x4=0.25 y1=1 y2=0 y3=0 y4=0 c1=0 c2=1 z1=0 z2=0", "k=0.5",
                                group("ODEqs", apart) + group("NLEqs", "z1 = 0.5*x1\nz2 = 0.5*x2")));
        EXPECT_EQ(a.status, sc::Solution::OK) << method;
        // x2, y2, y3, c2 and z2.
        EXPECT_EQ(a.hits, 5u) << method;
    }
}
} // namespace

// Past the bounds the whole road: no shape is remembered after the first 4096, and a statement
// of more than 256 tokens has none.
TYPED_TEST(ShapeMemoTest, BoundsGoTheWholeRoad)
{
    using NR = sl::NRSolver<TypeParam>;
    std::string vars;
    std::string eqs;
    int n = 0;
    const auto equation = [&](const std::string& right)
    {
        vars += testsupport::numbered("x", n) + " = 0\n";
        eqs += testsupport::numbered("x", n) + " = " + right + "\n";
        ++n;
    };
    // 4100 shapes: one constant each.
    for (int k = 1; k <= 4100; ++k)
        equation(std::to_string(k));
    // Five equations of a remembered shape, five of a shape past the bound.
    for (int k = 0; k < 5; ++k)
    {
        equation("1");
        equation("4100");
    }
    // Two long statements of one shape: 1 + 1 + ... has 263 tokens with "x = ".
    std::string sum = "1";
    for (int k = 0; k < 130; ++k)
        sum += " + 1";
    equation(sum);
    equation(sum);
    const Outcome o = compareCompiles<NR, TypeParam>(nlModel(vars, "p = 1", eqs));
    EXPECT_EQ(o.status, sc::Solution::OK);
    EXPECT_EQ(o.hits, 5u);
}
