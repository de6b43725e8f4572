"""Models through the module end to end: load, solve, read and write values, names and indices,
the release rule, and the diagnostics on the console (captured from a child interpreter, since
the console logger does not flush)."""

import gc
import os

import pytest

import Vendrix as V
from support import CIRCLES, run_python

X, Y = 1.375, 2.109375 ** 0.5

# z^2 = a with a = 3 + 4i: z = 2 + i from a start near it.
COMPLEX = """Header:
\tmaxIter = 50
end
Model [type=NL, domain=cmplx, eps=1e-10]:
Vars [conj=false]:
\tz = 1+1i [out=true]
Params:
\ta = 3+4i
NLEs:
\tz^2 = a
end
"""

LINE = """Header:
\tmaxIter = 50
end
Model [type=NL, domain=real, eps=1e-10]:
Vars:
\tu = 0
Params:
\tk = 4
NLEs:
\t2*u = k
end
"""


def dv(*values, cls=V.DoubleVector):
    v = cls(len(values))
    for i, x in enumerate(values):
        v[i] = x
    return v


def uv(*values):
    return dv(*values, cls=V.UintVector)


def names(vector):
    return [s.c_str() for s in vector]


@pytest.fixture
def circles():
    m = V.createRealStaticModel(V.StaticProblem.NLE)
    assert m.initFromString(CIRCLES) is True
    yield m
    m.release()


def test_load_and_solve(circles):
    m = circles
    assert (m.getNumberOfVariables(), m.getNumberOfParameters()) == (2, 2)
    assert names(m.getVariableNames()) == ["x", "y"]
    assert names(m.getParameterNames()) == ["r1", "r2"]
    assert list(m.getVariableValues()) == [1.0, 0.5]
    assert list(m.getAllParameterValues()) == [2.0, 1.5]
    assert m.getSolverInterface().solve() == V.Solution.OK
    x, y = m.getVariableValues()
    assert x == pytest.approx(X, abs=1e-9) and y == pytest.approx(Y, abs=1e-9)


def test_indices_of_names(circles):
    m = circles
    assert [m.getVariableIndex(n) for n in ["x", "y", ""]] == [0, 1, -1]
    assert m.getVariableIndex(V.String("y")) == 1
    assert [m.getParameterIndex(n) for n in ["r1", "r2", ""]] == [0, 1, -1]
    assert m.getVariableIndex("r2") == 3   # symbol index: variables first
    assert m.getParameterIndex("x") < 0 and m.getParameterIndex("nothing") < 0


def test_output_symbols(circles):
    m = circles
    indices = m.getOutputSymbolIndices()
    assert isinstance(indices, V.UintVector) and list(indices) == [0, 3]
    assert names(m.getOutputSymbolNames(indices)) == ["x", "r2"]
    assert list(m.getOutputSymbolValues(indices)) == [1.0, 1.5]
    # Only the count is compared with the output symbols: any two symbols can be read.
    assert list(m.getOutputSymbolValues(uv(1, 2))) == [0.5, 2.0]
    assert len(m.getOutputSymbolNames(uv(0))) == 0
    for wrong in [uv(), uv(0), uv(0, 1, 2)]:
        with pytest.raises(ValueError, match="^Failed to get output symbol values$"):
            m.getOutputSymbolValues(wrong)


def test_parameter_values(circles):
    m = circles
    assert list(m.getParameterValues(uv(1, 0, 1))) == [1.5, 2.0, 1.5]
    assert len(m.getParameterValues(uv())) == 0
    with pytest.raises(ValueError, match="^Failed to get parameter values$"):
        m.getParameterValues(uv(0, 2))
    assert m.setParameterValues(uv(1), dv(1.25)) is True
    assert list(m.getAllParameterValues()) == [2.0, 1.25]
    # An index out of range is skipped (False); the valid ones are written.
    assert m.setParameterValues(uv(5, 0), dv(9.0, 3.0)) is False
    assert list(m.getAllParameterValues()) == [3.0, 1.25]
    # Fewer values than indices write nothing.
    assert m.setParameterValues(uv(0, 1), dv(7.0)) is False
    assert list(m.getAllParameterValues()) == [3.0, 1.25]


def test_setting_values_changes_the_solution(circles):
    m = circles
    assert m.setParameterValues(uv(0, 1), dv(2.0, 2.0)) is True   # equal circles meet at x = 0.5
    assert m.setVariableValues(dv(0.4, 2.0, 99.0)) is True          # extra values are ignored
    assert list(m.getVariableValues()) == [0.4, 2.0]
    assert m.getSolverInterface().solve() == V.Solution.OK
    x, y = m.getVariableValues()
    assert x == pytest.approx(0.5, abs=1e-9) and y == pytest.approx(3.75 ** 0.5, abs=1e-9)
    assert m.setVariableValues(dv(5.0)) is False                    # fewer: nothing written
    assert list(m.getVariableValues()) == pytest.approx([0.5, 3.75 ** 0.5], abs=1e-9)


