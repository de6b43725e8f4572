"""What a user reads on the console after a mistake: whole keys with readable arguments, files
that cannot be read, values that are not finite, a Model line with one attribute, and initial
values that read each other. The console lines come from a child interpreter (the console logger
does not flush)."""

import os

import pytest

import Vendrix as V
from support import CIRCLES, run_python

HEAD = "Header:\nend\nModel [type=NL, domain=real]:\nVars:\n"


def console(code):
    """The console lines of a child interpreter that runs `code` with Vendrix imported as V and a
    helper load(text) that loads a text into a real NL model with the console logger."""
    prelude = (
        "import Vendrix as V\n"
        "def load(text):\n"
        "    m = V.createRealStaticModel(V.StaticProblem.NLE, V.getConsoleLogger())\n"
        "    return m, m.initFromString(text)\n")
    done = run_python(prelude + code, timeout=60)
    assert done.returncode == 0, done.stderr
    return done.stdout.splitlines()


CHAIN = ["Error! Msg=@SC.NLReadFail", "Error! Msg=Cannot init the solver!"]


@pytest.mark.parametrize("body, lines", [
    # An operator after an operator: both operators.
    ("x = 1\ny = 1\nNLEs:\nx + -y = 1\ny = 2\nend\n",
     ["Error! LineNo=8, colNo=1, msg=@ET.OperAfterOper (-, +)",
      "Error! LineNo=8, colNo=1, msg=@SC.CannotMakeExpressionTree",
      "Error! LineNo=8, colNo=1, msg=@CS.NLEsError"] + CHAIN),
    # A number that starts with a point is an unexpected token: its kind and its text.
    ("x = 1\nNLEs:\nx = .5\nend\n",
     ["Error! LineNo=7, colNo=1, msg=@ET.UnexpTokenID (21, .)",
      "Error! LineNo=7, colNo=1, msg=@SC.CannotMakeExpressionTree",
      "Error! LineNo=7, colNo=1, msg=@CS.NLEsError"] + CHAIN),
    # A label right after a number.
    ("x = 1\nNLEs:\n2x = 4\nend\n",
     ["Error! LineNo=7, colNo=1, msg=@ET.LabelAfterOperand (x)",
      "Error! LineNo=7, colNo=1, msg=@SC.CannotMakeExpressionTree",
      "Error! LineNo=7, colNo=1, msg=@CS.NLEsError"] + CHAIN),
    # A function name the language does not know.
    ("x = 1\nNLEs:\nfoo(x) = 4\nend\n", ["Error! LineNo=7, colNo=1, msg=@ML.UnknownLbl:foo"]),
    # A function name used as a variable name, and a reserved word used as one.
    ("x = 1\nsin = 2\nNLEs:\nx = 4\nend\n", ["Error! LineNo=6, colNo=1, msg=@SC.WrongType"] + CHAIN),
    ("x = 1\nif = 2\nNLEs:\nx = 4\nend\n", ["Error! Msg=@CE.OutOfModel"]),
])
def test_mistakes_print_whole_keys_with_their_arguments(body, lines):
    out = console(f"m, ok = load({HEAD + body!r})\nm.release()\n")
    assert out == lines


def test_files_that_cannot_be_read_name_their_path(tmp_path):
    good = tmp_path / "circles.model"
    good.write_text(CIRCLES)
    paths = ["/nonexistent/folder/model.model", str(tmp_path), "/proc/self/mem"]
    hidden = tmp_path / "hidden.model"
    hidden.write_text(CIRCLES)
    hidden.chmod(0)
    # Permissions hold a reader back only when it is not the super-user.
    if not os.access(hidden, os.R_OK):
        paths.append(str(hidden))
    code = "m = V.createRealStaticModel(V.StaticProblem.NLE, V.getConsoleLogger())\n"
    for p in paths:
        code += (f"print('read', m.initFromFile({p!r}), m.getNumberOfVariables(), flush=True)\n")
    # The model stays usable: a later load of a good file solves.
    code += (f"print('good', m.initFromFile({str(good)!r}), flush=True)\n"
             "print('solve', m.getSolverInterface().solve(), flush=True)\n"
             "m.release()\n")
    out = console(code)
    for p in paths:
        assert f"Error! Msg=QV.CannotReadFile ({p})" in out
    assert out.count("read False 0") == len(paths)
    assert "good True" in out and "solve Solution.OK" in out
    assert len(out) == 2 * len(paths) + 2


