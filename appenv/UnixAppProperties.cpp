/*
 * Keeps a property store as a property-list XML file in the user's home folder: the constructor
 * reads it when both its folder and the file exist, and save writes it back. The reader walks the
 * top "dict" element as key/value pairs and flattens nested dictionaries into keys joined by "/",
 * using an explicit stack instead of recursion. Each entry carries modified and deleted flags: a
 * load clears both, and a successful save clears modified. A store that loaded its file writes
 * nothing when no entry has been modified.
 */
#include "appenv/UnixAppProperties.h"

#include "appenv/Environment.h"
#include "appenv/FileOperations.h"
#include "foundation/LeadingInt.h"
#include "foundation/NumberParser.h"

#include <cstring>
#include <string>
#include <system_error>
#include <vector>

namespace tq
{
namespace
{
using Node = xml::FileDOMParser::Node;

bool isNamed(const Node* node, const char* name) { return std::strcmp(node->getName(), name) == 0; }

// The value of a value element; false for an element that holds no value.
bool readValue(const Node* node, td::Variant& value)
{
    const char* name = node->getName();
    const char* text = node->text.c_str();
    // The element name picks the variant's type; an unknown name makes the whole load stop with
    // false.
    if (std::strcmp(name, "string") == 0)
        value = td::Variant(td::String(node->text));
    else if (std::strcmp(name, "integer") == 0)
        value = td::Variant(td::detail::leadingInt(text));
    else if (std::strcmp(name, "real") == 0)
        value = td::Variant(tq::toDouble(text));
    else if (std::strcmp(name, "bool") == 0)
        value = td::Variant(node->text.toBoolean());
    else if (std::strcmp(name, "true") == 0)
        value = td::Variant(true);
    else if (std::strcmp(name, "false") == 0)
        value = td::Variant(false);
    else if (std::strcmp(name, "data") == 0)
        value = td::Variant(node->text.trim());
    else if (std::strcmp(name, "date") == 0)
        value = td::Variant(td::Date().fromString(text));
    else if (std::strcmp(name, "time") == 0)
        value = td::Variant(td::Time().fromString(text));
    else
        return false;
    return true;
}
} // namespace

UnixAppProperties::UnixAppProperties(const td::String& vendor, const td::String& application)
    : AppProperties(vendor, application)
{
    const std::filesystem::path path = getFilePath();
    if (path.empty())
        return;
    try
    {
        if (fo::folderExists(td::String(path.parent_path())) && fo::fileExists(td::String(path)))
            _loaded = loadFromPlist(path);
    }
    catch (...)
    {
        // A file whose status cannot be read is a missing file: the store starts empty.
    }
}

std::filesystem::path UnixAppProperties::getFilePath() const
{
    const std::filesystem::path home = getHomePath();
    if (home.empty())
        return home;
    // For example, vendor "V" and application "App" give home/Library/Application
    // Support/V/App.plist.
    return home / "Library/Application Support" / _vendor.c_str() / (std::string(_application.c_str()) + ".plist");
}

bool UnixAppProperties::save()
{
    const std::filesystem::path path = getFilePath();
    if (path.empty())
        return false;
    // A store whose file was not loaded (missing or faulty) is always written, so a first save
    // creates the file even with no changes.
    if (_loaded)
    {
        bool modified = false;
        for (const auto& item : _entries)
            modified = modified || item.second.modified;
        if (!modified)
            return true;
    }
    try
    {
        std::error_code ec;
        // A failure here is not reported at this point; it shows when saveToPlist cannot write the
        // file.
        std::filesystem::create_directories(path.parent_path(), ec);
        if (!saveToPlist(path))
            return false;
    }
    catch (...)
    {
        return false;
    }
    // The flags are cleared only after a successful write, so a failed save keeps them for the
    // next attempt.
    for (auto& item : _entries)
        item.second.modified = false;
    return true;
}

bool UnixAppProperties::loadFromPlist(const std::filesystem::path& path)
{
    xml::FileDOMParser dom;
    if (!dom.parseFile(path, nullptr))
        return false;
    const Node* root = dom.getRootNode().getNode();
    if (!root || !isNamed(root, "plist") || !root->firstChild || !isNamed(root->firstChild, "dict"))
        return false;

    // The depth of the stack is bounded by the reader's element depth.
    std::vector<StackEntry> stack;
    td::String prefix;
    const Node* node = root->firstChild->firstChild;
    for (;;)
    {
        // A dictionary's children are exhausted: go back to the enclosing prefix and continue
        // after the nested "dict" element. An empty stack means the top dictionary has ended,
        // which is success.
        if (!node)
        {
            if (stack.empty())
                return true;
            prefix = stack.back().prefix;
            node = stack.back().dict->next;
            stack.pop_back();
            continue;
        }
        // A non-key element where a key belongs, or a key with no value after it, ends the load
        // with false; the entries stored so far remain.
        if (!isNamed(node, "key") || !node->next)
            return false;
        const Node* valueNode = node->next;
        // For example, prefix "a" and key "b" give "a/b"; a top-level key gets no leading slash.
        td::String key(prefix);
        if (!key.isEmpty())
            key.appendString("/", 1);
        key.appendString(node->text.c_str(), int(node->text.length()));

        // A nested dictionary with no children has a null firstChild, so the next pass pops it
        // straight away.
        if (isNamed(valueNode, "dict"))
        {
            stack.push_back({prefix, valueNode});
            prefix = key;
            node = valueNode->firstChild;
            continue;
        }
        td::Variant value;
        if (!readValue(valueNode, value))
            return false;
        // A repeated key overwrites the earlier entry.
        Entry& entry = _entries[key];
        entry.value = value;
        entry.modified = false;
        entry.deleted = false;
        node = valueNode->next;
    }
}
} // namespace tq
