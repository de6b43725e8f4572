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
py::object bind_ilog(py::module_& m)
{
    return py::class_<sc::ILog, std::unique_ptr<sc::ILog, py::nodelete>>(m, "ILog");
}

py::object bind_istatic(py::module_& m)
{
    using Problem = sc::IStatic::Problem;
    py::enum_<Problem>(m, "StaticProblem").value("NLE", Problem(0)).value("WLS", Problem(1));

    using Ref = SolverRef<sc::IStatic>;
    py::class_<Ref> cls(m, "IStatic");
    cls.def(
        "solve", [](const Ref& self) { return self.part().solve(); }, "Solves the static model");
    return cls;
}

py::object bind_idynamic(py::module_& m)
{
    using Problem = sc::IDynamic::Problem;
    py::enum_<Problem>(m, "DynamicProblem").value("ODE", Problem(0)).value("DAE", Problem(1));

    using Ref = SolverRef<sc::IDynamic>;
    py::class_<Ref> cls(m, "IDynamic");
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
    return py::class_<sc::so>(m, "SolutionOptions");
}
}
