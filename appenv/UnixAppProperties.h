#pragma once
// The property store in the user's home folder: home / "Library/Application Support" / vendor /
// application + ".plist". Loaded by the constructor, written by save. Without a home folder
// nothing is loaded and save writes nothing.

#include "appenv/AppProperties.h"

#include "foundation/DOMParser.h"

namespace tq
{
class UnixAppProperties : public AppProperties
{
public:
    // One level of the reader's nesting: the key prefix of the enclosing dictionary and the
    // "dict" element whose children are being read.
    struct StackEntry
    {
        td::String prefix;
        const xml::FileDOMParser::Node* dict = nullptr;
    };

    UnixAppProperties(const td::String& vendor, const td::String& application);

    bool save() override;

    // The file of this store; empty without a home folder.
    std::filesystem::path getFilePath() const;

    // Reads a property-list file into the map. True when the whole file was read; on a fault
    // the entries read before it stay.
    bool loadFromPlist(const std::filesystem::path& path);

protected:
    ~UnixAppProperties() override = default;
};
} // namespace tq
