/*
 * Serves a model file's bytes to an input stream in one of two modes that open chooses. For a
 * regular file with a nonzero size, it keeps the descriptor and reads fixed-size windows with
 * pread. For any other source, it keeps one whole in-memory copy. underflow refills the window at
 * the byte just past the current one. seekoff either moves inside the current window or leaves an
 * empty window at the target for the next read to fill. holdsNul scans every byte and then
 * rewinds, and unchanged compares a fresh fstat with the one taken at open.
 */
#include "solver/frontend/ModelFileBuffer.h"

#include "foundation/LineLoader.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

namespace sc
{

ModelFileBuffer::~ModelFileBuffer()
{
    if (_fd >= 0)
        ::close(_fd);
}

bool ModelFileBuffer::open(const td::String& path, std::uint64_t maxSize)
{
    // A held descriptor refuses a second open; whole-read mode keeps _fd at -1.
    if (_fd >= 0)
        return false;
    const int fd = tq::LineLoader::openForReading(path);
    if (fd < 0)
        return false;
    struct stat info;
    // A directory fails here instead of falling into the whole-read branch below.
    if (::fstat(fd, &info) != 0 || S_ISDIR(info.st_mode))
    {
        ::close(fd);
        return false;
    }
    if (!S_ISREG(info.st_mode) || info.st_size <= 0)
    {
        // No size to go by: read whole, within the bound, as the line loader reads files.
        ::close(fd);
        if (!tq::LineLoader::readWholeFile(path, _whole, maxSize))
            return false;
        _size = _whole.size();
        setg(_whole.data(), _whole.data(), _whole.data() + _whole.size());
        return true;
    }
    // The size bound is checked before the descriptor is kept, and the descriptor is closed on
    // refusal.
    if (static_cast<std::uint64_t>(info.st_size) > maxSize)
    {
        ::close(fd);
        return false;
    }
    _fd = fd;
    _opened = info;
    _size = static_cast<std::uint64_t>(info.st_size);
    // The window is the smaller of WindowBytes (262144) and the file, so a 1000-byte file gets a
    // 1000-byte window. No get area is set yet, so the first read goes through underflow.
    _window.resize(static_cast<std::size_t>(std::min<std::uint64_t>(WindowBytes, _size)));
    return true;
}

std::uint64_t ModelFileBuffer::windowEnd() const noexcept
{
    // This is the file position just past the last byte in the get area. In whole mode
    // _windowStart is 0, so it is the in-memory size.
    return _windowStart + static_cast<std::uint64_t>(egptr() - eback());
}

std::size_t ModelFileBuffer::readWindow(std::uint64_t at)
{
    // Reads never go past the size seen at open. For example, with 600000 bytes and a 262144-byte
    // window, a read at 524288 asks for only 75712 bytes.
    const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(_window.size(), _size - at));
    std::size_t got = 0;
    while (got < want)
    {
        // pread reads at an explicit offset, so a seek never has to move the descriptor. Short
        // reads are continued from where they stopped.
        const ::ssize_t n = ::pread(_fd, _window.data() + got, want - got, static_cast<off_t>(at + got));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            _readFailed = true;
        // A zero count means the file ended before the expected size, for example because it
        // shrank. Both zero and failure end the loop with a partial count.
        if (n <= 0)
            break;
        got += static_cast<std::size_t>(n);
    }
    return got;
}

ModelFileBuffer::int_type ModelFileBuffer::underflow()
{
    if (gptr() < egptr())
        return traits_type::to_int_type(*gptr());
    if (_fd < 0)
        return traits_type::eof();
    // The next window starts at the file position just after the bytes already served.
    const std::uint64_t next = windowEnd();
    if (next >= _size)
        return traits_type::eof();
    const std::size_t got = readWindow(next);
    _windowStart = next;
    // When got is 0, the window is left empty at next and EOF is reported.
    setg(_window.data(), _window.data(), _window.data() + got);
    return got == 0 ? traits_type::eof() : traits_type::to_int_type(*gptr());
}

ModelFileBuffer::pos_type ModelFileBuffer::seekoff(off_type off, std::ios_base::seekdir dir,
                                                    std::ios_base::openmode which)
{
    if (!(which & std::ios_base::in))
        return pos_type(off_type(-1));
    off_type base = 0;
    // The current position is the window's file start plus the reader's offset inside the window.
    if (dir == std::ios_base::cur)
        base = static_cast<off_type>(_windowStart) + (gptr() - eback());
    else if (dir == std::ios_base::end)
        base = static_cast<off_type>(_size);
    const off_type target = base + off;
    // A target equal to the size is allowed and means the end of the bytes.
    if (target < 0 || static_cast<std::uint64_t>(target) > _size)
        return pos_type(off_type(-1));
    const auto at = static_cast<std::uint64_t>(target);
    // A target inside the current window keeps its bytes. In whole mode the window spans
    // everything, so every valid target lands here.
    if (at >= _windowStart && at <= windowEnd())
        setg(eback(), eback() + static_cast<std::ptrdiff_t>(at - _windowStart), egptr());
    else
    {
        // An empty window at the target: the next read fills it from there.
        _windowStart = at;
        setg(_window.data(), _window.data(), _window.data());
    }
    return pos_type(target);
}

ModelFileBuffer::pos_type ModelFileBuffer::seekpos(pos_type pos, std::ios_base::openmode which)
{
    return seekoff(off_type(pos), std::ios_base::beg, which);
}

bool ModelFileBuffer::holdsNul()
{
    bool found = false;
    // An empty copy needs no scan.
    if (_fd < 0)
        found = _size != 0 && std::memchr(_whole.data(), '\0', _whole.size()) != nullptr;
    else
    {
        // The scan goes window by window from byte 0 and stops at the first NUL or at a read that
        // returns nothing.
        for (std::uint64_t at = 0; at < _size && !found;)
        {
            const std::size_t got = readWindow(at);
            if (got == 0)
                break;
            found = std::memchr(_window.data(), '\0', got) != nullptr;
            at += got;
        }
        // Nothing is left in the window: the next read starts afresh.
        _windowStart = 0;
        setg(_window.data(), _window.data(), _window.data());
    }
    // Both modes then rewind to byte 0, so the next pass starts at the beginning.
    seekoff(0, std::ios_base::beg, std::ios_base::in);
    return found;
}

namespace
{
bool sameTime(const struct timespec& a, const struct timespec& b) noexcept
{
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

// The modification and status-change times of a file.
#if defined(__APPLE__)
const struct timespec& modified(const struct stat& s) noexcept { return s.st_mtimespec; }
const struct timespec& statusChanged(const struct stat& s) noexcept { return s.st_ctimespec; }
#else
const struct timespec& modified(const struct stat& s) noexcept { return s.st_mtim; }
const struct timespec& statusChanged(const struct stat& s) noexcept { return s.st_ctim; }
#endif
} // namespace

bool ModelFileBuffer::unchanged() const
{
    if (_fd < 0)
        return true;
    struct stat now;
    if (::fstat(_fd, &now) != 0)
        return false;
    // Size, inode, device, modification time and status-change time must all match what open
    // recorded.
    return now.st_size == _opened.st_size && now.st_ino == _opened.st_ino && now.st_dev == _opened.st_dev &&
           sameTime(modified(now), modified(_opened)) && sameTime(statusChanged(now), statusChanged(_opened));
}

} // namespace sc
