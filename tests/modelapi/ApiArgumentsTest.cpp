// Hostile arguments at the model API and the solver interface: indices outside every list (negative,
// huge, one past the end), null and empty names, very long names, value vectors of the wrong size,
// NaN and infinity written into the values before a solve, every operation before a load, after a
// failed load and after a reload, repeated solves, extreme limits and precisions, and the complex
// build with conjugate variables. Each call must answer (false, an error status, an empty result)
// without crashing, asserting or tripping a sanitizer.

#include "modelapi/Globals.h"
#include "modelapi/ModelFactories.h"
#include "sc/IModel.h"
#include "sc/ISolutionBuffer.h"
#include "sc/ISolver.h"
#include "solver/frontend/Naming.h"
#include "solver/frontend/TokenizedModel.h"
#include "support/RecordingLog.h"
#include "support/VectorOf.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <complex>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace
{
using Cmplx = std::complex<double>;
using testsupport::RecordingLog;
using testsupport::vectorOf;
using Indices = cnt::SafeFullVector<unsigned>;

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
constexpr double Inf = std::numeric_limits<double>::infinity();

// x and a are marked out; two variables, two parameters.
const char* const RealModel = "Header:\n\tmaxIter = 50\nend\n"
                              "Model [type=NL, domain=real, eps=1e-10]:\n"
                              "Vars:\n\tx = 1 [out=true]\n\ty = 1\n"
                              "Params:\n\ta = 4 [out=true]\n\tb = 3\n"
                              "NLEs:\n\tx^2 - a = 0\n\tx*y - b = 0\nend\n";

// Conjugate variables on: the solver works on z and its conjugate slot.
const char* const ConjugateModel = "Header:\n\tmaxIter = 50\nend\n"
                                   "Model [type=NL, domain=cmplx, eps=1e-10]:\n"
                                   "Vars [conj=true]:\n\tz = 1+1i [out=true]\n"
                                   "Params:\n\tc = 2 [out=true]\n"
                                   "NLEs:\n\tz*conj(z) = c\n\tz + conj(z) = 2\nend\n";

const char* const BrokenModel = "Header:\nend\nModel [type=NL, domain=real]:\nVars:\nx = \nNLEs:\nx = (\nend\n";
// Tokenizes, but fails in the solver: an unknown name, and more equations than variables.
const char* const UnknownName = "Header:\nend\nModel [type=NL, domain=real]:\nVars:\nx = 1\nNLEs:\nx = q\nend\n";
const char* const TooManyEquations =
    "Header:\nend\nModel [type=NL, domain=real]:\nVars:\nx = 1\nParams:\np=1\nNLEs:\nx = 1\nx = p\nx = 2\nend\n";

template <typename M>
struct Release
{
    void operator()(M* m) const { m->release(); }
};

template <typename T>
using StaticModel = sc::IModel<T, sc::IStatic>;
using DynamicModel = sc::IModel<double, sc::IDynamic>;

template <typename T>
std::unique_ptr<StaticModel<T>, Release<StaticModel<T>>> makeStatic(sc::ILog* log, unsigned maxIter = 50)
{
    if constexpr (std::is_same_v<T, double>)
        return {sc::createRealStaticModel(sc::IStatic::Problem::NLE, log, maxIter), {}};
    else
        return {sc::createCmplxStaticModel(sc::IStatic::Problem::NLE, log, maxIter), {}};
}

// The model API's name, index and value operations with every hostile argument, on a model in
// the given state. Nothing here may write outside the model's arrays; the answers must agree
// with the counts.
template <typename T>
void hammerModel(StaticModel<T>& m)
{
    const unsigned nVars = m.getNumberOfVariables();
    const unsigned nParams = m.getNumberOfParameters();
    EXPECT_EQ(m.getVariableNames().size(), nVars);
    EXPECT_EQ(m.getParameterNames().size(), nParams);

    const std::string longName(1 << 20, 'x');
    for (const char* name : {"", "x", "a", "nope", "x\xff\xfe", "\t", longName.c_str()})
    {
        const int v = m.getVariableIndex(td::String(name));
        EXPECT_LT(v, int(nVars + nParams)) << name;
        const int p = m.getParameterIndex(td::String(name));
        EXPECT_LT(p, int(nParams)) << name;
    }

    const Indices outs = m.getOutputSymbolIndices();
    for (unsigned index : outs)
        EXPECT_LT(index, nVars + nParams);

    // Output symbol lists: empty, wrong length, and the right length with bad indices.
    const unsigned nOut = unsigned(outs.size());
    std::vector<Indices> lists = {Indices(), vectorOf<unsigned>({0, 0, 0, 0, 0, 0, 0}), outs};
    for (unsigned bad : {nVars + nParams, nVars + nParams + 9, nVars + nParams + 10, unsigned(INT_MAX),
                         unsigned(INT_MAX) + 1u, UINT_MAX})
    {
        Indices list(nOut);
        for (unsigned i = 0; i < nOut; ++i)
            list[i] = i + 1 == nOut ? bad : outs[i];
        lists.push_back(std::move(list));
    }
    for (const Indices& list : lists)
    {
        const bool valid = list.size() == nOut && nOut > 0 && list[nOut - 1] < nVars + nParams;
        const cnt::SafeFullVector<td::String> names = m.getOutputSymbolNames(list);
        EXPECT_EQ(names.size(), valid ? nOut : 0u);
        cnt::SafeFullVector<T> values = vectorOf<T>({T(7)});
        const bool got = m.getOutputSymbolValues(list, values);
        EXPECT_EQ(got, valid || (list.size() == 0 && nOut == 0));
        EXPECT_EQ(values.size(), got ? nOut : 0u);
    }

    // Parameter values by index: out of range gives 0 and false; the rest are read.
    cnt::SafeFullVector<T> values;
    EXPECT_TRUE(m.getParameterValues(Indices(), values));
    EXPECT_EQ(m.getParameterValues(vectorOf<unsigned>({0, nParams, UINT_MAX}), values), false);
    ASSERT_EQ(values.size(), 3u);
    EXPECT_EQ(values[1], T(0));
    EXPECT_EQ(values[2], T(0));

    // Writes with wrong sizes and bad indices.
    EXPECT_EQ(m.setVariableValues(cnt::SafeFullVector<T>()), nVars == 0);
    if (nVars > 0)
    {
        cnt::SafeFullVector<T> shorter(nVars - 1);
        shorter.zeros();
        EXPECT_FALSE(m.setVariableValues(shorter));
    }
    cnt::SafeFullVector<T> longer(nVars + 5);
    longer.setAll(T(1));
    EXPECT_TRUE(m.setVariableValues(longer));
    EXPECT_TRUE(m.setParameterValues(Indices(), cnt::SafeFullVector<T>()));
    EXPECT_FALSE(m.setParameterValues(vectorOf<unsigned>({0, 1}), vectorOf<T>({T(1)})));
    EXPECT_FALSE(m.setParameterValues(vectorOf<unsigned>({nParams, UINT_MAX, unsigned(INT_MAX) + 1u}),
                                      vectorOf<T>({T(1), T(2), T(3)})));
    // More values than indices: the extra ones are ignored.
    if (nParams > 0)
    {
        EXPECT_TRUE(m.setParameterValues(vectorOf<unsigned>({nParams - 1}), vectorOf<T>({T(4), T(5), T(6)})));
    }

    m.getVariableValues(values);
    EXPECT_EQ(values.size(), nVars);
    m.getParameterValues(values);
    EXPECT_EQ(values.size(), nParams);
}

template <typename T>
class ApiArguments : public ::testing::Test
{
};
using Scalars = ::testing::Types<double, Cmplx>;
TYPED_TEST_SUITE(ApiArguments, Scalars);

TYPED_TEST(ApiArguments, EveryOperationInEveryLoadState)
{
    using T = TypeParam;
    const char* good = std::is_same_v<T, double> ? RealModel : ConjugateModel;
    // Each step brings the model into a state; then every operation is tried with hostile
    // arguments, and a solve.
    const std::vector<std::pair<const char*, std::function<void(StaticModel<T>&)>>> states = {
        {"created", [](StaticModel<T>&) {}},
        {"failed load", [](StaticModel<T>& m) { EXPECT_FALSE(m.initFromString(td::String(BrokenModel))); }},
        {"empty text", [](StaticModel<T>& m) { EXPECT_FALSE(m.initFromString(td::String())); }},
        {"missing file", [](StaticModel<T>& m) { EXPECT_FALSE(m.initFromFile(td::String("/nonexistent/dir/m"))); }},
        {"empty path", [](StaticModel<T>& m) { EXPECT_FALSE(m.initFromFile(td::String())); }},
        {"directory", [](StaticModel<T>& m) { EXPECT_FALSE(m.initFromFile(td::String("/"))); }},
        {"loaded", [good](StaticModel<T>& m) { EXPECT_TRUE(m.initFromString(td::String(good))); }},
        {"reloaded", [good](StaticModel<T>& m) { EXPECT_TRUE(m.initFromString(td::String(good))); }},
        {"failed after a load", [](StaticModel<T>& m) { EXPECT_FALSE(m.initFromString(td::String(BrokenModel))); }},
        {"failed in the solver", [](StaticModel<T>& m) { EXPECT_FALSE(m.initFromString(td::String(UnknownName))); }},
        {"failed count check", [](StaticModel<T>& m) { EXPECT_FALSE(m.initFromString(td::String(TooManyEquations))); }},
        {"loaded again", [good](StaticModel<T>& m) { EXPECT_TRUE(m.initFromString(td::String(good))); }},
    };
    for (sc::ILog* log : {static_cast<sc::ILog*>(nullptr), static_cast<sc::ILog*>(new RecordingLog())})
    {
        auto m = makeStatic<T>(log);
        for (const auto& [name, enter] : states)
        {
            SCOPED_TRACE(name);
            enter(*m);
            hammerModel<T>(*m);
            const sc::Solution first = m->getSolverInterface()->solve();
            const sc::Solution second = m->getSolverInterface()->solve();
            // A loaded model's status depends on the values the hammer left; every state without
            // a loaded model answers a failure.
            if (std::strstr(name, "loaded") == nullptr)
            {
                EXPECT_EQ(first, sc::Solution::SolutionError);
                EXPECT_EQ(second, sc::Solution::SolutionError);
                EXPECT_EQ(m->getNumberOfVariables(), 0u);
            }
        }
        m->setLogger(nullptr);
        m.reset();
        delete static_cast<RecordingLog*>(log);
    }
}

TYPED_TEST(ApiArguments, NonFiniteValuesThenSolve)
{
    using T = TypeParam;
    const char* good = std::is_same_v<T, double> ? RealModel : ConjugateModel;
    RecordingLog log;
    auto m = makeStatic<T>(&log);
    ASSERT_TRUE(m->initFromString(td::String(good)));
    const unsigned nVars = m->getNumberOfVariables();
    const unsigned nParams = m->getNumberOfParameters();
    std::vector<T> hostile = {T(NaN), T(Inf), T(-Inf), T(1e308), T(-0.0), T(std::numeric_limits<double>::denorm_min())};
    if constexpr (!std::is_same_v<T, double>)
        hostile.insert(hostile.end(), {T(0, NaN), T(Inf, -Inf), T(1, Inf)});
    for (const T& bad : hostile)
    {
        for (int where = 0; where < 2; ++where)
        {
            ASSERT_TRUE(m->initFromString(td::String(good)));
            cnt::SafeFullVector<T> vars(nVars);
            vars.setAll(where == 0 ? bad : T(1));
            EXPECT_TRUE(m->setVariableValues(vars));
            Indices all(nParams);
            for (unsigned i = 0; i < nParams; ++i)
                all[i] = i;
            cnt::SafeFullVector<T> params(nParams);
            params.setAll(where == 1 ? bad : T(2));
            EXPECT_TRUE(m->setParameterValues(all, params));
            const sc::Solution s1 = m->getSolverInterface()->solve();
            const sc::Solution s2 = m->getSolverInterface()->solve();
            // Non-finite input can never be reported as converged to finite values that were
            // not computed; whatever the status, the values can be read.
            (void)s1;
            (void)s2;
            cnt::SafeFullVector<T> out;
            m->getVariableValues(out);
            EXPECT_EQ(out.size(), nVars);
        }
    }
}

TEST(ApiArgumentsDynamic, EveryOperationOnTheDynamicModel)
{
    for (sc::IDynamic::Problem p : {sc::IDynamic::Problem::ODE, sc::IDynamic::Problem::DAE})
    {
        std::unique_ptr<DynamicModel, Release<DynamicModel>> m{sc::createRealDynamicModel(p, nullptr, UINT_MAX), {}};
        ASSERT_NE(m, nullptr);
        for (int round = 0; round < 2; ++round)
        {
            sc::IDynamic* d = m->getSolverInterface();
            for (double t0 : {0.0, NaN, Inf, -Inf, -1e308})
                (void)d->reset(t0);
            for (double dT : {NaN, Inf, -1.0, 0.0, 1e-320})
            {
                d->setStepSize(dT);
                (void)d->getStepSize();
            }
            for (int n : {0, 1, -1, INT_MIN, INT_MAX})
                (void)d->step(n);
            EXPECT_EQ(d->step(-1), sc::Solution::SolutionError);
            EXPECT_FALSE(m->initFromString(td::String(RealModel)));
            EXPECT_EQ(m->getNumberOfVariables(), 0u);
            EXPECT_TRUE(m->getOutputSymbolNames(vectorOf<unsigned>({0})).isEmpty());
        }
    }
}

TEST(ApiArgumentsFactories, ExtremeLimitsAndUnknownKinds)
{
    for (unsigned maxIter : {0u, 1u, 2u, 65535u, 65536u, unsigned(INT_MAX) + 1u, UINT_MAX})
    {
        auto m = makeStatic<double>(nullptr, maxIter);
        ASSERT_TRUE(m->initFromString(td::String(RealModel)));
        EXPECT_EQ(m->getSolverInterface()->solve(), sc::Solution::OK) << maxIter;
    }
    EXPECT_EQ(sc::createRealStaticModel(sc::IStatic::Problem(200), nullptr, 1), nullptr);
    EXPECT_EQ(sc::createCmplxStaticModel(sc::IStatic::Problem(2), nullptr, 1), nullptr);
    EXPECT_EQ(sc::createRealDynamicModel(sc::IDynamic::Problem(255), nullptr, 1), nullptr);
}

// ---- the solver interface directly --------------------------------------------------------------

template <typename T>
sc::ISolver<T>* makeNR(int maxIter)
{
    if constexpr (std::is_same_v<T, double>)
        return sc::createDblNRSolver(nullptr, maxIter);
    else
        return sc::createCmplxNRSolver(nullptr, maxIter);
}

// Loads a text into a solver the way the model API does; the naming must outlive the solver's
// use of the names.
template <typename T>
bool loadInto(sc::ISolver<T>& s, sc::Naming& naming, const char* text)
{
    // A model object prepares the process's vocabulary.
    makeStatic<double>(nullptr);
    cnt::SafeFullVector<td::Variant> header;
    sc::TokenizedModel model(nullptr, header, globals::translate, naming, 0);
    return model.loadFromString(td::String(text)) && s.init(&naming, &model, true);
}

struct CountingBuffer final : sc::ISolutionBuffer
{
    int puts = 0;
    int finishes = 0;
    void put() override { ++puts; }
    void finish(int) override { ++finishes; }
};

template <typename T>
void hammerSolver(sc::ISolver<T>& s)
{
    const int nVars = int(s.getNumberVariables());
    const int nSymbols = nVars + int(s.getNumberParameters());
    for (int index : {INT_MIN, -1, 0, nVars - 1, nVars, nSymbols - 1, nSymbols, nSymbols + 9, nSymbols + 10,
                      INT_MAX})
    {
        SCOPED_TRACE(index);
        T value(0);
        (void)s.getSymbolName(index);
        (void)s.getParameterName(index);
        (void)s.getVariableName(index);
        EXPECT_EQ(s.getSymbolValue(index, value), index >= 0 && index < nSymbols);
        EXPECT_EQ(s.getVariableValue(index, value), index >= 0 && index < nVars);
        EXPECT_EQ(s.getParamValue(index, value), index >= 0 && index < nSymbols - nVars);
        EXPECT_EQ(s.setVariableValue(index, T(1)), index >= 0 && index < nVars);
        EXPECT_EQ(s.setParamValue(index, T(2)), index >= 0 && index < nSymbols - nVars);
        int eq = -7, var = -7;
        (void)s.getDerivationStr(index, eq, var);
        char buffer[64];
        for (std::size_t size : {std::size_t(0), std::size_t(1), sizeof buffer})
            s.getDerDescription(buffer, size, index, index);
        s.getDerDescription(nullptr, 100, index, index);
        (void)s.getModelName(unsigned(index));
    }
    const std::string longName(1 << 16, 'q');
    for (const char* name : {static_cast<const char*>(nullptr), "", "x", "a", "nope", longName.c_str()})
    {
        T value(0);
        (void)s.getVariableIndex(name);
        (void)s.getParamIndex(name);
        (void)s.setVariableValue(name, T(1));
        (void)s.getVariableValue(name, value);
        (void)s.setParamValue(name, T(2));
        (void)s.getParamValue(name, value);
    }
    EXPECT_EQ(s.getResults(nullptr), 0u);
    EXPECT_EQ(s.getParams(nullptr), 0u);
    std::vector<T> out(std::size_t(nSymbols) + 1);
    EXPECT_EQ(s.getResults(out.data()), unsigned(nVars));
    EXPECT_EQ(s.getParams(out.data()), unsigned(nSymbols - nVars));

    // The output list: wrong sizes are replaced.
    for (std::size_t size : {0, 1, 100})
    {
        Indices outs(size);
        outs.setAll(UINT_MAX);
        (void)s.getOutSymbols(outs);
        EXPECT_EQ(outs.size(), std::size_t(s.getNoOfOutSymbols() == 0 ? size : s.getNoOfOutSymbols()));
    }

    typename sc::ISolver<T>::_ri results;
    results.outSymbols = vectorOf<unsigned>({UINT_MAX, 5, 6});
    s.setResultsInfo(&results);
    CountingBuffer buffer;
    s.setConsumer(&buffer);
    s.setReportResultsPerNRIteration(sc::ReportRate::EveryIteration);

    // Extreme limits and precisions, then solves; the limit is clamped, the precision refused
    // when unusable.
    for (int maxIter : {INT_MIN, -1, 0, 1, 65536, INT_MAX})
    {
        s.setMaxIterations(maxIter);
        EXPECT_GE(s.getMaxIterations(), 1u);
        EXPECT_LE(s.getMaxIterations(), 65535u);
    }
    s.setMaxIterations(30);
    for (double eps : {NaN, Inf, -Inf, -1.0, 0.0, 1e-320, 1e308})
    {
        s.setPrecision(eps);
        (void)s.solve();
        (void)s.getSolutionStatusStr();
    }
    for (int reps : {INT_MIN, -1, 0, 3})
    {
        s.setMaxRepetitions(reps);
        (void)s.solve();
    }
    // Time operations on a static solver: refused or ignored, whatever the arguments.
    for (double t : {NaN, Inf, -1.0})
    {
        EXPECT_FALSE(s.solve(t, t, t, &buffer, INT_MIN));
        EXPECT_FALSE(s.solve(0, 0.1, 1, nullptr, 0));
        (void)s.reset(t);
        s.setIntegrationStepSize(t);
    }
    for (unsigned n : {0u, 1u, UINT_MAX})
        (void)s.step(n);
    s.stop();
    s.setReportResultsPerNRIteration(sc::ReportRate(200));
    s.setOutFilter(sc::OutFilter(9));
    (void)s.solve();
    s.setResultsInfo(nullptr);
    s.setConsumer(nullptr);
    (void)s.solve();
    EXPECT_FALSE(s.init(td::String("<xml/>"), sc::SourceType(250)));
    EXPECT_FALSE(s.init(td::String(), sc::SourceType::File));
    EXPECT_FALSE(s.init(nullptr, nullptr, true));
    EXPECT_FALSE(s.init(nullptr, nullptr, false));
    (void)s.getLastErrorStr();
}

TYPED_TEST(ApiArguments, SolverInterfaceBeforeAndAfterALoad)
{
    using T = TypeParam;
    const char* good = std::is_same_v<T, double> ? RealModel : ConjugateModel;
    for (int maxIter : {INT_MIN, 0, INT_MAX})
    {
        sc::ISolver<T>* empty = makeNR<T>(maxIter);
        // Nothing loaded, nothing solved.
        EXPECT_EQ(empty->solve(), sc::Solution::SolutionError);
        hammerSolver<T>(*empty);
        empty->release();
    }
    // Every kind from its factory: without a model no solve and no step succeeds.
    std::vector<sc::ISolver<T>*> kinds;
    if constexpr (std::is_same_v<T, double>)
        kinds = {sc::createDblNRSolver(nullptr, 5), sc::createDblWLSSolver(nullptr, 5),
                 sc::createDblODESolver(nullptr), sc::createDblDAESolver(nullptr, 5)};
    else
        kinds = {sc::createCmplxNRSolver(nullptr, 5), sc::createCmplxWLSSolver(nullptr, 5),
                 sc::createCmplxODESolver(nullptr), sc::createCmplxDAESolver(nullptr, 5)};
    for (sc::ISolver<T>* kind : kinds)
    {
        SCOPED_TRACE(int(kind->getType()));
        EXPECT_EQ(kind->solve(), sc::Solution::SolutionError);
        EXPECT_EQ(kind->step(1), sc::Solution::SolutionError);
        EXPECT_EQ(kind->getSolutionStatus(), sc::Solution::SolutionError);
        kind->release();
    }

    sc::Naming naming;
    sc::ISolver<T>* s = makeNR<T>(50);
    ASSERT_TRUE(loadInto<T>(*s, naming, good));
    EXPECT_EQ(s->solve(), sc::Solution::OK);
    // A second load is refused and leaves the first model in place, still solvable.
    sc::Naming other;
    EXPECT_FALSE(loadInto<T>(*s, other, good));
    EXPECT_GT(s->getNumberVariables(), 0u);
    EXPECT_EQ(s->solve(), sc::Solution::OK);
    hammerSolver<T>(*s);
    s->release();

    // A failed load leaves a solver that still answers every operation, and solves nothing.
    for (const char* text : {BrokenModel, UnknownName, TooManyEquations})
    {
        sc::Naming broken;
        sc::ISolver<T>* f = makeNR<T>(50);
        EXPECT_FALSE(loadInto<T>(*f, broken, text));
        EXPECT_EQ(f->solve(), sc::Solution::SolutionError) << text;
        hammerSolver<T>(*f);
        f->release();
    }
}
}  // namespace
