/*
 * Tests whether the interpreter's version text starts with the built-for release and returns
 * either nothing or the ImportError message naming both versions.
 */
#include "python/VersionCheck.h"

namespace vx
{
std::string versionMismatchMessage(std::string_view builtFor, const char* running)
{
    const std::string_view text = running ? running : "";
    const std::size_t n = builtFor.size();
    // The size test keeps text[n] in range; a text exactly equal to builtFor has no following
    // character and still matches.
    const bool digitFollows = text.size() > n && text[n] >= '0' && text[n] <= '9';
    if (running && text.starts_with(builtFor) && !digitFollows)
        return {};
    std::string message = "Python version mismatch: module was compiled for Python ";
    message.append(builtFor);
    message += ", but the interpreter version is incompatible: ";
    message.append(text);
    message += '.';
    return message;
}
}
