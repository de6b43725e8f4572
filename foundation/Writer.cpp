#include "foundation/Writer.h"

namespace xml
{
namespace
{
const char* const NO_START_TAG = "Cannot add attrib! There is no node started!";
}

Writer::Writer(const td::String& path, bool indent, unsigned char declaration)
    : _declaration(declaration)
    , _indent(indent)
{
    _file.open(path.c_str(), std::ios::out | std::ios::binary | std::ios::trunc);
    _opened = _file.is_open();
}

Writer::Writer(mem::Buffer& buffer, bool indent, unsigned char declaration)
    : _bufferOutput(true)
    , _pBuffer(&buffer)
    , _declaration(declaration)
    , _inMemory(true)
    , _indent(indent)
    , _opened(true)
{
    buffer.moveToEnd(_cursor);
}

Writer::~Writer() { close(); }

bool Writer::isOpen() const noexcept { return _opened; }

bool Writer::close()
{
    while (!_names.isEmpty())
        endElement();
    if (!_inMemory)
    {
        if (!_file.is_open())
            return false;
        _file.flush();
        _file.close();
        if (_file.fail())
            _failed = true;
    }
    return _opened && !_failed;
}

void Writer::writeString(std::size_t length, const char* text)
{
    if (!length || !text)
        return;
    if (!_inMemory)
    {
        if (_file.is_open())
        {
            _file.write(text, std::streamsize(length));
            if (_file.fail())
                _failed = true;
        }
    }
    else if (_bufferOutput)
    {
        TQ_ASSERT(_pBuffer);
        if (!_pBuffer->append(text, length, _cursor))
            _failed = true;
    }
    else
    {
        while (length > 0xFFFFFFFFu)
        {
            _builder.put(text, 0xFFFFFFFFu);
            text += 0xFFFFFFFFu;
            length -= 0xFFFFFFFFu;
        }
        _builder.put(text, std::uint32_t(length));
    }
}

void Writer::writeString(const char* text)
{
    if (text)
        writeString(std::strlen(text), text);
}

void Writer::writeString(const td::String& text) { writeString(text.length(), text.c_str()); }

void Writer::writeStringWithChecking(const char* text)
{
    if (!text)
        return;
    const char* run = text;
    for (const char* p = text;; ++p)
    {
        const char c = *p;
        const char* entity = nullptr;
        std::size_t n = 0;
        switch (c)
        {
        case '&': entity = "&amp;"; n = 5; break;
        case '<': entity = "&lt;"; n = 4; break;
        case '>': entity = "&gt;"; n = 4; break;
        case '"': entity = "&quot;"; n = 6; break;
        case '\'': entity = "&apos;"; n = 6; break;
        case '\r':
            if (!_dropCR)
                continue;
            break;
        case 0: break;
        default: continue;
        }
        writeString(std::size_t(p - run), run);
        if (c == 0)
            return;
        if (entity)
            writeString(n, entity);
        run = p + 1;
    }
}

void Writer::writeNewLineAndTabs()
{
    writeString(1, "\n");
    static const char tabs[] = "\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t";
    for (int left = _depth; left > 0; left -= 16)
        writeString(std::size_t(left < 16 ? left : 16), tabs);
}

void Writer::startElement(const char* name)
{
    if (!name)
        name = "";
    if (_startTagOpen)
    {
        writeString(1, ">");
        _startTagOpen = false;
    }
    if (_indent && !_textWritten)
        writeNewLineAndTabs();
    _names.push() = td::String(name);
    ++_depth;
    _textWritten = false;
    writeString(1, "<");
    writeString(name);
    _startTagOpen = true;
}

int Writer::endElement()
{
    if (_startTagOpen)
    {
        writeString(2, "/>");
        _startTagOpen = false;
        --_depth;
        _names.pop();
        return _names.size() - 1;
    }
    const td::String& name = _names.top();
    --_depth;
    if (_indent && !_textWritten)
        writeNewLineAndTabs();
    writeString(2, "</");
    writeString(name);
    writeString(1, ">");
    _names.pop();
    _textWritten = false;
    return _names.size() - 1;
}

void Writer::elementText(const char* text)
{
    if (_startTagOpen)
    {
        writeString(1, ">");
        _startTagOpen = false;
    }
    writeStringWithChecking(text);
    _textWritten = true;
}

void Writer::requireStartTag() const
{
    if (!_startTagOpen)
        throw td::String(NO_START_TAG);
}

void Writer::attributeString(const char* name, const char* value, bool escape)
{
    requireStartTag();
    writeString(1, " ");
    writeString(name);
    writeString(2, "=\"");
    if (escape)
        writeStringWithChecking(value);
    else
        writeString(value);
    writeString(1, "\"");
}
}
