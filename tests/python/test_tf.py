"""Transfer functions in DAE models through the module: names and history parameters, one-step
values against closed forms, every form against the same dynamics written as differential
equations with each method, a coefficient parameter changed after the load, and the messages of
refused statements (from a child interpreter, whose console output is captured)."""

import pytest

import Vendrix as V
from test_dae import run_cases

METHODS = ["Euler", "Trapez", "RK4"]


def model(method, vars_, groups, params="\tk = 2"):
    return ("Header:\n\tmaxIter = 20\n\tdTime = 0.1\nend\n"
            f"Model [type=DAE, domain=real, eps=1e-13, method={method}]:\nVars:\n{vars_}\n"
            f"Params:\n{params}\n{groups}end\n")


def names(vector):
    return [s.c_str() for s in vector]


def dv(*values, cls=V.DoubleVector):
    v = cls(len(values))
    for i, x in enumerate(values):
        v[i] = x
    return v


def run(text, steps):
    m = V.createRealDynamicModel(V.DynamicProblem.DAE)
    try:
        assert m.initFromString(text) is True, text
        s = m.getSolverInterface()
        assert s.reset(0.0) is True
        values = []
        for _ in range(steps):
            assert s.step(1) == V.Solution.OK, text
            values.append(dict(zip(names(m.getVariableNames()), m.getVariableValues())))
        return names(m.getVariableNames()), names(m.getParameterNames()), values
    finally:
        m.release()


def gauss2(z):
    """The amplification of the two-stage Gauss method for y' = z·y."""
    return (1 + z / 2 + z * z / 12) / (1 - z / 2 + z * z / 12)


# y / u = 1/(s + 1) with u = 1 from rest: the step response of each method after one step of 0.1.
@pytest.mark.parametrize("method,y1", [("Euler", 1 - 1 / 1.1), ("Trapez", 1 - 0.95 / 1.05),
                                       ("RK4", 1 - gauss2(-0.1))])
def test_one_step_of_a_lag(method, y1):
    variables, params, values = run(model(method, "\ty = 0\n\tu = 1", "TFs:\n\ty / u = 1/(s + 1)\nNLEs:\n\tu = 1\n"), 1)
    stages = ["y'x1#k1", "y'x1#k2"] if method == "RK4" else []
    assert variables == ["y", "u", "y'x1"] + stages
    assert params == ["k", "dT", "t", "y'x1@_"]
    assert values[0]["y"] == pytest.approx(y1, abs=1e-12)


# Each form, and the same state space written as differential and algebraic equations (states
# and their initial values as the transfer function's: the first state of a chain starts at its
# owner's value, the others at 0). u = t^2 + 1 drives both.
FORMS = [
    ("proper", "k/(s + k)", ["y'x1"],
     "\tx = 0", "ODEs:\n\tx' = u - k*x\nNLEs:\n\ty = k*x\n"),
    ("biproper", "(s + 3)/(s + 1)", ["y'x1"],
     "\tx = 0", "ODEs:\n\tx' = u - x\nNLEs:\n\ty = u + 2*x\n"),
    ("polynomial", "2*s^2 + 3*s + 1", ["u'x1", "u'x2"],
     "\tx0 = 1; x1 = 0", "ODEs:\n\tx0' = x1\n\tx1' = (y - 3*x1 - x0)/2\nNLEs:\n\tx0 = u\n"),
    ("constant denominator", "(2*s + 1)/4", ["u'x1"],
     "\tx = 1", "ODEs:\n\tx' = (y - 0.25*x)/0.5\nNLEs:\n\tx = u\n"),
    ("product", "(s + 1)*(s + 2)/(s^2 + s + 1)", ["y'x1", "y'x2"],
     "\tx0 = 0; x1 = 0", "ODEs:\n\tx0' = x1\n\tx1' = u - x0 - x1\nNLEs:\n\ty = u + x0 + 2*x1\n"),
    ("improper", "(s^2 + 3*s + 5)/(s + 1)", ["y'x1", "u'x1", "y#div"],
     "\tx0 = 0; x1 = 1; w = 0", "ODEs:\n\tx0' = u - x0\n\tx1' = w\nNLEs:\n\tx1 = u\n\ty = w + 2*u + 3*x0\n"),
]


@pytest.mark.parametrize("method", METHODS)
@pytest.mark.parametrize("form,g,states,svars,sgroups", FORMS, ids=[f[0] for f in FORMS])
def test_forms_step_as_their_state_space(method, form, g, states, svars, sgroups):
    drive = "NLEs:\n\tu = t^2 + 1\n"
    variables, params, tf = run(model(method, "\ty = 0\n\tu = 1", f"TFs:\n\ty / u = {g}\n" + drive), 3)
    declared = [v for v in variables if "#k" not in v]
    assert declared == ["y", "u"] + states, form
    assert params == ["k", "dT", "t"] + [f"{x}@_" for x in states if not x.endswith("#div")]
    _, _, ss = run(model(method, "\ty = 0\n\tu = 1\n" + svars, sgroups + "\tu = t^2 + 1\n"), 3)
    for a, b in zip(tf, ss):
        assert a["y"] == pytest.approx(b["y"], abs=1e-9), form


