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
#include <cstring>
#include <new>
#include <stdexcept>
#include <string>
#include <typeinfo>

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

// `cls.__new__(cls)` makes an instance without running __init__, so its C++ object is never
// made; the binding library then hands the methods raw memory in its place. The two helpers
// below close that path.
//
// A class without a constructor: its __new__ refuses exactly as calling the class does (the
// library makes its own instances without __new__).
inline void refuseBareNew(py::handle cls)
{
    const std::string message =
        py::detail::get_fully_qualified_tp_name(reinterpret_cast<PyTypeObject*>(cls.ptr())) + ": No constructor defined!";
    cls.attr("__new__") =
        py::staticmethod(py::cpp_function([message](py::args, py::kwargs) -> py::object { throw py::type_error(message); }));
}

// A class with constructors, whose all-zero bytes are a valid empty object (td::String and
// cnt::SafeFullVector: null pointer, size 0): an instance whose __init__ never ran gets such an
// object, so every method sees an empty value. (Its destructor never runs: what a method
// allocates into it is not freed, which only a caller that skipped __init__ can cause.)
inline void* zeroedObject(std::size_t size)
{
    void* p = ::operator new(size);
    std::memset(p, 0, size);
    return p;
}

template <typename X>
void zeroObjectsWithoutInit()
{
    py::detail::get_type_info(typeid(X), true)->operator_new = &zeroedObject;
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
