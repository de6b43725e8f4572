#pragma once
// The interface an editor implements to feed a model text to tq::LineLoader line by line,
// in the editor's own positions.

#include "foundation/MutableString.h"

#include <cstdint>

namespace tq
{
class ILineLoader
{
public:
    virtual ~ILineLoader() = default;

    // Fills `line` with the line that begins at position `pos` (without its terminator) and
    // returns the position at which the next line begins, or 0 when this was the last line.
    // Positions of successive lines must grow: a result at or before `pos` is taken as 0.
    virtual int getLine(td::MutableString& line, std::uint32_t pos) = 0;
};
}  // namespace tq
