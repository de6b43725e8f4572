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
}
