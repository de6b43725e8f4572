// The model API used the way a native program uses it: only sc/IModel.h, the exported factories
// and the console logger; create, load from text and file, solve, read and write values, map names
// to indices, release.

#include "modelapi/ModelFactories.h"
#include "sc/IModel.h"
#include "support/RecordingLog.h"
#include "support/VectorOf.h"

#include <gtest/gtest.h>

#include <complex>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include <unistd.h>

namespace
{
using testsupport::RecordingLog;
using Cmplx = std::complex<double>;

// Ends a model with release() also when an assertion leaves the test early.
struct Release
{
    // Calls release() instead of delete; unique_ptr never calls its deleter for a null pointer.
    template <typename M>
    void operator()(M* model) const
    {
        model->release();
    }
};
// Owned frees the model even when an ASSERT leaves the test early.
template <typename M>
using Owned = std::unique_ptr<M, Release>;

// Copies a SafeFullVector into a std::vector through begin and end, so gtest can compare and print
// it.
template <typename T>
std::vector<T> toStd(const cnt::SafeFullVector<T>& v)
{
    return std::vector<T>(v.begin(), v.end());
}

// Goes through c_str, so each name is compared as a std::string.
std::vector<std::string> toStd(const cnt::SafeFullVector<td::String>& v)
{
    std::vector<std::string> out;
    for (const td::String& s : v)
        out.emplace_back(s.c_str());
    return out;
}

using testsupport::vectorOf;

// Two equations, the second one linear in y once x is known; x and a are marked out.
const char* const Circle = "Header:\n"
                           "maxIter = 50\n"
                           "end\n"
                           "Model [type=NL, domain=real, eps=1e-10]:\n"
                           "Vars:\n"
                           "\tx = 1 [out=true]\n"
                           "\ty = 1\n"
                           "Params:\n"
                           "\ta = 4 [out=true]\n"
                           "\tb = 3\n"
                           "NLEs:\n"
                           "\tx^2 - a = 0\n"
                           "\tx*y - b = 0\n"
                           "end\n";

// Each valid problem kind, real or complex, static or dynamic, gives a model with a solver
// interface; enum values outside the listed kinds give null.
TEST(ModelFactories, EveryKindIsMadeAndUnknownKindsGiveNull)
{
    using SP = sc::IStatic::Problem;
    using DP = sc::IDynamic::Problem;
    for (SP p : {SP::NLE, SP::WLS})
    {
        // A null log is accepted.
        sc::IModel<double, sc::IStatic>* real = sc::createRealStaticModel(p, nullptr, 10);
        ASSERT_NE(real, nullptr);
        EXPECT_NE(real->getSolverInterface(), nullptr);
        EXPECT_EQ(real->getNumberOfVariables(), 0u);
        real->release();
        sc::IModel<Cmplx, sc::IStatic>* complex = sc::createCmplxStaticModel(p, sc::getConsoleLogger(), 10);
        ASSERT_NE(complex, nullptr);
        EXPECT_NE(complex->getSolverInterface(), nullptr);
        complex->release();
    }
    for (DP p : {DP::ODE, DP::DAE})
    {
        sc::IModel<double, sc::IDynamic>* dyn = sc::createRealDynamicModel(p, nullptr, 5);
        ASSERT_NE(dyn, nullptr);
        EXPECT_NE(dyn->getSolverInterface(), nullptr);
        // A model that holds nothing answers with empty lists.
        EXPECT_TRUE(dyn->getVariableNames().isEmpty());
        EXPECT_TRUE(dyn->getOutputSymbolIndices().isEmpty());
        dyn->release();
    }
    // The vocabulary was prepared once; later factory calls leave it alone.
    EXPECT_TRUE(globals::s_initDone);

    // These values are outside the listed Problem kinds, so each factory returns nullptr.
    EXPECT_EQ(sc::createRealStaticModel(static_cast<SP>(2), nullptr, 10), nullptr);
    EXPECT_EQ(sc::createCmplxStaticModel(static_cast<SP>(255), nullptr, 10), nullptr);
    EXPECT_EQ(sc::createRealDynamicModel(static_cast<DP>(7), nullptr, 10), nullptr);
}

TEST(ModelFactories, FailedLoadsLeaveNoSymbols)
{
    RecordingLog log;
    sc::IModel<double, sc::IStatic>* model = sc::createRealStaticModel(sc::IStatic::Problem::NLE, &log, 100);
    ASSERT_NE(model, nullptr);

    // A missing file fails the load.
    EXPECT_FALSE(model->initFromFile("/nonexistent/dir/none.model"));
    // A variable with nothing after "=" is refused.
    EXPECT_FALSE(model->initFromString("Model [type=NL, domain=real]:\nVars:\n\tx = \nNLEs:\n"));
    // Cleared so that only the next load's messages are checked.
    log.entries.clear();
    // A complex-domain text in a real model logs exactly one error, with no position.
    EXPECT_FALSE(model->initFromString("Header:\nend\nModel [type=NL, domain=cmplx]:\nVars:\nz\nNLEs:\nz = 2i\nend\n"));
    EXPECT_EQ(log.entries, (std::vector<RecordingLog::Entry>{
                               {"Cannot use complex domain model with real domain solver!", 0, 0, sc::ILog::Error}}));

    EXPECT_EQ(model->getNumberOfVariables(), 0u);
    EXPECT_EQ(model->getNumberOfParameters(), 0u);
    EXPECT_TRUE(model->getVariableNames().isEmpty());
    EXPECT_TRUE(model->getParameterNames().isEmpty());
    // On an empty model, an unknown variable name gives -1.
    EXPECT_EQ(model->getVariableIndex("x"), -1);
    // With no parameters, a setter with fewer values than indices still refuses.
    log.entries.clear();
    // Two indices but one value is refused with SC.WrongValueCount.
    EXPECT_FALSE(model->setParameterValues(vectorOf<unsigned>({0, 1}), vectorOf<double>({1})));
    EXPECT_EQ(log.entries, (std::vector<RecordingLog::Entry>{{"SC.WrongValueCount", 0, 0, sc::ILog::Error}}));
    model->release();
}

// The console logger prints the complex-domain error; after setLogger(nullptr), later failures
// print nothing.
TEST(ModelFactories, ConsoleLoggerPrintsAndANullLoggerIsSilent)
{
    const char* const cmplx = "Header:\nend\nModel [type=NL, domain=cmplx]:\nVars:\nz\nNLEs:\nz = 2i\nend\n";
    sc::IModel<double, sc::IStatic>* model =
        sc::createRealStaticModel(sc::IStatic::Problem::NLE, sc::getConsoleLogger(), 100);
    testing::internal::CaptureStdout();
    EXPECT_FALSE(model->initFromString(cmplx));
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "Error! Msg=Cannot use complex domain model with real domain solver!\n");

