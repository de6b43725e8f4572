/*
 * Free translation functions that fetch the application object's manager for each kind of text on
 * every call and forward to it. Manager pointers are never cached, so each call sees whether an
 * application object exists at that moment. Without a manager, loads give 0 and lookups return
 * null or the shared empty string, leaving length, label and tool tip untouched.
 */
#include "appenv/Translations.h"

#include "appenv/Application.h"
#include "appenv/IApplication.h"
#include "foundation/Globals.h"

namespace tq
{
namespace
{
// The application object's managers. The application object owns them; while there is none,
// there are no managers.
TranslationMgrBase<_NTR>* generalTexts() noexcept
{
    const IApplication* application = pApp();
    return application != nullptr ? application->getTranslationMgr() : nullptr;
}

TranslationMgrBase<_NTR>* reportTexts() noexcept
{
    const IApplication* application = pApp();
    return application != nullptr ? application->getTranslationMgrRep() : nullptr;
}

TranslationMgrBase<_DPTR>* presentationTexts() noexcept
{
    const IApplication* application = pApp();
    return application != nullptr ? application->getTranslationMgrDP() : nullptr;
}

TranslationMgrBase<_DPTR>* menuTexts() noexcept
{
    const IApplication* application = pApp();
    return application != nullptr ? application->getTranslationMgrMenu() : nullptr;
}

// Shared by both trcRep overloads; the POOLED parameter lets one body serve both string types.
template <bool POOLED>
const char* reportText(unsigned tableKey, const td::StringBase<char, td::EncodingUTF8, 4, POOLED>& text,
                       std::size_t& length)
{
    const TranslationMgrBase<_NTR>* manager = reportTexts();
    return manager != nullptr ? manager->trcRep(tableKey, text, length) : nullptr;
}

} // namespace

unsigned loadTranslation(const char* name, const char* language)
{
    TranslationMgrBase<_NTR>* manager = generalTexts();
    // Each kind of text has its own manager, so a table loaded here is not visible to the report,
    // presentation or menu lookups.
    return manager != nullptr ? manager->loadTranslation(name, language) : 0;
}

unsigned loadRepTranslation(const char* name, const char* language)
{
    TranslationMgrBase<_NTR>* manager = reportTexts();
    return manager != nullptr ? manager->loadTranslation(name, language) : 0;
}

unsigned loadDPTranslation(const char* name, const char* language)
{
    TranslationMgrBase<_DPTR>* manager = presentationTexts();
    return manager != nullptr ? manager->loadDPTranslation(name, language) : 0;
}

unsigned loadMenuTranslation(const char* name, const char* language)
{
    TranslationMgrBase<_DPTR>* manager = menuTexts();
    return manager != nullptr ? manager->loadDPTranslation(name, language) : 0;
}

const char* trc(unsigned tableKey, const char* text, std::size_t& length)
{
    const TranslationMgrBase<_NTR>* manager = generalTexts();
    return manager != nullptr ? manager->trc(tableKey, text, length) : nullptr;
}

const char* trcRep(unsigned tableKey, const td::String& text, std::size_t& length)
{
    return reportText(tableKey, text, length);
}

const char* trcRep(unsigned tableKey, const td::PooledString& text, std::size_t& length)
{
    return reportText(tableKey, text, length);
}

const td::String& trsDP(unsigned tableKey, const td::String& text, td::String& label, td::String& toolTip)
{
    const TranslationMgrBase<_DPTR>* manager = presentationTexts();
    // Without a manager, label and toolTip keep their previous contents, and the result is the
    // shared empty string rather than text.
    return manager != nullptr ? manager->trsDP(tableKey, text, label, toolTip) : __emptyString;
}

const char* trcMenu(unsigned tableKey, const char* text, std::size_t& length, td::String& label, td::String& toolTip)
{
    const TranslationMgrBase<_DPTR>* manager = menuTexts();
    // Menu lookups use the NUL-terminated trsDP of the menu manager. Without one, null is returned
    // and the outputs stay as they were.
    return manager != nullptr ? manager->trsDP(tableKey, text, length, label, toolTip) : nullptr;
}

} // namespace tq
