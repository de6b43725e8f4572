import gc
import locale

import pytest

import Vendrix as V

HUGE = 1 << 50  # more bytes than any address space holds

# class, three distinct values, the value of a new element (None: unspecified)
KINDS = [
    (V.DoubleVector, [1.5, 2.0, -3.25], None),
    (V.ComplexVector, [1 + 2j, -0.5j, 3 + 0j], 0j),
    (V.UintVector, [3, 7, 4294967295], None),
    (V.StringVector, ["a", "\u00e9t\u00e9", "xyz"], ""),
]
IDS = ["double", "complex", "uint", "string"]
kinds = pytest.mark.parametrize("cls, values, fresh", KINDS, ids=IDS)


def plain(x):
    return x.c_str() if isinstance(x, V.String) else x


def contents(v):
    return [plain(v[i]) for i in range(len(v))]


def filled(cls, values):
    v = cls(len(values))
    for i, x in enumerate(values):
        v[i] = x
    return v


@kinds
def test_sizes_and_empty_vector(cls, values, fresh):
    v = cls()
    assert (v.size(), len(v), v.empty(), v.data(), repr(v), str(v)) == (0, 0, True, None, "[]", "")
    assert list(v) == []
    v = cls(3)
    assert (v.size(), len(v), v.empty()) == (3, 3, False)
    if fresh is not None:
        assert contents(v) == [fresh] * 3
    assert cls(0).data() is None


@kinds
def test_indexing_with_negative_indices(cls, values, fresh):
    v = filled(cls, values)
    assert contents(v) == values
    assert [plain(v[-i]) for i in (1, 2, 3)] == values[::-1]
    assert plain(v.data()) == values[0]
    v[-1] = values[0]
    assert plain(v[2]) == values[0]
    for bad in (3, -4, 100, -100, 1 << 64, -(1 << 70)):
        with pytest.raises(IndexError) as info:
            v[bad]
        assert str(info.value) == ""
        with pytest.raises(IndexError):
            v[bad] = values[1]
    assert contents(v) == [values[0], values[1], values[0]]
    assert plain(v[True]) == values[1]
    with pytest.raises(TypeError):
        v[1.0]


def test_double_vector_example_of_negative_indices():
    v = V.DoubleVector(3)
    v.setAll(2.0)
    assert (v[-1], v[-3]) == (2.0, 2.0)
    for bad in (3, -4):
        with pytest.raises(IndexError):
            v[bad]


@kinds
def test_resize_grows_only_and_keeps_the_front(cls, values, fresh):
    v = filled(cls, values + values[:2])
    v.resize(2)
    assert v.size() == 5
    v.resize(7)
    assert v.size() == 7
    assert contents(v)[:5] == values + values[:2]
    if fresh is not None:
        assert contents(v)[5:] == [fresh, fresh]


@kinds
def test_reserve_keeps_an_equal_size_and_else_starts_afresh(cls, values, fresh):
    v = filled(cls, values)
    v.reserve(3)
    assert contents(v) == values
    v.reserve(4)
    assert v.size() == 4
    if fresh is not None:
        assert contents(v) == [fresh] * 4
    v.reserve(0)
    assert (v.size(), v.data()) == (0, None)


@kinds
def test_clean(cls, values, fresh):
    v = filled(cls, values)
    v.clean()
    assert (v.size(), v.empty(), v.data(), repr(v), str(v)) == (0, True, None, "[]", "")
    v.resize(1)
    assert v.size() == 1


@pytest.mark.parametrize(
    "cls, value, zero",
    [(V.DoubleVector, 4.5, 0.0), (V.ComplexVector, 1 - 1j, 0j), (V.UintVector, 9, 0), (V.StringVector, "a", "")],
    ids=IDS,
)
def test_zeros_and_set_all(cls, value, zero):
    v = cls(3)
    v.setAll(value)
    assert contents(v) == [value] * 3
    v.zeros()
    assert contents(v) == [zero] * 3


def test_string_vector_set_all_example():
    v = V.StringVector(2)
    v.setAll("a")
    assert str(v) == "a a"
    v.zeros()
    assert repr(v) == "[, ]"


