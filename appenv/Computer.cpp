#include "appenv/Computer.h"

#include <unistd.h>

namespace syst
{
td::String Computer::getName()
{
    char name[64] = {};
    if (::gethostname(name, sizeof name - 1) != 0)
        return td::String();
    return td::String(name);
}
} // namespace syst
