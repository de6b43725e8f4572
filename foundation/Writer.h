#pragma once
// Writes an XML document element by element into a file, into a text in memory (a chunked
// text builder, turned into one string by toString) or into a byte buffer (mem::Buffer).
//
// The names of the open elements are kept on a stack; with indentation every start tag that
// follows no text goes on a new line with one tab per open element, so an end tag lines up with
// its start tag and an element holding only text stays on one line. Attribute values and
// element text are escaped (& < > " ' as entities); names and raw texts are written as given.
//
// A file is never written in place: the writer writes a new file beside it (created
// exclusively, mode 0600) and close() syncs it to the disk and renames it over the old one, so a
// reader, a crash or a failed write finds either the old file whole or the new one whole. When
// the path is a symbolic link, the link's target is replaced and the link kept. A path that names
// something other than a regular file (a device, a pipe) is written directly.
//
// Failures: isOpen() tells whether the file could be opened, close() whether everything was
// written. After a failed write, or when the writer is destroyed by an exception, the old file
// stays as it was and the new one is removed. More than 32767 open elements, or ending an
// element when none is open, is a programming error and stops the program.

#include "foundation/Buffer.h"
#include "foundation/String.h"
#include "foundation/StringBuilder.h"
#include "foundation/Utils.h"
#include "foundation/containers/Stack.h"

#include <complex>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

namespace xml
{
class Writer
{
public:
    // A file writer: the file is created or replaced when close() succeeds. declaration: 0 none,
    // 1 the version only, any other value the version and the UTF-8 encoding (written by
    // startDocument).
    Writer(const td::String& path, bool indent, unsigned char declaration);
    // An in-memory writer (the text builder).
    Writer(bool indent, unsigned char declaration);
    // An in-memory writer that appends to a byte buffer at the buffer's end.
    Writer(mem::Buffer& buffer, bool indent, unsigned char declaration);
    ~Writer();
    Writer(const Writer&) = delete;
    Writer& operator=(const Writer&) = delete;

    // False when the output file could not be opened (always true in memory).
    bool isOpen() const noexcept;
    // Ends every open element, writes the rest, syncs and closes the file and puts it in the
    // place of the old one. True when the output was open and every write, the sync and the
    // rename succeeded; on false the old file is left as it was. A second call writes nothing
    // and gives the same result.
    bool close();

    // The declaration of the writer's kind: nothing, <?xml version="1.0"?> or
    // <?xml version="1.0" encoding="utf-8"?>.
    void startDocument();

    void startElement(const char* name);
    // The new top index of the element stack (-1 after the last element).
    int endElement();
    // Element text, escaped; closes a pending start tag first.
    void elementText(const char* text);

    // Attributes of the pending start tag; without one they throw the td::String
    // "Cannot add attrib! There is no node started!" and write nothing.
    template <std::size_t N>
    void attribute(const char* name, const char (&value)[N])
    {
        attributeString(name, value, true);
    }
    void attribute(const char* name, const td::PooledString& value);
    void attribute(const char* name, double value);
    void attribute(const char* name, int value);
    void attribute(const char* name, const std::complex<double>& value);
    void attributeString(const char* name, const char* value, bool escape);

    // Escaped text.
    void writeStringWithChecking(const char* text);
    // Raw text.
    void writeString(const char* text);
    void writeString(std::size_t length, const char* text);
    void writeString(const td::String& text);
    template <std::size_t N>
    void putCStr(const char (&text)[N])
    {
        writeString(N - 1, text);
    }

    // The whole text of an in-memory writer (of its buffer when it has one).
    td::String toString() const;

    // The marks of a pending start tag and of text written since the last tag.
    void setStartTagOpen(bool open) noexcept { _startTagOpen = open; }
    bool isStartTagOpen() const noexcept { return _startTagOpen; }
    void setTextWritten(bool written) noexcept { _textWritten = written; }
    bool isTextWritten() const noexcept { return _textWritten; }

    int getDepth() const noexcept { return _depth; }
    unsigned char getDeclarationKind() const noexcept { return _declaration; }

private:
    void writeNewLineAndTabs();
    void requireStartTag() const;
    // The file output: opens the new file (or the device) for the path; writes out the
    // buffered bytes; closes, and puts the new file in place when nothing failed, else removes
    // it.
    void openFile(const char* path);
    void flushFile();
    void finishFile(bool keep);

    tq::Utils _numbers;
    tq::Utils* _pConverter = &_numbers;
    int _fd = -1;
    std::string _fileBuffer;
    std::string _filePath;    // the file to replace
    std::string _newPath;     // the new file beside it; empty when writing in place
    int _uncaughtAtStart = 0; // std::uncaught_exceptions() when the writer was made
    cnt::Stack<td::String, 16> _names;
    cnt::StringBuilder<td::String, 16384> _builder;
    bool _bufferOutput = false;
    mem::Buffer* _pBuffer = nullptr;
    mem::Buffer::Entry* _cursor = nullptr;
    std::uint16_t _depth = 0;
    unsigned char _declaration = 0;
    bool _dropCR = false;
    bool _inMemory = false;
    bool _indent = false;
    bool _startTagOpen = false;
    bool _textWritten = false;
    bool _opened = false;
    bool _failed = false;
};
}
