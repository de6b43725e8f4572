// Fuzz target: a model document given as text to a real and a complex Newton-Raphson solver; a
// document that loads is solved once with an iteration limit of 20.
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
template <typename T>
void loadAndSolve(sc::ISolver<T>* solver, const td::String& text)
{
    if (!solver)
        return;
    if (solver->init(text, sc::SourceType::Text))
        (void)solver->solve();
    (void)solver->getLastErrorStr();
    solver->release();
}
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    const td::String text(bytes.c_str());
    loadAndSolve(sc::createDblNRSolver(nullptr, 20), text);
    loadAndSolve(sc::createCmplxNRSolver(nullptr, 20), text);
    return 0;
}
