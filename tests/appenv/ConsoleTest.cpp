// Console output is checked in child processes: each starts from the console's initial state,
// gets its own environment and writes to a pipe or to a terminal (a pseudo-terminal).

#include "appenv/Console.h"
#include "appenv/DebugLog.h"

#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <pty.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

namespace
{
// One variable for runChild to set in the child, after it has cleared FORCE_COLOR, NO_COLOR, TERM
// and COLORTERM.
struct Env
{
    const char* name;
    const char* value; // null: unset
};

// Where the child's standard output goes. The colour cases tell a plain pipe apart from a
// pseudo-terminal.
enum class Output
{
    Pipe,
    Terminal
};

// Runs body in a child process with the colour variables set as given (all others unset) and
// returns what it wrote to standard output.
std::string runChild(Output output, const std::vector<Env>& env, void (*body)())
{
    // Output still buffered in this process would be written by the child as well.
    std::cout.flush();
    // Flushing with a null stream covers every open C stdio stream, not only std::cout.
    std::fflush(nullptr);
    int fd = -1;
    pid_t pid = -1;
    if (output == Output::Terminal)
    {
        // Raw mode on a zeroed termios turns off output processing, so a "\n" the child writes
        // reads back as "\n" rather than "\r\n". The expected strings can then be compared byte
        // for byte.
        struct termios raw = {};
        ::cfmakeraw(&raw);
        // forkpty gives the parent the master side in fd and makes the slave side the child's
        // terminal and standard streams.
        pid = ::forkpty(&fd, nullptr, &raw, nullptr);
    }
    else
    {
        int pipeFds[2];
        if (::pipe(pipeFds) != 0)
            return "pipe failed";
        // The child moves the write end onto descriptor 1 and closes both originals. The parent
        // closes its write end so that read reports end of file once the child exits.
        pid = ::fork();
        if (pid == 0)
        {
            ::dup2(pipeFds[1], 1);
            ::close(pipeFds[0]);
            ::close(pipeFds[1]);
        }
        else
        {
            ::close(pipeFds[1]);
            fd = pipeFds[0];
        }
    }
    if (pid < 0)
        return "fork failed";
    if (pid == 0)
    {
        // The four colour variables are cleared first so that the test runner's own environment
        // cannot sway the decision. Only the variables listed in env are set again.
        for (const char* name : {"FORCE_COLOR", "NO_COLOR", "TERM", "COLORTERM"})
            ::unsetenv(name);
        for (const Env& e : env)
            if (e.value)
                ::setenv(e.name, e.value, 1);
        // _exit skips the exit handlers and destructors inherited from the test process, so
        // std::cout is flushed by hand just before it.
        body();
        std::cout.flush();
        ::_exit(0);
    }
    std::string text;
    char chunk[4096];
    for (;;)
    {
        // Reading stops at end of file or on an error. The n <= 0 test covers both the pipe
        // reaching its end and a pseudo-terminal master failing once the child has closed its
        // side.
        const ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n <= 0)
            break;
        text.append(chunk, std::size_t(n));
    }
    ::close(fd);
    int status = 0;
    ::waitpid(pid, &status, 0);
    // A crash or a non-zero exit inside body fails the calling test, in addition to any mismatch
    // in the returned text.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    return text;
}

// These are the bold red and reset escape sequences expected around coloured text.
const std::string red = "\33[1;31m";
const std::string reset = "\33[0m";

// Shared body for the colour cases: init(false) takes the colour decision from the environment and
// the output, and one red line shows the result.
void initAndPrintRed()
{
    tq::Console::init(false);
    tq::Console::print("x", tq::Console::Red);
}

TEST(Console, ColourDecision)
{
    struct Case
    {
        const char* what;
        Output output;
        std::vector<Env> env;
        bool colour;
    };
    // The cases show these rules. A FORCE_COLOR of "0" defers to the terminal rules, while any
    // other FORCE_COLOR, even an empty one, forces colour on a pipe and overrides NO_COLOR.
    // NO_COLOR turns colour off even when empty. A pipe or an unset TERM gives no colour.
    // COLORTERM, even empty, allows colour with any TERM. Otherwise TERM must contain a colour
    // word, matched case-sensitively, and "dumb" gets none.
    const Case cases[] = {
        {"FORCE_COLOR 0 falls through to the terminal rules", Output::Terminal, {{"FORCE_COLOR", "0"}, {"TERM", "xterm-256color"}}, true},
        {"dumb terminal", Output::Terminal, {{"FORCE_COLOR", "0"}, {"TERM", "dumb"}}, false},
        {"empty FORCE_COLOR counts as set", Output::Pipe, {{"FORCE_COLOR", ""}}, true},
        {"FORCE_COLOR beats NO_COLOR", Output::Pipe, {{"FORCE_COLOR", "1"}, {"NO_COLOR", "1"}}, true},
        {"not a terminal", Output::Pipe, {{"TERM", "xterm"}, {"COLORTERM", "truecolor"}}, false},
        {"empty NO_COLOR", Output::Terminal, {{"NO_COLOR", ""}, {"TERM", "xterm"}}, false},
        {"TERM unset", Output::Terminal, {{"COLORTERM", "truecolor"}}, false},
        {"COLORTERM with any TERM", Output::Terminal, {{"TERM", "vt100"}, {"COLORTERM", ""}}, true},
        {"TERM without a colour word", Output::Terminal, {{"TERM", "vt100"}}, false},
        {"TERM words are case-sensitive", Output::Terminal, {{"TERM", "XTERM"}}, false},
        {"screen", Output::Terminal, {{"TERM", "screen.linux"}}, true},
        {"rxvt", Output::Terminal, {{"TERM", "rxvt-unicode"}}, true},
    };
    for (const Case& c : cases)
    {
        // With colour, the letter sits between the red and reset sequences before the newline;
        // without colour, only "x\n" arrives.
        const std::string expected = c.colour ? red + "x" + reset + "\n" : "x\n";
        EXPECT_EQ(runChild(c.output, c.env, initAndPrintRed), expected) << c.what;
    }
}

