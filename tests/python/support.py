"""Shared pieces of the Python tests: a model text and a child interpreter with the module."""

import os
import subprocess
import sys

import Vendrix as V

# Two circles: x^2 + y^2 = r1^2 and (x - 1)^2 + y^2 = r2^2 meet at x = 1.375, y = sqrt(2.109375).
CIRCLES = """Header:
\tmaxIter = 50
end
Model [type=NL, domain=real, eps=1e-10]:
Vars:
\tx = 1 [out=true]
\ty = 0.5
Params:
\tr1 = 2
\tr2 = 1.5 [out=true]
NLEs:
\tx^2 + y^2 = r1^2
\t(x - 1)^2 + y^2 = r2^2
end
"""


def run_python(code, timeout):
    """Runs code in a new interpreter that finds the module the way this one does."""
    env = dict(os.environ)
    paths = [os.path.dirname(V.__file__)] + [p for p in sys.path if p]
    env["PYTHONPATH"] = os.pathsep.join(paths)
    return subprocess.run([sys.executable, "-c", code], capture_output=True, text=True, env=env, timeout=timeout)
