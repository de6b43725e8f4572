#include "foundation/DOMParser.h"

// The in-memory XML reader (model documents given as text) is built once, here, for the solver
// library and its users.
namespace xml
{
template class DOMParser<td::BufferString<char, 0, 0>, 255, true>;
}