def test_model_file_over_the_size_limit_is_refused_unread(tmp_path):
    # One byte over the longest model text, sparse: refused by its size before anything is read.
    huge = tmp_path / "huge.model"
    with open(huge, "wb") as f:
        f.truncate(2 ** 32)
    code = ("import resource\n"
            "m = V.createRealStaticModel(V.StaticProblem.NLE, V.getConsoleLogger())\n"
            "before = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss\n"
            f"print('read', m.initFromFile({str(huge)!r}), m.getNumberOfVariables(), flush=True)\n"
            "grown = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss - before\n"
            "print('peak grew by less than 64 MiB', grown < 64 * 1024, flush=True)\n"
            "m.release()\n")
    out = console(code)
    assert sorted(out) == sorted([f"Error! Msg=QV.CannotReadFile ({huge})", "read False 0",
                                  "peak grew by less than 64 MiB True"])


def test_nul_in_a_model_text_is_refused_at_its_place(tmp_path):
    # The NUL used to end its line unseen: the text loaded and solved as "r1^2".
    text = CIRCLES.replace("r1^2\n", "r1^2\0 + 1000\n")
    path = tmp_path / "nul.model"
    path.write_bytes(text.encode())
    out = console(f"m, ok = load({text!r})\n"
                  "print('string', ok, m.getNumberOfVariables(), flush=True)\n"
                  f"print('file', m.initFromFile({str(path)!r}), m.getNumberOfVariables(), flush=True)\n"
                  "m.release()\n")
    assert sorted(out) == sorted(["Error! LineNo=12, colNo=18, msg=@ML.NulCharInText"] * 2 +
                                 ["string False 0", "file False 0"])


@pytest.mark.parametrize("body, message", [
    # The residual of line 7 is the square root of a negative start.
    ("x = -1\nNLEs:\nsqrt(x) = 2\nend\n", "Error! Msg=@SC.NonFiniteValue (line 7)"),
    # A pivot so small that the step of x overflows.
    ("y = 1\nx = 1\nNLEs:\ny = 2\nx*1e-310 = 1\nend\n", "Error! Msg=@SC.NonFiniteValue (x)"),
])
def test_values_that_are_not_finite_say_where(body, message):
    out = console(f"m, ok = load({HEAD + body!r})\n"
                  "print('solve', ok, m.getSolverInterface().solve(), flush=True)\n"
                  "m.release()\n")
    assert sorted(out) == sorted([message, "solve True Solution.SolutionError"])


def test_a_model_line_with_one_attribute_is_read():
    solved = V.createRealStaticModel(V.StaticProblem.NLE)
    try:
        assert solved.initFromString("Header:\nend\nModel [type=NL]:\nVars:\nx = 1\nNLEs:\nx^2 = 4\nend\n")
        assert solved.getSolverInterface().solve() == V.Solution.OK
        assert solved.getVariableValues()[0] == pytest.approx(2.0)
    finally:
        solved.release()
    # The eps alone names no type.
    out = console("m, ok = load('Header:\\nend\\nModel [eps=1e-12]:\\nVars:\\nx = 1\\nNLEs:\\nx = 4\\nend\\n')\n"
                  "print('load', ok, flush=True)\nm.release()\n")
    assert sorted(out) == ["Error! Msg=QV.UndefindeModelType", "load False"]


def values_after_load(text):
    m = V.createRealStaticModel(V.StaticProblem.NLE)
    try:
        assert m.initFromString(text)
        variables = list(m.getVariableValues())
        indices = V.UintVector(m.getNumberOfParameters())
        for i in range(len(indices)):
            indices[i] = i
        params = list(m.getParameterValues(indices))
        solution = m.getSolverInterface().solve()
        return variables, params, solution, list(m.getVariableValues())
    finally:
        m.release()


def test_initial_values_read_later_declarations():
    # A variable reads a later variable.
    start, params, solution, _ = values_after_load(
        HEAD + "a = b + 1\nb = 2*k\nParams:\nk = 3\nNLEs:\na = 7\nb = 6\nend\n")
    assert start == [7.0, 6.0] and params == [3.0] and solution == V.Solution.OK
    # A backward chain of parameters changes the solution of x = p.
    start, params, solution, solved = values_after_load(
        HEAD + "x = 0\nParams:\np = q + 1\nq = 2*r\nr = 5\nNLEs:\nx = p\nend\n")
    assert params == [11.0, 10.0, 5.0]
    assert solution == V.Solution.OK and solved == [pytest.approx(11.0)]


@pytest.mark.parametrize("declarations, line", [
    ("x = p\nParams:\np = q + 1\nq = p + 1\n", "Error! LineNo=7, colNo=1, msg=@SC.InitValCycle (p)"),
    ("x = x + 1\n", "Error! LineNo=5, colNo=1, msg=@SC.InitValCycle (x)"),
])
def test_cycles_of_initial_values_fail_the_load(declarations, line):
    out = console(f"m, ok = load({HEAD + declarations + 'NLEs:' + chr(10) + 'x = 1' + chr(10) + 'end' + chr(10)!r})\n"
                  "print('load', ok, m.getNumberOfVariables(), flush=True)\nm.release()\n")
    assert sorted(out) == sorted([line] + CHAIN + ["load False 0"])
