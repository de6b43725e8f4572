#include "solver/frontend/TokenizerBase.h"

namespace sc
{
// Every member is compiled here once, whichever of them the loader happens to use.
template class TokenizerBase<true>;

// Constant-initialised: the lexer is in its initial state (no line, no dictionaries, id 0xFFFF,
// attribute brackets on, last kind and attribute value kind 72) before any dynamic initialiser
// of the process runs, so the vocabulary set-up and the first load may come in any order.
constinit TokenizerBase<true> s_tokenizer;
} // namespace sc
