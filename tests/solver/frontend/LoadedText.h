#pragma once
// A model text loaded by the front end over its own names, header values and log, on the
// default vocabulary. Rigs of the later stages derive from it and add their solver side; one
// that wants a single log for the load and the solver names loadLog for both.

#include "solver/frontend/Naming.h"
#include "solver/frontend/TokenizedModel.h"

#include "solver/frontend/DefaultVocabulary.h"
#include "support/RecordingLog.h"

#include <string>

namespace sc::test
{
struct LoadedText
{
    const char* ready = (prepareDefaultVocabulary(), "");
    testsupport::RecordingLog loadLog;
    cnt::SafeFullVector<td::Variant> header;
    sc::Naming naming;
    sc::TokenizedModel model{&loadLog, header, nullptr, naming, 0};

    // The whole text.
    bool loadText(const std::string& text) { return model.loadFromString(td::String(text)); }
    // "Header:\nend\n" and the body, whose first line is then line 3.
    bool loadBody(const std::string& body) { return loadText("Header:\nend\n" + body); }
};
} // namespace sc::test
