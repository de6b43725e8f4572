/*
 * Implements the translation managers. load hashes language and name into a table key and reads
 * <folder>/<language>/<name>.xml once per key into a map from source-text hash to entry. The
 * lookups hash the source text again to find its entry in the table of a key. Only load changes
 * _tables, and only by adding, so tables are never removed or replaced. As a result, pointers and
 * references into entries stay valid while the manager lives. Both entry types are compiled
 * explicitly at the end of the file.
 */
#include "appenv/TranslationMgrBase.h"

#include "appenv/FileOperations.h"
#include "appenv/IAppSettings.h"
#include "foundation/ILogger.h"
#include "foundation/DOMParser.h"

#include <cstring>

namespace tq
{
namespace
{
constexpr std::uint32_t fnvOffsetBasis = 0x811C9DC5u;
constexpr std::uint32_t fnvPrime = 16777619u;

// Bytes go through unsigned char, so text with high-bit UTF-8 bytes hashes the same whether char
// is signed or not. Because the start value is a parameter, tableKey can continue a hash:
// tableKey("en", "menu") equals the hash of "enmenu", which "e" with "nmenu" also gives.
std::uint32_t fnv1a(std::uint32_t hash, const char* bytes, std::size_t length) noexcept
{
    for (std::size_t i = 0; i < length; ++i)
    {
        hash ^= static_cast<unsigned char>(bytes[i]);
        hash *= fnvPrime;
    }
    return hash;
}

std::size_t textLength(const char* text) noexcept { return text != nullptr ? std::strlen(text) : 0; }

// The application's language, which a load without a language uses. Without application
// settings it is the empty text.
const char* currentLanguage() noexcept
{
    const IAppSettings* settings = getAppSettings();
    return settings != nullptr ? settings->getTranslationExtension().c_str() : "";
}

// A file that cannot be examined counts as missing.
bool isFile(const std::filesystem::path& file) noexcept
{
    try
    {
        return fo::fileExists(td::String(file));
    }
    catch (...)
    {
        return false;
    }
}

td::String attributeText(const xml::FileDOMParser::node_iterator& item, const char* name)
{
    const td::PooledString* value = item.getAttribValueStrPtr(name);
    return value != nullptr ? td::String(*value) : td::String();
}

} // namespace

// A null text is hashed as zero bytes whatever length says, so it keys like the empty text.
template <class T>
std::uint32_t TranslationMgrBase<T>::textKey(const char* text, std::size_t length) noexcept
{
    return fnv1a(fnvOffsetBasis, text, text != nullptr ? length : 0);
}

template <class T>
std::uint32_t TranslationMgrBase<T>::tableKey(const char* language, const char* name) noexcept
{
    return fnv1a(fnv1a(fnvOffsetBasis, language, textLength(language)), name, textLength(name));
}

template <class T>
unsigned TranslationMgrBase<T>::load(const char* name, const char* language, const char* source)
{
    // The defaults are applied before hashing, so a null language and the application's current
    // language name the same table.
    if (language == nullptr)
        language = currentLanguage();
    if (name == nullptr)
        name = "";
    // The key depends only on language and name, so it is returned on every path, the failures
    // below included. Lookups with the key of a table that never loaded find nothing and give back
    // the source text.
    const std::uint32_t key = tableKey(language, name);
    // An existing table is never read again, even if its file has changed since.
    if (_tables.find(key) != _tables.end())
        return key;

    const IAppSettings* settings = getAppSettings();
    if (settings == nullptr)
        return key;
    const std::filesystem::path file =
        settings->getFSPath(static_cast<fo::FolderType>(_folderType)) / language / (std::string(name) + ".xml");
    if (!isFile(file))
        return key;

    const ILogger* logger = settings->getLogger();
    xml::FileDOMParser dom;
    if (!dom.parseFile(file, logger))
    {
        if (logger != nullptr)
        {
            td::String message("Cannot parse translation file: ");
            const td::String path(file);
            message.appendString(path.c_str(), static_cast<int>(path.length()));
            // source names the public entry point, loadTranslation or loadDPTranslation, in the
            // logged message.
            logger->show(2, td::String(source), message);
        }
        return key;
    }

    auto table = std::make_unique<Table>();
    const auto root = dom.getRootNode();
    for (auto item = root.getChildNode("item"); !item.isEmpty(); ++item)
    {
        // Both attributes are required: an item missing either is skipped rather than stored with
        // an empty translation.
        const td::PooledString* id = item.getAttribValueStrPtr("id");
        if (id == nullptr || item.getAttribValueStrPtr("tr") == nullptr)
            continue;
        // Entries are keyed by the hash of the id, not its text, so the assignment below lets a
        // later item with the same hash overwrite an earlier one.
        T entry;
        entry.translation = attributeText(item, "tr");
        // lbl and toolTip are read only for _DPTR entries, and for _NTR this branch is discarded
        // at compile time. A missing attribute becomes an empty string.
        if constexpr (withLabels)
        {
            entry.label = attributeText(item, "lbl");
            entry.toolTip = attributeText(item, "toolTip");
        }
        (*table)[textKey(id->c_str(), id->length())] = std::move(entry);
    }
    // The table is stored only after every item has been read, so a key never exposes a
    // half-filled table.
    _tables.emplace(key, std::move(table));
    return key;
}

template <class T>
unsigned TranslationMgrBase<T>::loadTranslation(const char* name, const char* language) requires(!withLabels)
{
    return load(name, language, "TranslationMgr::loadTranslation");
}

template <class T>
unsigned TranslationMgrBase<T>::loadDPTranslation(const char* name, const char* language) requires withLabels
{
    return load(name, language, "TranslationMgr::loadDPTranslation");
}

template <class T>
const typename TranslationMgrBase<T>::Table* TranslationMgrBase<T>::getTable(unsigned tableKey) const noexcept
{
    const auto it = _tables.find(tableKey);
    return it != _tables.end() ? it->second.get() : nullptr;
}

template <class T>
const T* TranslationMgrBase<T>::find(unsigned tableKey, const char* text, std::size_t length) const noexcept
{
    // Two lookups are made: the table by its key, then the entry by the text's hash. A missing
    // table and a missing text both give null.
    const Table* table = getTable(tableKey);
    if (table == nullptr)
        return nullptr;
    const auto it = table->find(textKey(text, length));
    return it != table->end() ? &it->second : nullptr;
}

template <class T>
const char* TranslationMgrBase<T>::trc(unsigned tableKey, const char* text, std::size_t& length) const
    requires(!withLabels)
{
    // A null text returns null before any hashing. On a miss, length keeps the caller's value,
    // whereas trcRep presets it to the text's length.
    if (text == nullptr)
        return nullptr;
    const T* entry = find(tableKey, text, std::strlen(text));
    if (entry == nullptr)
        return text;
    length = entry->translation.length();
    return entry->translation.c_str();
}

template <class T>
const td::String& TranslationMgrBase<T>::trsDP(unsigned tableKey, const td::String& text, td::String& label,
                                               td::String& toolTip) const requires withLabels
{
    const T* entry = find(tableKey, text.c_str(), text.length());
    if (entry == nullptr)
    {
        // Label and tool tip are cleared on a miss, so the caller never keeps values from an
        // earlier lookup.
        label.release();
        toolTip.release();
        return text;
    }
    label = entry->label;
    toolTip = entry->toolTip;
    // The returned reference points into the stored table, which lasts as long as the manager
    // because tables are never removed.
    return entry->translation;
}

template <class T>
const char* TranslationMgrBase<T>::trsDP(unsigned tableKey, const char* text, std::size_t& length, td::String& label,
                                         td::String& toolTip) const requires withLabels
{
    // A null text skips the lookup and takes the miss path: both outputs are cleared, null is
    // returned and length is left unchanged.
    const T* entry = text != nullptr ? find(tableKey, text, std::strlen(text)) : nullptr;
    if (entry == nullptr)
    {
        label.release();
        toolTip.release();
        return text;
    }
    label = entry->label;
    toolTip = entry->toolTip;
    length = entry->translation.length();
    return entry->translation.c_str();
}

// Explicit instantiation compiles every member for both entry types here, matching the extern
// declarations the header gives to other files.
template class TranslationMgrBase<_NTR>;
template class TranslationMgrBase<_DPTR>;

} // namespace tq
