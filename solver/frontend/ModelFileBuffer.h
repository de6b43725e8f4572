#pragma once
// The bytes of a model file for the passes of one load, read through a stream buffer.
//
// A load reads its text three times (the NUL check, the header and declaration pass, the
// statement pass). A regular file is not copied into memory for that: the buffer reads it in
// windows of a fixed size from the one open descriptor, at whatever place the reader seeks to,
// so a large model costs the load no memory beyond the window and no page of the text stays
// resident. Anything else (a pipe, a device, a file that gives no size) is read whole, within
// the line loader's bound, and served from memory.
//
// The passes must read the same bytes: `unchanged` tells whether the file still has the size,
// times and identity it had when it was opened, and the load refuses a file that changed while
// it was read. Reading never goes past the size seen at the opening; a file that shrank ends
// early, and is caught by `unchanged`.
//
// Failures are never fatal: a read error ends the bytes like the end of the file and is kept
// (`readFailed`).

#include "foundation/String.h"

#include <cstddef>
#include <cstdint>
#include <streambuf>
#include <string>
#include <vector>

#include <sys/stat.h>

namespace sc
{
class ModelFileBuffer final : public std::streambuf
{
public:
    // Bytes read at a time from a regular file.
    static constexpr std::size_t WindowBytes = std::size_t(1) << 18;

    ModelFileBuffer() = default;
    ModelFileBuffer(const ModelFileBuffer&) = delete;
    ModelFileBuffer& operator=(const ModelFileBuffer&) = delete;
    ~ModelFileBuffer() override;

    // Opens the file at path. False, as the whole-file read answers, when the path holds a NUL
    // byte, the file does not open, is a folder, cannot be read or is longer than maxSize.
    bool open(const td::String& path, std::uint64_t maxSize);

    // The number of bytes the passes read.
    std::uint64_t size() const noexcept { return _size; }
    // Whether the bytes hold a NUL; the next read starts again at the beginning.
    bool holdsNul();
    // The file still is what was opened (always true for bytes read whole).
    bool unchanged() const;
    bool readFailed() const noexcept { return _readFailed; }

protected:
    int_type underflow() override;
    pos_type seekoff(off_type off, std::ios_base::seekdir dir, std::ios_base::openmode which) override;
    pos_type seekpos(pos_type pos, std::ios_base::openmode which) override;

private:
    // Reads up to the window's size from the file position `at`; the count read, 0 at the end
    // or after a failure.
    std::size_t readWindow(std::uint64_t at);
    std::uint64_t windowEnd() const noexcept;

    int _fd = -1;
    struct stat _opened = {};
    std::uint64_t _size = 0;
    // The file position of the window's first byte.
    std::uint64_t _windowStart = 0;
    std::vector<char> _window;
    // The whole bytes of a source that is no regular file.
    std::string _whole;
    bool _readFailed = false;
};
} // namespace sc
