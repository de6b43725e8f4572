#pragma once
// Translation tables of one kind of texts (general, report, data-presentation or menu texts).
// A table is read once from the XML file <folder>/<language>/<name>.xml, where the folder is the
// application settings' folder of the manager's folder type, and kept under its table key; a
// lookup by table key and source text gives the translation, or the source text itself when
// there is none. Tables are never unloaded.
//
// Keys are 32-bit FNV-1a hashes: a text's key hashes its bytes, a table's key hashes the
// language's bytes continued over the name's bytes.
//
// A translation file: a root element of any name whose "item" children carry "id" (the source
// text) and "tr" (the translation), and for data-presentation and menu tables "lbl" (the label)
// and "toolTip". Items without "id" or "tr" and other children are skipped; a later item with the
// same source text replaces the earlier one.

#include "foundation/String.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <type_traits>

namespace tq
{
// An entry of general and report texts.
struct _NTR
{
    td::String translation;
};

// An entry of data-presentation and menu texts.
struct _DPTR
{
    td::String translation;
    td::String label;
    td::String toolTip;
};

template <class T>
class TranslationMgrBase
{
    static_assert(std::is_same_v<T, _NTR> || std::is_same_v<T, _DPTR>, "entries of texts or of presentation texts");
    static constexpr bool withLabels = std::is_same_v<T, _DPTR>;

public:
    using Table = std::map<std::uint32_t, T>;

    // folderType: the application folder type that holds the tables (7 general texts, 6 report
    // texts, 5 data-presentation texts, 9 menu texts).
    explicit TranslationMgrBase(std::uint32_t folderType) noexcept : _folderType(folderType) {}
    TranslationMgrBase(const TranslationMgrBase&) = delete;
    TranslationMgrBase& operator=(const TranslationMgrBase&) = delete;

    static std::uint32_t textKey(const char* text, std::size_t length) noexcept;
    // A null language or name hashes like the empty text.
    static std::uint32_t tableKey(const char* language, const char* name) noexcept;

    std::uint32_t getFolderType() const noexcept { return _folderType; }

    // Loads the table `name` of the language (null: the application's language) unless it is
    // loaded already, and returns its key. Without application settings nothing is read. A
    // missing file is not reported and leaves the table absent, so a later call looks again; a
    // file that cannot be parsed is reported to the application's logger (when there is one) and
    // leaves it absent too.
    unsigned loadTranslation(const char* name, const char* language) requires(!withLabels);
    unsigned loadDPTranslation(const char* name, const char* language) requires withLabels;

    // The translation of text in the table, with its length; text itself (length unchanged)
    // when the table or the text is not there; null for a null text.
    const char* trc(unsigned tableKey, const char* text, std::size_t& length) const requires(!withLabels);
    // The same after setting length to the text's length.
    template <bool POOLED>
    const char* trcRep(unsigned tableKey, const td::StringBase<char, td::EncodingUTF8, 4, POOLED>& text,
                       std::size_t& length) const requires(!withLabels)
    {
        length = text.length();
        const T* entry = find(tableKey, text.c_str(), text.length());
        if (entry == nullptr)
            return text.c_str();
        length = entry->translation.length();
        return entry->translation.c_str();
    }

    // The translation with its label and tool tip; the text itself with both cleared when there
    // is none.
    const td::String& trsDP(unsigned tableKey, const td::String& text, td::String& label,
                            td::String& toolTip) const requires withLabels;
    // The same for a NUL-terminated text, with the translation's length (unchanged when the text
    // itself is returned); null for a null text.
    const char* trsDP(unsigned tableKey, const char* text, std::size_t& length, td::String& label,
                      td::String& toolTip) const requires withLabels;

    // The table of the key, null when it is not loaded.
    const Table* getTable(unsigned tableKey) const noexcept;

private:
    unsigned load(const char* name, const char* language, const char* source);
    const T* find(unsigned tableKey, const char* text, std::size_t length) const noexcept;

    std::map<std::uint32_t, std::unique_ptr<Table>> _tables;
    std::uint32_t _folderType;
};

extern template class TranslationMgrBase<_NTR>;
extern template class TranslationMgrBase<_DPTR>;

} // namespace tq
