#pragma once
// Test support: the vocabulary as the model API prepares it (vocabulary 0 with the default
// selection of words). The language-wide tables can be filled once per process only, so every
// test that needs the vocabulary goes through this function instead of calling the set-up
// functions itself.

#include "solver/frontend/SCLib.h"

namespace sc::test
{
inline void prepareDefaultVocabulary()
{
    if (sc::s_commonAttribNames.size() == 0)
        sc::setDefaultDataForAllNamings();
    if (sc::s_commonGroupMaps.size() != 1 || sc::s_commonGroupMaps[0].isEmpty() ||
        sc::s_cmplxPartIndex[0][0] < 0 || sc::s_tagPosition != 1)
    {
        // Drop whatever another test left, then set vocabulary 0 up from scratch.
        sc::reserveNamings(0);
        sc::reserveNamings(1);
        sc::setDefaultDataForNaming(0);
    }
}
} // namespace sc::test
