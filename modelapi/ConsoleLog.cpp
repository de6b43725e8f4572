#include "modelapi/ConsoleLog.h"

#include "modelapi/FillAtSigns.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

void ConsoleLog::clean() {}

void ConsoleLog::setModulePosition(unsigned short) {}

void ConsoleLog::enableCollecting(bool) {}

void ConsoleLog::refresh() {}

unsigned ConsoleLog::getNoOfErrors() const { return 0; }

void ConsoleLog::setTranslationFn(TranslationFn fn) { translationFn = fn; }

td::String ConsoleLog::translate(const char* key) const
{
    // A null key reads as "" for the translation function as well, so a function that does
    // not expect null is never handed one.
    if (translationFn)
        return translationFn(key ? key : "");
    return td::String(key);
}

// One line per entry:
//   type 0:               text
//   type 1/2, positioned: "Warning! LineNo=" / "Error! LineNo=" P ", colNo=" column ", msg=" text
//   type 1/2, otherwise:  "Warning! Msg=" / "Error! Msg=" text
// where P = line + lineOffset and an entry is positioned when line != 0 and P != 0. The text
// ends at its first NUL byte. The line is written under the stream's lock so that lines from
// several threads do not mix; there is no flush (standard output flushes by its own rules).
void ConsoleLog::add(const LE& entry, Type type)
{
    const char* kind;
    switch (type)
    {
    case Message:
        kind = nullptr;
        break;
    case Warning:
        kind = "Warning! ";
        break;
    case Error:
        kind = "Error! ";
        break;
    default:
        return;
    }

    const std::uint32_t shown = entry.line + lineOffset;
    std::FILE* out = stdout;
    flockfile(out);
    if (kind)
    {
        std::fputs(kind, out);
        if (entry.line != 0 && shown != 0)
            std::fprintf(out, "LineNo=%u, colNo=%u, msg=", unsigned(shown), unsigned(entry.column));
        else
            std::fputs("Msg=", out);
    }
    std::fputs(entry.text.c_str(), out);
    std::fputc('\n', out);
    funlockfile(out);
}

void ConsoleLog::addWoTranslation(const td::String& text, Type type) { add(LE{text, 0, 0}, type); }

void ConsoleLog::translateAndAdd(const char* key, Type type) { add(LE{translate(key), 0, 0}, type); }

void ConsoleLog::translateAndAdd(const char* key, unsigned line, unsigned column, Type type)
{
    add(LE{translate(key), line, column}, type);
}

void ConsoleLog::translateAndAdd(const char* key, unsigned line, unsigned column, Type type, const char* arg, ...)
{
    if (!key || !*key)
        return;
    const td::String text = translate(key);
    va_list more;
    va_start(more, arg);
    LE entry{sc::composeMessage(key, text, arg, more), line, column};
    va_end(more);
    add(entry, type);
}
