#pragma once
// Formatting that must not depend on the user's decimal separator (fixed-point decimals, texts
// written into files) runs inside a CNumericLocaleScope: for the lifetime of the object the
// calling thread formats and parses numbers by the "C" conventions, and the thread's previous
// locale is restored afterwards. The switch is per thread (uselocale), so other threads and the
// process-wide setlocale state are never touched.

#include <locale.h>

namespace tq
{

class CNumericLocaleScope
{
public:
    CNumericLocaleScope();
    ~CNumericLocaleScope();

    CNumericLocaleScope(const CNumericLocaleScope&) = delete;
    CNumericLocaleScope& operator=(const CNumericLocaleScope&) = delete;

private:
    locale_t _previous;
};

} // namespace tq
