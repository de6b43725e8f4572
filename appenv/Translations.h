#pragma once
// Translation through the application object's four managers: general texts (tables in the
// "TR" folder), report texts ("Rep"), data-presentation texts ("DP") and menu texts ("GUI").
// Without an application object there are no managers: the loads return 0, trc, trcRep and
// trcMenu return null and trsDP the shared empty string.

#include "appenv/TranslationMgrBase.h"
#include "foundation/String.h"

#include <cstddef>

namespace tq
{
// Load a table into the general, report, data-presentation or menu manager and return its key
// (see TranslationMgrBase::loadTranslation).
unsigned loadTranslation(const char* name, const char* language);
unsigned loadRepTranslation(const char* name, const char* language);
unsigned loadDPTranslation(const char* name, const char* language);
unsigned loadMenuTranslation(const char* name, const char* language);

// General texts: the translation and its length, or text itself (length unchanged); null for
// a null text.
const char* trc(unsigned tableKey, const char* text, std::size_t& length);
// Report texts: as trc after setting length to the text's length.
const char* trcRep(unsigned tableKey, const td::String& text, std::size_t& length);
const char* trcRep(unsigned tableKey, const td::PooledString& text, std::size_t& length);
// Data-presentation texts: the translation with its label and tool tip, or text itself with both
// cleared.
const td::String& trsDP(unsigned tableKey, const td::String& text, td::String& label, td::String& toolTip);
// Menu texts: as trc, also giving the label and tool tip (cleared when there is no translation).
const char* trcMenu(unsigned tableKey, const char* text, std::size_t& length, td::String& label, td::String& toolTip);

} // namespace tq
