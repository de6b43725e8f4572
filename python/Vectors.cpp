// "DoubleVector", "ComplexVector", "UintVector" and "StringVector": cnt::SafeFullVector in
// Python. Each Python object owns its vector. Numbers cross into Python as copies; a string
// element crosses as a "String" that views the td::String inside the vector's array, so it sees
// later writes to that element. Such views and the iterators are borrowers of the array
// (python/StorageLoans.h): while one is alive, nothing may free or replace the array.

#include "python/Bindings.h"
#include "python/StorageLoans.h"

#include <pybind11/complex.h>

#include <charconv>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <utility>

namespace vx
{
namespace
{
// An element index as Python passes it: any int (or object with __index__, not a float), also
// one beyond 64 bits, which is simply outside every vector.
struct Index
{
    std::int64_t value = 0;
    bool outOfRange = false;
};
}
}

template <>
struct pybind11::detail::type_caster<vx::Index>
{
    PYBIND11_TYPE_CASTER(vx::Index, const_name("int"));

    bool load(handle src, bool)
    {
        if (!src || PyFloat_Check(src.ptr()) || !PyIndex_Check(src.ptr()))
            return false;
        const object number = reinterpret_steal<object>(PyNumber_Index(src.ptr()));
        if (!number)
        {
            PyErr_Clear();
            return false;
        }
        int overflow = 0;
        const long long v = PyLong_AsLongLongAndOverflow(number.ptr(), &overflow);
        if (v == -1 && PyErr_Occurred())
        {
            PyErr_Clear();
            return false;
        }
        value = vx::Index{v, overflow != 0};
        return true;
    }
};

namespace vx
{
namespace
{
template <typename T>
using Vec = cnt::SafeFullVector<T>;

template <typename T>
constexpr bool isString = std::is_same_v<T, td::String>;

// New double and unsigned elements have no defined value in the container. Reading one from
// Python would read an indeterminate value, so the binding gives them 0 (complex elements are
// 0 and strings empty already).
template <typename T>
void zeroFrom(Vec<T>& v, std::size_t first)
{
    if constexpr (std::is_arithmetic_v<T>)
        if (first < v.size())
            std::memset(static_cast<void*>(v.getData() + first), 0, (v.size() - first) * sizeof(T));
}

// No array of more than PTRDIFF_MAX bytes can exist: such a count is refused as MemoryError
// before the allocation is attempted (and the array size computation cannot overflow).
template <typename T>
void ensureAllocatable(std::size_t count)
{
    if (count > std::size_t(std::numeric_limits<std::ptrdiff_t>::max()) / sizeof(T) - 1)
        throw std::bad_alloc();
}

// The members that free or replace the array refuse while a borrower points into it; the
// vector is left as it was.
template <typename T>
void ensureNotLent(const Vec<T>& v, const char* member)
{
    if (StorageLoans::isLent(&v))
        throw std::runtime_error(std::string(member) +
                                 ": the vector's storage is in use by a String element or an iterator");
}

// Python index rule: a negative index counts from the end; outside the vector is IndexError
// with an empty message.
std::size_t checkedIndex(Index at, std::size_t size)
{
    if (at.outOfRange)
        throw py::index_error();
    std::int64_t index = at.value;
    if (index < 0)
        index += static_cast<std::int64_t>(size);
    if (index < 0 || static_cast<std::uint64_t>(index) >= size)
        throw py::index_error();
    return static_cast<std::size_t>(index);
}

// One borrower's share of a vector: holds the vector's Python object alive and gives the loan
// back when the borrower goes. The loan is returned before the vector's reference is dropped,
// so the table never names a vector that no longer exists.
class ElementLoan
{
    const void* _key;
    py::object _vector;

public:
    ElementLoan(const void* key, py::object vector)
        : _key(key)
        , _vector(std::move(vector))
    {
        StorageLoans::lend(_key);
    }
    ~ElementLoan() { StorageLoans::giveBack(_key); }
    ElementLoan(const ElementLoan&) = delete;
    ElementLoan& operator=(const ElementLoan&) = delete;
};

// Ties a "String" view of an element to its vector: the view holds a loan token, which lives
// exactly as long as the view (the binding library keeps it in the view's patient list).
void tieToVector(py::handle element, const void* key, py::handle vector)
{
    auto loan = std::make_unique<ElementLoan>(key, py::reinterpret_borrow<py::object>(vector));
    py::capsule token(loan.get(), [](void* p) { delete static_cast<ElementLoan*>(p); });
    loan.release();
    py::detail::keep_alive_impl(element, token);
}

// The Python object of a vector that a bound member received by reference (it is registered,
// so this finds the existing object rather than making one).
template <typename T>
py::object ownerOf(Vec<T>& v)
{
    return py::cast(&v, py::return_value_policy::reference);
}

// Element i (already checked) as a Python object: a copy for numbers, a view for strings.
template <typename T>
py::object element(Vec<T>& v, std::size_t i, py::handle owner)
{
    T& e = v.getData()[i];
    if constexpr (isString<T>)
    {
        py::object view = py::cast(&e, py::return_value_policy::reference);
        tieToVector(view, &v, owner);
        return view;
    }
    else
        return py::cast(e);
}

// Walks the array from the first to the last element. It is a borrower from its creation until
// it reports the end (or goes, whichever comes first): an exhausted iterator never reads the
// array again, so it stops holding the vector's storage in place.
template <typename T>
class VectorIterator
{
    py::object _owner;
    Vec<T>* _vec;
    std::size_t _next = 0;
    bool _lending = false;

