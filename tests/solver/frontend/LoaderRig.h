#pragma once
// A model loader over its own stores, prepared as the loading driver prepares it (log, error
// limit 32, vocabulary 0). Loader tests derive from it and add their own load operations.

#include "solver/frontend/ModelLoader.h"

#include "DefaultVocabulary.h"
#include "support/RecordingLog.h"

#include <string>

namespace sc::test
{
// Marks every text that went through a translation function.
inline td::String translateKey(const char* key)
{
    return td::String(std::string("<") + key + ">");
}

inline std::string tr(const char* key)
{
    return std::string("<") + key + ">";
}

inline const char* vocabularyReady()
{
    prepareDefaultVocabulary();
    return "";
}

struct LoaderRig
{
    const char* ready = vocabularyReady();
    sc::Naming naming;
    sc::ModelLoader::ModelAttribs attribs;
    sc::ModelLoader::LineRanges vars, params, distribs, stats, models;
    cnt::Array<int, 2> deltaT, t;
    cnt::Array<unsigned, 2> lim{};
    testsupport::RecordingLog log{&translateKey};
    sc::ModelLoader loader{naming, sc::s_tokenizer, attribs, vars, params, distribs, stats, models, deltaT, t, lim,
                           &translateKey, sc::s_strComplexAttribValue, true};
    cnt::SafeFullVector<td::Variant> header;
    td::MutableString line;

    explicit LoaderRig(bool withLog = true)
    {
        sc::s_tokenizer.resetComplex();
        loader.setLog(withLog ? &log : nullptr);
        loader.setErrorLimit(sc::ModelLoader::DefaultErrorLimit);
        loader.setDictionaries(&sc::s_commonFunctions[0][0], &sc::s_commonFunctions[0][1],
                               &sc::s_commonReservedMaps[0], &sc::s_commonGroupMaps[0], &sc::s_commonAttribMaps[0],
                               &sc::s_specialConstantMap);
    }
};
}  // namespace sc::test
