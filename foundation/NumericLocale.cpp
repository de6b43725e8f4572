#include "foundation/NumericLocale.h"

namespace
{

// The "C" numeric locale object, made once per process on first use and freed at exit.
struct CNumericLocale
{
    locale_t handle;
    CNumericLocale()
        : handle(newlocale(LC_NUMERIC_MASK, "C", static_cast<locale_t>(0)))
    {
    }
    ~CNumericLocale()
    {
        if (handle != static_cast<locale_t>(0))
            freelocale(handle);
    }
};

locale_t cNumericLocale()
{
    static CNumericLocale s_locale;
    return s_locale.handle;
}

} // namespace

namespace tq
{

CNumericLocaleScope::CNumericLocaleScope()
    : _previous(static_cast<locale_t>(0))
{
    const locale_t c = cNumericLocale();
    // Without a locale object (out of memory) the thread keeps its conventions.
    if (c != static_cast<locale_t>(0))
        _previous = uselocale(c);
}

CNumericLocaleScope::~CNumericLocaleScope()
{
    if (_previous != static_cast<locale_t>(0))
        uselocale(_previous);
}

} // namespace tq
