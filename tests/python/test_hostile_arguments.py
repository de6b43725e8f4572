"""Hostile arguments from Python: wrong types, None, ints beyond 64 bits, NaN and infinity in the
values before a solve, NUL and surrogate characters, bytes for str, mutation during iteration,
objects used after release or across a collection, and instances made by __new__ without
__init__. Every call must answer or raise; anything that could end the interpreter runs in a
child interpreter so that the test run survives it."""

import gc
import math

import pytest

import Vendrix as V
from support import CIRCLES, run_python


CONJUGATE = """Header:
\tmaxIter = 50
end
Model [type=NL, domain=cmplx, eps=1e-10]:
Vars [conj=true]:
\tz = 1+1i [out=true]
Params:
\tc = 2 [out=true]
NLEs:
\tz*conj(z) = c
\tz + conj(z) = 2
end
"""


def run_child(code):
    return run_python("import Vendrix as V, gc\n" + code, timeout=120)


def real_model():
    m = V.createRealStaticModel(V.StaticProblem.NLE)
    assert m.initFromString(CIRCLES)
    return m


def uints(*values):
    v = V.UintVector(len(values))
    for i, x in enumerate(values):
        v[i] = x
    return v


# ---- instances whose __init__ never ran ------------------------------------------------------------

NO_CONSTRUCTOR = [V.ILog, V.IStatic, V.IDynamic, V.SolutionOptions, V.IRealStaticModel, V.IComplexStaticModel,
                  V.IRealDynamicModel]


@pytest.mark.parametrize("cls", NO_CONSTRUCTOR, ids=lambda c: c.__name__)
def test_bare_new_of_a_class_without_constructor_is_refused(cls):
    with pytest.raises(TypeError, match="No constructor defined"):
        cls.__new__(cls)


def test_bare_new_of_an_iterator_class_is_refused():
    for vector in (V.DoubleVector(1), V.StringVector(1)):
        it_type = type(iter(vector))
        with pytest.raises(TypeError, match="No constructor defined"):
            it_type.__new__(it_type)


def test_bare_new_in_a_child_interpreter_never_crashes():
    # Before the refusal these calls worked on unset memory and ended the interpreter.
    code = """
for make, use in [
    (lambda: V.IStatic.__new__(V.IStatic), lambda o: o.solve()),
    (lambda: V.IRealStaticModel.__new__(V.IRealStaticModel), lambda o: o.getVariableNames()),
    (lambda: V.ILog.__new__(V.ILog), lambda o: V.createRealStaticModel(V.StaticProblem.NLE, o).initFromString('x')),
]:
    try:
        use(make())
    except TypeError:
        pass
print('survived')
"""
    done = run_child(code)
    assert done.returncode == 0, done.stderr
    assert "survived" in done.stdout


def test_vector_and_string_from_bare_new_are_empty():
    # Before the fix their methods read unset memory (in a child: that could end the run).
    code = """
for cls in (V.DoubleVector, V.ComplexVector, V.UintVector, V.StringVector):
    v = cls.__new__(cls)
    assert len(v) == 0 and v.empty() and v.data() is None, cls
    try:
        v[0]
        raise AssertionError(cls)
    except IndexError:
        pass
    assert list(v) == [] and repr(v) == '[]', cls
s = V.String.__new__(V.String)
assert str(s) == '' and s.length() == 0
print('survived')
"""
    done = run_child(code)
    assert done.returncode == 0, done.stderr
    assert "survived" in done.stdout


# ---- arguments of the model operations ---------------------------------------------------------------

@pytest.mark.parametrize("bad", [float("nan"), float("inf"), float("-inf"), 1e308, -0.0, 5e-324])
@pytest.mark.parametrize("where", ["variables", "parameters"])
def test_non_finite_values_then_solve_twice(bad, where):
    m = real_model()
    values = V.DoubleVector(2)
    values.setAll(bad if where == "variables" else 1.0)
    assert m.setVariableValues(values)
    params = V.DoubleVector(2)
    params.setAll(bad if where == "parameters" else 2.0)
    assert m.setParameterValues(uints(0, 1), params)
    solver = m.getSolverInterface()
    for _ in range(2):
        status = solver.solve()
        assert isinstance(status, V.Solution)
        if status == V.Solution.OK:
            # A converged solve has finite values, whatever it started from.
            assert all(math.isfinite(x) for x in m.getVariableValues())
    m.release()


def test_conjugate_model_with_hostile_values():
    m = V.createComplexStaticModel(V.StaticProblem.NLE)
    assert m.initFromString(CONJUGATE)
    n = m.getNumberOfVariables()
    for bad in (complex(float("nan"), 0), complex(float("inf"), float("-inf")), complex(1, 1)):
        values = V.ComplexVector(n)
        values.setAll(bad)
        assert m.setVariableValues(values)
        assert isinstance(m.getSolverInterface().solve(), V.Solution)
    outs = m.getOutputSymbolIndices()
    assert len(m.getOutputSymbolNames(outs)) == len(outs)
    m.release()