@kinds
def test_take_data_from(cls, values, fresh):
    v = cls(3)
    src = filled(cls, values)
    v.takeDataFrom(src)
    assert contents(v) == contents(src) == values
    other_size = filled(cls, values[:2])
    with pytest.raises(ValueError):
        other_size.takeDataFrom(src)
    with pytest.raises(ValueError):
        src.takeDataFrom(cls(4))
    assert contents(other_size) == values[:2] and contents(src) == values
    wrong = V.UintVector(3) if cls is not V.UintVector else V.DoubleVector(3)
    with pytest.raises(TypeError):
        v.takeDataFrom(wrong)
    with pytest.raises(RuntimeError):
        v.takeDataFrom(None)
    assert contents(v) == values


@kinds
def test_copy_is_independent(cls, values, fresh):
    src = filled(cls, values)
    dup = src.copy()
    assert type(dup) is cls and contents(dup) == values
    dup[0] = values[1]
    assert contents(src) == values


@kinds
def test_iteration(cls, values, fresh):
    v = filled(cls, values)
    assert [plain(x) for x in v] == values
    it = iter(v)
    assert iter(it) is it
    del v
    gc.collect()
    assert [plain(x) for x in it] == values  # the iterator keeps its vector alive
    with pytest.raises(StopIteration):
        next(it)


@pytest.mark.parametrize(
    "cls, values",
    [
        (V.DoubleVector, [1.5, 2]),
        (V.DoubleVector, [-0.0, 1e-7, 1234567.0, 1e20, -2.5e-5, float("inf")]),
        (V.ComplexVector, [0j, 1.5 - 2j, complex(1e-5, 1234567)]),
    ],
)
def test_number_texts_follow_printf(cls, values):
    v = filled(cls, values)
    if cls is V.DoubleVector:
        shown, printed = ["%f" % x for x in values], ["%g" % x for x in values]
    else:
        shown = printed = ["(%g,%g)" % (x.real, x.imag) for x in values]
    assert repr(v) == "[" + ", ".join(shown) + "]"
    assert str(v) == " ".join(printed)


@pytest.mark.parametrize(
    "cls, values, rep, text",
    [
        (V.DoubleVector, [1.5, 2], "[1.500000, 2.000000]", "1.5 2"),
        (V.ComplexVector, [0j, 0j], "[(0,0), (0,0)]", "(0,0) (0,0)"),
        (V.UintVector, [3, 7], "[3, 7]", "3 7"),
        (V.StringVector, ["a b", "\u00e9"], "[a b, \u00e9]", "a b \u00e9"),
        (V.StringVector, ["", ""], "[, ]", " "),
    ],
)
def test_repr_and_str(cls, values, rep, text):
    v = filled(cls, values)
    assert (repr(v), str(v)) == (rep, text)


def test_number_texts_ignore_the_locale():
    try:
        old = locale.setlocale(locale.LC_NUMERIC)
        locale.setlocale(locale.LC_NUMERIC, "de_DE.UTF-8")
    except locale.Error:
        pytest.skip("de_DE.UTF-8 locale not available")
    try:
        v = filled(V.DoubleVector, [1.5])
        assert (repr(v), str(v)) == ("[1.500000]", "1.5")
    finally:
        locale.setlocale(locale.LC_NUMERIC, old)


@pytest.mark.parametrize(
    "cls, bad",
    [
        (V.DoubleVector, "1"),
        (V.DoubleVector, None),
        (V.ComplexVector, "1j"),
        (V.UintVector, -1),
        (V.UintVector, 1 << 32),
        (V.UintVector, 1.0),
        (V.StringVector, 3),
        (V.StringVector, b"a"),
    ],
)
def test_wrong_element_types_are_refused(cls, bad):
    v = cls(1)
    v.setAll(cls is V.StringVector and "k" or 1)
    before = contents(v)
    with pytest.raises(TypeError):
        v[0] = bad
    with pytest.raises(TypeError):
        v.setAll(bad)
    assert contents(v) == before


def test_accepted_number_types():
    d = V.DoubleVector(1)
    d[0] = 2
    assert d[0] == 2.0 and isinstance(d[0], float)
    c = V.ComplexVector(2)
    c[0], c[1] = 2, 0.5
    assert contents(c) == [2 + 0j, 0.5 + 0j]


