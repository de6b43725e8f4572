#pragma once
// Writing a whole run of bytes to an open file descriptor: a short write goes on with the rest,
// an interrupted call is made again.

#include <cerrno>
#include <cstddef>
#include <unistd.h>

namespace tq
{
// Writes length bytes from data to fd; false at the first failure other than an interruption
// (errno tells which), with an unknown part of the bytes written.
inline bool writeAll(int fd, const char* data, std::size_t length) noexcept
{
    while (length > 0)
    {
        const ssize_t written = ::write(fd, data, length);
        if (written < 0)
        {
            if (errno == EINTR)
                continue;
            return false;
        }
        data += written;
        length -= std::size_t(written);
    }
    return true;
}
} // namespace tq
