#pragma once
// Lines on standard output with an optional time stamp and colours.
//
// Colours are decided once by init: FORCE_COLOR (set and not exactly "0") turns them on;
// otherwise they are on only when NO_COLOR is unset, standard output is a terminal, TERM is set
// and not "dumb", and COLORTERM is set or TERM names a colour terminal.

#include <cstddef>
#include <mutex>
#include <string>

namespace tq
{
class Console
{
public:
    // Colours of print; every other value prints without colour.
    enum Color : int
    {
        Cyan = 2,
        Blue = 3,
        Yellow = 4,
        Red = 5,
        Green = 6
    };

    // Serialises print.
    static std::mutex logMutex;
    static bool colorSupport;  // false at start
    static bool showTimeStamp; // true at start
    // A 4096-byte block that marks the console as initialised (no output goes through it).
    static char* buffer;
    static std::size_t bufferSize;

    // Decides colour support and calls initConsole. Does nothing when the console is already
    // initialised. Always true.
    static bool init(bool showTimeStamp);

    // The local time of day as "HH:MM:SS.mmm".
    static std::string getTimestamp();

    // One line under logMutex: "[time] " when time stamps are on, then the text (in the colour's
    // sequence followed by the reset sequence when colour support is on and color is 2 to 6),
    // a line feed and a flush. A null text prints as empty.
    static void print(const char* text, int color = 0);

    // One tagged line, without lock: "[time] " when time stamps are on, then "[tag] " and the
    // message; with a colour code (an escape sequence) and colour support the tag is written as
    // the code, "[tag]" and the reset sequence.
    static void printLog(const char* tag, const char* colorCode, const std::string& message);

    // The colour decision of init, from the environment and whether standard output is a
    // terminal.
    static bool decideColorSupport();
};

// Allocates the console's block when there is none and sets the time-stamp flag; colour support
// is left as it is.
void initConsole(bool showTimeStamp);
// Frees the block, so that a later Console::init decides anew.
void cleanConsole();
} // namespace tq