def test_load_from_file_with_a_plain_path(tmp_path):
    path = tmp_path / "line.model"
    path.write_text(LINE)
    m = V.createRealStaticModel(V.StaticProblem.NLE, V.getConsoleLogger(), 100)
    try:
        assert m.initFromFile(str(path)) is True
        assert m.getSolverInterface().solve() == V.Solution.OK
        assert list(m.getVariableValues()) == pytest.approx([2.0])
        assert m.initFromFile(V.String(str(tmp_path / "missing.model"))) is False
    finally:
        m.release()


def test_complex_model():
    m = V.createComplexStaticModel(V.StaticProblem.NLE)
    try:
        assert m.initFromString(COMPLEX) is True
        assert names(m.getVariableNames()) == ["z"]
        values = m.getAllParameterValues()
        assert isinstance(values, V.ComplexVector) and list(values) == [3 + 4j]
        assert m.getSolverInterface().solve() == V.Solution.OK
        assert list(m.getVariableValues()) == pytest.approx([2 + 1j], abs=1e-9)
        start = V.ComplexVector(1)
        start[0] = -1 - 1j
        assert m.setVariableValues(start) is True
        assert m.getSolverInterface().solve() == V.Solution.OK
        assert list(m.getVariableValues()) == pytest.approx([-2 - 1j], abs=1e-9)
        # The complex model also loads real-domain models.
        assert m.initFromString(LINE.replace("Vars:", "Vars [conj=false]:")) is True
        assert m.getSolverInterface().solve() == V.Solution.OK
        assert list(m.getVariableValues()) == pytest.approx([2 + 0j])
    finally:
        m.release()


def test_later_loads_replace_the_model(circles):
    m = circles
    solver = m.getSolverInterface()
    assert m.initFromString(LINE) is True
    assert names(m.getVariableNames()) == ["u"] and names(m.getParameterNames()) == ["k"]
    assert solver.solve() == V.Solution.OK      # the interface taken before stays valid
    assert list(m.getVariableValues()) == pytest.approx([2.0])
    # A failed load leaves no symbols; a good one after it works again.
    assert m.initFromString("Header:\nend\nModel [type=NL, domain=real]:\nVars:\nx = 1\nNLEs:\nx = unknownName\nend\n") is False
    assert (m.getNumberOfVariables(), m.getNumberOfParameters()) == (0, 0)
    assert len(m.getVariableValues()) == 0
    assert m.initFromString(CIRCLES) is True
    assert m.getSolverInterface().solve() == V.Solution.OK


def test_wrong_argument_types_and_none(circles):
    m = circles
    for call in [lambda: m.getOutputSymbolNames([0, 3]),
                 lambda: m.setVariableValues(uv(1, 2)),
                 lambda: m.setVariableValues(dv(1 + 0j, cls=V.ComplexVector)),
                 lambda: m.getVariableIndex(3),
                 lambda: m.setLogger("log")]:
        with pytest.raises(TypeError):
            call()
    for call in [lambda: m.getOutputSymbolNames(None),
                 lambda: m.getParameterValues(None),
                 lambda: m.getOutputSymbolValues(None),
                 lambda: m.setVariableValues(None),
                 lambda: m.setParameterValues(uv(0), None),
                 lambda: m.setParameterValues(None, dv(1.0)),
                 lambda: m.setSolutionOptions(None)]:
        with pytest.raises(RuntimeError):
            call()
    assert m.setLogger(None) is None and m.setLogger(V.getConsoleLogger()) is None


def released_calls(m, values):
    return {
        "setSolutionOptions": lambda: m.setSolutionOptions(None),
        "setLogger": lambda: m.setLogger(None),
        "initFromFile": lambda: m.initFromFile("x.model"),
        "initFromString": lambda: m.initFromString(LINE),
        "getNumberOfVariables": m.getNumberOfVariables,
        "getNumberOfParameters": m.getNumberOfParameters,
        "getVariableIndex": lambda: m.getVariableIndex("x"),
        "getParameterIndex": lambda: m.getParameterIndex("x"),
        "getVariableNames": m.getVariableNames,
        "getParameterNames": m.getParameterNames,
        "getOutputSymbolIndices": m.getOutputSymbolIndices,
        "getOutputSymbolNames": lambda: m.getOutputSymbolNames(uv()),
        "getAllParameterValues": m.getAllParameterValues,
        "getParameterValues": lambda: m.getParameterValues(uv()),
        "getVariableValues": m.getVariableValues,
        "getOutputSymbolValues": lambda: m.getOutputSymbolValues(uv()),
        "setVariableValues": lambda: m.setVariableValues(values),
        "setParameterValues": lambda: m.setParameterValues(uv(), values),
        "getSolverInterface": m.getSolverInterface,
        "release": m.release,
    }


