#pragma once
// Internal invariants. A broken invariant is a programming error, never an input error: the
// program stops with the source place and the condition's text. Input must be validated
// before it can reach one of these.

namespace tq
{
[[noreturn]] void assertionFailed(const char* file, int line, const char* condition) noexcept;
}

#define TQ_ASSERT(cond) \
    ((cond) ? static_cast<void>(0) : ::tq::assertionFailed(__FILE__, __LINE__, #cond))
