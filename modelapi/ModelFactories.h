#pragma once
// State of the model factories (the factories themselves are declared in sc/IModel.h).

namespace globals
{
// False when the library is loaded; set by the first factory call once the model language's
// vocabulary is prepared for the process. A plain flag: the first factory call must not race
// with another.
extern bool s_initDone;
}