def test_a_coefficient_parameter_changed_after_the_load():
    m = V.createRealDynamicModel(V.DynamicProblem.DAE)
    try:
        assert m.initFromString(model("Euler", "\ty = 0\n\tu = 1", "TFs:\n\ty / u = k/(s + k)\nNLEs:\n\tu = 1\n"))
        k = names(m.getParameterNames()).index("k")
        assert m.setParameterValues(dv(k, cls=V.UintVector), dv(4.0))
        s = m.getSolverInterface()
        assert s.reset(0.0) and s.step(1) == V.Solution.OK
        # x = 0.1 / 1.4, y = 4·x.
        assert m.getVariableValues()[0] == pytest.approx(0.4 / 1.4, abs=1e-12)
    finally:
        m.release()


# --- refused statements, from a child interpreter ---------------------------------------------------

# Lines: the model line is 5, "Vars" 6, y 7, u 8, "Params" 9, k 10, "TFs" 11, the statement 12.
INIT = [("Error", 0, 0, "SC.ErrorDAEInit"), ("Error", 0, 0, "Cannot init the solver!")]


def refused(g_statement, *first):
    text = model("Euler", "\ty = 0\n\tu = 1", f"TFs:\n\t{g_statement}\nNLEs:\n\tu = 1\n")
    return text, list(first) + INIT


def bad(key):
    return [("Error", 12, 1, key), ("Error", 12, 1, "SC.TFBadFormat")]


REFUSED = [
    refused("y / u = s", ("Error", 12, 1, "SC.TFsWrongFormat")),
    refused("y * u = 1/s + 1", ("Error", 12, 4, "SC.TFsNoDiv1Operator")),
    refused("y / u + 1/s + 1", ("Error", 12, 8, "SC.TFsNoAssignOperator")),
    refused("y / u = 1/(s +)", ("Error", 12, 1, "ET.)_AfterOper"), ("Error", 12, 1, "SC.TFsCannotMakeET")),
    refused("y / u = lim(s, 0, 1)", ("Error", 12, 1, "ET.LimitFnNoLimits"), ("Error", 12, 1, "SC.TFsCannotMakeET")),
    refused("y / u = s^2.5 + 1", *bad("ET.TFNomBadFormat")),
    refused("y / u = (s + 1)^2", *bad("ET.TFNomBadFormat")),
    refused("y / u = k^2*s", *bad("ET.TFNomBadFormat")),
    refused("y / u = s*s + 1", *bad("ET.TFNomBadFormat")),
    refused("y / u = (s*s + 1)/(s + 2)", *bad("ET.TFNomBadFormat")),
    refused("y / u = 1/(s*s + 1)", *bad("ET.TFDenomBadFormat")),
    refused("y / u = (s > 1) + s", *bad("ET.TFNomBadFormat")),
    refused("y / u = 1/(s + (s < k))", *bad("ET.TFDenomBadFormat")),
    refused("y / u = sin(s)*2", *bad("ET.TFNomBadFormat")),
    refused("y / u = (k + 1)/2", *bad("ET.TFNoLaplace")),
    refused("y / u = 0*s^2 + s", ("Error", 12, 1, "ET.TFBadFormat"), ("Error", 12, 1, "SC.TFPolyCoefficent")),
    refused("y / u = 1/(0*s + 1)", ("Error", 12, 1, "ET.TFBadFormat"), ("Error", 12, 1, "SC.TFPolyCoefficent")),
    refused("y / u = (s + 1)/2 + s", ("Error", 12, 1, "ET.TFNotPropPoly"), ("Error", 12, 1, "SC.TFPolyCoefficent")),
    # Symbolic coefficients of a long product double in size with every factor.
    refused("y / u = 1/(" + "*".join(["(k*s + 1)"] * 40) + ")",
            ("Error", 12, 1, "ET.TFPropCoeffs"), ("Error", 12, 1, "SC.TFPolyCoefficent")),
    refused("k / u = 1/(s + 1)", ("Error", 12, 2, "SC.TFYNotVariable")),
    refused("y / k = 1/(s + 1)", ("Error", 12, 6, "SC.TFUNotVarNorParam")),
]


def test_messages_of_refused_statements():
    code = ("import Vendrix as V, ctypes\nlibc = ctypes.CDLL(None)\n"
            f"TEXTS = {[t for t, _ in REFUSED]!r}\n"
            "for text in TEXTS:\n"
            "    print('@@case', flush=True)\n"
            "    m = V.createRealDynamicModel(V.DynamicProblem.DAE, V.getConsoleLogger())\n"
            "    m.initFromString(text)\n"
            "    libc.fflush(None)\n"
            "    m.release()\n")
    results = run_cases(code)
    assert len(results) == len(REFUSED)
    for (text, expected), got in zip(REFUSED, results):
        assert got == expected, text
