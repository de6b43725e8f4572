#include "modelapi/ModelFactories.h"

#include "modelapi/DynamicSolver.h"
#include "modelapi/StaticSolver.h"
#include "sc/IModel.h"
#include "sc/ISolver.h"
#include "solver/frontend/SCLib.h"

#include <algorithm>
#include <climits>
#include <complex>

namespace globals
{
bool s_initDone = false;
}

namespace
{
using Cmplx = std::complex<double>;

// The solver factories take a signed limit; larger requests are clamped by the solver anyway.
int toSolverLimit(unsigned maxIter) { return int(std::min<unsigned>(maxIter, unsigned(INT_MAX))); }

// A model's solver factory over one of the library's solver factories with a signed limit.
template <auto create>
auto* withLimit(sc::ILog* log, unsigned maxIter)
{
    return create(log, toSolverLimit(maxIter));
}

// The ODE solver has no iteration limit.
sc::ISolver<double>* makeDblODE(sc::ILog* log, unsigned) { return sc::createDblODESolver(log); }

// The vocabulary of the model language, prepared once for the process: the tables are
// process-wide and a second set-up would stop the program.
void prepareVocabulary()
{
    if (globals::s_initDone)
        return;
    sc::reserveNamings(1);
    sc::setDefaultDataForAllNamings();
    sc::setDefaultDataForNaming(0);
    globals::s_initDone = true;
}

template <typename T>
using Factory = sc::ISolver<T>* (*)(sc::ILog*, unsigned);

template <typename Model, typename T>
Model* makeModel(Factory<T> factory, sc::ILog* log, unsigned maxIter)
{
    sc::ISolver<T>* solver = factory(log, maxIter);
    Model* model = nullptr;
    try
    {
        model = new Model(solver, factory, maxIter);
    }
    catch (...)
    {
        solver->release();
        throw;
    }
    prepareVocabulary();
    return model;
}
// A static model of either domain: nle and wls make its solver for the two problems.
template <typename T>
sc::IModel<T, sc::IStatic>* makeStaticModel(sc::IStatic::Problem problem, Factory<T> nle, Factory<T> wls, sc::ILog* log,
                                            unsigned maxIter)
{
    using Model = StaticSolver<T, sc::ISolver<T>>;
    switch (problem)
    {
    case sc::IStatic::Problem::NLE: return makeModel<Model>(nle, log, maxIter);
    case sc::IStatic::Problem::WLS: return makeModel<Model>(wls, log, maxIter);
    }
    return nullptr;
}
} // namespace

namespace sc
{
IModel<double, IStatic>* createRealStaticModel(IStatic::Problem problem, ILog* log, unsigned maxIter)
{
    return makeStaticModel<double>(problem, withLimit<createDblNRSolver>, withLimit<createDblWLSSolver>, log, maxIter);
}

IModel<std::complex<double>, IStatic>* createCmplxStaticModel(IStatic::Problem problem, ILog* log, unsigned maxIter)
{
    return makeStaticModel<Cmplx>(problem, withLimit<createCmplxNRSolver>, withLimit<createCmplxWLSSolver>, log,
                                  maxIter);
}

IModel<double, IDynamic>* createRealDynamicModel(IDynamic::Problem problem, ILog* log, unsigned maxIter)
{
    using Model = DynamicSolver<double, ISolver<double>>;
    switch (problem)
    {
    case IDynamic::Problem::ODE: return makeModel<Model>(makeDblODE, log, maxIter);
    case IDynamic::Problem::DAE: return makeModel<Model>(withLimit<createDblDAESolver>, log, maxIter);
    }
    return nullptr;
}
} // namespace sc
