// The model objects over a recording solver: what a load hands to the solver and in which order,
// the checks and messages of the value operations, reloads, and the dynamic solver interface.
// The recording solver takes its counts from the loaded names and records every setting call.

#include "modelapi/DynamicSolver.h"
#include "modelapi/StaticSolver.h"
#include "sc/IModel.h"
#include "solver/solvers/Solver.h"
#include "support/RecordingLog.h"
#include "support/VectorOf.h"

#include <gtest/gtest.h>

#include <climits>
#include <complex>
#include <cstdio>
#include <string>
#include <vector>

namespace
{
using testsupport::RecordingLog;
using Entry = RecordingLog::Entry;
using Entries = std::vector<Entry>;
using Cmplx = std::complex<double>;

// What every recording solver did, in order, and how many are alive.
struct Journal
{
    // Each recording solver appends one text per call, such as "eps 1e-06" or "step 3", so a test
    // can compare the exact order in which the model drove its solver.
    std::vector<std::string> calls;
    // Raised in the constructor and lowered in the destructor; TearDown expects 0, so every solver
    // a model created must be gone once the model is released.
    int alive = 0;
    // Counts constructions only. A reload that builds a new solver and drops the old one moves
    // made from 1 to 2 while alive stays 1.
    int made = 0;
    // Returned by every init, after the counts are set, so a test can make a load fail once the
    // solver already holds symbols.
    bool initResult = true;
    // Answered by getNoOfOutSymbols, which lets a test choose the solver's output count without
    // any model text.
    unsigned outSymbols = 0;
    // Both written by makeRecording, so they show what the model passed when it asked its factory
    // for the latest solver.
    sc::ILog* lastLog = nullptr;
    unsigned lastMaxIter = 0;
};
// Global because neither the solver nor the factory pointer takes a journal argument. It must
// point at a live Journal before any RecordingSolver or makeRecording is used.
Journal* g_journal = nullptr;

template <typename T>
class RecordingSolver final : public sl::Solver<T>
{
public:
    explicit RecordingSolver(sc::ILog* log)
        : sl::Solver<T>(log)
    {
        ++g_journal->alive;
        ++g_journal->made;
    }
    ~RecordingSolver() override { --g_journal->alive; }

    // The counts come from the naming's main-model variables and parameters. All slots are
    // numbered from 1, variables first: NlModel gives x=1, y=2, p=3, q=4, r=5.
    bool init(const sc::Naming* naming, const sc::TokenizedModel*, bool mainModel) override
    {
        // std::to_string of the bool gives "1" for a main model.
        record("init " + std::to_string(mainModel));
        // Counts are given even when the init then fails, as a real solver's load may leave them.
        this->allocInitialValues(naming->getNumberOfVars(sc::ModelLevel::MainModel),
                                 naming->getNumberOfParams(sc::ModelLevel::MainModel));
        T* values = this->getVariablesPtr();
        // The loop runs over nVars + nParams slots from the variables pointer, so it relies on the
        // parameters lying right after the variables in one array.
        for (unsigned i = 0; i < this->getNumberVariables() + this->getNumberParameters(); ++i)
            values[i] = T(i + 1);
        return g_journal->initResult;
    }
    // Recorded with %g, so 1e-6 appears as "1e-06" in the expected lists.
    void setPrecision(double eps) override { record("eps " + num(eps)); }
    void setIntegrationStepSize(double dT) override
    {
        record("dT " + num(dT));
        // Kept so that getIntegrationStepSize returns the last value set. The dynamic model's
        // getStepSize reads it, as 0.5 from the header and then 0.125.
        _dT = dT;
    }
    double getIntegrationStepSize() const override { return _dT; }
    void setMaxIterations(int n) override { record("maxIter " + std::to_string(n)); }
    void setMaxRepetitions(int n) override { record("maxReps " + std::to_string(n)); }
    sc::Solution solve() override
    {
        record("solve");
        // Differs from OK so a test can tell that the static interface forwards the solver's own
        // status.
        return sc::Solution::NoImprovement;
    }
    bool reset(double t0) override
    {
        record("reset " + num(t0));
        // Accepts only a non-negative start; -1 and NaN both give false.
        return t0 >= 0;
    }
    sc::Solution step(unsigned n) override
    {
        record("step " + std::to_string(n));
        // Records the count it receives. The expected list shows that negative counts never reach
        // this method.
        return sc::Solution::OK;
    }
    unsigned getNoOfOutSymbols() const override { return g_journal->outSymbols; }

private:
    // Six significant digits: 0.001 stays "0.001" and 1e-9 becomes "1e-09".
    static std::string num(double v)
    {
        char buf[32];
        std::snprintf(buf, sizeof buf, "%g", v);
        return buf;
    }
    void record(const std::string& call) { g_journal->calls.push_back(call); }

