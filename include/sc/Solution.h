#pragma once
// The status of a solver's last solve (one byte), and the small enumerations that travel
// through the solver interface.

#include <cstdint>

namespace sc
{
enum class Solution : std::uint8_t
{
    OK = 0,
    BaseOK = 1,
    IterBase = 2,
    LimitFix = 3,
    NewPass = 4,
    EmptyMatrix = 5,
    FactorizationError = 6,
    SolutionError = 7,
    Oscillation = 8,
    NoImprovement = 9,
    MaxIters = 10,
    SubmodelFailed = 11
};

// The text of a status: "OK", "BaseOK", ... "SubmodelFailed"; "Unknown" for a value above 11,
// which no solver stores.
inline const char* getSolutionStatusStr(Solution status) noexcept
{
    static constexpr const char* texts[] = {"OK",         "BaseOK",        "IterBase",           "LimitFix",
                                            "NewPass",    "EmptyMatrix",   "FactorizationError", "SolutionError",
                                            "Oscillation", "NoImprovement", "MaxIters",           "SubmodelFailed"};
    const unsigned i = static_cast<unsigned>(status);
    return i < sizeof(texts) / sizeof(texts[0]) ? texts[i] : "Unknown";
}

// The kind of a solver (`ISolver::getType`). Base is the value of the common base before the
// constructor of a solver kind sets its own.
enum class SolverType : std::uint8_t
{
    NR = 1,
    WLS = 2,
    ODE = 3,
    DAE = 4,
    Base = 5
};

// When a static solver hands its values to the consumer: never, at the first iteration of a
// solve (and at the start of every limit pass), or after every iteration as well.
enum class ReportRate : std::uint8_t
{
    None = 0,
    FirstIteration = 1,
    EveryIteration = 2
};

// Whether the time-domain solvers report the state before the first step as well.
enum class OutFilter : std::uint8_t
{
    Off = 0,
    On = 1
};

// What the text given to a solver's XML `init` holds: the path of a document file, or the
// document itself. Editor (the editor source of the model language) is not accepted there.
enum class SourceType : std::uint8_t
{
    File = 0,
    Text = 1,
    Editor = 2
};
}  // namespace sc
