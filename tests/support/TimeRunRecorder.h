#pragma once
// A consumer of a time run for the time-domain solver tests: it records every report with the
// time it was made at and the first variable's value, and every finish code; it stops the run
// after stopAfter reports.

#include "sc/ISolutionBuffer.h"
#include "solver/program/Scalar.h"

#include <cstddef>
#include <vector>

namespace testsupport
{
template <typename T>
double re(const T& v)
{
    if constexpr (sl::isComplex<T>)
        return v.real();
    else
        return v;
}

template <typename T, template <typename> class Solver>
struct TimeRunRecorder : sc::ISolutionBuffer
{
    Solver<T>* solver = nullptr;
    std::vector<double> times;
    std::vector<double> xs;
    std::vector<int> finishes;
    std::size_t stopAfter = 0;

    void put() override
    {
        T t {};
        solver->getParamValue("t", t);
        times.push_back(re(t));
        xs.push_back(re(solver->getVariablesPtr()[0]));
        if (stopAfter && times.size() >= stopAfter)
            solver->stop();
    }
    void finish(int code) override { finishes.push_back(code); }
};
} // namespace testsupport
