#include "foundation/DOMParser.h"

// The file reader is built once, here, for every user of the library.
namespace xml
{
template class DOMParser<td::BufferString<char, 4096, 0>, 1023, false>;
}
