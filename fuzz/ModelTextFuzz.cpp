// Fuzz target: a model text loaded into a real and a complex static Newton-Raphson model through
// the public model API; a text that loads is solved once with an iteration limit of 20.
//
// A model text can raise its own iteration limit ("maxIter") and run its repetitions up to the
// solver's cap ("repeat", "maxReps"); such texts are loaded but not solved, so every input ends
// within the per-input time limit.

#include "sc/IModel.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace
{
struct Release
{
    template <typename M>
    void operator()(M* model) const
    {
        model->release();
    }
};

bool mayRunLong(const std::string& text)
{
    for (const char* word : {"maxIter", "maxReps", "repeat"})
        if (text.find(word) != std::string::npos)
            return true;
    return false;
}

template <typename MODEL>
void loadAndSolve(MODEL* model, const td::String& text, bool solve)
{
    if (!model)
        return;
    if (model->initFromString(text) && solve)
        (void)model->getSolverInterface()->solve();
    model->release();
}
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    const td::String text(bytes.c_str());
    const bool solve = !mayRunLong(bytes);
    loadAndSolve(sc::createRealStaticModel(sc::IStatic::Problem::NLE, nullptr, 20), text, solve);
    loadAndSolve(sc::createCmplxStaticModel(sc::IStatic::Problem::NLE, nullptr, 20), text, solve);
    return 0;
}