    void finish() noexcept
    {
        if (_lending)
        {
            _lending = false;
            StorageLoans::giveBack(_vec);
        }
    }

public:
    VectorIterator(py::object owner, Vec<T>& v)
        : _owner(std::move(owner))
        , _vec(&v)
    {
        StorageLoans::lend(_vec);
        _lending = true;
    }
    ~VectorIterator() { finish(); }
    VectorIterator(const VectorIterator&) = delete;
    VectorIterator& operator=(const VectorIterator&) = delete;

    py::object next()
    {
        if (!_lending || _next >= _vec->size())
        {
            finish();
            throw py::stop_iteration();
        }
        py::object e = element(*_vec, _next, _owner);
        ++_next;
        return e;
    }
};

// --- text forms -------------------------------------------------------------------------------
// Numbers are written by the rules of printf's %f / %g but always with a decimal point, whatever
// locale the Python program has set.

void appendDouble(std::string& out, double x, std::chars_format format)
{
    char buffer[400]; // %f of the largest double: 309 digits, the point, 6 decimals, the sign
    const auto r = std::to_chars(buffer, buffer + sizeof buffer, x, format, 6);
    out.append(buffer, r.ptr);
}

template <typename T>
void appendElement(std::string& out, const T& e, bool forRepr)
{
    if constexpr (std::is_same_v<T, double>)
        appendDouble(out, e, forRepr ? std::chars_format::fixed : std::chars_format::general);
    else if constexpr (std::is_same_v<T, std::complex<double>>)
    {
        out += '(';
        appendDouble(out, e.real(), std::chars_format::general);
        out += ',';
        appendDouble(out, e.imag(), std::chars_format::general);
        out += ')';
    }
    else if constexpr (std::is_same_v<T, std::uint32_t>)
    {
        char buffer[16];
        const auto r = std::to_chars(buffer, buffer + sizeof buffer, e);
        out.append(buffer, r.ptr);
    }
    else
    {
        static_assert(isString<T>);
        out += e.c_str(); // up to the first NUL, like String's own str()
    }
}

// "[a, b]" for repr, "a b" for str; decoded as UTF-8 on the way out.
template <typename T>
std::string text(const Vec<T>& v, bool forRepr)
{
    std::string out;
    if (forRepr)
        out += '[';
    for (std::size_t i = 0; i < v.size(); ++i)
    {
        if (i)
            out += forRepr ? ", " : " ";
        appendElement(out, v.getData()[i], forRepr);
    }
    if (forRepr)
        out += ']';
    return out;
}

std::string sizeMismatch(std::size_t own, std::size_t other)
{
    return "takeDataFrom: the other vector has " + std::to_string(other) + " elements, this one " +
           std::to_string(own);
}

// The iterator classes are not attributes of the module: they are only reached through iter().
template <typename T>
void registerIterator(const char* vectorName)
{
    const std::string name = std::string(vectorName) + "Iterator";
    py::class_<VectorIterator<T>> cls(py::handle(), name.c_str(), py::module_local());
    cls.def("__iter__", [](py::object self) { return self; }).def("__next__", &VectorIterator<T>::next);
    refuseBareNew(cls);
}
}

template <typename T>
py::class_<cnt::SafeFullVector<T>> bind_safe_full_vector(py::module_& m, const char* name)
{
    registerIterator<T>(name);
    py::class_<Vec<T>> cls(m, name);
    cls.def(py::init<>())
        .def(py::init([](std::size_t size) {
                 ensureAllocatable<T>(size);
                 Vec<T> v(size);
                 zeroFrom(v, 0);
                 return v;
             }),
             py::arg("size"))
        .def("size", &Vec<T>::size, "Returns number of elements in vector")
        .def("empty", &Vec<T>::isEmpty)
        .def(
            "clean",
            [](Vec<T>& v) {
                ensureNotLent(v, "clean");
                v.clean();
            },
            "Release memory and sets size to zero")
        .def("__len__", &Vec<T>::size)
        .def("__getitem__",
             [](Vec<T>& v, Index index) { return element(v, checkedIndex(index, v.size()), ownerOf(v)); },
             py::arg("index"))
        .def("__setitem__",
             [](Vec<T>& v, Index index, const T& value) { v.getData()[checkedIndex(index, v.size())] = value; },
             py::arg("index"), py::arg("value"))
        .def(
            "reserve",
            [](Vec<T>& v, std::size_t size) {
                if (size == v.size())
                    return;
                ensureNotLent(v, "reserve");
                ensureAllocatable<T>(size);
                // Should the allocation fail, the container has already released the old array
                // and is left empty: a valid vector of size 0.
                v.reserve(size);
                zeroFrom(v, 0);
            },
            py::arg("size"), "Reserves specified number of elements")
        .def(
            "resize",
            [](Vec<T>& v, std::size_t newSize) {
                const std::size_t old = v.size();
                if (newSize <= old)
                    return;
                ensureNotLent(v, "resize");
                ensureAllocatable<T>(newSize);
                v.resize(newSize); // a failed allocation keeps the old array and size
                zeroFrom(v, old);
            },
            py::arg("newSize"), "Changes size if it's not already at that size")
        .def("zeros", &Vec<T>::zeros, "Set all elements to zero")
        .def("setAll", &Vec<T>::setAll, py::arg("value"), "Set all elements to specified value")
        // Bound twice like the container's two getData() overloads (mutable and read-only);
        // both give the same result.
        .def("data",
             [](Vec<T>& v) -> py::object {
                 if (!v.getData())
                     return py::none();
                 return element(v, 0, ownerOf(v));
             })
        .def("data",
             [](const Vec<T>& v) -> py::object {
                 Vec<T>& mv = const_cast<Vec<T>&>(v);
                 if (!mv.getData())
                     return py::none();
                 return element(mv, 0, ownerOf(mv));
             })
        .def(
            "takeDataFrom",
            [](Vec<T>& v, const Vec<T>* source) {
                const Vec<T>& other = required(source, "takeDataFrom");
                if (other.size() != v.size())
                    throw py::value_error(sizeMismatch(v.size(), other.size()));
                v.takeDataFrom(other);
            },
            py::arg("other"), "Copies data from another cnt::SafeFullVector")
        .def("copy", [](const Vec<T>& v) { return Vec<T>(v); })
        .def("__iter__", [](Vec<T>& v) { return std::make_unique<VectorIterator<T>>(ownerOf(v), v); })
        .def("__repr__", [](const Vec<T>& v) { return text(v, true); })
        .def("__str__", [](const Vec<T>& v) { return text(v, false); });
    zeroObjectsWithoutInit<Vec<T>>();
    return cls;
}

template py::class_<cnt::SafeFullVector<double>> bind_safe_full_vector<double>(py::module_&, const char*);
template py::class_<cnt::SafeFullVector<std::complex<double>>>
bind_safe_full_vector<std::complex<double>>(py::module_&, const char*);
template py::class_<cnt::SafeFullVector<std::uint32_t>> bind_safe_full_vector<std::uint32_t>(py::module_&, const char*);
template py::class_<cnt::SafeFullVector<td::String>> bind_safe_full_vector<td::String>(py::module_&, const char*);
}
