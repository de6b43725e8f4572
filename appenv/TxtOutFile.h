#pragma once
// A text output file over a stream type: the constructor opens the file for writing (an existing
// file's content is replaced), the destructor closes it. The tracer log is one, over
// tq::OutFileStream: a link at the file's name is not followed (the file is then not open), and a
// new file gets mode 0600.

#include "appenv/OutFileStream.h"
#include "foundation/String.h"

#include <cstddef>
#include <string>
#include <type_traits>

namespace tq
{
template <class STREAM>
class TxtOutFileBase
{
public:
    explicit TxtOutFileBase(const td::String& path)
        : _stream(path.c_str(), std::ios::out | std::ios::binary | std::ios::trunc)
    {
    }
    ~TxtOutFileBase() { close(); }
    TxtOutFileBase(const TxtOutFileBase&) = delete;
    TxtOutFileBase& operator=(const TxtOutFileBase&) = delete;

    bool isOpen() const { return _stream.is_open(); }
    // False once a write, flush or close has failed.
    bool isGood() const { return !_stream.fail(); }

    void write(const char* text, std::size_t length)
    {
        if (text && length)
            _stream.write(text, std::streamsize(length));
    }
    TxtOutFileBase& operator<<(const char* text)
    {
        if (text)
            _stream << text;
        return *this;
    }
    TxtOutFileBase& operator<<(const td::String& text)
    {
        write(text.c_str(), text.length());
        return *this;
    }
    TxtOutFileBase& operator<<(const std::string& text)
    {
        write(text.data(), text.size());
        return *this;
    }
    template <class T>
        requires std::is_arithmetic_v<T>
    TxtOutFileBase& operator<<(T value)
    {
        _stream << value;
        return *this;
    }

    void flush()
    {
        if (_stream.is_open())
            _stream.flush();
    }
    void close()
    {
        if (_stream.is_open())
            _stream.close();
    }

    STREAM& getStream() { return _stream; }

private:
    STREAM _stream;
};

using TxtOutFile = TxtOutFileBase<OutFileStream>;
extern template class TxtOutFileBase<OutFileStream>;
} // namespace tq
