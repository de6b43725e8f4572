#include "foundation/GUID.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <sys/random.h>
#include <unistd.h>

namespace
{

bool fillFromGetrandom(unsigned char* out, std::size_t n)
{
    std::size_t got = 0;
    while (got < n)
    {
        const ssize_t r = getrandom(out + got, n - got, 0);
        if (r > 0)
            got += static_cast<std::size_t>(r);
        else if (r < 0 && errno == EINTR)
            continue;
        else
            return false; // ENOSYS on old kernels, or anything else: try the device
    }
    return true;
}

bool fillFromDevice(unsigned char* out, std::size_t n)
{
    const int fd = ::open("/dev/urandom", O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    std::size_t got = 0;
    while (got < n)
    {
        const ssize_t r = ::read(fd, out + got, n - got);
        if (r > 0)
            got += static_cast<std::size_t>(r);
        else if (r < 0 && errno == EINTR)
            continue;
        else
            break;
    }
    ::close(fd);
    return got == n;
}

std::uint64_t splitMix(std::uint64_t& state)
{
    std::uint64_t z = (state += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

// Last resort when the system has no random source at all (a sandbox without /dev): identifiers
// must still differ between calls and processes, so the clock, the process id and a counter are
// mixed. Not suitable for secrets, which a GUID is not.
void fillFromClock(unsigned char* out, std::size_t n)
{
    static std::atomic<std::uint64_t> s_counter{0};
    std::uint64_t state = static_cast<std::uint64_t>(
                              std::chrono::high_resolution_clock::now().time_since_epoch().count()) ^
                          (static_cast<std::uint64_t>(::getpid()) << 32) ^
                          (s_counter.fetch_add(1, std::memory_order_relaxed) * 0xD1B54A32D192ED03ull);
    for (std::size_t i = 0; i < n; i += 8)
    {
        const std::uint64_t v = splitMix(state);
        std::memcpy(out + i, &v, (n - i < 8) ? n - i : 8);
    }
}

} // namespace

namespace tq
{

void getGUID(char* out)
{
    if (out == nullptr)
        return;
    unsigned char bytes[16];
    if (!fillFromGetrandom(bytes, sizeof(bytes)) && !fillFromDevice(bytes, sizeof(bytes)))
        fillFromClock(bytes, sizeof(bytes));
    bytes[6] = static_cast<unsigned char>((bytes[6] & 0x0F) | 0x40); // version 4: random
    bytes[8] = static_cast<unsigned char>((bytes[8] & 0x3F) | 0x80); // RFC 4122 variant
    std::memcpy(out, bytes, sizeof(bytes));
}

} // namespace tq
