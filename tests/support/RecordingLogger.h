#pragma once
// A tq::ILogger for tests: records every message {type, source, text}.

#include "foundation/ILogger.h"

#include <string>
#include <vector>

namespace testsupport
{
class RecordingLogger final : public tq::ILogger
{
public:
    struct Entry
    {
        int type;
        std::string source;
        std::string message;
    };

    void show(int type, const td::String& source, const td::String& message) const override
    {
        entries.push_back({type, source.c_str(), message.c_str()});
    }

    mutable std::vector<Entry> entries;
};
}
