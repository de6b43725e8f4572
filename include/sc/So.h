#pragma once
// The solution options record. It travels from the model API to `ISolver::setOptions`, which
// accepts it and reads nothing of it: the solvers take their settings from the model text and
// from the dedicated operations (precision, iteration limit, report rate).

namespace sc
{
struct so
{
};
}  // namespace sc
