/*
 * Prints the failed condition and its source place to standard error, flushes, then aborts the
 * process.
 */
#include "foundation/Assert.h"

#include <cstdio>
#include <cstdlib>

namespace tq
{
void assertionFailed(const char* file, int line, const char* condition) noexcept
{
    std::fprintf(stderr, "%s:%d: assertion failed: %s\n", file, line, condition);
    std::fflush(stderr);
    std::abort();
}
}
