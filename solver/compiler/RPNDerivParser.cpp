#include "solver/compiler/RPNDerivParser.h"

namespace sl
{
template <typename T>
RPNDerivParser<T>::RPNDerivParser(sc::StringPool* pStringPool, std::vector<T>* pValues)
    : Base(pStringPool, pValues)
{
}

template <typename T>
bool RPNDerivParser<T>::isClearLastUsed()
{
    return _clearLastUsed != 0;
}

template <typename T>
bool RPNDerivParser<T>::addLastUsedVar(int index)
{
    if (index < 0 || index >= this->_nVars)
        return false;
    if (index >= _lastUsedVars.getSize())
    {
        // The set was sized before the variable count grew: make room, keeping the members.
        std::vector<int> members;
        for (int m : _lastUsedVars)
            members.push_back(m);
        _lastUsedVars.reserve(this->_nVars);
        for (int m : members)
            _lastUsedVars.insert(m);
    }
    _lastUsedVars.insert(index);
    return true;
}

template <typename T>
void RPNDerivParser<T>::clearLastUsed(bool collect)
{
    _clearLastUsed = collect ? 1 : 0;
    if (collect)
        _lastUsedVars.clear();
}

template <typename T>
void RPNDerivParser<T>::reserveLastUsedVars(int nVars)
{
    _lastUsedVars.reserve(nVars);
    _lastUsedVarsForLimits.reserve(nVars);
}

template class RPNDerivParser<double>;
template class RPNDerivParser<std::complex<double>>;
} // namespace sl
