#include "appenv/Computer.h"

#include <climits>

#include <unistd.h>

namespace syst
{
td::String Computer::getName()
{
    // Room for the longest host name the kernel allows and its NUL.
    char name[HOST_NAME_MAX + 1] = {};
    if (::gethostname(name, sizeof name) != 0)
        return td::String();
    name[HOST_NAME_MAX] = '\0';
    return td::String(name);
}
} // namespace syst
