#pragma once
// The import-time interpreter check of the Vendrix module, kept apart from the entry point so
// that its rule can be exercised with any pair of version texts.

#include <string>
#include <string_view>

namespace vx
{
// An extension module is tied to the "major.minor" release it was built for. `running` is the
// interpreter's whole version text (Py_GetVersion(), e.g. "3.11.2 (main, ...) [GCC 12.2.0]").
// It matches when it begins with `builtFor` and the character after that prefix is not a digit,
// so "3.11.2" matches "3.11" while "3.110" and "3.1" do not. Returns the empty string on a match,
// else the ImportError message naming both versions. A null `running` never matches.
std::string versionMismatchMessage(std::string_view builtFor, const char* running);
}
