#pragma once
// Test support: the declarations of a model without conjugate variables, entered into a
// parser as a compile entry enters them: the variables take the next variable indices, then
// the parameters are appended, and with `embedded` the embedded result parameters after them.

#include "solver/frontend/SCLib.h"

#include <initializer_list>

namespace exprtest
{
template <typename Parser>
void declareSymbols(Parser& parser, std::initializer_list<const char*> vars, std::initializer_list<const char*> params,
                    bool embedded = true)
{
    parser.setConjugateMode(false);
    for (const char* v : vars)
        parser.findOrAddSymbol(v);
    parser.setAppendSymbols(true);
    for (const char* p : params)
        parser.findOrAddSymbol(p);
    parser.setNumberOfParameters(int(params.size()));
    if (embedded)
        for (const char* e : sc::EmbeddedParamNames)
            parser.findOrAddSymbol(e);
}
} // namespace exprtest
