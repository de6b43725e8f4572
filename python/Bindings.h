#pragma once
// The registration functions of the Vendrix module, one per group of Python classes. Each adds
// its classes to the module and returns the class object it made (which the module's start
// drops). The module registers them in a fixed order (python/Module.cpp): the string and vector
// classes first, because every later class takes or returns them.

#include "foundation/String.h"
#include "foundation/containers/SafeFullVector.h"

#include <pybind11/pybind11.h>

#include <complex>
#include <cstdint>
#include <stdexcept>
#include <string>

namespace sc
{
class IStatic;
class IDynamic;
}

namespace vx
{
namespace py = pybind11;

// An argument that must be an object of a bound class, taken by pointer so that None arrives as
// null: None there raises RuntimeError naming the method (the binding library would otherwise
// report it as a mismatch of the argument's type).
template <typename X>
const X& required(const X* object, const char* method)
{
    if (!object)
        throw std::runtime_error(std::string(method) + ": None where an object is required");
    return *object;
}

// "String" over td::String (python/String.cpp); a Python str converts to it implicitly.
py::class_<td::String> bind_td_string(py::module_& m);

// One vector class over cnt::SafeFullVector<T> named `name` (python/Vectors.cpp), for the four
// element types instantiated there: double, std::complex<double>, std::uint32_t, td::String.
template <typename T>
py::class_<cnt::SafeFullVector<T>> bind_safe_full_vector(py::module_& m, const char* name);

extern template py::class_<cnt::SafeFullVector<double>> bind_safe_full_vector<double>(py::module_&, const char*);
extern template py::class_<cnt::SafeFullVector<std::complex<double>>>
bind_safe_full_vector<std::complex<double>>(py::module_&, const char*);
extern template py::class_<cnt::SafeFullVector<std::uint32_t>>
bind_safe_full_vector<std::uint32_t>(py::module_&, const char*);
extern template py::class_<cnt::SafeFullVector<td::String>> bind_safe_full_vector<td::String>(py::module_&, const char*);

// "Solution": the solver status (python/Enums.cpp).
py::object bind_solution(py::module_& m);

// "ModelType" (python/Enums.cpp): registered by the first call in the process only; every
// later call does nothing (a type can be registered once per process).
template <typename T, typename Kind>
void bind_model_type_enum_once(py::module_& m);
extern template void bind_model_type_enum_once<double, sc::IStatic>(py::module_&);

// "ILog", the logger handed to the models; neither constructible nor deletable from Python
// (python/SolverInterfaces.cpp, like the three below).
py::object bind_ilog(py::module_& m);
// "StaticProblem", then "IStatic"; returns "IStatic".
py::object bind_istatic(py::module_& m);
// "DynamicProblem", then "IDynamic"; returns "IDynamic".
py::object bind_idynamic(py::module_& m);
// "SolutionOptions": no constructor, no fields.
py::object bind_solution_options(py::module_& m);

// One model class over sc::IModel<T, Kind> named `name` (python/Models.cpp), for the three
// model kinds: (double, IStatic), (complex double, IStatic) and (double, IDynamic).
template <typename T, typename Kind>
py::object bind_imodel(py::module_& m, const char* name);
extern template py::object bind_imodel<double, sc::IStatic>(py::module_&, const char*);
extern template py::object bind_imodel<std::complex<double>, sc::IStatic>(py::module_&, const char*);
extern template py::object bind_imodel<double, sc::IDynamic>(py::module_&, const char*);

// The module functions getConsoleLogger, createRealStaticModel, createComplexStaticModel and
// createRealDynamicModel (python/Models.cpp).
void def_model_functions(py::module_& m);
}