    double _dT = 0;
};

// Matches the factory signature the model stores for later solvers: a log and an iteration limit.
template <typename T>
sc::ISolver<T>* makeRecording(sc::ILog* log, unsigned maxIter)
{
    g_journal->lastLog = log;
    g_journal->lastMaxIter = maxIter;
    return new RecordingSolver<T>(log);
}

template <typename T>
using Static = StaticSolver<T, sc::ISolver<T>>;
using Dynamic = DynamicSolver<double, sc::ISolver<double>>;

class BaseModelTest : public testing::Test
{
protected:
    // The journal is reset after the preparatory factory call, so each test starts at zero counts.
    void SetUp() override
    {
        g_journal = &journal;
        // The model language's vocabulary, prepared as a program's first factory call does.
        sc::createRealStaticModel(sc::IStatic::Problem::NLE, nullptr, 0)->release();
        journal = Journal{};
    }
    // alive must be 0 here, which proves each model freed every solver it held.
    void TearDown() override
    {
        EXPECT_EQ(journal.alive, 0);
        g_journal = nullptr;
    }

    // The first solver also comes from makeRecording, so it is counted in made and sets lastLog
    // and lastMaxIter. The factory and maxIter are kept for later loads.
    template <typename Model, typename T = double>
    Model* make(sc::ILog* log, unsigned maxIter = 77)
    {
        return new Model(makeRecording<T>(log, maxIter), &makeRecording<T>, maxIter);
    }

