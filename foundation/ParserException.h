#pragma once
// The error of a text parser (the XML tokenizer and reader): a message with the line (0-based,
// or -1), a column (0 or -1; for a NUL byte its column in bytes from 1) and the kind of
// problem. Thrown by value, caught by reference; copies share the message text.

#include "foundation/String.h"

#include <cstdint>

namespace tq
{
enum class ExceptionType : std::uint8_t
{
    EndOfInput = 0,       // "End of input detected"
    Syntax = 1,           // a syntax error in the content
    NotXML = 3,           // "Not an XML file"
    UnsupportedEncoding = 7,
    BadDeclaration = 8,   // the XML declaration
    AfterRoot = 9         // content after the root element
};

class ParserException
{
public:
    ParserException() = default;
    ParserException(int line, int column, ExceptionType type, const td::String& message)
        : _message(message)
        , _line(line)
        , _column(column)
        , _type(type)
    {
    }

    const td::String& getMessage() const noexcept { return _message; }
    int getLine() const noexcept { return _line; }
    int getColumn() const noexcept { return _column; }
    ExceptionType getType() const noexcept { return _type; }

private:
    td::String _message;
    std::int32_t _line = -1;
    std::int32_t _column = -1;
    ExceptionType _type = ExceptionType::EndOfInput;
};
}
