/*
 * Each typed attribute checks for a pending start tag, turns its value into text and hands it to
 * attributeString, and toString reads back whichever in-memory store the constructor chose.
 */
#include "foundation/Writer.h"
#include <cstdio>

// The in-memory side of the writer: the text-builder output, the declaration, the attributes of
// typed values and the finished text.

namespace xml
{
// No buffer is set, so writeString sends every text to the builder; the output counts as open at
// once.
Writer::Writer(bool indent, unsigned char declaration)
    : _declaration(declaration)
    , _inMemory(true)
    , _indent(indent)
    , _opened(true)
{
}

void Writer::startDocument()
{
    if (_declaration == 0)
        return;
    if (_declaration == 1)
        putCStr("<?xml version=\"1.0\"?>");
    else
        putCStr("<?xml version=\"1.0\" encoding=\"utf-8\"?>");
}

void Writer::attribute(const char* name, const td::PooledString& value) { attributeString(name, value.c_str(), true); }

void Writer::attribute(const char* name, double value)
{
    // Checked before the conversion, so a missing start tag throws without using the converter.
    requireStartTag();
    TQ_ASSERT(_pConverter != nullptr);
    attributeString(name, _pConverter->c_str(value), false);
}

void Writer::attribute(const char* name, int value)
{
    requireStartTag();
    char text[16];
    // 16 bytes hold any int: "-2147483648" is 11 characters plus the terminator.
    std::snprintf(text, sizeof text, "%d", value);
    attributeString(name, text, false);
}

void Writer::attribute(const char* name, const std::complex<double>& value)
{
    requireStartTag();
    TQ_ASSERT(_pConverter != nullptr);
    attributeString(name, _pConverter->c_str(value), true);
}

td::String Writer::toString() const
{
    TQ_ASSERT(_inMemory);
    // The buffer's whole text, including bytes that were in it before this writer began appending.
    if (_bufferOutput && _pBuffer)
        return _pBuffer->toString();
    return _builder.toString();
}
}