@pytest.mark.parametrize("index", [2 ** 32 - 1, 2 ** 31, 4, 14])
def test_output_symbol_lists_with_bad_indices(index):
    m = real_model()
    outs = m.getOutputSymbolIndices()
    outs[len(outs) - 1] = index
    assert len(m.getOutputSymbolNames(outs)) == 0
    with pytest.raises(ValueError):
        m.getOutputSymbolValues(outs)
    with pytest.raises(ValueError):
        m.getParameterValues(uints(0, index))
    assert not m.setParameterValues(uints(index), V.DoubleVector(1))
    m.release()


@pytest.mark.parametrize(
    "call, error",
    [
        (lambda m: m.getVariableIndex(b"x"), TypeError),
        (lambda m: m.initFromString(b"Header:"), TypeError),
        (lambda m: m.initFromFile(None), TypeError),
        (lambda m: m.getVariableIndex("\ud800"), TypeError),        # a lone surrogate cannot be UTF-8
        (lambda m: m.setVariableValues([1.0, 2.0]), TypeError),     # a list is no DoubleVector
        (lambda m: m.setVariableValues(V.ComplexVector(2)), TypeError),
        (lambda m: m.getParameterValues(V.DoubleVector(1)), TypeError),
        (lambda m: m.setParameterValues(None, None), RuntimeError),
        (lambda m: m.setLogger(5), TypeError),
        (lambda m: m.getSolverInterface().solve(1), TypeError),
    ],
)
def test_wrong_argument_kinds(call, error):
    m = real_model()
    with pytest.raises(error):
        call(m)
    # The model still works afterwards.
    assert m.getSolverInterface().solve() == V.Solution.OK
    m.release()


@pytest.mark.parametrize(
    "text, loads",
    [("x\x00y", False), ("\x00", False), ("x" * 10 ** 6, False), ("", False), (CIRCLES + "\x00garbage", False)],
)
def test_texts_with_nul_and_long_texts(text, loads):
    m = V.createRealStaticModel(V.StaticProblem.NLE)
    assert m.initFromString(text) is loads
    assert m.getVariableIndex(text[:1000]) < 2
    assert m.initFromFile(text[:4000]) is False
    m.release()


def test_dynamic_model_with_extreme_arguments():
    for problem in (V.DynamicProblem.ODE, V.DynamicProblem.DAE):
        solver = V.createRealDynamicModel(problem, None, 2 ** 32 - 1).getSolverInterface()
        for t in (float("nan"), float("inf"), -1e308):
            solver.reset(t)
            solver.setStepSize(t)
        for n in (-2 ** 31, -1, 0, 2 ** 31 - 1):
            assert isinstance(solver.step(n), V.Solution)
        for n in (2 ** 31, 2 ** 64, None, 1.5):
            with pytest.raises(TypeError):
                solver.step(n)


# ---- lifetimes -----------------------------------------------------------------------------------

def test_objects_taken_from_a_released_model():
    m = real_model()
    solver = m.getSolverInterface()
    names = m.getVariableNames()
    first = names[0]
    iterator = iter(names)
    m.release()
    del m
    gc.collect()
    # The interface refuses; the vectors were copies and stay usable.
    with pytest.raises(RuntimeError, match="model released"):
        solver.solve()
    assert str(first) == "x" and [str(s) for s in iterator] == ["x", "y"]


def test_release_from_a_finaliser_during_collection():
    code = """
class Holder:
    def __del__(self):
        try:
            self.model.release()
        except RuntimeError:
            pass
m = V.createRealStaticModel(V.StaticProblem.NLE)
for order in range(2):
    h = Holder()
    h.model = V.createRealStaticModel(V.StaticProblem.NLE)
    h.solver = h.model.getSolverInterface()
    h.self = h            # a cycle: the finaliser runs inside the collector
    if order:
        h.model.release()
    del h
    gc.collect()
print('survived')
"""
    done = run_child(code)
    assert done.returncode == 0, done.stderr
    assert "survived" in done.stdout


def test_vector_mutation_while_iterating():
    v = V.StringVector(3)
    v.setAll("ab")
    it = iter(v)
    next(it)
    for change in (lambda: v.resize(10), v.clean, lambda: v.reserve(1)):
        with pytest.raises(RuntimeError):
            change()
    v[1] = "zz"
    v.takeDataFrom(v)
    assert [str(s) for s in it] == ["zz", "ab"]
    # A second __init__ is ignored by the binding library: the iterator's array stays in place.
    v.__init__(50)
    assert len(v) == 3
