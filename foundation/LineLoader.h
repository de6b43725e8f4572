#pragma once
// Reads a model text line by line from a file, a string or an editor, and keeps the position
// of every line so that messages can name lines and columns.
//
// Positions count source units from the start of the source: bytes for a file or a string
// (terminators included), the editor's own positions for an editor. Both reported positions
// have the offset subtracted, so a pass that starts in the middle of a text can report
// positions relative to a point of its choosing.
//
// Line ends:
// - file: LF ends a line; every CR byte is dropped (but counted), so CR LF ends a line like
//   LF, and a lone CR vanishes from the line it stands in. All other bytes, 0xFF included, are
//   ordinary bytes of one position each. The stream is read in blocks through its own buffer.
// - string: LF, CR LF and a lone CR each end a line.
// - editor: whatever the editor delivers.
//
// Failures are never fatal: a missing or unreadable file, a read error, a line longer than a
// string can hold (0x0FFFFFFF bytes) or a file position beyond 32 bits end the reading: the
// stream is left failed (fail() true, eof() false) and getLine answers false from then on.
//
// A whole file is read within a bound (readWholeFile): a regular file is measured before it is
// read and refused when it is longer than the bound; any other file (a device, a pipe) is read
// up to the bound and no further. The buffer never grows past the bound, so neither an endless
// source nor a huge file can exhaust the memory.

#include "foundation/ILineLoader.h"
#include "foundation/MutableString.h"
#include "foundation/String.h"

#include <cstdint>
#include <fstream>
#include <string>

namespace tq
{
class LineLoader
{
public:
    enum class Source : unsigned char
    {
        File = 0,
        String = 1,
        TextEdit = 2
    };

    // Longest text a file may hold: the positions of a line are 32-bit.
    static constexpr std::uint64_t MaxFileSize = UINT32_MAX;

    // Reads the whole file at path into data. False when the path holds a NUL byte, or the file
    // does not open, is a folder, cannot be read or holds more than maxSize bytes (what data holds then is unspecified, but never
    // more than maxSize bytes of room).
    static bool readWholeFile(const td::String& path, std::string& data, std::uint64_t maxSize = MaxFileSize);
    // A descriptor open for reading on the file at path (close-on-exec), or -1: a path that is
    // empty or holds a NUL byte (it would open the file its first part names) opens nothing.
    static int openForReading(const td::String& path);

    // Both positions start at startPos, the offset at 0; the source comes with setSource.
    LineLoader(std::uint32_t startPos, Source source);

    // The stream of a File loader, seeked to the current position (from the beginning of the
    // file). A null stream leaves the loader without source: getLine answers false.
    void setSource(std::ifstream* file);
    // The text of a String loader; it must outlive the loader's reading.
    void setSource(const td::String* text);
    // The editor of a TextEdit loader.
    void setSource(ILineLoader* editor);

    // Both positions become pos; a File source is seeked there.
    void setPosition(std::uint32_t pos);
    void setOffset(std::uint32_t offset) { _offset = offset; }

    // Where the line last read began, and where the next line begins, less the offset.
    std::uint32_t getPreviousPosition() const { return _previousPos - _offset; }
    std::uint32_t getCurrentPosition() const { return _currentPos - _offset; }

    Source getSourceKind() const { return _source; }

    // Reads the next line into `line` (without its terminator). False at the end of the text
    // (or on a failure); a file's last line without LF is still delivered with true. For an
    // editor, false comes with the editor's last line in `line` and the current position
    // moved on by that line's number of UTF-8 characters.
    bool getLine(td::MutableString& line);

private:
    bool readFileLine(td::MutableString& line);
    bool readEditorLine(td::MutableString& line);

    union
    {
        std::ifstream* _file;
        const td::String* _text;
        ILineLoader* _editor;
    };
    std::uint32_t _previousPos;
    std::uint32_t _currentPos;
    std::uint32_t _offset;
    Source _source;
};
}  // namespace tq
