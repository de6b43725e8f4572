/*
 * Maps each solution place to its printed name and writes the introduction that opens an error
 * entry. Numbers are formatted into the fixed buffer with a printf-style format first, and only
 * then appended to the builder, so an entry is written strictly left to right.
 */
#include "solver/program/ErrorStr.h"

#include <cstdarg>
#include <cstdio>

namespace sl
{
namespace
{
const char* const s_locationNames[] = {"Other",  "RndGens", "Stats",   "Vars",      "Params", "Init",
                                       "PreProc", "ODEqs",  "TFs",     "NLEqs",     "MeasEqs", "ECs",
                                       "ReadModel", "Limits", "PostProc", "RTSolution"};
static_assert(sizeof(s_locationNames) / sizeof(s_locationNames[0]) == 16);
}  // namespace

const char* solutionLocationName(SolutionLocation location) noexcept
{
    const unsigned i = static_cast<unsigned>(location);
    // Values from 16 on fall outside the table and print NDEF, including 16, which the report
    // functions use for the current place.
    return i < 16 ? s_locationNames[i] : "NDEF";
}

template <typename T>
void ErrorStr<T>::formatNumber(const char* fmt, ...)
{
    va_list args;
    va_start(args, fmt);
    const int n = std::vsnprintf(_numBuffer, numberBufferSize, fmt, args);
    va_end(args);
    if (n < 0)
        _numBuffer[numberBufferSize - 1] = 0;
}

template <typename T>
void ErrorStr<T>::writeIntro(std::uint16_t modelNumber, SolutionLocation location)
{
    // Only a text that already holds an entry gets the separating newline, so the first entry
    // starts the text directly.
    if (!isEmpty())
        put('\n');
    put('(');
    formatNumber("%hu", modelNumber);
    put(_numBuffer);
    put(',');
    put(solutionLocationName(location));
    put("):", 2);
}

template class ErrorStr<double>;
template class ErrorStr<std::complex<double>>;
}  // namespace sl
