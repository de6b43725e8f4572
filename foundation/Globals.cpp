#include "foundation/Globals.h"

namespace tq
{
alignas(8) extern const char __zeroBuffer[8] = {0, 0, 0, 0, 0, 0, 0, 0};

constinit const td::String __emptyString;
constinit td::MutableString __globalMutableString;
}