    Journal journal;
    RecordingLog log;
};

// No header settings, so a load of this text applies the defaults.
const char* const NlModel = "Header:\nend\nModel [type=NL, domain=real]:\nVars:\nx\ny\nParams:\np\nq\nr\nNLEs:\nx = p\ny = q\nend\n";

TEST_F(BaseModelTest, LoadAppliesTheModelsSettingsAfterTheSolversInit)
{
    struct Case
    {
        const char* text;
        std::vector<std::string> calls;
        Entries entries;
    };
    // The same warning is expected for maxIter 1 and for -4.
    const Entry tooSmall{"Too small value for maxIter! Using default value for maxIter!", 0, 0, sc::ILog::Warning};
    const Case cases[] = {
        // Header defaults: maxIter 200 and dTime 0.001 replace the solver's own; no eps gives 1e-6;
        // maxReps -1 sets nothing.
        {NlModel, {"init 1", "eps 1e-06", "dT 0.001", "maxIter 200"}, {}},
        {"Header:\nmaxIter = 50\ndTime = 0.25\nmaxReps = 3\nend\nModel [type=NL, eps=1e-9]:\nVars:\nx\nNLEs:\nx = 1\nend\n",
         {"init 1", "eps 1e-09", "dT 0.25", "maxIter 50", "maxReps 3"},
         {}},
        // maxIter 1 keeps the solver's limit with a warning; maxReps 0 is a limit.
        {"Header:\nmaxIter = 1\nmaxReps = 0\nend\nModel [type=NL, domain=real]:\nVars:\nx\nNLEs:\nx = 1\nend\n",
         {"init 1", "eps 1e-06", "dT 0.001", "maxReps 0"},
         {tooSmall}},
        {"Header:\nmaxIter = -4\ndTime = 0\nend\nModel [type=WLS, domain=real]:\nVars:\nx\nWLSEs:\nx = 1\nend\n",
         {"init 1", "eps 1e-06"},
         {tooSmall}},
        // An ODE model reads no maxIter, not even a bad one.
        {"Header:\nmaxIter = 1\nend\nModel [type=ODE, domain=real]:\nVars:\nx\nParams:\nk = 1\nODEs:\nx' = -k*x\nend\n",
         {"init 1", "eps 1e-06", "dT 0.001"},
         {}},
        {"Header:\nmaxIter = 5\nend\nModel [type=DAE, domain=real]:\nVars:\nx\nNLEs:\nx = 1\nend\n",
         {"init 1", "eps 1e-06", "dT 0.001", "maxIter 5"},
         {}},
    };
    // Each case gets a fresh model and cleared journal and log, so no case sees calls from an
    // earlier one.
    for (const Case& c : cases)
    {
        journal.calls.clear();
        log.entries.clear();
        Static<double>* model = make<Static<double>>(&log);
        EXPECT_TRUE(model->initFromString(c.text)) << c.text;
        // Compares the whole sequence, so init must come before eps, dT, maxIter and maxReps in
        // that order.
        EXPECT_EQ(journal.calls, c.calls) << c.text;
        EXPECT_EQ(log.entries, c.entries) << c.text;
        model->release();
    }
}

TEST_F(BaseModelTest, LoadRefusals)
{
    const char* const cmplx = "Header:\nend\nModel [type=NL, domain=cmplx]:\nVars:\nz\nNLEs:\nz = 2i\nend\n";

    // A complex-domain model never reaches a real solver.
    Static<double>* real = make<Static<double>>(&log);
    EXPECT_FALSE(real->initFromString(cmplx));
    // The domain check runs before the solver's init, since no call was recorded.
    EXPECT_TRUE(journal.calls.empty());
    EXPECT_EQ(log.entries, (Entries{{"Cannot use complex domain model with real domain solver!", 0, 0, sc::ILog::Error}}));
    real->release();

    // The complex model takes it.
    log.entries.clear();
    // The second template argument gives a complex recording solver to go with the complex model.
    Static<Cmplx>* complex = make<Static<Cmplx>, Cmplx>(&log);
    EXPECT_TRUE(complex->initFromString(cmplx));
    EXPECT_EQ(complex->getNumberOfVariables(), 1u);
    EXPECT_TRUE(log.entries.empty());
    complex->release();

    // A model line without a type.
    Static<double>* untyped = make<Static<double>>(&log);
    EXPECT_FALSE(untyped->initFromString("Header:\nend\nModel:\nVars:\nx\nNLEs:\nx = 1\nend\n"));
    ASSERT_FALSE(log.entries.empty());
    // Only the last entry is checked; earlier messages from the front end may come before it.
    EXPECT_EQ(log.entries.back(), (Entry{"QV.UndefindeModelType", 0, 0, sc::ILog::Error}));
    untyped->release();

    // Text the front end cannot read: its own messages, the solver untouched.
    log.entries.clear();
    journal.calls.clear();
    Static<double>* broken = make<Static<double>>(&log);
    EXPECT_FALSE(broken->initFromString("Model [type=NL, domain=real]:\nVars:\nx\n"));
    EXPECT_FALSE(broken->initFromFile("/nonexistent/dir/model.txt"));
    // Neither unreadable text nor a missing file reaches the solver.
    EXPECT_TRUE(journal.calls.empty());
    EXPECT_GT(log.getNoOfErrors(), 0u);
    broken->release();
}

TEST_F(BaseModelTest, FailedSolverInitLeavesNoSymbols)
{
    journal.initResult = false;
    Static<double>* model = make<Static<double>>(&log, 12);
    EXPECT_FALSE(model->initFromString(NlModel));
    EXPECT_EQ(log.entries, (Entries{{"Cannot init the solver!", 0, 0, sc::ILog::Error}}));
    // The recording init had already set 2 variables and 3 parameters, so the model must clear the
    // counts itself when init fails.
    EXPECT_EQ(model->getNumberOfVariables(), 0u);
    EXPECT_EQ(model->getNumberOfParameters(), 0u);
    cnt::SafeFullVector<double> values;
    model->getVariableValues(values);
    EXPECT_TRUE(values.isEmpty());
    // The model still holds its failed solver until release.
    EXPECT_EQ(journal.alive, 1);
    // The settings of a successful load are not applied.
    EXPECT_EQ(journal.calls, (std::vector<std::string>{"init 1"}));
    model->release();
}

TEST_F(BaseModelTest, EveryLaterLoadRunsOnAFreshSolverWithTheCurrentLogger)
{
    Static<double>* model = make<Static<double>>(&log, 33);
    ASSERT_TRUE(model->initFromString(NlModel));
    EXPECT_EQ(journal.made, 1);

    RecordingLog other;
    model->setLogger(&other);
    ASSERT_TRUE(model->initFromString("Header:\nend\nModel [type=NL, domain=real]:\nVars:\na\nNLEs:\na = 1\nend\n"));
    // The reload built a second solver and destroyed the first.
    EXPECT_EQ(journal.made, 2);
    EXPECT_EQ(journal.alive, 1);
    // The logger set after construction goes to the factory, together with the maxIter of 33 given
    // at construction.
    EXPECT_EQ(journal.lastLog, &other);
    EXPECT_EQ(journal.lastMaxIter, 33u);
    EXPECT_EQ(model->getNumberOfVariables(), 1u);
    EXPECT_EQ(model->getNumberOfParameters(), 0u);

    // A failing reload: no symbols of either model remain; the next load works again.
    EXPECT_FALSE(model->initFromString("Header:\nend\nModel:\nVars:\nx\nNLEs:\nx = 1\nend\n"));
    EXPECT_EQ(model->getNumberOfVariables(), 0u);
    ASSERT_TRUE(model->initFromString(NlModel));
    EXPECT_EQ(model->getNumberOfVariables(), 2u);
    EXPECT_EQ(journal.alive, 1);
    // The failing reload reported to the newer logger, so the first log stays empty.
    EXPECT_TRUE(log.entries.empty());
    model->release();
}

TEST_F(BaseModelTest, ValueOperationsCheckCountsAndIndices)
{
    using V = cnt::SafeFullVector<double>;
    using U = cnt::SafeFullVector<unsigned>;
    auto vec = &testsupport::vectorOf<double>;
    auto idx = &testsupport::vectorOf<unsigned>;
    auto err = [](const char* key) { return Entry{key, 0, 0, sc::ILog::Error}; };

    Static<double>* model = make<Static<double>>(&log);
    ASSERT_TRUE(model->initFromString(NlModel)); // x=1 y=2, p=3 q=4 r=5
    V values;

    // Too few variable values write nothing; surplus ones are ignored.
    EXPECT_FALSE(model->setVariableValues(vec({9})));
    // Only one error is written, and both variables keep 1 and 2.
    EXPECT_EQ(log.entries, (Entries{err("SC.WrongValueCount")}));
    model->getVariableValues(values);
    EXPECT_EQ(std::vector<double>(values.begin(), values.end()), (std::vector<double>{1, 2}));
    EXPECT_TRUE(model->setVariableValues(vec({7, 8, 9})));
    model->getVariableValues(values);
    EXPECT_EQ(std::vector<double>(values.begin(), values.end()), (std::vector<double>{7, 8}));

    // Reading selected parameters: a bad index gives 0 and an error per index, the walk goes on.
    log.entries.clear();
    EXPECT_FALSE(model->getParameterValues(idx({0, 99, 2}), values));
    // Index 99 yields 0 between p=3 and r=5, with one error entry for the call.
    EXPECT_EQ(std::vector<double>(values.begin(), values.end()), (std::vector<double>{3, 0, 5}));
    EXPECT_EQ(log.entries, (Entries{err("SC.ParamValues")}));
    values = vec({42});
    // An empty index list succeeds and leaves the vector untouched, so 42 stays.
    EXPECT_TRUE(model->getParameterValues(U(), values));
    EXPECT_EQ(values[0], 42);

    // Writing selected parameters.
    log.entries.clear();
    EXPECT_FALSE(model->setParameterValues(idx({5}), vec({1})));
    EXPECT_FALSE(model->setParameterValues(idx({0, 1}), vec({1})));
    EXPECT_TRUE(model->setParameterValues(U(), V()));
    // Index 5 is past the three parameters, the second call has two indices for one value, and the
    // empty pair adds no entry.
    EXPECT_EQ(log.entries, (Entries{err("SC.WrongParamIndex"), err("SC.WrongValueCount")}));
    model->getParameterValues(values);
    EXPECT_EQ(std::vector<double>(values.begin(), values.end()), (std::vector<double>{3, 4, 5}));
    EXPECT_FALSE(model->setParameterValues(idx({2, 7, 0}), vec({-1, -2, -3})));
    model->getParameterValues(values);
    // Indices 2 and 0 are written (r=-1, p=-3) while 7 is skipped, so the call still returns
    // false.
    EXPECT_EQ(std::vector<double>(values.begin(), values.end()), (std::vector<double>{-3, 4, -1}));

    // Output symbols: a count that differs from theirs is refused silently.
    journal.outSymbols = 2;
    log.entries.clear();
    values = vec({1});
    EXPECT_FALSE(model->getOutputSymbolValues(U(), values));
    EXPECT_TRUE(values.isEmpty());
    EXPECT_TRUE(model->getOutputSymbolNames(idx({0})).isEmpty());
    EXPECT_TRUE(log.entries.empty());
    // Right count, an index outside the symbols.
    EXPECT_TRUE(model->getOutputSymbolNames(idx({0, 5})).isEmpty());
    EXPECT_FALSE(model->getOutputSymbolValues(idx({1, 5}), values));
    EXPECT_TRUE(values.isEmpty());
    EXPECT_EQ(log.entries, (Entries{err("SC.SymbNames"), err("SC.SymbValues")}));
    // Indices address variables first and then parameters: 1 is y=8 and 4 is r=-1.
    EXPECT_TRUE(model->getOutputSymbolValues(idx({1, 4}), values));
    EXPECT_EQ(std::vector<double>(values.begin(), values.end()), (std::vector<double>{8, -1}));

    // Empty names never reach the solver.
    EXPECT_EQ(model->getVariableIndex(td::String()), -1);
    EXPECT_EQ(model->getParameterIndex(td::String()), -1);

    // Without a logger the same results come back, silently.
    log.entries.clear();
    // With no logger, the checks below must give the same results without writing anywhere.
    model->setLogger(nullptr);
    EXPECT_FALSE(model->setVariableValues(V()));
    EXPECT_FALSE(model->getParameterValues(idx({9}), values));
    EXPECT_FALSE(model->setParameterValues(idx({9}), vec({1})));
    EXPECT_TRUE(model->getOutputSymbolNames(idx({0, 9})).isEmpty());
    EXPECT_TRUE(log.entries.empty());
    model->release();
}

TEST_F(BaseModelTest, SolverInterfacesForwardAndRefuseNegativeStepCounts)
{
    Static<double>* stat = make<Static<double>>(&log);
    sc::IStatic* solver = stat->getSolverInterface();
    // The static model serves as its own solver interface.
    EXPECT_EQ(solver, static_cast<sc::IStatic*>(stat));
    EXPECT_EQ(solver->solve(), sc::Solution::NoImprovement);
    stat->release();

    Dynamic* dyn = make<Dynamic>(&log);
    ASSERT_TRUE(dyn->initFromString("Header:\ndTime = 0.5\nend\nModel [type=ODE, domain=real]:\nVars:\nx\nODEs:\nx' = -x\nend\n"));
    sc::IDynamic* time = dyn->getSolverInterface();
    // Drops the calls from the load, so only the time operations below are compared.
    journal.calls.clear();
    // 0.5 is the header's dTime, passed on through setIntegrationStepSize.
    EXPECT_EQ(time->getStepSize(), 0.5);
    time->setStepSize(0.125);
    EXPECT_EQ(time->getStepSize(), 0.125);
    EXPECT_TRUE(time->reset(1.5));
    EXPECT_FALSE(time->reset(-1));
    // The model refuses negative counts before they reach the solver, so no "step -1" is recorded.
    EXPECT_EQ(time->step(-1), sc::Solution::SolutionError);
    EXPECT_EQ(time->step(INT_MIN), sc::Solution::SolutionError);
    EXPECT_EQ(time->step(0), sc::Solution::OK);
    EXPECT_EQ(time->step(3), sc::Solution::OK);
    // getStepSize records nothing; only the setter, the resets and the accepted steps appear.
    EXPECT_EQ(journal.calls, (std::vector<std::string>{"dT 0.125", "reset 1.5", "reset -1", "step 0", "step 3"}));
    dyn->release();
}
} // namespace
