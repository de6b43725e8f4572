#include "appenv/TxtOutFile.h"

namespace tq
{
template class TxtOutFileBase<std::ofstream>;
} // namespace tq
