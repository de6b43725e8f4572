#include "foundation/Writer.h"

#include "foundation/WriteAll.h"

#include <cerrno>
#include <climits>
#include <exception>
#include <fcntl.h>
#include <filesystem>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

namespace xml
{
namespace
{
const char* const NO_START_TAG = "Cannot add attrib! There is no node started!";

// The file bytes are handed to the system in pieces of this size.
constexpr std::size_t FILE_CHUNK = 65536;
// As many links as the system follows in one path.
constexpr int MAX_LINKS = 40;
// The longest part of the file's name used in the name of the new file beside it (a name has at
// most 255 bytes, and ".", "." and six random characters are added).
constexpr std::size_t MAX_NAME_PART = 200;

// The file a path names: a symbolic link is followed, link by link, to the path of its target
// (which need not exist yet). Empty for a loop of links or an unreadable link.
std::string linkTarget(std::string path)
{
    for (int links = 0; links <= MAX_LINKS; ++links)
    {
        struct stat info;
        if (::lstat(path.c_str(), &info) != 0 || !S_ISLNK(info.st_mode))
            return path;
        if (links == MAX_LINKS)
            break;
        char target[PATH_MAX];
        const ssize_t length = ::readlink(path.c_str(), target, sizeof target);
        if (length <= 0 || std::size_t(length) >= sizeof target)
            break;
        const std::string text(target, std::size_t(length));
        const std::filesystem::path folder = std::filesystem::path(path).parent_path();
        path = (text[0] == '/' || folder.empty()) ? text : (folder / text).string();
    }
    return std::string();
}

// Makes a rename in the folder last across a crash of the system; a folder that cannot be
// synced changes nothing for the running system.
void syncFolder(const std::string& folder)
{
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return;
    ::fsync(fd);
    ::close(fd);
}

std::string folderOf(const std::string& path)
{
    const std::string folder = std::filesystem::path(path).parent_path().string();
    return folder.empty() ? std::string(".") : folder;
}
} // namespace

Writer::Writer(const td::String& path, bool indent, unsigned char declaration)
    : _uncaughtAtStart(std::uncaught_exceptions())
    , _declaration(declaration)
    , _indent(indent)
{
    openFile(path.c_str());
}

Writer::Writer(mem::Buffer& buffer, bool indent, unsigned char declaration)
    : _bufferOutput(true)
    , _pBuffer(&buffer)
    , _declaration(declaration)
    , _inMemory(true)
    , _indent(indent)
    , _opened(true)
{
    buffer.moveToEnd(_cursor);
}

Writer::~Writer()
{
    // Unwinding from an exception: the document is incomplete, the old file stays.
    if (!_inMemory && _fd >= 0 && std::uncaught_exceptions() > _uncaughtAtStart)
    {
        _failed = true;
        finishFile(false);
        return;
    }
    close();
}

bool Writer::isOpen() const noexcept { return _opened; }

void Writer::openFile(const char* path)
{
    const std::string target = linkTarget(path != nullptr ? path : "");
    const std::string name = std::filesystem::path(target).filename().string();
    if (target.empty() || name.empty() || name == "." || name == "..")
        return;
    struct stat info;
    if (::stat(target.c_str(), &info) == 0 && !S_ISREG(info.st_mode))
    {
        // A device or a pipe cannot be replaced: it is written directly (a folder fails). A pipe
        // without a reader fails at once instead of blocking.
        _fd = ::open(target.c_str(), O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        if (_fd >= 0)
            ::fcntl(_fd, F_SETFL, ::fcntl(_fd, F_GETFL) & ~O_NONBLOCK);
    }
    else
    {
        std::string newPath = folderOf(target) + "/." + name.substr(0, MAX_NAME_PART) + ".XXXXXX";
        _fd = ::mkostemp(newPath.data(), O_CLOEXEC);
        if (_fd >= 0)
        {
            _newPath = std::move(newPath);
            _filePath = target;
        }
    }
    _opened = _fd >= 0;
}

void Writer::flushFile()
{
    if (_fd >= 0 && !_failed && !_fileBuffer.empty() && !tq::writeAll(_fd, _fileBuffer.data(), _fileBuffer.size()))
        _failed = true;
    _fileBuffer.clear();
}

void Writer::finishFile(bool keep)
{
    if (_fd < 0)
        return;
    if (keep)
    {
        flushFile();
        if (!_failed && !_newPath.empty() && ::fsync(_fd) != 0)
            _failed = true;
    }
    _fileBuffer.clear();
    _fileBuffer.shrink_to_fit();
    if (::close(_fd) != 0)
        _failed = true;
    _fd = -1;
    if (_newPath.empty())
        return;
    if (keep && !_failed && ::rename(_newPath.c_str(), _filePath.c_str()) == 0)
        syncFolder(folderOf(_filePath));
    else
    {
        _failed = true;
        ::unlink(_newPath.c_str());
    }
    _newPath.clear();
}

bool Writer::close()
{
    while (!_names.isEmpty())
        endElement();
    if (!_inMemory)
        finishFile(true);
    return _opened && !_failed;
}

void Writer::writeString(std::size_t length, const char* text)
{
    if (!length || !text)
        return;
    if (!_inMemory)
    {
        if (_fd >= 0 && !_failed)
        {
            _fileBuffer.append(text, length);
            if (_fileBuffer.size() >= FILE_CHUNK)
                flushFile();
        }
    }
    else if (_bufferOutput)
    {
        TQ_ASSERT(_pBuffer);
        if (!_pBuffer->append(text, length, _cursor))
            _failed = true;
    }
    else
    {
        while (length > 0xFFFFFFFFu)
        {
            _builder.put(text, 0xFFFFFFFFu);
            text += 0xFFFFFFFFu;
            length -= 0xFFFFFFFFu;
        }
        _builder.put(text, std::uint32_t(length));
    }
}

void Writer::writeString(const char* text)
{
    if (text)
        writeString(std::strlen(text), text);
}

void Writer::writeString(const td::String& text) { writeString(text.length(), text.c_str()); }

void Writer::writeStringWithChecking(const char* text)
{
    if (!text)
        return;
    const char* run = text;
    for (const char* p = text;; ++p)
    {
        const char c = *p;
        const char* entity = nullptr;
        std::size_t n = 0;
        switch (c)
        {
        case '&': entity = "&amp;"; n = 5; break;
        case '<': entity = "&lt;"; n = 4; break;
        case '>': entity = "&gt;"; n = 4; break;
        case '"': entity = "&quot;"; n = 6; break;
        case '\'': entity = "&apos;"; n = 6; break;
        case '\r':
            if (!_dropCR)
                continue;
            break;
        case 0: break;
        default: continue;
        }
        writeString(std::size_t(p - run), run);
        if (c == 0)
            return;
        if (entity)
            writeString(n, entity);
        run = p + 1;
    }
}

void Writer::writeNewLineAndTabs()
{
    writeString(1, "\n");
    static const char tabs[] = "\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t";
    for (int left = _depth; left > 0; left -= 16)
        writeString(std::size_t(left < 16 ? left : 16), tabs);
}

void Writer::startElement(const char* name)
{
    if (!name)
        name = "";
    if (_startTagOpen)
    {
        writeString(1, ">");
        _startTagOpen = false;
    }
    if (_indent && !_textWritten)
        writeNewLineAndTabs();
    _names.push() = td::String(name);
    ++_depth;
    _textWritten = false;
    writeString(1, "<");
    writeString(name);
    _startTagOpen = true;
}

int Writer::endElement()
{
    if (_startTagOpen)
    {
        writeString(2, "/>");
        _startTagOpen = false;
        --_depth;
        _names.pop();
        return _names.size() - 1;
    }
    const td::String& name = _names.top();
    --_depth;
    if (_indent && !_textWritten)
        writeNewLineAndTabs();
    writeString(2, "</");
    writeString(name);
    writeString(1, ">");
    _names.pop();
    _textWritten = false;
    return _names.size() - 1;
}

void Writer::elementText(const char* text)
{
    if (_startTagOpen)
    {
        writeString(1, ">");
        _startTagOpen = false;
    }
    writeStringWithChecking(text);
    _textWritten = true;
}

void Writer::requireStartTag() const
{
    if (!_startTagOpen)
        throw td::String(NO_START_TAG);
}

void Writer::attributeString(const char* name, const char* value, bool escape)
{
    requireStartTag();
    writeString(1, " ");
    writeString(name);
    writeString(2, "=\"");
    if (escape)
        writeStringWithChecking(value);
    else
        writeString(value);
    writeString(1, "\"");
}
}
