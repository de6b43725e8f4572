"""Weighted least-squares models through the module end to end: weights, constraints, nonlinear
fits, limit functions, limit groups, repetitions, the failures of a solve and the load errors.
Every model runs in a child interpreter whose standard output (the console logger's lines
included) is captured."""

import ast
import math

import pytest

from support import run_python

# The child: runs the cases in order and prints, for each, its name, the load result, the status
# and the values. Both the C library's and Python's buffers are flushed around every line, so the
# logger's lines stay beside the step that wrote them.
RUNNER = r'''
import ctypes, sys
import Vendrix as V
_libc = ctypes.CDLL(None)

def say(*parts):
    sys.stdout.flush()
    _libc.fflush(None)
    print(*parts, flush=True)

for name, text, complex_model in CASES:
    say("case", name)
    create = V.createComplexStaticModel if complex_model else V.createRealStaticModel
    m = create(V.StaticProblem.WLS, V.getConsoleLogger(), 100)
    loaded = m.initFromString(text)
    say("load", loaded)
    if loaded:
        status = m.getSolverInterface().solve()
        say("status", status.name)
        say("vars", repr(list(m.getVariableValues())))
        say("params", repr(list(m.getAllParameterValues())))
    m.release()
say("end")
'''


def wls(body, domain="real", eps="1e-12", max_iter=50, conj=False):
    """A model text of type WLS: header, model line, the body (its lines tab-indented)."""
    lines = body.strip("\n").split("\n")
    if domain == "cmplx" and not conj:
        lines = [line.replace("Vars:", "Vars [conj=false]:") for line in lines]
    text = "\n".join(line if line.endswith(":") else "\t" + line for line in lines)
    return (f"Header:\n\tmaxIter = {max_iter}\nend\n"
            f"Model [type=WLS, domain={domain}, eps={eps}]:\n{text}\nend\n")


def solve_in_child(cases):
    """cases: {name: text or (text, complex model)}. Returns {name: {"load", "status", "vars",
    "params", "log"}} where log holds the logger's lines of that case."""
    listed = [(name, *(c if isinstance(c, tuple) else (c, False))) for name, c in cases.items()]
    done = run_python(f"CASES = {listed!r}\n" + RUNNER, timeout=120)
    assert done.returncode == 0, done.stderr
    results, current = {}, None
    for line in done.stdout.splitlines():
        word, _, rest = line.partition(" ")
        if word == "case":
            current = results[rest] = {"log": []}
        elif word == "end":
            current = None
        elif word == "load":
            current["load"] = rest == "True"
        elif word == "status":
            current["status"] = rest
        elif word in ("vars", "params"):
            current[word] = ast.literal_eval(rest)
        else:
            current["log"].append(line)
    assert set(results) == set(cases)
    return results


def solve_linear(a, b):
    """Gaussian elimination with partial pivoting, for the small reference systems."""
    n = len(b)
    m = [list(map(float, row)) + [float(v)] for row, v in zip(a, b)]
    for c in range(n):
        p = max(range(c, n), key=lambda r: abs(m[r][c]))
        m[c], m[p] = m[p], m[c]
        for r in range(c + 1, n):
            f = m[r][c] / m[c][c]
            for k in range(c, n + 1):
                m[r][k] -= f * m[c][k]
    x = [0.0] * n
    for r in reversed(range(n)):
        x[r] = (m[r][n] - sum(m[r][k] * x[k] for k in range(r + 1, n))) / m[r][r]
    return x


def test_weighted_means_and_constraints():
    # Constrained: c = a + b with four weighted readings; the reference solves the same
    # equality-constrained normal equations.
    H = [[1, 0, 0], [0, 1, 0], [0, 0, 1], [1, 1, 1]]
    z = [1.1, 2.1, 2.9, 6.3]
    w = [1, 2, 1, 0.5]
    E = [-1, -1, 1]
    N = [[sum(w[k] * H[k][i] * H[k][j] for k in range(4)) for j in range(3)] + [E[i]] for i in range(3)]
    rhs = [sum(w[k] * H[k][i] * z[k] for k in range(4)) for i in range(3)] + [0.0]
    expected = solve_linear(N + [E + [0]], rhs)[:3]

    results = solve_in_child({
        "literal and named weights": wls("""
Vars:
x = 0
Params:
sd = -4
WLSEs:
x = 1 [w=1]
x = 2 [w=3]
x = 5 [w=sd]
"""),
        "constrained": wls("""
Vars:
a = 0
b = 0
c = 0
WLSEs:
a = 1.1
b = 2.1 [w=2]
c = 2.9
a + b + c = 6.3 [w=0.5]
ECs:
c - a - b = 0
"""),
    })
    mean = results["literal and named weights"]
    assert (mean["load"], mean["status"], mean["log"]) == (True, "OK", [])
    # Weights 1, 3 and |sd| = 4.
    assert mean["vars"] == pytest.approx([(1 * 1 + 2 * 3 + 5 * 4) / 8], abs=1e-12)
    assert mean["params"] == [-4.0]
    constrained = results["constrained"]
    assert (constrained["status"], constrained["log"]) == ("OK", [])
    assert constrained["vars"] == pytest.approx(expected, abs=1e-10)
    a, b, c = constrained["vars"]
    assert c == pytest.approx(a + b, abs=1e-12)


