#pragma once
// The receiver of limit signals. A conditional statement whose taken branch (or switch case)
// carries a signal word ("TooLow" .. "Rounding") reports it here while a solver evaluates its
// statements; the solver counts the signals to decide whether a limit group forced a new pass.
//
// Binary contract: an interface without data and without virtual destructor, called through its
// vtable across libraries; `handle` is its only slot. The destructor is protected: nobody
// deletes an object through this interface.

#include <cstdint>

namespace sc
{
class ISignal
{
public:
    enum Type : std::uint8_t
    {
        TooLow = 0,
        MedLow = 1,
        Default = 2,
        MedHigh = 3,
        TooHigh = 4,
        Rounding = 5,
        // No signal: a branch without a signal word. Never passed to handle.
        None = 6
    };

    // slot 0
    virtual void handle(Type type) = 0;

protected:
    ISignal() = default;
    ISignal(const ISignal&) = default;
    ISignal& operator=(const ISignal&) = default;
    ~ISignal() = default;
};
}  // namespace sc