@pytest.mark.parametrize("bad", [-1, 1.5, None])
def test_wrong_sizes_are_refused(bad):
    with pytest.raises(TypeError):
        V.DoubleVector(bad)
    v = V.DoubleVector(2)
    with pytest.raises(TypeError):
        v.resize(bad)
    with pytest.raises(TypeError):
        v.reserve(bad)


@kinds
def test_failed_allocations(cls, values, fresh):
    with pytest.raises(MemoryError):
        cls(HUGE)
    with pytest.raises(MemoryError):
        cls(1 << 63)
    v = filled(cls, values)
    with pytest.raises(MemoryError):
        v.resize(HUGE)
    assert contents(v) == values  # a failed resize changes nothing
    with pytest.raises(MemoryError):
        v.reserve(HUGE)
    # The old storage goes before a reserve allocates: what is left is a valid empty vector.
    assert (v.size(), v.data(), repr(v)) == (0, None, "[]")
    v.resize(2)
    v[1] = values[1]
    assert plain(v[1]) == values[1]


# --- Python objects that point into a vector's storage ----------------------------------------

BORROWERS = {
    "index": lambda v: v[1],
    "negative index": lambda v: v[-1],
    "data": lambda v: v.data(),
    "iteration": lambda v: list(v),
    "iterator": lambda v: iter(v),
    "started iterator": lambda v: (lambda it: (next(it), it))(iter(v)),
}
REPLACERS = {
    "clean": lambda v: v.clean(),
    "reserve": lambda v: v.reserve(5),
    "reserve 0": lambda v: v.reserve(0),
    "resize": lambda v: v.resize(4),
}


@pytest.mark.parametrize("borrow", BORROWERS.values(), ids=BORROWERS.keys())
@pytest.mark.parametrize("replace", REPLACERS.values(), ids=REPLACERS.keys())
def test_storage_is_not_replaced_under_a_string_view_or_iterator(borrow, replace):
    v = filled(V.StringVector, ["a", "b", "c"])
    held = borrow(v)
    with pytest.raises(RuntimeError):
        replace(v)
    assert contents(v) == ["a", "b", "c"]
    del held
    replace(v)


@pytest.mark.parametrize("cls", [V.DoubleVector, V.ComplexVector, V.UintVector])
def test_numeric_vectors_are_held_by_iterators_only(cls):
    v = cls(3)
    x = v[0]
    v.resize(4)
    it = iter(v)
    with pytest.raises(RuntimeError):
        v.clean()
    del it, x
    v.clean()
    assert v.size() == 0


def test_in_place_changes_are_allowed_and_seen_by_views():
    v = filled(V.StringVector, ["a", "b", "c"])
    first, last = v[0], v[-1]
    v.reserve(3)
    v.resize(2)
    v[0] = "new"
    v.takeDataFrom(filled(V.StringVector, ["p", v[0], "r"]))
    assert (first.c_str(), last.c_str()) == ("p", "r")
    v.setAll(last)
    assert str(v) == "r r r"
    v.zeros()
    assert (first.c_str(), first.length()) == ("", 0)


def test_views_keep_their_vector_alive():
    v = filled(V.StringVector, ["a\u00e9", "b"])
    view = v[0]
    del v
    gc.collect()
    assert (view.c_str(), view.length(), view.glyphLength()) == ("a\u00e9", 3, 2)


def test_loan_ends_with_the_last_view_and_with_exhaustion():
    v = filled(V.StringVector, ["a", "b"])
    one, two = v[0], v[0]
    del one
    with pytest.raises(RuntimeError):
        v.clean()
    del two
    it = iter(v)
    assert [x.c_str() for x in it] == ["a", "b"]  # the views it yielded are gone again
    v.resize(3)  # an exhausted iterator no longer holds the storage
    assert v.size() == 3


def test_doc_strings():
    docs = {
        "size": "Returns number of elements in vector",
        "clean": "Release memory and sets size to zero",
        "reserve": "Reserves specified number of elements",
        "resize": "Changes size if it's not already at that size",
        "zeros": "Set all elements to zero",
        "setAll": "Set all elements to specified value",
        "takeDataFrom": "Copies data from another cnt::SafeFullVector",
    }
    for cls, _, _ in KINDS:
        assert cls.__doc__ is None
        for name, doc in docs.items():
            assert getattr(cls, name).__doc__.rstrip().endswith(doc)
