/*
 * Writes whole lines to standard output: each line is built in a std::string from an optional time
 * stamp, colour escape sequences and the text, then written and flushed in one call. init decides
 * colour support once and allocates buffer, whose non-null value is what marks the console as
 * initialised; cleanConsole clears it so the next init decides again. print takes logMutex,
 * printLog does not.
 */
#include "appenv/Console.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <iostream>

#include <unistd.h>

namespace tq
{
constinit std::mutex Console::logMutex;
bool Console::colorSupport = false;
bool Console::showTimeStamp = true;
char* Console::buffer = nullptr;
std::size_t Console::bufferSize = 0;

namespace
{
constexpr std::size_t consoleBufferSize = 4096;
const char* const resetSequence = "\33[0m";

// Bold foreground sequences for the five Color values; any other value gives null, which print
// treats as no colour.
const char* colorSequence(int color)
{
    switch (color)
    {
    case Console::Cyan: return "\33[1;36m";
    case Console::Blue: return "\33[1;34m";
    case Console::Yellow: return "\33[1;33m";
    case Console::Red: return "\33[1;31m";
    case Console::Green: return "\33[1;32m";
    default: return nullptr;
    }
}

void appendTimeStamp(std::string& line)
{
    if (!Console::showTimeStamp)
        return;
    line += '[';
    line += Console::getTimestamp();
    line += "] ";
}
} // namespace

bool Console::decideColorSupport()
{
    // FORCE_COLOR wins over every later check unless it is exactly "0"; "0" falls through to those
    // checks instead of turning colour off.
    if (const char* force = std::getenv("FORCE_COLOR"))
    {
        if (std::strcmp(force, "0") != 0)
            return true;
    }
    if (std::getenv("NO_COLOR") || !::isatty(1))
        return false;
    const char* term = std::getenv("TERM");
    if (!term || std::strcmp(term, "dumb") == 0)
        return false;
    if (std::getenv("COLORTERM"))
        return true;
    // TERM is matched by substring, so "xterm-256color" or "screen.linux" count, while "vt100"
    // gives no colour.
    for (const char* kind : {"color", "ansi", "xterm", "screen", "tmux", "rxvt"})
        if (std::strstr(term, kind))
            return true;
    return false;
}

bool Console::init(bool timeStamp)
{
    // A second init keeps the first colour decision and the first time-stamp setting.
    if (buffer)
        return true;
    colorSupport = decideColorSupport();
    initConsole(timeStamp);
    return true;
}

std::string Console::getTimestamp()
{
    struct timespec now = {};
    ::clock_gettime(CLOCK_REALTIME, &now);
    struct tm local = {};
    ::localtime_r(&now.tv_sec, &local);
    char text[32];
    std::snprintf(text, sizeof text, "%02d:%02d:%02d.%03d", local.tm_hour, local.tm_min, local.tm_sec,
                  int(now.tv_nsec / 1000000));
    return text;
}

void Console::print(const char* text, int color)
{
    std::lock_guard<std::mutex> lock(logMutex);
    const char* sequence = colorSupport ? colorSequence(color) : nullptr;
    std::string line;
    appendTimeStamp(line);
    if (sequence)
        line += sequence;
    line += text ? text : "";
    if (sequence)
        line += resetSequence;
    line += '\n';
    // Writing the assembled line in one call while holding the lock keeps concurrent print calls
    // from mixing their lines.
    std::cout.write(line.data(), std::streamsize(line.size()));
    std::cout.flush();
}

void Console::printLog(const char* tag, const char* colorCode, const std::string& message)
{
    if (!tag)
        tag = "";
    std::string line;
    appendTimeStamp(line);
    if (colorCode && colorSupport)
    {
        line += colorCode;
        line += '[';
        line += tag;
        line += "]";
        line += resetSequence;
        line += ' ';
    }
    else
    {
        line += '[';
        line += tag;
        line += "] ";
    }
    line += message;
    line += '\n';
    std::cout.write(line.data(), std::streamsize(line.size()));
    std::cout.flush();
}

void initConsole(bool showTimeStamp)
{
    if (!Console::buffer)
    {
        Console::buffer = new char[consoleBufferSize];
        Console::bufferSize = consoleBufferSize;
    }
    Console::showTimeStamp = showTimeStamp;
}

void cleanConsole()
{
    delete[] Console::buffer;
    Console::buffer = nullptr;
    Console::bufferSize = 0;
}
} // namespace tq
