"""Loads the example models of this folder, solves them and prints their values.

Run it with the built module on the path, e.g.
    PYTHONPATH=build/release/python /usr/bin/python3 examples/solve_examples.py
"""

import ctypes
import os
import sys

import Vendrix as V

HERE = os.path.dirname(os.path.abspath(__file__))

# The console logger writes through the C library's buffered standard output, Python through
# its own: flushing both after each step keeps the diagnostics beside the step that caused them.
_libc = ctypes.CDLL(None)


def say(text=None):
    if text is not None:
        print(text)
    sys.stdout.flush()
    _libc.fflush(None)

# file, factory, problem kind
EXAMPLES = [
    ("nonlinear.model", V.createRealStaticModel, V.StaticProblem.NLE),
    ("complex.model", V.createComplexStaticModel, V.StaticProblem.NLE),
    ("diode.model", V.createRealStaticModel, V.StaticProblem.NLE),
    ("limits.model", V.createRealStaticModel, V.StaticProblem.NLE),
    ("statistics.model", V.createRealStaticModel, V.StaticProblem.NLE),
    ("divider.model", V.createRealStaticModel, V.StaticProblem.WLS),
    ("tank.model", V.createRealDynamicModel, V.DynamicProblem.DAE),
    ("logistic.model", V.createRealDynamicModel, V.DynamicProblem.ODE),
    ("lowpass.model", V.createRealDynamicModel, V.DynamicProblem.DAE),
]

# Steps of a dynamic model: from t = 0 in steps of the model's dTime.
STEPS = 10


def show(value):
    if isinstance(value, complex):
        return f"{value.real:.6g}{value.imag:+.6g}i"
    return f"{value:.6g}"


def solve(file_name, create, kind):
    say(f"== {file_name}")
    model = create(kind, V.getConsoleLogger())
    try:
        loaded = model.initFromFile(os.path.join(HERE, file_name))
        say()
        if not loaded:
            say("   could not be loaded")
            return False
        solver = model.getSolverInterface()
        if isinstance(kind, V.DynamicProblem):
            if not solver.reset(0.0):
                say("   could not be reset")
                return False
            status = solver.step(STEPS)
            say()
            say(f"   {STEPS} steps of {solver.getStepSize():g}: {status.name}")
        else:
            status = solver.solve()
            say()
            say(f"   solve: {status.name}")
        for name, value in zip(model.getVariableNames(), model.getVariableValues()):
            say(f"   {name} = {show(value)}")
        for name, value in zip(model.getParameterNames(), model.getAllParameterValues()):
            say(f"   {name} = {show(value)} (parameter)")
        return status == V.Solution.OK
    finally:
        model.release()


def main():
    results = [solve(*example) for example in EXAMPLES]
    return 0 if all(results) else 1


if __name__ == "__main__":
    sys.exit(main())