@pytest.mark.parametrize(
    "create, kind, values, calls",
    [
        (V.createRealStaticModel, V.StaticProblem.NLE, V.DoubleVector(), lambda s: [s.solve]),
        (V.createComplexStaticModel, V.StaticProblem.NLE, V.ComplexVector(), lambda s: [s.solve]),
        (V.createRealDynamicModel, V.DynamicProblem.ODE, V.DoubleVector(),
         lambda s: [s.reset, s.step, s.getStepSize, lambda: s.setStepSize(0.1)]),
    ],
    ids=["real", "complex", "dynamic"],
)
def test_every_call_after_release_is_refused(create, kind, values, calls):
    m = create(kind)
    solver = m.getSolverInterface()
    m.release()
    refused = list(released_calls(m, values).values()) + calls(solver)
    assert len(refused) >= 21
    for call in refused:
        with pytest.raises(RuntimeError, match="^model released$"):
            call()


def test_the_released_mark_belongs_to_the_wrapper():
    old = V.createRealStaticModel(V.StaticProblem.NLE)
    old_solver = old.getSolverInterface()
    old.release()
    # New models may take the freed address; each works while the old wrapper keeps refusing.
    fresh = [V.createRealStaticModel(V.StaticProblem.NLE) for _ in range(4)]
    for m in fresh:
        assert m.initFromString(LINE) is True
        assert m.getSolverInterface().solve() == V.Solution.OK
    with pytest.raises(RuntimeError, match="^model released$"):
        old.getNumberOfVariables()
    with pytest.raises(RuntimeError, match="^model released$"):
        old_solver.solve()
    for m in fresh:
        m.release()


def test_the_interface_keeps_the_model_wrapper_alive():
    m = V.createRealStaticModel(V.StaticProblem.NLE)
    assert m.initFromString(LINE)
    solver = m.getSolverInterface()
    del m
    gc.collect()
    assert solver.solve() == V.Solution.OK


def test_dynamic_step_with_a_negative_count():
    m = V.createRealDynamicModel(V.DynamicProblem.ODE)
    try:
        assert m.getSolverInterface().step(-1) == V.Solution.SolutionError
    finally:
        m.release()


BROKEN = "Header:\nend\nModel [type={kind}, domain={domain}]:\nVars:\n\tx = (\n"
SQUARE = """Header:
end
Model [type={kind}, domain={domain}]:
Vars [conj=false]:
\tx = 1
{equations}
end
"""


STATIC_KINDS = [(V.StaticProblem.NLE, "NL", "NLEs:\n\tx^2 = 4"),
                (V.StaticProblem.WLS, "WLS", "WLSEs:\n\tx = 2\n\tx = 2.2 [w=2]")]


@pytest.mark.parametrize("create,domain", [(V.createRealStaticModel, "real"),
                                           (V.createComplexStaticModel, "cmplx")])
def test_no_solve_succeeds_without_a_loaded_model(create, domain):
    for problem, kind, equations in STATIC_KINDS:
        m = create(problem, None)
        try:
            s = m.getSolverInterface()
            assert s.solve() == V.Solution.SolutionError, kind            # nothing loaded yet
            assert m.initFromString(BROKEN.format(kind=kind, domain=domain)) is False
            assert s.solve() == V.Solution.SolutionError, kind
            assert m.initFromString(SQUARE.format(kind=kind, domain=domain, equations=equations)) is True
            assert s.solve() == V.Solution.OK, kind
            # A failed load after a good one leaves no model: nothing is solved, nothing is read.
            assert m.initFromString(BROKEN.format(kind=kind, domain=domain)) is False
            assert s.solve() == V.Solution.SolutionError, kind
            assert len(m.getVariableValues()) == 0
        finally:
            m.release()


