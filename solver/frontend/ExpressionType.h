#pragma once
// The kind of one statement line of a loaded model. The block queries tell it from the line's
// first token (a line that starts with "s", "switch", "case", "default" or a reference to the
// main model gives NA there); the expression parser reports Ordinary, If or Switch for the
// statement it converts. The numbers are compared by the model compiler, so they are fixed; 5 is
// not used.

#include <cstdint>

namespace sc
{
enum class ExpressionType : std::uint8_t
{
    NA = 0,
    Ordinary = 1, // an expression or assignment
    If = 2,
    Else = 3,
    Switch = 4,
    End = 6,
    Group = 7,
    Repeat = 8
};
}
