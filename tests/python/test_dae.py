"""DAE models through the module: one step and ten steps of x' = -x with every method, the
layout of stage variables and history parameters, and the messages of failed loads and steps
with their places (from a child interpreter, whose console output is captured)."""

import re

import pytest

import Vendrix as V
from support import run_python

DECAY = """Header:
\tmaxIter = 20
\tdTime = 0.1
end
Model [type=DAE, domain=real, eps=1e-12{method}]:
Vars:
\tx = 1
ODEs:
\tx' = -x
end
"""

# x(0.1) of x' = -x, x(0) = 1, for each method label (none: the trapezoidal rule).
ONE_STEP = [
    ("", 0.9047619047619048),
    ("Trapez", 0.9047619047619048),
    ("RK2", 0.9047619047619048),
    ("Euler", 0.9090909090909091),
    ("RK4", 0.9048374306106265),
    ("RK6", 0.9048374180350615),
]


def names(vector):
    return [s.c_str() for s in vector]


def dynamic(text):
    m = V.createRealDynamicModel(V.DynamicProblem.DAE)
    assert m.initFromString(text) is True
    return m


@pytest.mark.parametrize("method,x1", ONE_STEP)
def test_one_and_ten_steps_of_every_method(method, x1):
    m = dynamic(DECAY.format(method=f", method={method}" if method else ""))
    try:
        s = m.getSolverInterface()
        assert s.getStepSize() == 0.1
        assert s.reset(0.0) is True
        assert s.step() == V.Solution.OK
        assert m.getVariableValues()[0] == pytest.approx(x1, abs=1e-9)
        assert s.step(9) == V.Solution.OK
        assert m.getVariableValues()[0] == pytest.approx(x1 ** 10, abs=1e-9)
        t = m.getAllParameterValues()[names(m.getParameterNames()).index("t")]
        assert t == pytest.approx(1.0, abs=1e-12)
    finally:
        m.release()


def test_layout_of_a_two_stage_model():
    # a is algebraic; x and y have differential equations, y's written first.
    text = """Header:
\tmaxIter = 20
\tdTime = 0.1
end
Model [type=DAE, domain=real, method=RK4]:
Vars:
\ta = 1
\tx = 2
\ty = 3
Params:
\tk = 0.5
ODEs:
\ty' = -k*y + a
\tx' = -x
NLEs:
\ta = x + 1
end
"""
    m = dynamic(text)
    try:
        assert names(m.getVariableNames()) == ["a", "x", "y", "x#k1", "x#k2", "y#k1", "y#k2"]
        params = names(m.getParameterNames())
        assert params == ["k", "dT", "t", "x@_", "y@_"]
        s = m.getSolverInterface()
        assert s.reset(0.0) is True
        # The map gives x the history parameter after the declared ones and the stage
        # variables 3 and 4: reset copies x there.
        values = list(m.getVariableValues())
        assert values[3:5] == [2.0, 2.0] and values[5:7] == [3.0, 3.0]
        assert list(m.getAllParameterValues())[3:5] == [2.0, 3.0]
        assert s.step(3) == V.Solution.OK
    finally:
        m.release()


# --- messages, from a child interpreter -----------------------------------------------------------

def body(model_line, vars_, groups):
    return ("Header:\n\tmaxIter = 20\n\tdTime = 0.1\nend\n" + model_line + "\nVars:\n" + vars_ + "\n"
            "Params:\n\tp = 1\n" + groups + "end\n")