def test_nonlinear_fit_reaches_the_stationary_point():
    # y = a*exp(b*t) through four readings; at the result the gradient of the weighted sum of
    # squares vanishes.
    t = [0, 1, 2, 3]
    y = [2.0, 2.9, 4.6, 6.5]
    w = [1, 1, 1, 2]
    body = "Vars:\na = 1\nb = 0.1\nWLSEs:\n" + "".join(
        f"a*exp(b*{tk}) = {yk}" + (f" [w={wk}]" if wk != 1 else "") + "\n" for tk, yk, wk in zip(t, y, w))
    result = solve_in_child({"fit": wls(body)})["fit"]
    assert (result["status"], result["log"]) == ("OK", [])
    a, b = result["vars"]
    r = [a * math.exp(b * tk) - yk for tk, yk in zip(t, y)]
    grad_a = sum(wk * rk * math.exp(b * tk) for wk, rk, tk in zip(w, r, t))
    grad_b = sum(wk * rk * a * tk * math.exp(b * tk) for wk, rk, tk in zip(w, r, t))
    assert abs(grad_a) < 1e-9 and abs(grad_b) < 1e-9
    assert a == pytest.approx(2.03, abs=0.01) and b == pytest.approx(0.389, abs=0.001)


def test_limit_functions_limit_groups_and_repetitions():
    results = solve_in_child({
        # Started with 2x at the upper bound (derivative 0), the solution lies inside the window:
        # (2x - 3)^2 + (x - 2)^2 is smallest at x = 1.6.
        "lim": wls("""
Vars:
x = 20
WLSEs:
lim(2*x, 0, 10) = 3
x = 2
"""),
        # The group caps x at 1 in a second pass.
        "second pass": wls("""
Vars:
x = 0
Params:
c = 5
n = 0
WLSEs:
x = c
Limits:
group [name=Cap]
if x > 1 [signal=TooHigh]
c = 1
n += 1
end
end
"""),
        # A group that signals after every pass: the passes end at the iteration limit.
        "every pass": wls("""
Vars:
x = 0
Params:
n = 0
WLSEs:
x = 3
Limits:
group [name=Always]
if x > -1 [signal=TooHigh]
n += 1
end
end
""", max_iter=5),
        # Three repetitions: k = 1, 2, 3, each fitting x = k + 0.5.
        "repeats": wls("""
Vars:
x = 0
Params:
k = 1
total = 0
WLSEs:
x = k
x = k + 1
PostProc:
total += x
k += 1
Repeats:
if k < 4
repeat
end
"""),
    })
    lim = results["lim"]
    assert (lim["status"], lim["log"]) == ("OK", [])
    assert lim["vars"] == pytest.approx([1.6], abs=1e-12)
    second = results["second pass"]
    assert (second["status"], second["log"]) == ("OK", [])
    assert second["vars"] == pytest.approx([1.0], abs=1e-12)
    assert second["params"] == [1.0, 1.0]
    every = results["every pass"]
    assert (every["status"], every["log"]) == ("MaximumIteration", ["Error! Msg=@SC.MaxIterLimit"])
    assert every["params"] == [5.0]
    repeats = results["repeats"]
    assert (repeats["status"], repeats["log"]) == ("OK", [])
    assert repeats["params"] == pytest.approx([4.0, 1.5 + 2.5 + 3.5], abs=1e-10)


