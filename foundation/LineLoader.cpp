#include "foundation/LineLoader.h"

#include "foundation/Assert.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ios>
#include <istream>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tq
{
namespace
{
// Bytes taken from the stream per getline call. Most lines fit in one chunk; longer ones are
// read in chunks of this size into the line buffer, which then grows geometrically.
constexpr std::size_t kChunkSize = 16384;
// Capacity a line buffer gets before its first file line.
constexpr std::size_t kFirstCapacity = 4096;
constexpr std::uint64_t kMaxLineLength = td::strblock::maxLength;

// Bytes a whole-file read asks for at a time when it cannot know the size.
constexpr std::size_t kReadBlock = std::size_t(1) << 16;

// read() that goes on after an interruption.
::ssize_t readRetry(int fd, char* p, std::size_t n)
{
    ::ssize_t got;
    do
        got = ::read(fd, p, n);
    while (got < 0 && errno == EINTR);
    return got;
}

// Gives data exactly `size` bytes of room, keeping its first `used` bytes. The room is reserved
// on a fresh string: growing a string in place may give it more room than asked for.
void growTo(std::string& data, std::size_t used, std::size_t size)
{
    std::string grown;
    grown.reserve(size);
    grown.assign(data.data(), used);
    grown.resize(size);
    data.swap(grown);
}

// Removes the CR bytes of [p, p + n) in place; returns the new length.
std::size_t dropCR(char* p, std::size_t n)
{
    char* cr = static_cast<char*>(std::memchr(p, '\r', n));
    if (cr == nullptr)
        return n;
    char* out = cr;
    for (const char* in = cr + 1; in != p + n; ++in)
        if (*in != '\r')
            *out++ = *in;
    return static_cast<std::size_t>(out - p);
}

// Appends n bytes to the line, growing its block geometrically so that a line read in many
// chunks costs linear time. False when the line would exceed the longest string.
bool appendChunk(td::MutableString& line, const char* p, std::size_t n)
{
    if (n == 0)
        return true;
    const std::uint64_t needed = std::uint64_t(line.length()) + n;
    if (needed > kMaxLineLength)
        return false;
    if (needed + 1 > line.capacity())
    {
        std::uint64_t grown = line.capacity() * 2;
        if (grown < needed + 1)
            grown = needed + 1;
        if (grown > kMaxLineLength + 1)
            grown = kMaxLineLength + 1;
        line.reserve(static_cast<std::size_t>(grown));
    }
    line.append(p, n);
    return true;
}
}  // namespace

int LineLoader::openForReading(const td::String& path)
{
    if (path.length() == 0 || std::strlen(path.c_str()) != path.length())
        return -1;
    int fd;
    do
        fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    while (fd < 0 && errno == EINTR);
    return fd;
}

bool LineLoader::readWholeFile(const td::String& path, std::string& data, std::uint64_t maxSize)
{
    data.clear();
    const int fd = openForReading(path);
    if (fd < 0)
        return false;
    struct FdCloser
    {
        int fd;
        ~FdCloser() { ::close(fd); }
    } closer{fd};
    // A folder opens for reading on some systems; it holds no text.
    struct stat info;
    if (::fstat(fd, &info) != 0 || S_ISDIR(info.st_mode))
        return false;
    const std::size_t limit = static_cast<std::size_t>(std::min<std::uint64_t>(maxSize, SIZE_MAX - 1));

    // A regular file says its size: one over the bound is refused unread, and one byte more
    // than the size is room enough to see the end of a file that does not grow. A size of 0
    // tells nothing (some system files) and is read like a pipe.
    std::size_t room = kReadBlock;
    if (S_ISREG(info.st_mode) && info.st_size > 0)
    {
        if (static_cast<std::uint64_t>(info.st_size) > limit)
            return false;
        room = static_cast<std::size_t>(info.st_size) + 1;
    }
    growTo(data, 0, std::min(room, limit));

    std::size_t used = 0;
    for (;;)
    {
        if (used == data.size())
        {
            if (used == limit)
            {
                // The bound is reached: one byte more makes the file too long.
                char probe;
                const ::ssize_t got = readRetry(fd, &probe, 1);
                if (got != 0)
                    return false;
                break;
            }
            growTo(data, used, static_cast<std::size_t>(std::min<std::uint64_t>(
                                   std::max<std::uint64_t>(std::uint64_t(used) * 2, std::uint64_t(used) + kReadBlock), limit)));
        }
        const ::ssize_t got = readRetry(fd, data.data() + used, data.size() - used);
        if (got < 0)
            return false;
        if (got == 0)
            break;
        used += static_cast<std::size_t>(got);
    }
    data.resize(used);
    return true;
}

LineLoader::LineLoader(std::uint32_t startPos, Source source)
    : _previousPos(startPos), _currentPos(startPos), _offset(0), _source(source)
{
    switch (source)
    {
    case Source::String:
        _text = nullptr;
        break;
    case Source::TextEdit:
        _editor = nullptr;
        break;
    default:
        _file = nullptr;
        break;
    }
}

void LineLoader::setSource(std::ifstream* file)
{
    TQ_ASSERT(_source == Source::File);
    _file = file;
    if (_file != nullptr)
        _file->seekg(static_cast<std::streamoff>(_currentPos), std::ios_base::beg);
}

void LineLoader::setSource(const td::String* text)
{
    TQ_ASSERT(_source == Source::String);
    _text = text;
}

void LineLoader::setSource(ILineLoader* editor)
{
    TQ_ASSERT(_source == Source::TextEdit);
    _editor = editor;
}

void LineLoader::setPosition(std::uint32_t pos)
{
    _previousPos = pos;
    _currentPos = pos;
    if (_source == Source::File && _file != nullptr)
        _file->seekg(static_cast<std::streamoff>(pos), std::ios_base::beg);
}

bool LineLoader::getLine(td::MutableString& line)
{
    _previousPos = _currentPos;
    switch (_source)
    {
    case Source::File:
        return readFileLine(line);
    case Source::String:
        return _text != nullptr && line.getLine(*_text, _currentPos, false);
    case Source::TextEdit:
        return readEditorLine(line);
    }
    return false;
}

bool LineLoader::readFileLine(td::MutableString& line)
{
    std::ifstream* in = _file;
    if (in == nullptr || !in->good())
        return false;
    if (line.capacity() == 0)
        line.reserve(kFirstCapacity);
    line.clear();

    char chunk[kChunkSize];
    for (;;)
    {
        // The char specialisation of getline scans the stream's buffer in bulk; the file is
        // read in blocks of that buffer's size.
        in->getline(chunk, static_cast<std::streamsize>(kChunkSize), '\n');
        const std::uint64_t consumed = static_cast<std::uint64_t>(in->gcount());
        const std::ios_base::iostate state = in->rdstate();
        if (state & std::ios_base::badbit)
            return false;  // read error: what was read of the line is not trustworthy
        if (std::uint64_t(_currentPos) + consumed > UINT32_MAX)
        {
            in->clear(std::ios_base::failbit);
            return false;  // positions are 32-bit: a text beyond 4 GiB cannot be reported
        }
        _currentPos += static_cast<std::uint32_t>(consumed);

        const bool endedByLF = (state & (std::ios_base::failbit | std::ios_base::eofbit)) == 0;
        const std::size_t stored = static_cast<std::size_t>(endedByLF ? consumed - 1 : consumed);
        if (!appendChunk(line, chunk, dropCR(chunk, stored)))
        {
            in->clear(std::ios_base::failbit);
            return false;
        }
        if (endedByLF)
            return true;
        if (state & std::ios_base::eofbit)
        {
            // End of the data: only the end-of-file mark stays, so that the stream can still
            // be seeked (getline adds the fail mark when it extracted nothing).
            in->clear(std::ios_base::eofbit);
            return line.length() > 0;
        }
        // The chunk was full and the line goes on.
        in->clear();
    }
}

bool LineLoader::readEditorLine(td::MutableString& line)
{
    if (_editor == nullptr)
        return false;
    const int next = _editor->getLine(line, _currentPos);
    // A next position that does not lie after the current one would make the caller read
    // the same place forever: it ends the text like 0.
    if (next > 0 && static_cast<std::uint32_t>(next) > _currentPos)
    {
        _currentPos = static_cast<std::uint32_t>(next);
        return true;
    }
    _currentPos += td::countGlyphs(line.c_str(), line.length());
    return false;
}
}  // namespace tq
