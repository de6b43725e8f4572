// The model classes "IRealStaticModel", "IComplexStaticModel" and "IRealDynamicModel", and the
// module functions that create them and hand out the console logger.
//
// A model belongs to the caller: its Python object is a view (python/ModelRef.h) whose
// collection leaves the model alive; only release() frees it. Every method refuses with
// RuntimeError "model released" once that has happened.

#include "python/Bindings.h"
#include "python/ModelRef.h"

#include "sc/IDynamic.h"
#include "sc/IModel.h"
#include "sc/IStatic.h"
#include "sc/So.h"

#include <memory>
#include <type_traits>

namespace vx
{
// A model text argument: a String, or a str with every byte of it. A NUL stays in the text, where
// the loader refuses it at its place, instead of cutting the text short unseen as a String made
// from a str would.
struct ModelText
{
    td::String text;
};
}

namespace pybind11::detail
{
template <>
struct type_caster<vx::ModelText>
{
    PYBIND11_TYPE_CASTER(vx::ModelText, const_name("str"));

    // A str that cannot be UTF-8 (a lone surrogate) or is longer than a String can hold is no
    // model text, like any other object that is neither a str nor a String.
    bool load(handle src, bool convert)
    {
        if (PyUnicode_Check(src.ptr()))
        {
            Py_ssize_t size = 0;
            const char* bytes = PyUnicode_AsUTF8AndSize(src.ptr(), &size);
            if (!bytes)
            {
                PyErr_Clear();
                return false;
            }
            if (static_cast<std::size_t>(size) > td::String::maxLength)
                return false;
            value.text = td::String(bytes, static_cast<std::size_t>(size));
            return true;
        }
        make_caster<td::String> string;
        if (!string.load(src, convert))
            return false;
        value.text = cast_op<const td::String&>(string);
        return true;
    }
};
}

