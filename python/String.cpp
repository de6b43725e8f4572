// "String": td::String in Python. The Python object owns its td::String, except for the
// elements a "StringVector" hands out, which are views of the string inside the vector.

#include "python/Bindings.h"

#include <pybind11/stl.h>

#include <cstring>
#include <optional>

namespace vx
{
namespace
{
// The text up to its first NUL, decoded as UTF-8; invalid bytes raise UnicodeDecodeError.
py::str textOf(const td::String& s)
{
    const char* text = s.c_str();
    PyObject* decoded = PyUnicode_DecodeUTF8(text, static_cast<Py_ssize_t>(std::strlen(text)), nullptr);
    if (!decoded)
        throw py::error_already_set();
    return py::reinterpret_steal<py::str>(decoded);
}

// A copy of the str's UTF-8 bytes up to the first NUL; None and "" give the empty string.
td::String fromPython(const std::optional<py::str>& text)
{
    if (!text)
        return td::String();
    Py_ssize_t size = 0;
    const char* bytes = PyUnicode_AsUTF8AndSize(text->ptr(), &size);
    if (!bytes)
        throw py::error_already_set(); // lone surrogates cannot be encoded
    const std::size_t length = strnlen(bytes, static_cast<std::size_t>(size));
    // The block header holds 28 bits of length: a longer text cannot be a td::String, and
    // must be refused here rather than reach the string's own invariant check.
    if (length > td::String::maxLength)
        throw py::value_error("text longer than 268435455 bytes");
    return td::String(bytes, length);
}
}

py::class_<td::String> bind_td_string(py::module_& m)
{
    py::class_<td::String> cls(m, "String", "Wrapper arround Kavro td::String");
    cls.def(py::init<>())
        .def(py::init(&fromPython))
        .def("c_str", &textOf, "Returns a pointer to the underlying C-string.")
        .def("length", &td::String::length, "Returns length of the string in bytes")
        .def("glyphLength", &td::String::glyphLength, "Returns length of the string in number of glyphs")
        .def("__str__", &textOf)
        .def("__repr__", &textOf);
    // Names, file names and model texts are passed as plain str wherever a String is taken.
    py::implicitly_convertible<py::str, td::String>();
    zeroObjectsWithoutInit<td::String>();
    return cls;
}
}
