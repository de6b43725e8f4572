// "Solution" and "ModelType": plain enumerations (not arithmetic, members not copied into the
// module). Each is built from an int without a range check, so a status without a member (9)
// still crosses into Python, with its value.

#include "python/Bindings.h"

#include "sc/IModel.h"
#include "sc/Solution.h"

namespace vx
{
py::object bind_solution(py::module_& m)
{
    using S = sc::Solution;
    py::enum_<S> e(m, "Solution");
    e.value("OK", S(0))
        .value("BaseOK", S(1))
        .value("Iterating", S(2))
        .value("LimitFix", S(3))
        .value("NewPass", S(4))
        .value("EmptyMatrix", S(5))
        .value("FactorizationError", S(6))
        .value("SolutionError", S(7))
        .value("Oscillation", S(8))
        .value("MaximumIteration", S(10))
        .value("SubmodelFailed", S(11));
    return e;
}

template <typename T, typename Kind>
void bind_model_type_enum_once(py::module_& m)
{
    // Runs under the interpreter lock, like every registration.
    static bool bound = false;
    if (bound)
        return;
    using Type = typename sc::IModel<T, Kind>::Type;
    py::enum_<Type>(m, "ModelType")
        .value("StaticReal", Type(0))
        .value("StaticComplex", Type(1))
        .value("DynamicReal", Type(2));
    bound = true;
}

template void bind_model_type_enum_once<double, sc::IStatic>(py::module_&);
}
