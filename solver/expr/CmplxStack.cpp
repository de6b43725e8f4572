#include "solver/expr/CmplxStack.h"

#include "foundation/Assert.h"

namespace sl
{
template <typename T>
void CmplxStack<T>::clear() noexcept
{
    _parts[0] = _parts[1] = 0;
    _complexTokenTypes[0] = _complexTokenTypes[1] = Empty;
    _signBefore = 0;
    _operBetween = Empty;
    _count = 0;
}

template <typename T>
void CmplxStack<T>::reset() noexcept
{
    clear();
    _signBefore = Start;
}

template <typename T>
void CmplxStack<T>::setSignAfter(Type type) noexcept
{
    _signBefore = (type == Tok::OPEN_PARENTHESIS || type == Tok::Add || type == Tok::Sub) ? type : 0;
}

template <typename T>
bool CmplxStack<T>::addValuePart(Type type, double value, bool)
{
    if (_signBefore == 0)
        return false;
    switch (_count)
    {
    case 0:
        _parts[0] = value;
        _complexTokenTypes[0] = type;
        _count = 1;
        return true;
    case 1:
        if (_operBetween == Empty)
            return false; // two literals in a row: the tree builder reports it
        if (isImaginary(_complexTokenTypes[0]) != isImaginary(type))
        {
            _parts[1] = value;
            _complexTokenTypes[1] = type;
            _count = 2;
            return true;
        }
        // Two real or two imaginary literals never form one constant: the held one goes out
        // with its operator, and the new one may still pair with what follows it.
        {
            const std::uint8_t oper = _operBetween;
            emitPart(0);
            emit(static_cast<Type>(oper), T{});
            clear();
            _parts[0] = value;
            _complexTokenTypes[0] = type;
            _signBefore = oper;
            _count = 1;
        }
        return true;
    default:
        return false;
    }
}

template <typename T>
bool CmplxStack<T>::addOperator(Type type, bool& twoOperators)
{
    const bool plusOrMinus = type == Tok::Add || type == Tok::Sub;
    switch (_count)
    {
    case 0:
        setSignAfter(type);
        return false;
    case 1:
        if (!plusOrMinus)
        {
            emitSeparately();
            setSignAfter(type);
            return false;
        }
        if (_operBetween != Empty)
        {
            twoOperators = true;
            return false;
        }
        _operBetween = type;
        return true;
    default:
        if (plusOrMinus || type == Tok::CLOSE_PARENTHESIS || type == Tok::Semicolon || type == Tok::EndOfLine)
            emitJoined();
        else
            emitSeparately();
        setSignAfter(type);
        return false;
    }
}

template <typename T>
bool CmplxStack<T>::transferToTokenList(bool join)
{
    if (_count == 0)
        return false;
    if (join && _count == 2)
        emitJoined();
    else
        emitSeparately();
    return true;
}

template <typename T>
void CmplxStack<T>::emit(Type type, const T& value)
{
    TQ_ASSERT(_tokenizedLst && _pPool);
    Tok tok;
    tok.type = type;
    tok.value = value;
    _pPool->push_back(*_tokenizedLst, tok);
}

template <typename T>
void CmplxStack<T>::emitPart(unsigned i)
{
    const double v = _parts[i];
    if constexpr (Tok::Cmplx)
        emit(static_cast<Type>(_complexTokenTypes[i]), isImaginary(_complexTokenTypes[i]) ? T(0, v) : T(v, 0));
    else
    {
        // The real build never offers an imaginary literal.
        TQ_ASSERT(!isImaginary(_complexTokenTypes[i]));
        emit(static_cast<Type>(_complexTokenTypes[i]), T(v));
    }
}

template <typename T>
void CmplxStack<T>::emitSeparately()
{
    if (_count > 0)
        emitPart(0);
    if (_operBetween != Empty)
        emit(static_cast<Type>(_operBetween), T{});
    if (_count > 1)
        emitPart(1);
    clear();
}

template <typename T>
void CmplxStack<T>::emitJoined()
{
    TQ_ASSERT(_count == 2 && _complexTokenTypes[0] != _complexTokenTypes[1]);
    const double a = _parts[0];
    double b = _parts[1];
    // A "-" before the pair stays in the list and negates the whole constant, so the second
    // part takes the sign that keeps the written value.
    if ((_signBefore == Tok::Sub && _operBetween == Tok::Add) || (_signBefore != Tok::Sub && _operBetween == Tok::Sub))
        b = -b;
    if constexpr (Tok::Cmplx)
        emit(Tok::CmplxConst, isImaginary(_complexTokenTypes[0]) ? T(b, a) : T(a, b));
    else
        TQ_ASSERT(Tok::Cmplx); // one of the two parts is imaginary: never in the real build
    clear();
}

template class CmplxStack<double>;
template class CmplxStack<std::complex<double>>;
} // namespace sl