@pytest.mark.parametrize("problem,kind", [(V.DynamicProblem.ODE, "ODE"), (V.DynamicProblem.DAE, "DAE")])
def test_no_step_succeeds_without_a_model_or_after_a_failed_reset(problem, kind):
    m = V.createRealDynamicModel(problem)
    try:
        s = m.getSolverInterface()
        assert s.reset(0.0) is False
        assert s.step() == V.Solution.SolutionError                      # nothing loaded yet
        text = ("Header:\n\tdTime = 0.1\nend\nModel [type=%s, domain=real]:\nVars:\n\tx = 1\n"
                "ODEs:\n\tx' = -x\nend\n" % kind)
        assert m.initFromString(text) is True

        def state():
            params = m.getAllParameterValues()
            return list(m.getVariableValues()), params[names(m.getParameterNames()).index("t")]

        assert s.reset(0.0) is True and s.step(2) == V.Solution.OK
        before = state()
        assert before[1] == pytest.approx(0.2)
        # A refused step size: the reset fails, and so does every step until a reset succeeds;
        # time stays where it was.
        s.setStepSize(-0.05)
        assert s.reset(0.0) is False
        assert s.step() == V.Solution.SolutionError
        s.setStepSize(0.1)
        assert s.step() == V.Solution.SolutionError
        assert state() == before
        assert s.reset(0.2) is True and s.step() == V.Solution.OK
        assert state()[1] == pytest.approx(0.3)
        # A failed load after a good one leaves no model.
        assert m.initFromString("Header:\nend\nModel [type=%s, domain=real]:\nVars:\n\tx = (\n" % kind) is False
        assert s.step() == V.Solution.SolutionError
    finally:
        m.release()


# --- console output, from a child interpreter ---------------------------------------------------

def run_child(code):
    done = run_python(code, timeout=60)
    assert done.returncode == 0, done.stderr
    return done.stdout


def test_console_diagnostics():
    out = run_child(
        "import Vendrix as V\n"
        f"COMPLEX = {COMPLEX!r}\n"
        "m = V.createRealStaticModel(V.StaticProblem.NLE, V.getConsoleLogger())\n"
        "print('load', m.initFromString(COMPLEX), flush=True)\n"
        "print('load', m.initFromString('Header:\\nend\\nModel [type=NL, domain=real]:\\nVars:\\nx = 1\\nNLEs:\\nx = 2\\nend\\n'), flush=True)\n"
        "try:\n"
        "    m.getParameterValues(V.UintVector(1))\n"
        "except ValueError as e:\n"
        "    print('raised', e, flush=True)\n"
        "print('set', m.setVariableValues(V.DoubleVector()), flush=True)\n"
        "m.release()\n")
    # The logger's lines and Python's reach the pipe through different buffers: compare the
    # lines, not their order.
    lines = out.splitlines()
    assert "Error! Msg=Cannot use complex domain model with real domain solver!" in lines
    assert "load False" in lines and "load True" in lines
    assert "Error! Msg=SC.ParamValues" in lines and "raised Failed to get parameter values" in lines
    assert "Error! Msg=SC.WrongValueCount" in lines and "set False" in lines


def test_without_a_logger_nothing_is_printed():
    out = run_child(
        "import Vendrix as V\n"
        f"COMPLEX = {COMPLEX!r}\n"
        "m = V.createRealStaticModel(V.StaticProblem.NLE)\n"
        "a = m.initFromString(COMPLEX)\n"
        "m.setLogger(V.getConsoleLogger())\n"
        "b = m.initFromString(COMPLEX)\n"
        "m.setLogger(None)\n"
        "c = m.initFromString(COMPLEX)\n"
        "print('done', a, b, c, flush=True)\n"
        "m.release()\n")
    assert sorted(out.splitlines()) == [
        "Error! Msg=Cannot use complex domain model with real domain solver!",
        "done False False False",
    ]


def test_the_example_script_solves_the_examples():
    script = os.path.join(os.path.dirname(__file__), "..", "..", "examples", "solve_examples.py")
    out = run_child(f"import runpy, sys\nsys.argv = [{script!r}]\nrunpy.run_path({script!r}, run_name='__main__')\n")
    lines = [line.strip() for line in out.splitlines()]
    assert lines.count("solve: OK") == 6
    assert lines.count("10 steps of 0.1: OK") == 3
    for expected in ["x = 1.375", "y = 1.45237", "z = 2+1i", "w = 2-1i", "a = 3+4i (parameter)",
                     "v = 0.555374", "x = 1.41421", "y = 3.6", "mean = 2.24683 (parameter)",
                     "highest = 3.16228 (parameter)", "v1 = 10.0889", "v2 = 5.04444", "i = 0.0504444",
                     "10 steps of 0.1: OK", "h = 1.31686", "q = 0.918038", "t = 1 (parameter)",
                     "p = 23.1801", "y = 0.865569", "err = 0.134431", "y'x1 = 0.432785"]:
        assert expected in lines