namespace vx
{
namespace
{
static_assert(std::is_same_v<unsigned, std::uint32_t>, "\"UintVector\" carries the model API's index vectors");

template <typename T>
using Vec = cnt::SafeFullVector<T>;
using Indices = cnt::SafeFullVector<unsigned>;

template <typename T, typename Kind>
using Ref = ModelRef<sc::IModel<T, Kind>>;

// The interface view of a model: None only for a model without a solver kind, which the
// library never makes.
template <typename T, typename Kind>
std::unique_ptr<SolverRef<Kind>> solverInterfaceOf(const Ref<T, Kind>& self)
{
    Kind* part = self.model().getSolverInterface();
    if (!part)
        return nullptr;
    return std::make_unique<SolverRef<Kind>>(self, *part);
}

// A new model's view, or ValueError when the factory knows no solver for the problem kind.
template <typename Model>
std::unique_ptr<ModelRef<Model>> viewOf(Model* model)
{
    if (!model)
        throw py::value_error("unknown problem kind");
    try
    {
        return std::make_unique<ModelRef<Model>>(model);
    }
    catch (...)
    {
        model->release(); // no Python object will ever refer to it
        throw;
    }
}

// A module function "name(problemType, pLog=None, maxIter=1000)" over one of the model factories.
template <typename Problem, typename Model>
void defModelFactory(py::module_& m, const char* name, Model* (*create)(Problem, sc::ILog*, unsigned), const char* doc)
{
    m.def(
        name,
        [create](Problem problemType, sc::ILog* log, unsigned maxIter) {
            return viewOf(create(problemType, log, maxIter));
        },
        py::arg("problemType"), py::arg("pLog") = static_cast<sc::ILog*>(nullptr), py::arg("maxIter") = 1000u, doc);
}
}

template <typename T, typename Kind>
py::object bind_imodel(py::module_& m, const char* name)
{
    using R = Ref<T, Kind>;
    py::class_<R> cls(m, name);
    cls.def(
           "setSolutionOptions",
           [](const R& self, const sc::so* options) {
               auto& model = self.model();
               model.setSolutionOptions(required(options, "setSolutionOptions"));
           },
           py::arg("options"), "Sets various solution options")
        .def(
            "setLogger", [](const R& self, sc::ILog* log) { self.model().setLogger(log); }, py::arg("pLog"),
            "Sets the logger. If null there will be no logging.")
        .def(
            "initFromFile", [](const R& self, const td::String& fileName) { return self.model().initFromFile(fileName); },
            py::arg("fileName"),
            "Loads model from file and creates all nrequired expression trees for Jacobians, implicit DAE solvers, "
            "etc")
        .def(
            "initFromString",
            [](const R& self, const ModelText& content) { return self.model().initFromString(content.text); },
            py::arg("content"),
            "Loads model from string variable and creates all nrequired expression trees for Jacobians, implicit DAE "
            "solvers, etc")
        .def(
            "getNumberOfVariables", [](const R& self) { return self.model().getNumberOfVariables(); },
            "Returns number of variables in the main model.")
        .def(
            "getNumberOfParameters", [](const R& self) { return self.model().getNumberOfParameters(); },
            "Returns number of parameters in the main model.")
        .def(
            "getVariableIndex",
            [](const R& self, const td::String& varName) { return self.model().getVariableIndex(varName); },
            py::arg("varName"), "Returns variable index for a given variable name.")
        .def(
            "getParameterIndex",
            [](const R& self, const td::String& paramName) { return self.model().getParameterIndex(paramName); },
            py::arg("paramName"), "Returns parameter index for a given parameter name.")
        .def(
            "getVariableNames", [](const R& self) { return self.model().getVariableNames(); },
            "Returns a vector with all variable names.")
        .def(
            "getParameterNames", [](const R& self) { return self.model().getParameterNames(); },
            "Returns a vector with all parameter names.")
        .def(
            "getOutputSymbolIndices", [](const R& self) { return self.model().getOutputSymbolIndices(); },
            "Returns a vector with all output symbol indices.")
        .def(
            "getOutputSymbolNames",
            [](const R& self, const Indices* symbIndices) {
                auto& model = self.model();
                return model.getOutputSymbolNames(required(symbIndices, "getOutputSymbolNames"));
            },
            py::arg("symbIndices"), "Returns a vector with all output symbol names.")
        // The value readers fill a new vector, which moves into the Python object returned.
        .def("getAllParameterValues",
             [](const R& self) {
                 auto& model = self.model();
                 Vec<T> values;
                 model.getParameterValues(values);
                 return values;
             })
        .def(
            "getParameterValues",
            [](const R& self, const Indices* indices) {
                auto& model = self.model();
                const Indices& which = required(indices, "getParameterValues");
                Vec<T> values;
                if (!model.getParameterValues(which, values))
                    throw py::value_error("Failed to get parameter values");
                return values;
            },
            py::arg("indices"))
        .def("getVariableValues",
             [](const R& self) {
                 auto& model = self.model();
                 Vec<T> values;
                 model.getVariableValues(values);
                 return values;
             })
        .def(
            "getOutputSymbolValues",
            [](const R& self, const Indices* symbIndices) {
                auto& model = self.model();
                const Indices& which = required(symbIndices, "getOutputSymbolValues");
                Vec<T> values;
                if (!model.getOutputSymbolValues(which, values))
                    throw py::value_error("Failed to get output symbol values");
                return values;
            },
            py::arg("symbIndices"))
        .def(
            "setVariableValues",
            [](const R& self, const Vec<T>* values) {
                auto& model = self.model();
                return model.setVariableValues(required(values, "setVariableValues"));
            },
            py::arg("values"), "Sets variable values")
        .def(
            "setParameterValues",
            [](const R& self, const Indices* indices, const Vec<T>* values) {
                auto& model = self.model();
                return model.setParameterValues(required(indices, "setParameterValues"),
                                                required(values, "setParameterValues"));
            },
            py::arg("indices"), py::arg("values"), "Set parameter values for selected indices.")
        // The interface view keeps this view alive (it asks it whether the model still exists).
        .def("getSolverInterface", &solverInterfaceOf<T, Kind>, py::keep_alive<0, 1>(),
             "Returns solver interface (static or dynamic depending on the model type)")
        .def(
            "release", [](R& self) { self.release(); }, "(Optional) Manually release the model and free the memory.");
    refuseBareNew(cls);
    return cls;
}

template py::object bind_imodel<double, sc::IStatic>(py::module_&, const char*);
template py::object bind_imodel<std::complex<double>, sc::IStatic>(py::module_&, const char*);
template py::object bind_imodel<double, sc::IDynamic>(py::module_&, const char*);

void def_model_functions(py::module_& m)
{
    // The console logger is process-wide: every call gives the same object, which Python never
    // frees.
    m.def("getConsoleLogger", &sc::getConsoleLogger, py::return_value_policy::reference);

    defModelFactory(m, "createRealStaticModel", &sc::createRealStaticModel, "Creates real valued static model.");
    defModelFactory(m, "createComplexStaticModel", &sc::createCmplxStaticModel, "Creates complex valued static model.");
    defModelFactory(m, "createRealDynamicModel", &sc::createRealDynamicModel, "Creates real valued dynamid model.");
}
}
