/*
 * Implements OutFileStream through FileBuffer, a streambuf with a fixed 4096-byte put area over a
 * POSIX file descriptor. open checks the file before truncating it; overflow, xsputn and sync
 * flush the area through writeOut, and close flushes once more before closing the descriptor. Both
 * destructors call close, so buffered bytes are written when the stream goes away.
 */
#include "appenv/OutFileStream.h"

#include "foundation/WriteAll.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tq
{
OutFileStream::FileBuffer::FileBuffer() { setp(_bytes, _bytes + sizeof _bytes); }

OutFileStream::FileBuffer::~FileBuffer() { close(); }

bool OutFileStream::FileBuffer::open(const char* path)
{
    if (_fd >= 0 || path == nullptr || *path == '\0')
        return false;
    // Without O_NONBLOCK a pipe planted at the name would block the open until it has a reader.
    const int fd = ::open(path, O_WRONLY | O_CREAT | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    struct stat info;
    // The checks come before ftruncate, so a file that is not a regular file of this user is never
    // emptied; O_NONBLOCK is cleared so later writes block normally.
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != ::getuid() ||
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0 || ::ftruncate(fd, 0) != 0)
    {
        ::close(fd);
        return false;
    }
    _fd = fd;
    setp(_bytes, _bytes + sizeof _bytes);
    return true;
}

bool OutFileStream::FileBuffer::writeOut()
{
    const char* data = pbase();
    std::size_t length = std::size_t(pptr() - pbase());
    // The put area is reset before writing, so bytes of a failed write are dropped, not retried.
    setp(_bytes, _bytes + sizeof _bytes);
    // When closed, only an empty area counts as written.
    if (_fd < 0)
        return length == 0;
    return writeAll(_fd, data, length);
}

bool OutFileStream::FileBuffer::close()
{
    if (_fd < 0)
        return true;
    bool ok = writeOut();
    if (::close(_fd) != 0)
        ok = false;
    _fd = -1;
    return ok;
}

OutFileStream::FileBuffer::int_type OutFileStream::FileBuffer::overflow(int_type c)
{
    // After writeOut the area is empty, so c always has room.
    if (_fd < 0 || !writeOut())
        return traits_type::eof();
    if (!traits_type::eq_int_type(c, traits_type::eof()))
    {
        *pptr() = traits_type::to_char_type(c);
        pbump(1);
    }
    return traits_type::not_eof(c);
}

std::streamsize OutFileStream::FileBuffer::xsputn(const char* text, std::streamsize length)
{
    if (_fd < 0)
        return 0;
    std::streamsize done = 0;
    while (done < length)
    {
        // A full area is written out before more is copied; a failed write stops the copy, and the
        // count taken so far is returned.
        if (pptr() == epptr() && !writeOut())
            break;
        const std::streamsize room = epptr() - pptr();
        const std::streamsize part = length - done < room ? length - done : room;
        std::memcpy(pptr(), text + done, std::size_t(part));
        pbump(int(part));
        done += part;
    }
    return done;
}

int OutFileStream::FileBuffer::sync() { return _fd >= 0 && writeOut() ? 0 : -1; }

OutFileStream::OutFileStream(const char* path, std::ios::openmode)
    : std::ostream(nullptr)
{
    // rdbuf also clears the state, so only a failed open leaves failbit set.
    rdbuf(&_buffer);
    if (!_buffer.open(path))
        setstate(std::ios::failbit);
}

OutFileStream::~OutFileStream() { _buffer.close(); }

void OutFileStream::close()
{
    if (is_open() && !_buffer.close())
        setstate(std::ios::failbit);
}
} // namespace tq
