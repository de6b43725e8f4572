// The module entry of Vendrix: the interpreter check, then the registrations in their fixed
// order. Every class that a later registration takes or returns is registered before it.

#include "python/Bindings.h"
#include "python/VersionCheck.h"

#include <exception>
#include <string>

namespace
{
namespace py = pybind11;

// The "major.minor" release this module is built for.
constexpr const char* builtForVersion = PYBIND11_TOSTRING(PY_MAJOR_VERSION) "." PYBIND11_TOSTRING(PY_MINOR_VERSION);

py::module_::module_def vendrixDefinition;

void registerAll(py::module_& m)
{
    m.attr("__doc__") = "Python bindings for Vendrix library (source repository: the model engine's README.md)";

    // Names and values of the model API travel in these: strings first, then the vectors.
    vx::bind_td_string(m);
    vx::bind_safe_full_vector<double>(m, "DoubleVector");
    vx::bind_safe_full_vector<std::complex<double>>(m, "ComplexVector");
    vx::bind_safe_full_vector<std::uint32_t>(m, "UintVector");
    vx::bind_safe_full_vector<td::String>(m, "StringVector");

    // The model API's enumerations and interfaces, each before the classes that take or
    // return it.
    vx::bind_solution(m);
    vx::bind_ilog(m);
    vx::bind_istatic(m);
    vx::bind_idynamic(m);
    vx::bind_solution_options(m);
    vx::bind_model_type_enum_once<double, sc::IStatic>(m);
    vx::bind_imodel<double, sc::IStatic>(m, "IRealStaticModel");
    vx::bind_imodel<std::complex<double>, sc::IStatic>(m, "IComplexStaticModel");
    vx::bind_imodel<double, sc::IDynamic>(m, "IRealDynamicModel");

    // Last, the functions that hand out the logger and create the models.
    vx::def_model_functions(m);

    // The interpreter check's rule with arbitrary version texts: the message an import would
    // raise, or None when the texts are compatible.
    m.def("_versionMismatch", [](const std::string& builtFor, const std::string& running) -> py::object {
        const std::string message = vx::versionMismatchMessage(builtFor, running.c_str());
        if (message.empty())
            return py::none();
        return py::str(message);
    });
}
}

// The only exported symbol. An interpreter of another release would run this module against
// an ABI it was not built for, so the check comes before anything touches the interpreter's
// objects.
PYBIND11_PLUGIN_IMPL(Vendrix)
{
    try
    {
        const std::string mismatch = vx::versionMismatchMessage(builtForVersion, Py_GetVersion());
        if (!mismatch.empty())
        {
            PyErr_SetString(PyExc_ImportError, mismatch.c_str());
            return nullptr;
        }
    }
    catch (const std::exception& e)
    {
        PyErr_SetString(PyExc_ImportError, e.what());
        return nullptr;
    }
    PYBIND11_ENSURE_INTERNALS_READY
    auto m = py::module_::create_extension_module("Vendrix", nullptr, &vendrixDefinition);
    try
    {
        registerAll(m);
        return m.ptr();
    }
    PYBIND11_CATCH_INIT_EXCEPTIONS
}