# Lines: the model line is 5, "Vars" 6, the variables 7, "Params" 8, p 9, the group line 10 and
# its first statement 11.
XY = "\tx; y"
DAE_LINE = "Model [type=DAE, domain=real]:"
INIT = [("Error", 0, 0, "SC.ErrorDAEInit"), ("Error", 0, 0, "Cannot init the solver!")]
LOADS = [
    (body(DAE_LINE, XY, "NLEs:\n\tx = 1\n\ty = 2\n"), [("Error", 0, 0, "SC.NoDAEorTFEqs")] + INIT),
    (body(DAE_LINE, XY, "ODEs:\n\tx' = -x\nNLEs:\n\ty = 1\n\ty = 2\n"), [("Error", 0, 0, "SC.Vars!=#Eqs")] + INIT),
    (body(DAE_LINE, XY, "ODEs:\n\tx' = -x\nTFs:\n\ty = 1/(s + 1)*x\n"), [("Error", 13, 4, "SC.TFsNoDiv1Operator")] + INIT),
    (body(DAE_LINE, XY, "ODEs:\n\tx =\nNLEs:\n\ty = 1\n"),
     [("Error", 11, 1, "SC.ODEWrongFormat"), ("Error", 11, 1, "SC.ODENotOK")] + INIT),
    (body(DAE_LINE, XY, "ODEs:\n\tp' = 1\nNLEs:\n\ty = 1\n"),
     [("Error", 11, 2, "SC.ODEExpectedVariable"), ("Error", 11, 1, "SC.ODENotOK")] + INIT),
    (body(DAE_LINE, XY, "ODEs:\n\tx + 1 = 2\nNLEs:\n\ty = 1\n"),
     [("Error", 11, 4, "SC.ODEExpected'or="), ("Error", 11, 1, "SC.ODENotOK")] + INIT),
    (body(DAE_LINE, XY, "ODEs:\n\tx' + 1\nNLEs:\n\ty = 1\n"),
     [("Error", 11, 5, "SC.ODEExpected=Token"), ("Error", 11, 1, "SC.ODENotOK")] + INIT),
    (body(DAE_LINE, XY, "ODEs:\n\tx = 2*y\nNLEs:\n\ty = 1\n"),
     [("Error", 11, 4, "SC.NoDerivNoInt"), ("Error", 11, 1, "SC.ODENotOK")] + INIT),
    (body(DAE_LINE, XY, "ODEs:\n\tx' = int(y)\nNLEs:\n\ty = 1\n"),
     [("Error", 11, 7, "SC.DerivAndIntAvailable"), ("Error", 11, 1, "SC.ODENotOK")] + INIT),
    (body(DAE_LINE, XY, "ODEs:\n\tx' = y\n\tx' = 2\n"), [("Error", 12, 1, "SC.ODEDuplicateState")] + INIT),
    (body(DAE_LINE, XY, "ODEs:\n\tx = int(y) + int(p)\nNLEs:\n\ty = 1\n"),
     [("Error", 11, 1, "SC.ODEHasMultInts"), ("Error", 0, 0, "SC.DAEEqError")] + INIT),
    (body(DAE_LINE, XY, "ODEs:\n\tx' = lim(y, 0, 1)\nNLEs:\n\ty = 1\n"),
     [("Error", 11, 1, "SC.ODEWithLim"), ("Error", 0, 0, "SC.DAEEqError")] + INIT),
    (body(DAE_LINE, XY, "ODEs:\n\tx = 1 + int(y)\nNLEs:\n\ty = 1\n"),
     [("Error", 11, 1, "SC.ODEIntWrongOperators"), ("Error", 0, 0, "SC.DAEEqError")] + INIT),
    # A sum is not searched for the integral.
    (body(DAE_LINE, XY, "ODEs:\n\tx = p + int(-p*x)\nNLEs:\n\ty = 1\n"),
     [("Error", 11, 1, "SC.ODEIntWrongOperators"), ("Error", 0, 0, "SC.DAEEqError")] + INIT),
    (body(DAE_LINE, XY, "ODEs:\n\tx = y*int(y)\nNLEs:\n\ty = 1\n"),
     [("Error", 11, 1, "SC.ODEIntWithSS"), ("Error", 0, 0, "SC.DAEEqError")] + INIT),
    (body(DAE_LINE, XY, "ODEs:\n\tx' = y % 2\nNLEs:\n\ty = 1\n"),
     [("Error", 11, 9, "SC.UnsupportedToken"), ("Error", 11, 1, "SC.WrongODEExp"),
      ("Error", 0, 0, "SC.DAEEqError")] + INIT),
    (body(DAE_LINE, XY, "ODEs:\n\tx' = (y +)\nNLEs:\n\ty = 1\n"),
     [("Error", 11, 1, "ET.)_AfterOper"), ("Error", 11, 1, "SC.CannotCrODEExpTree"),
      ("Error", 0, 0, "SC.DAEEqError")] + INIT),
    (body(DAE_LINE, XY, "ODEs:\n\tx' = y\nNLEs:\n\ty = (1 +)\n"),
     [("Error", 13, 1, "ET.)_AfterOper"), ("Error", 13, 1, "SC.CannotMakeExpressionTree"),
      ("Error", 13, 1, "CS.NLEsError")] + INIT),
    # A label that names no method warns and keeps the trapezoidal rule.
    (body("Model [type=DAE, domain=real, method=rk4]:", XY, "ODEs:\n\tx' = -x\nNLEs:\n\ty = 1\n"),
     [("Warning", 5, 1, "SC.WrongDAEMethod")]),
]
# Steps that fail: the model text, then the messages of reset and one step.
STEPS = [
    (body(DAE_LINE.replace("]", ", method=Euler]"), "\tx = 1", "ODEs:\n\tx' = sqrt(x - 2)\n"),
     [("Error", 0, 0, "SC.NonFiniteValue (line 11)")]),
    (body(DAE_LINE.replace("]", ", method=Euler]"), "\tx = 100", "ODEs:\n\tx' = -x^9\n").replace(
        "maxIter = 20", "maxIter = 3").replace("dTime = 0.1", "dTime = 1"),
     [("Error", 0, 0, "SC.MaxIterLimit")]),
    (body(DAE_LINE, "\tx = 1", "ODEs:\n\tx' = -x\n").replace("dTime = 0.1", "dTime = 0"),
     [("Error", 0, 0, "SC.ZeroOrNegDeltaT")]),
    # d(y^3)/dy is 0 at y = 0: the Jacobian is singular.
    (body(DAE_LINE, "\tx = 1\n\ty = 0", "ODEs:\n\tx' = -x\nNLEs:\n\ty^3 = 0\n"),
     [("Error", 0, 0, "SC.DAEFactorizationError")]),
    # Newton doubles the distance to the root of a cube root in every iteration.
    (body(DAE_LINE, "\tx = 1\n\ty = 1", "ODEs:\n\tx' = -x\nNLEs:\n\tsign(y)*abs(y)^(1/3) = 0\n").replace(
        "maxIter = 20", "maxIter = 100"),
     [("Error", 0, 0, "SC.Oscillation")]),
]

