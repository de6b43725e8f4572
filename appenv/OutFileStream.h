#pragma once
// An output stream on a file of the user's own, for logs that a process writes as it runs.
//
// The file is opened without following a symbolic link at its name (a link there is not opened),
// created with mode 0600 when missing, and accepted only when it is a regular file owned by the
// user; an existing file's content is replaced. Anything else leaves the stream closed, and
// writes to a closed stream set its failure state and go nowhere.

#include <cstddef>
#include <ios>
#include <ostream>
#include <streambuf>

namespace tq
{
class OutFileStream : public std::ostream
{
public:
    // Opens the file for writing; the mode is accepted for the form of the standard file streams,
    // and the content of an existing file is always replaced.
    explicit OutFileStream(const char* path, std::ios::openmode mode = std::ios::out | std::ios::trunc);
    ~OutFileStream() override;
    OutFileStream(const OutFileStream&) = delete;
    OutFileStream& operator=(const OutFileStream&) = delete;

    bool is_open() const noexcept { return _buffer.isOpen(); }
    // Writes out what is buffered and closes the file; a failure sets the failure state.
    void close();

private:
    // Buffers the bytes and hands them to the file descriptor.
    class FileBuffer : public std::streambuf
    {
    public:
        FileBuffer();
        ~FileBuffer() override;
        FileBuffer(const FileBuffer&) = delete;
        FileBuffer& operator=(const FileBuffer&) = delete;

        bool open(const char* path);
        bool isOpen() const noexcept { return _fd >= 0; }
        // False when the buffered bytes could not be written or the close failed.
        bool close();

    protected:
        int_type overflow(int_type c) override;
        std::streamsize xsputn(const char* text, std::streamsize length) override;
        int sync() override;

    private:
        bool writeOut();

        int _fd = -1;
        char _bytes[4096];
    };

    FileBuffer _buffer;
};
} // namespace tq
