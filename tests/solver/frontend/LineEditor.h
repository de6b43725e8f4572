#pragma once
// Test support: an editor whose positions are line indices. It hands over its last line
// together with the end of the text (next position 0), as editors do; a read past the end
// gives an empty line.

#include "foundation/ILineLoader.h"
#include "foundation/MutableString.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace sc::test
{
class LineEditor final : public tq::ILineLoader
{
public:
    explicit LineEditor(std::vector<std::string> lines) : _lines(std::move(lines)) {}

    int getLine(td::MutableString& line, std::uint32_t pos) override
    {
        if (pos >= _lines.size())
        {
            line = "";
            return 0;
        }
        line = _lines[pos].c_str();
        return pos + 1 < _lines.size() ? static_cast<int>(pos + 1) : 0;
    }

private:
    std::vector<std::string> _lines;
};
} // namespace sc::test