    model->setLogger(nullptr);
    testing::internal::CaptureStdout();
    EXPECT_FALSE(model->initFromString(cmplx));
    EXPECT_FALSE(model->initFromString("garbage"));
    // Index 3 with no values fails silently.
    EXPECT_FALSE(model->setParameterValues(vectorOf<unsigned>({3}), cnt::SafeFullVector<double>()));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    model->release();
}

// ---- end to end: these need the Newton-Raphson solver --------------------------------------------

TEST(ModelFactoriesEndToEnd, AnInfinitePrecisionIsNotTaken)
{
    // eps=1e999 reads as infinity; taken, it would call the start values a solution.
    std::string text(Circle);
    // Replaces the 9 characters of "eps=1e-10".
    text.replace(text.find("eps=1e-10"), 9, "eps=1e999");
    RecordingLog log;
    Owned<sc::IModel<double, sc::IStatic>> model(sc::createRealStaticModel(sc::IStatic::Problem::NLE, &log, 1000));
    ASSERT_TRUE(model->initFromString(td::String(text.c_str())));
    // The solver still iterates to the root, x = 2 and y = 3 / 2 = 1.5, so the values differ from
    // the start values of 1.
    ASSERT_EQ(model->getSolverInterface()->solve(), sc::Solution::OK);
    cnt::SafeFullVector<double> values;
    model->getVariableValues(values);
    ASSERT_EQ(values.size(), 2u);
    EXPECT_NEAR(values[0], 2.0, 1e-5);
    EXPECT_NEAR(values[1], 1.5, 1e-5);
}