ENTRY = re.compile(r"^(Error|Warning)! (?:LineNo=(\d+), colNo=(\d+), msg=|Msg=)(.*)$")


def console(lines):
    out = []
    for line in lines:
        m = ENTRY.match(line)
        if m:
            # Keys are compared without their "@".
            out.append((m.group(1), int(m.group(2) or 0), int(m.group(3) or 0), m.group(4).lstrip("@")))
    return out


def run_cases(code):
    done = run_python(code, timeout=120)
    assert done.returncode == 0, done.stderr
    cases = done.stdout.split("@@case\n")[1:]
    return [console(c.splitlines()) for c in cases]


def test_messages_of_failed_loads():
    code = ("import Vendrix as V, ctypes\nlibc = ctypes.CDLL(None)\n"
            f"TEXTS = {[t for t, _ in LOADS]!r}\n"
            "for text in TEXTS:\n"
            "    print('@@case', flush=True)\n"
            "    m = V.createRealDynamicModel(V.DynamicProblem.DAE, V.getConsoleLogger())\n"
            "    m.initFromString(text)\n"
            "    libc.fflush(None)\n"
            "    m.release()\n")
    results = run_cases(code)
    assert len(results) == len(LOADS)
    for (text, expected), got in zip(LOADS, results):
        # The compile messages come before the failure of the load.
        assert got == expected, text


def test_messages_of_failed_steps():
    code = ("import Vendrix as V, ctypes\nlibc = ctypes.CDLL(None)\n"
            f"TEXTS = {[t for t, _ in STEPS]!r}\n"
            "for text in TEXTS:\n"
            "    print('@@case', flush=True)\n"
            "    m = V.createRealDynamicModel(V.DynamicProblem.DAE, V.getConsoleLogger())\n"
            "    assert m.initFromString(text)\n"
            "    s = m.getSolverInterface()\n"
            "    if s.reset(0.0):\n"
            "        print('step', int(s.step(1)), flush=True)\n"
            "    libc.fflush(None)\n"
            "    m.release()\n")
    results = run_cases(code)
    assert len(results) == len(STEPS)
    for (text, expected), got in zip(STEPS, results):
        assert got == expected, text
