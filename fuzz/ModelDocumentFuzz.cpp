// Fuzz target: a model document given as text to the real and the complex solver of every kind
// that reads documents (Newton-Raphson, weighted least squares, ODE, DAE). A document that
// loads is run once: one solve (Newton-Raphson and least squares, iteration limit 20), one
// step (ODE), or a reset at 0 and one step (DAE, iteration limit 20).
//
// A document cannot raise that limit: its root's attributes set only the precision, and its
// child models are made with their own fixed limit, so every input ends within the per-input
// time limit.

#include "sc/ISolver.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace
{
enum class Run
{
    Solve,
    Step
};

template <typename T>
void loadAndRun(sc::ISolver<T>* solver, const td::String& text, Run run)
{
    if (!solver)
        return;
    if (solver->init(text, sc::SourceType::Text))
    {
        if (run == Run::Solve)
            (void)solver->solve();
        else if (solver->reset(0))
            (void)solver->step(1);
    }
    (void)solver->getLastErrorStr();
    solver->release();
}
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    const td::String text(bytes.c_str());
    loadAndRun(sc::createDblNRSolver(nullptr, 20), text, Run::Solve);
    loadAndRun(sc::createCmplxNRSolver(nullptr, 20), text, Run::Solve);
    loadAndRun(sc::createDblWLSSolver(nullptr, 20), text, Run::Solve);
    loadAndRun(sc::createCmplxWLSSolver(nullptr, 20), text, Run::Solve);
    loadAndRun(sc::createDblODESolver(nullptr), text, Run::Solve);
    loadAndRun(sc::createCmplxODESolver(nullptr), text, Run::Solve);
    loadAndRun(sc::createDblDAESolver(nullptr, 20), text, Run::Step);
    loadAndRun(sc::createCmplxDAESolver(nullptr, 20), text, Run::Step);
    return 0;
}
