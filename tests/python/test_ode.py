"""ODE models through the module: Heun steps of x' = -x and x' = t, the integral form, and the
messages of failed loads with their places (from a child interpreter, whose console output is
captured)."""

import pytest

import Vendrix as V
from support import run_python
from test_dae import body, run_cases

DECAY = """Header:
\tdTime = 0.1
end
Model [type=ODE, domain=real]:
Vars:
\tx = {x0}
ODEs:
\t{equation}
end
"""


def names(vector):
    return [s.c_str() for s in vector]


def dynamic(text):
    m = V.createRealDynamicModel(V.DynamicProblem.ODE)
    assert m.initFromString(text) is True
    return m


def time_of(m):
    return m.getAllParameterValues()[names(m.getParameterNames()).index("t")]


@pytest.mark.parametrize("equation", ["x' = -x", "x = int(-x)", "x = -1*int(x)"])
def test_one_and_ten_steps_of_decay(equation):
    m = dynamic(DECAY.format(x0=1, equation=equation))
    try:
        s = m.getSolverInterface()
        assert s.getStepSize() == 0.1
        assert s.reset(0.0) is True
        assert s.step() == V.Solution.OK
        assert m.getVariableValues()[0] == pytest.approx(0.905, abs=1e-15)
        assert s.step(9) == V.Solution.OK
        assert m.getVariableValues()[0] == pytest.approx(0.905 ** 10, abs=1e-12)
        assert time_of(m) == pytest.approx(1.0, abs=1e-12)
    finally:
        m.release()


@pytest.mark.parametrize("t0", [0.0, 2.0])
def test_slopes_at_the_start_and_the_end_of_the_step(t0):
    m = dynamic(DECAY.format(x0=0, equation="x' = t"))
    try:
        s = m.getSolverInterface()
        assert s.reset(t0) is True
        assert s.step(1) == V.Solution.OK
        # h·(t0 + (t0 + h))/2: 0.005 from 0.
        assert m.getVariableValues()[0] == pytest.approx(0.1 * (t0 + 0.05), abs=1e-15)
        assert time_of(m) == pytest.approx(t0 + 0.1, abs=1e-15)
    finally:
        m.release()


def test_a_slope_that_is_not_finite_fails_the_step():
    m = dynamic(DECAY.format(x0=1, equation="x' = 1/(x - 1)"))
    try:
        s = m.getSolverInterface()
        assert s.reset(0.0) is True
        assert s.step(1) == V.Solution.SolutionError
        assert m.getVariableValues()[0] == 1.0
    finally:
        m.release()


# --- messages, from a child interpreter -----------------------------------------------------------

# Lines: the model line is 5, "Vars" 6, the variables 7, "Params" 8, p 9, the group line 10 and
# its first statement 11.
ODE_LINE = "Model [type=ODE, domain=real]:"
X = "\tx"
XY = "\tx; y"
CHAIN = [("Error", 0, 0, "SC.DAEEqError"), ("Error", 0, 0, "SC.ODEReadModelError"),
         ("Error", 0, 0, "Cannot init the solver!")]
INIT = [("Error", 0, 0, "SC.ODEReadModelError"), ("Error", 0, 0, "Cannot init the solver!")]
LOADS = [
    (body(ODE_LINE, X, "PostProc:\n\tp = 2\n"), [("Error", 0, 0, "SC.NoODEEqs")] + INIT),
    (body(ODE_LINE, XY, "ODEs:\n\tx' = -x\n"), [("Error", 0, 0, "SC.#Vars!=#ODEs")] + INIT),
    (body(ODE_LINE, X, "ODEs:\n\tx' = -x\n\tx' = 1\n"), [("Error", 0, 0, "SC.#Vars!=#ODEs")] + INIT),
    (body(ODE_LINE, XY, "ODEs:\n\tx' = -x\n\tx' = y\n"), [("Error", 12, 1, "SC.ODEDuplicateState")] + CHAIN),
    (body(ODE_LINE, X, "ODEs:\n\tx =\n"), [("Error", 11, 1, "SC.ODEWrongFormat")] + CHAIN),
    (body(ODE_LINE, X, "ODEs:\n\tp' = 1\n"), [("Error", 11, 2, "SC.ODEExpectedVariable")] + CHAIN),
    (body(ODE_LINE, X, "ODEs:\n\tx + 1\n"), [("Error", 11, 4, "SC.ODEExpected'or=")] + CHAIN),
    (body(ODE_LINE, X, "ODEs:\n\tx' + 1\n"), [("Error", 11, 5, "SC.ODEExpected=Token")] + CHAIN),
    (body(ODE_LINE, X, "ODEs:\n\tx = 2*x\n"), [("Error", 11, 4, "SC.NoDerivNoInt")] + CHAIN),
    (body(ODE_LINE, X, "ODEs:\n\tx' = int(x)\n"), [("Error", 11, 7, "SC.DerivAndIntAvailable")] + CHAIN),
    (body(ODE_LINE, X, "ODEs:\n\tx' = x % 2\n"),
     [("Error", 11, 9, "SC.UnsupportedToken"), ("Error", 11, 1, "SC.WrongODEExp")] + CHAIN),
    (body(ODE_LINE, X, "ODEs:\n\tx = int(x) + int(p)\n"), [("Error", 11, 1, "SC.ODEHasMultInts")] + CHAIN),
    (body(ODE_LINE, X, "ODEs:\n\tx' = (x +)\n"),
     [("Error", 11, 1, "ET.)_AfterOper"), ("Error", 11, 1, "SC.CannotCrODEExpTree")] + CHAIN),
    (body(ODE_LINE, X, "ODEs:\n\tx = 1 + int(x)\n"), [("Error", 11, 1, "SC.ODEIntWrongOperators")] + CHAIN),
    (body(ODE_LINE, XY, "ODEs:\n\tx = y*int(x)\n\ty' = 1\n"), [("Error", 11, 1, "SC.ODEIntWithSS")] + CHAIN),
    (body(ODE_LINE, X, "ODEs:\n\tx' = lim(x, 0, 1)\n"), [("Error", 11, 1, "SC.ODEWithLim")] + CHAIN),
    # The ODE solver never refreshes limit functions: none are attached for the groups either.
    (body(ODE_LINE, X, "ODEs:\n\tx' = -x\nPostProc:\n\tp = lim(x, 0, 1)\n"),
     [("Error", 13, 1, "ET.LimitFnNoLimits"), ("Error", 13, 1, "SC.CannotMakeExpression"),
      ("Error", 0, 0, "SC.ErrInPostProc")] + INIT),
]


def test_messages_of_failed_loads():
    code = ("import Vendrix as V, ctypes\nlibc = ctypes.CDLL(None)\n"
            f"TEXTS = {[t for t, _ in LOADS]!r}\n"
            "for text in TEXTS:\n"
            "    print('@@case', flush=True)\n"
            "    m = V.createRealDynamicModel(V.DynamicProblem.ODE, V.getConsoleLogger())\n"
            "    m.initFromString(text)\n"
            "    libc.fflush(None)\n"
            "    m.release()\n")
    results = run_cases(code)
    assert len(results) == len(LOADS)
    for (text, expected), got in zip(LOADS, results):
        assert got == expected, text
