// The solver factories.

#include "sc/ISolver.h"
#include "solver/solvers/DAESolver.h"
#include "solver/solvers/NRSolver.h"
#include "solver/solvers/ODESolver.h"
#include "solver/solvers/Solver.h"
#include "solver/solvers/WLSSolver.h"

namespace sl
{
// Each factory returns a fresh heap object and keeps no pointer to it, so the caller holds the
// only reference.
template <typename T>
Solver<T>* createNRSolver(sc::ILog* pLog, long long maxIter, double eps)
{
    return new NRSolver<T>(pLog, maxIter, eps);
}

template <typename T>
Solver<T>* createWLSSolver(sc::ILog* pLog, long long maxIter, double eps)
{
    return new WLSSolver<T>(pLog, maxIter, eps);
}

template <typename T>
Solver<T>* createDAESolver(sc::ILog* pLog, long long maxIter, double eps)
{
    return new DAESolver<T>(pLog, maxIter, eps);
}

// Only the logger is forwarded; the ODE kind has no iteration limit or precision to set.
template <typename T>
Solver<T>* createODESolver(sc::ILog* pLog)
{
    // The ODE solver takes no iteration limit and no precision.
    return new ODESolver<T>(pLog);
}

// The templates are defined only in this file, so these explicit instantiations are what other
// translation units link against. A solver used with another scalar type needs its lines added
// here.
template Solver<double>* createNRSolver<double>(sc::ILog*, long long, double);
template Solver<double>* createWLSSolver<double>(sc::ILog*, long long, double);
template Solver<double>* createDAESolver<double>(sc::ILog*, long long, double);
template Solver<double>* createODESolver<double>(sc::ILog*);
template Solver<std::complex<double>>* createNRSolver<std::complex<double>>(sc::ILog*, long long, double);
template Solver<std::complex<double>>* createWLSSolver<std::complex<double>>(sc::ILog*, long long, double);
template Solver<std::complex<double>>* createDAESolver<std::complex<double>>(sc::ILog*, long long, double);
template Solver<std::complex<double>>* createODESolver<std::complex<double>>(sc::ILog*);
}  // namespace sl

namespace sc
{
// The sc entry points expose the sl factories through the ISolver interface; maxIter widens from
// int to long long, and eps is not passed.
ISolver<double>* createDblNRSolver(ILog* log, int maxIter)
{
    return sl::createNRSolver<double>(log, maxIter);
}

ISolver<double>* createDblWLSSolver(ILog* log, int maxIter)
{
    return sl::createWLSSolver<double>(log, maxIter);
}

ISolver<double>* createDblDAESolver(ILog* log, int maxIter)
{
    return sl::createDAESolver<double>(log, maxIter);
}

ISolver<double>* createDblODESolver(ILog* log)
{
    return sl::createODESolver<double>(log);
}

// The complex variants mirror the real ones one for one.
ISolver<std::complex<double>>* createCmplxNRSolver(ILog* log, int maxIter)
{
    return sl::createNRSolver<std::complex<double>>(log, maxIter);
}

ISolver<std::complex<double>>* createCmplxWLSSolver(ILog* log, int maxIter)
{
    return sl::createWLSSolver<std::complex<double>>(log, maxIter);
}

ISolver<std::complex<double>>* createCmplxDAESolver(ILog* log, int maxIter)
{
    return sl::createDAESolver<std::complex<double>>(log, maxIter);
}

ISolver<std::complex<double>>* createCmplxODESolver(ILog* log)
{
    return sl::createODESolver<std::complex<double>>(log);
}
}  // namespace sc