// Names and indices come from the loaded text; after solving, new parameters and start values give
// a new root; reloading the same object replaces all of its symbols.
TEST(ModelFactoriesEndToEnd, RealStaticModelSolvesAndAnswersByNameAndIndex)
{
    RecordingLog log;
    Owned<sc::IModel<double, sc::IStatic>> model(sc::createRealStaticModel(sc::IStatic::Problem::NLE, &log, 1000));
    // On failure, the first logged text is shown.
    ASSERT_TRUE(model->initFromString(Circle)) << (log.entries.empty() ? "" : log.entries.front().text);
    EXPECT_EQ(log.getNoOfErrors(), 0u);

    EXPECT_EQ(model->getNumberOfVariables(), 2u);
    EXPECT_EQ(model->getNumberOfParameters(), 2u);
    EXPECT_EQ(toStd(model->getVariableNames()), (std::vector<std::string>{"x", "y"}));
    EXPECT_EQ(toStd(model->getParameterNames()), (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(model->getVariableIndex("y"), 1);
    // Variables and parameters share one index space, x 0, y 1, a 2, b 3, so b has variable index
    // 3.
    EXPECT_EQ(model->getVariableIndex("b"), 3);
    EXPECT_EQ(model->getParameterIndex("b"), 1);
    // A parameter lookup gives -2 for a variable name and -3 for an unknown name.
    EXPECT_EQ(model->getParameterIndex("x"), -2);
    EXPECT_EQ(model->getParameterIndex("nope"), -3);
    EXPECT_EQ(model->getVariableIndex("nope"), -1);

    sc::IStatic* solver = model->getSolverInterface();
    ASSERT_EQ(solver->solve(), sc::Solution::OK);
    cnt::SafeFullVector<double> values;
    model->getVariableValues(values);
    ASSERT_EQ(values.size(), 2u);
    EXPECT_NEAR(values[0], 2.0, 1e-9);
    EXPECT_NEAR(values[1], 1.5, 1e-9);

    const cnt::SafeFullVector<unsigned> out = model->getOutputSymbolIndices();
    // The out-marked symbols are x (index 0) and a (index 2).
    EXPECT_EQ(toStd(out), (std::vector<unsigned>{0, 2}));
    EXPECT_EQ(toStd(model->getOutputSymbolNames(out)), (std::vector<std::string>{"x", "a"}));
    ASSERT_TRUE(model->getOutputSymbolValues(out, values));
    EXPECT_NEAR(values[0], 2.0, 1e-9);
    // a is a parameter and is compared exactly with 4.
    EXPECT_EQ(values[1], 4.0);

    // New parameters and a new start, then solve again.
    ASSERT_TRUE(model->setParameterValues(vectorOf<unsigned>({0, 1}), vectorOf<double>({9, 6})));
    // Three values for the two variables are accepted.
    ASSERT_TRUE(model->setVariableValues(vectorOf<double>({1, 1, 123})));
    model->getParameterValues(values);
    EXPECT_EQ(toStd(values), (std::vector<double>{9, 6}));
    ASSERT_EQ(solver->solve(), sc::Solution::OK);
    model->getVariableValues(values);
    EXPECT_NEAR(values[0], 3.0, 1e-9);
    EXPECT_NEAR(values[1], 2.0, 1e-9);

    // Too few variable values write nothing.
    log.entries.clear();
    // One value for two variables is refused and logged, and x keeps 3.
    EXPECT_FALSE(model->setVariableValues(vectorOf<double>({-1})));
    EXPECT_EQ(log.entries, (std::vector<RecordingLog::Entry>{{"SC.WrongValueCount", 0, 0, sc::ILog::Error}}));
    model->getVariableValues(values);
    EXPECT_NEAR(values[0], 3.0, 1e-9);

    // A second model text in the same object, then a failing one that leaves nothing behind.
    ASSERT_TRUE(model->initFromString("Header:\nend\nModel [type=NL, domain=real]:\nVars:\n\tu = 3\nNLEs:\n\tu^2 - 4 = 0\nend\n"));
    EXPECT_EQ(toStd(model->getVariableNames()), (std::vector<std::string>{"u"}));
    ASSERT_EQ(solver->solve(), sc::Solution::OK);
    model->getVariableValues(values);
    EXPECT_NEAR(values[0], 2.0, 1e-9);
    // An equation with no right side fails the load and leaves no variables.
    EXPECT_FALSE(model->initFromString("Header:\nend\nModel [type=NL, domain=real]:\nVars:\n\tu\nNLEs:\n\tu = \nend\n"));
    EXPECT_EQ(model->getNumberOfVariables(), 0u);
}

// No solve answers OK without a model: before any load, after a load that failed in the front
// end or in the solver, and after a failed load that followed a good one, for every static kind.
// Nothing is left to solve, so the status is SolutionError (what a step that cannot be carried
// out answers) and there are no values.
template <typename T>
void checkStaticRoads(sc::IStatic::Problem problem)
{
    // WLS takes two weighted measurements of x; NL takes one equation.
    const bool wls = problem == sc::IStatic::Problem::WLS;
    const char* kind = wls ? "WLS" : "NL";
    const char* equations = wls ? "WLSEs:\n\tx = 2\n\tx = 2.2 [w=2]\n" : "NLEs:\n\tx^2 - 4 = 0\n";
    const std::string body = std::string("Vars [conj=false]:\n\tx = 1\n") + equations + "end\n";
    const std::string good = std::string("Header:\nend\nModel [type=") + kind + ", domain=real]:\n" + body;
    // Broken by an unclosed parenthesis in the start value.
    const std::string broken = std::string("Header:\nend\nModel [type=") + kind + ", domain=real]:\nVars:\n\tx = (\n";
    // Read by the front end, refused by the solver: two equations for one variable (NL), no
    // measurement (WLS).
    const std::string refused = std::string("Header:\nend\nModel [type=") + kind +
                                ", domain=real]:\nVars [conj=false]:\n\tx = 1\nNLEs:\n\tx = 1\n\tx = 2\nend\n";
    // The last log entry when the solver refuses a text that the front end accepted.
    const RecordingLog::Entry notInit{"Cannot init the solver!", 0, 0, sc::ILog::Error};

    RecordingLog log;
    // if constexpr picks the real or the complex factory; the other branch is discarded, so both
    // return the same Owned type.
    auto make = [&] {
        if constexpr (std::is_same_v<T, double>)
            return Owned<sc::IModel<T, sc::IStatic>>(sc::createRealStaticModel(problem, &log, 100));
        else
            return Owned<sc::IModel<T, sc::IStatic>>(sc::createCmplxStaticModel(problem, &log, 100));
    };
    // Solves twice, so a failed solve cannot leave the next one answering OK; it also expects no
    // variable values.
    auto noSolution = [](sc::IModel<T, sc::IStatic>& m, const char* state) {
        EXPECT_EQ(m.getSolverInterface()->solve(), sc::Solution::SolutionError) << state;
        EXPECT_EQ(m.getSolverInterface()->solve(), sc::Solution::SolutionError) << state;
        cnt::SafeFullVector<T> values;
        m.getVariableValues(values);
        EXPECT_TRUE(values.isEmpty()) << state;
    };

    auto model = make();
    noSolution(*model, "created");
    EXPECT_FALSE(model->initFromString(td::String(broken.c_str())));
    noSolution(*model, "failed load");
    EXPECT_FALSE(model->initFromFile("/nonexistent/dir/none.model"));
    noSolution(*model, "missing file");
    ASSERT_TRUE(model->initFromString(td::String(good.c_str()))) << kind;
    EXPECT_EQ(model->getSolverInterface()->solve(), sc::Solution::OK) << kind;
    EXPECT_FALSE(model->initFromString(td::String(broken.c_str())));
    noSolution(*model, "failed load after a good one");
    ASSERT_TRUE(model->initFromString(td::String(good.c_str())));
    // Cleared so that back() is the message from this load.
    log.entries.clear();
    EXPECT_FALSE(model->initFromString(td::String(refused.c_str())));
    ASSERT_FALSE(log.entries.empty());
    EXPECT_EQ(log.entries.back(), notInit);
    noSolution(*model, "refused by the solver after a good load");

    // A model that never loaded anything, refused on its first load.
    auto fresh = make();
    log.entries.clear();
    EXPECT_FALSE(fresh->initFromString(td::String(refused.c_str())));
    ASSERT_FALSE(log.entries.empty());
    EXPECT_EQ(log.entries.back(), notInit);
    noSolution(*fresh, "refused by the solver");
}

TEST(ModelFactoriesEndToEnd, NoSolveSucceedsWithoutALoadedModel)
{
    for (sc::IStatic::Problem p : {sc::IStatic::Problem::NLE, sc::IStatic::Problem::WLS})
    {
        SCOPED_TRACE(int(p));
        checkStaticRoads<double>(p);
        checkStaticRoads<Cmplx>(p);
    }
}

// No step answers OK without a model, or after a reset that was refused: time never runs
// backwards under an OK, and nothing changes until a reset succeeds.
TEST(ModelFactoriesEndToEnd, NoStepSucceedsWithoutAModelOrAfterAFailedReset)
{
    for (const char* kind : {"ODE", "DAE"})
    {
        SCOPED_TRACE(kind);
        // Picks ODE or DAE from the first letter of the kind.
        const sc::IDynamic::Problem problem = kind[0] == 'O' ? sc::IDynamic::Problem::ODE : sc::IDynamic::Problem::DAE;
        const std::string good = std::string("Header:\n\tdTime = 0.1\nend\nModel [type=") + kind +
                                 ", domain=real]:\nVars:\n\tx = 1\nODEs:\n\tx' = -x\nend\n";
        RecordingLog log;
        Owned<sc::IModel<double, sc::IDynamic>> model(sc::createRealDynamicModel(problem, &log, 50));
        sc::IDynamic* time = model->getSolverInterface();
        // Before any load, reset fails and every step, even step(0), answers SolutionError.
        EXPECT_FALSE(time->reset(0.0));
        EXPECT_EQ(time->step(1), sc::Solution::SolutionError);
        EXPECT_EQ(time->step(0), sc::Solution::SolutionError);

        ASSERT_TRUE(model->initFromString(td::String(good.c_str())));
        // Time t is looked up by name among the parameters.
        const unsigned t = unsigned(model->getParameterIndex("t"));
        cnt::SafeFullVector<double> before, after;
        // Appends t to the variable values, so one vector compares both x and t.
        auto state = [&](cnt::SafeFullVector<double>& into) {
            cnt::SafeFullVector<double> params;
            model->getVariableValues(into);
            model->getParameterValues(params);
            into.resize(into.size() + 1);
            into[into.size() - 1] = params[t];
        };
        ASSERT_TRUE(time->reset(0.0));
        // Two steps of dTime 0.1 from t = 0 bring t to 0.2, which is before[1].
        ASSERT_EQ(time->step(2), sc::Solution::OK);
        state(before);
        EXPECT_NEAR(before[1], 0.2, 1e-12);

        log.entries.clear();
        // A negative step size makes reset fail with @SC.ZeroOrNegDeltaT.
        time->setStepSize(-0.05);
        EXPECT_FALSE(time->reset(0.0));
        EXPECT_EQ(log.entries, (std::vector<RecordingLog::Entry>{{"@SC.ZeroOrNegDeltaT", 0, 0, sc::ILog::Error}}));
        EXPECT_EQ(time->step(1), sc::Solution::SolutionError);
        time->setStepSize(0.1);
        // Steps stay refused even with a valid step size, until a reset succeeds.
        EXPECT_EQ(time->step(1), sc::Solution::SolutionError);
        state(after);
        // The refused calls left x and t unchanged.
        EXPECT_EQ(toStd(after), toStd(before));

        ASSERT_TRUE(time->reset(0.2));
        // After a reset to 0.2, one step brings t to 0.3.
        EXPECT_EQ(time->step(1), sc::Solution::OK);
        state(after);
        EXPECT_NEAR(after[1], 0.3, 1e-12);

        // A failed reload also leaves reset and step refusing, with no variables.
        EXPECT_FALSE(model->initFromString("Header:\nend\nModel [type=ODE, domain=real]:\nVars:\n\tx = (\nend\n"));
        EXPECT_FALSE(time->reset(0.0));
        EXPECT_EQ(time->step(1), sc::Solution::SolutionError);
        EXPECT_EQ(model->getNumberOfVariables(), 0u);
    }
}

TEST(ModelFactoriesEndToEnd, ModelFileLoadsAndSolves)
{
    const char* root = std::getenv("ENGINE_SOURCE_DIR");
    // The test is skipped unless the source tree root is given.
    if (!root)
        GTEST_SKIP() << "ENGINE_SOURCE_DIR is not set";
    // A null logger; only the load result and the solution are checked.
    Owned<sc::IModel<double, sc::IStatic>> model(sc::createRealStaticModel(sc::IStatic::Problem::NLE, nullptr, 1000));
    ASSERT_TRUE(model->initFromFile(td::String((std::string(root) + "/examples/nonlinear.model").c_str())));
    ASSERT_EQ(model->getSolverInterface()->solve(), sc::Solution::OK);
    cnt::SafeFullVector<double> v;
    model->getVariableValues(v);
    ASSERT_EQ(v.size(), 2u);
    // Both circles: x^2 + y^2 = 4 and (x - 1)^2 + y^2 = 2.25.
    EXPECT_NEAR(v[0] * v[0] + v[1] * v[1], 4.0, 1e-6);
    EXPECT_NEAR((v[0] - 1) * (v[0] - 1) + v[1] * v[1], 2.25, 1e-6);
}

// A NUL byte in a model text is refused at its place instead of ending its line unseen, and a
// model file longer than a model text can be is refused by its size before it is read; the model
// loads a good text afterwards.
TEST(ModelFactoriesEndToEnd, NulTextsAndOversizedFilesAreRefused)
{
    using namespace std::string_literals;
    RecordingLog log;
    Owned<sc::IModel<double, sc::IStatic>> model(sc::createRealStaticModel(sc::IStatic::Problem::NLE, &log, 100));
    std::string text = Circle;
    // The s suffix keeps the NUL inside the replacement; 11 is the length of "x^2 - a = 0".
    text.replace(text.find("x^2 - a = 0"), 11, "x^2 - a\0 + 1000 = 0"s);
    EXPECT_FALSE(model->initFromString(td::String(text)));
    EXPECT_EQ(log.entries, (std::vector<RecordingLog::Entry>{{"@ML.NulCharInText", 12, 9, sc::ILog::Error}}));
    EXPECT_EQ(model->getNumberOfVariables(), 0u);

    // The process id keeps the temporary name unique.
    const std::string path = (std::filesystem::temp_directory_path() /
                              ("modelapi_huge_" + std::to_string(::getpid()) + ".model"))
                                 .string();
    std::ofstream(path, std::ios::binary).close();
    std::error_code ec;
    // Extends the empty file to 2^32 bytes without writing them.
    std::filesystem::resize_file(path, 0x100000000ull, ec);
    // Stops the test if the filesystem refused the size.
    ASSERT_FALSE(ec) << ec.message();
    log.entries.clear();
    EXPECT_FALSE(model->initFromFile(td::String(path.c_str())));
    // Removed before the checks below, so a failing assert does not leave the file behind.
    std::filesystem::remove(path, ec);
    ASSERT_EQ(log.entries.size(), 1u);
    // The key stays untranslated, so the path follows it in parentheses.
    EXPECT_EQ(log.entries[0].text, "QV.CannotReadFile (" + path + ")");
    EXPECT_EQ(model->getNumberOfVariables(), 0u);

    // The same object still loads and solves a good text.
    ASSERT_TRUE(model->initFromString(Circle));
    EXPECT_EQ(model->getSolverInterface()->solve(), sc::Solution::OK);
}

TEST(ModelFactoriesEndToEnd, ComplexStaticModelSolves)
{
    RecordingLog log;
    Owned<sc::IModel<Cmplx, sc::IStatic>> model(sc::createCmplxStaticModel(sc::IStatic::Problem::NLE, &log, 100));
    // From 0.5 + 0.5i, z^2 + 1 = 0 converges to the root i.
    ASSERT_TRUE(model->initFromString("Header:\nend\n"
                                      "Model [type=NL, domain=cmplx]:\n"
                                      "Vars [conj=false]:\n\tz = 0.5 + 0.5i\n"
                                      "Params:\n\tc = 1\n"
                                      "NLEs:\n\tz^2 + c = 0\n"
                                      "end\n"))
        << (log.entries.empty() ? "" : log.entries.front().text);
    ASSERT_EQ(model->getSolverInterface()->solve(), sc::Solution::OK);
    cnt::SafeFullVector<Cmplx> v;
    model->getVariableValues(v);
    ASSERT_EQ(v.size(), 1u);
    EXPECT_NEAR(v[0].real(), 0.0, 1e-9);
    EXPECT_NEAR(v[0].imag(), 1.0, 1e-9);
}
} // namespace