def test_failures_of_a_solve():
    results = solve_in_child({
        "nan": wls("""
Vars:
x = 2
Params:
p = -1
WLSEs:
x = 1
x = sqrt(p) + 0*x
"""),
        "iterations": wls("""
Vars:
x = 1e6
WLSEs:
x^3 = 1000
""", max_iter=3),
    })
    nan = results["nan"]
    assert (nan["status"], nan["log"], nan["vars"]) == ("SolutionError", ["Error! Msg=@SC.NonFiniteValue (line 11)"], [2.0])
    iterations = results["iterations"]
    assert (iterations["status"], iterations["log"]) == ("MaximumIteration", ["Error! Msg=@SC.MaxIterLimit"])
    assert 1e5 < iterations["vars"][0] < 1e6   # three Gauss-Newton steps of a third each


LOAD_FAILURE_TAIL = ["Error! Msg=@SC.WLSReadFail", "Error! Msg=Cannot init the solver!"]

# Model body, the logger's lines before the common tail. The body's first line is line 5.
LOAD_FAILURES = {
    "no measurements": ("Vars:\nx\nECs:\nx = 1\n", ["Error! Msg=@SC.WLSNoWLSEs"]),
    "too few equations": ("Vars:\nx\ny\nWLSEs:\nx + y = 1\n", ["Error! Msg=@SC.WLSNotEnoughEQs"]),
    "measurement": ("Vars:\nx\nWLSEs:\nx = 1\nx = sin(1, 2)\n",
                    ["Error! LineNo=9, colNo=1, msg=@ET.FnParam#Commas",
                     "Error! LineNo=9, colNo=1, msg=@SC.CannotMakeExpressionTree",
                     "Error! LineNo=9, colNo=1, msg=@CS.WLSEsError"]),
    "constraint": ("Vars:\nx\nWLSEs:\nx = 1\nECs:\nx = sin(1, 2)\n",
                   ["Error! LineNo=10, colNo=1, msg=@ET.FnParam#Commas",
                    "Error! LineNo=10, colNo=1, msg=@SC.CannotMakeExpressionTree",
                    "Error! LineNo=10, colNo=1, msg=@CS.WLSECError"]),
    "negative weight": ("Vars:\nx\nWLSEs:\nx = 1\nx = 2 [w=-1]\n",
                        ["Error! LineNo=9, colNo=1, msg=@SC.WLSWrongWeight",
                         "Error! LineNo=9, colNo=1, msg=@CS.WLSEsError"]),
    "infinite weight": ("Vars:\nx\nWLSEs:\nx = 1 [w=1e999]\n",
                        ["Error! LineNo=8, colNo=1, msg=@SC.WLSWrongWeight",
                         "Error! LineNo=8, colNo=1, msg=@CS.WLSEsError"]),
    "weight names no symbol": ("Vars:\nx\nWLSEs:\nx = 1 [w=spread]\n",
                               ["Error! LineNo=8, colNo=1, msg=@SC.WLSWrongWeight",
                                "Error! LineNo=8, colNo=1, msg=@CS.WLSEsError"]),
}


def test_load_errors():
    results = solve_in_child({name: wls(body) for name, (body, _) in LOAD_FAILURES.items()})
    for name, (_, lines) in LOAD_FAILURES.items():
        assert results[name]["load"] is False, name
        assert results[name]["log"] == lines + LOAD_FAILURE_TAIL, name


def test_complex_least_squares():
    results = solve_in_child({
        # Without conjugate variables: the Hermitian least-squares solution
        # z = sum(w conj(a) b) / sum(w |a|^2) of a z = b.
        "hermitian": (wls("""
Vars:
z = 0
WLSEs:
z = 1+1i
2i*z = 2+6i [w=3]
""", domain="cmplx"), True),
        # With conjugate variables the pair stays conjugate: z and #z measured apart and their
        # sum together.
        "conjugate": (wls("""
Vars:
z = 0
WLSEs:
z = 1+1i
conj(z) = 1-1i
z + conj(z) = 3
""", domain="cmplx", conj=True), True),
    })
    hermitian = results["hermitian"]
    assert (hermitian["status"], hermitian["log"]) == ("OK", [])
    expected = ((1 + 1j) + 3 * (-2j) * (2 + 6j)) / (1 + 3 * 4)
    assert hermitian["vars"] == pytest.approx([expected], abs=1e-12)
    conjugate = results["conjugate"]
    assert (conjugate["status"], conjugate["log"]) == ("OK", [])
    z, z_conj = conjugate["vars"]
    assert z == pytest.approx(4 / 3 + 1j, abs=1e-12)
    assert z_conj == z.conjugate()