TEST(Console, LineFormats)
{
    // FORCE_COLOR=1 makes the first init choose colour even though the output is a pipe.
    const std::string out = runChild(Output::Pipe, {{"FORCE_COLOR", "1"}}, [] {
        tq::Console::print("before init", 0); // time stamps are on from the start
        tq::Console::init(false);
        tq::Console::print("plain", 1);
        tq::Console::print("red", tq::Console::Red);
        tq::Console::print("cyan", tq::Console::Cyan);
        // A null text still prints a line, and that line is empty.
        tq::Console::print(nullptr, 7);
        // printLog colours only the bracketed tag, using the given escape and a reset, and leaves
        // the message plain. A null colour gives a tag without escapes.
        tq::Console::printLog("tag", "\33[1;33m", "coloured tag");
        tq::Console::printLog("tag", nullptr, "plain tag");
        tq::Console::init(true); // already initialised: nothing changes
        tq::Console::print("still no stamp", 0);
        // After cleanConsole the console counts as uninitialised, so the next init takes its
        // decisions again.
        tq::cleanConsole();
        ::unsetenv("FORCE_COLOR");
        tq::Console::init(false); // decides anew: a pipe has no colours
        tq::Console::print("red again", tq::Console::Red);
        // The expected output shows the argument controls time stamps: lines after init(false)
        // carry none, and the line after initConsole(true) carries one.
        tq::initConsole(true);
        tq::Console::printLog("t", "\33[1;33m", "stamped");
    });
    // Time stamps are matched only as [hh:mm:ss.mmm] with any digits, because the time of the run
    // varies; all other text must match exactly.
    const std::regex expected("\\[\\d\\d:\\d\\d:\\d\\d\\.\\d\\d\\d\\] before init\n"
                              "plain\n"
                              "\33\\[1;31mred\33\\[0m\n"
                              "\33\\[1;36mcyan\33\\[0m\n"
                              "\n"
                              "\33\\[1;33m\\[tag\\]\33\\[0m coloured tag\n"
                              "\\[tag\\] plain tag\n"
                              "still no stamp\n"
                              "red again\n"
                              "\\[\\d\\d:\\d\\d:\\d\\d\\.\\d\\d\\d\\] \\[t\\] stamped\n");
    EXPECT_TRUE(std::regex_match(out, expected)) << out;
}

TEST(Console, LinesOfThreadsDoNotMix)
{
    const std::string out = runChild(Output::Pipe, {}, [] {
        tq::Console::init(false);
        std::vector<std::thread> threads;
        for (int t = 0; t < 4; ++t)
            threads.emplace_back([t] {
                const std::string line(200, char('a' + t));
                for (int i = 0; i < 100; ++i)
                    tq::Console::print(line.c_str(), 0);
            });
        for (std::thread& t : threads)
            t.join();
    });
    // The output is split at each newline, and every line must be 200 characters of one letter.
    // Text from two threads mixing within a line would break either the length or the single
    // letter.
    std::size_t lines = 0, start = 0;
    for (std::size_t end; (end = out.find('\n', start)) != std::string::npos; start = end + 1, ++lines)
    {
        const std::string line = out.substr(start, end - start);
        ASSERT_EQ(line.size(), 200u);
        EXPECT_EQ(line.find_first_not_of(line[0]), std::string::npos);
    }
    // 400 lines with nothing after the last newline show that no line was lost or left
    // unterminated.
    EXPECT_EQ(lines, 400u);
    EXPECT_EQ(start, out.size());
}

// Hands a va_list to the dbgLog form that takes one, as a variadic caller would.
void debugLogFormat(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    kav::dbgLog(format, args);
    va_end(args);
}

TEST(Console, DebugLogNeedsAnApplicationObject)
{
    const std::string out = runChild(Output::Pipe, {}, [] {
        ::dup2(1, 2);
        kav::dbgLog("text");
        debugLogFormat("%d", 1);
    });
    // Without an application object, neither form of dbgLog writes anything.
    EXPECT_EQ(out, "");
}

TEST(Console, Timestamp)
{
    // Only the hh:mm:ss.mmm shape of getTimestamp is checked, not the time it reports.
    EXPECT_TRUE(std::regex_match(tq::Console::getTimestamp(), std::regex("\\d\\d:\\d\\d:\\d\\d\\.\\d\\d\\d")));
}
} // namespace
