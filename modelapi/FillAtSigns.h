#pragma once
// The argument rules of the formatted ILog::translateAndAdd, shared by every log so that they
// all compose the same message.

#include "foundation/String.h"

#include <cstdarg>
#include <cstddef>
#include <cstring>
#include <string>

namespace sc
{
// Copies `text` and replaces each "@" by the next argument text: the first by `arg`, each
// further one by the next const char* read from `more`. A null argument ends the list: it and
// every "@" after it stay as they are, and nothing beyond it is read. Arguments are read only
// when an "@" asks for one, so a list shorter than the text's "@" count is safe as long as it
// ends with a null pointer, and surplus arguments are ignored. `reserve` sizes the buffer up
// front. The whole text is walked, embedded NUL bytes included.
inline td::String fillAtSigns(const td::String& text, std::size_t reserve, const char* arg, va_list more)
{
    const char* src = text.c_str();
    const std::size_t n = text.length();
    std::string msg;
    msg.reserve(reserve);

    bool first = true;
    bool exhausted = false;
    std::size_t runStart = 0;
    for (std::size_t i = 0; i < n; ++i)
    {
        if (src[i] != '@' || exhausted)
            continue;
        const char* value = first ? arg : va_arg(more, const char*);
        first = false;
        if (!value)
        {
            exhausted = true;
            continue;
        }
        msg.append(src + runStart, i - runStart);
        msg.append(value, std::strlen(value));
        runStart = i + 1;
    }
    msg.append(src + runStart, n - runStart);
    return td::String(msg);
}

// The message of a formatted entry. A translated text (one that differs from its key) has its
// at-signs filled by fillAtSigns. A key that stays as it is (no translation function, or one
// that returns the key) is printed whole, followed by its arguments in brackets:
// "@ET.OperAfterOper (-, +)". The arguments end at the first null pointer; without any the
// key stands alone.
inline td::String composeMessage(const char* key, const td::String& text, const char* arg, va_list more)
{
    const std::size_t keyLength = key ? std::strlen(key) : 0;
    if (text.length() != keyLength || std::memcmp(text.c_str(), key ? key : "", keyLength) != 0)
        return fillAtSigns(text, 2 * keyLength, arg, more);

    std::string msg(key ? key : "", keyLength);
    const char* value = arg;
    for (bool first = true; value; first = false)
    {
        msg += first ? " (" : ", ";
        msg += value;
        value = va_arg(more, const char*);
    }
    if (arg)
        msg += ')';
    return td::String(msg);
}
}
