#pragma once
// The statement record of a loaded model, as every reader sees it: its line, where the line
// starts in the source, and its ranges in the two token stores.
//
// The line stores keep a compact form of these records and give each back as this record
// (LineBlockVector.h).
//
// Binary contract: six u32 in this order, read by number and by offset across the front end and
// the compiler (checked by the static_assert at the end).

#include <cstdint>

namespace sc
{
// One statement of a loaded model. The token ranges index the two token stores.
struct _tl
{
    std::uint32_t line = 0;        // line number in the model body
    std::uint32_t position = 0;    // where the line starts in the source
    std::uint32_t firstToken = 0;  // first statement token
    std::uint32_t nTokens = 0;     // number of statement tokens
    std::uint32_t firstAttrib = 0; // first attribute token
    std::uint32_t nAttribs = 0;    // number of attribute tokens
};

static_assert(sizeof(_tl) == 6 * sizeof(std::uint32_t));

} // namespace sc
