#include "appenv/TxtOutFile.h"

namespace tq
{
template class TxtOutFileBase<OutFileStream>;
} // namespace tq
