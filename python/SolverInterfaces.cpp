// "ILog", the problem kinds, the solver interfaces "IStatic" and "IDynamic", and
// "SolutionOptions".
//
// The logger belongs to whoever made it (the console logger to the model API library): its
// Python object never deletes it. An interface object is a view into its model
// (python/ModelRef.h): it refuses every call once the model has been released.

#include "python/Bindings.h"
#include "python/ModelRef.h"

#include "sc/IDynamic.h"
#include "sc/ILog.h"
#include "sc/IStatic.h"
#include "sc/So.h"

namespace vx
{
namespace
{
// The problem enumeration of a solver kind (its two values) and the kind's interface class.
template <typename Kind>
py::class_<SolverRef<Kind>> bindKind(py::module_& m, const char* enumName, const char* first, const char* second,
                                     const char* className)
{
    using Problem = typename Kind::Problem;
    py::enum_<Problem>(m, enumName).value(first, Problem(0)).value(second, Problem(1));
    py::class_<SolverRef<Kind>> cls(m, className);
    refuseBareNew(cls);
    return cls;
}
}

py::object bind_ilog(py::module_& m)
{
    py::class_<sc::ILog, std::unique_ptr<sc::ILog, py::nodelete>> cls(m, "ILog");
    refuseBareNew(cls);
    return cls;
}

py::object bind_istatic(py::module_& m)
{
    using Ref = SolverRef<sc::IStatic>;
    auto cls = bindKind<sc::IStatic>(m, "StaticProblem", "NLE", "WLS", "IStatic");
    cls.def(
        "solve", [](const Ref& self) { return self.part().solve(); }, "Solves the static model");
    return cls;
}

py::object bind_idynamic(py::module_& m)
{
    using Ref = SolverRef<sc::IDynamic>;
    auto cls = bindKind<sc::IDynamic>(m, "DynamicProblem", "ODE", "DAE", "IDynamic");
    cls.def(
           "reset", [](const Ref& self, double t0) { return self.part().reset(t0); }, py::arg("t0") = 0.0,
           "Resets internal variables and time and solves initial value. User is responsible to set other "
           "parameters before calling this method")
        .def(
            "step", [](const Ref& self, int nSteps) { return self.part().step(nSteps); }, py::arg("nSteps") = 1,
            "Solves ODE/DAE equaitons nSteps times")
        .def(
            "getStepSize", [](const Ref& self) { return self.part().getStepSize(); }, "Returns integraion step size")
        .def(
            "setStepSize", [](const Ref& self, double stepSize) { self.part().setStepSize(stepSize); },
            "Sets integration step size");
    return cls;
}

py::object bind_solution_options(py::module_& m)
{
    py::class_<sc::so> cls(m, "SolutionOptions");
    refuseBareNew(cls);
    return cls;
}
}
