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

sc::ISolver<double>* makeDblNR(sc::ILog* log, unsigned maxIter) { return sc::createDblNRSolver(log, toSolverLimit(maxIter)); }
sc::ISolver<double>* makeDblWLS(sc::ILog* log, unsigned maxIter) { return sc::createDblWLSSolver(log, toSolverLimit(maxIter)); }
sc::ISolver<Cmplx>* makeCmplxNR(sc::ILog* log, unsigned maxIter) { return sc::createCmplxNRSolver(log, toSolverLimit(maxIter)); }
sc::ISolver<Cmplx>* makeCmplxWLS(sc::ILog* log, unsigned maxIter) { return sc::createCmplxWLSSolver(log, toSolverLimit(maxIter)); }
// The ODE solver has no iteration limit.
sc::ISolver<double>* makeDblODE(sc::ILog* log, unsigned) { return sc::createDblODESolver(log); }
sc::ISolver<double>* makeDblDAE(sc::ILog* log, unsigned maxIter) { return sc::createDblDAESolver(log, toSolverLimit(maxIter)); }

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

template <typename Model, typename T>
Model* makeModel(sc::ISolver<T>* (*factory)(sc::ILog*, unsigned), sc::ILog* log, unsigned maxIter)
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
} // namespace

namespace sc
{
IModel<double, IStatic>* createRealStaticModel(IStatic::Problem problem, ILog* log, unsigned maxIter)
{
    using Model = StaticSolver<double, ISolver<double>>;
    switch (problem)
    {
    case IStatic::Problem::NLE: return makeModel<Model>(makeDblNR, log, maxIter);
    case IStatic::Problem::WLS: return makeModel<Model>(makeDblWLS, log, maxIter);
    }
    return nullptr;
}

IModel<std::complex<double>, IStatic>* createCmplxStaticModel(IStatic::Problem problem, ILog* log, unsigned maxIter)
{
    using Model = StaticSolver<Cmplx, ISolver<Cmplx>>;
    switch (problem)
    {
    case IStatic::Problem::NLE: return makeModel<Model>(makeCmplxNR, log, maxIter);
    case IStatic::Problem::WLS: return makeModel<Model>(makeCmplxWLS, log, maxIter);
    }
    return nullptr;
}

IModel<double, IDynamic>* createRealDynamicModel(IDynamic::Problem problem, ILog* log, unsigned maxIter)
{
    using Model = DynamicSolver<double, ISolver<double>>;
    switch (problem)
    {
    case IDynamic::Problem::ODE: return makeModel<Model>(makeDblODE, log, maxIter);
    case IDynamic::Problem::DAE: return makeModel<Model>(makeDblDAE, log, maxIter);
    }
    return nullptr;
}
} // namespace sc
