#!/usr/bin/env python3
"""Solves the constrained least-squares systems StateEstimationBench wrote (--kkt DIR) with
SciPy's sparse direct solver and compares the estimate they lead to with the engine's.

Each kkt_<buses>_<k>.bin holds the system [HᵀWH Eᵀ; E 0] of Gauss-Newton iteration k (n, entries,
column starts, rows, values, right-hand side); the estimate is the sum of the steps' first
(buses - 1) entries, as the native Gauss-Newton adds them from a flat start. estimate_<buses>.bin
holds the engine's estimate. Exits 1 when an estimate differs by more than 1e-10 relative to the
largest angle.

Usage: kkt_scipy_check.py DIR
"""
import glob
import os
import re
import sys

import numpy as np
from scipy.sparse import csc_matrix
from scipy.sparse.linalg import spsolve

LIMIT = 1e-10


def read_system(path):
    with open(path, "rb") as f:
        n, nnz = np.fromfile(f, dtype=np.int32, count=2)
        ap = np.fromfile(f, dtype=np.int32, count=n + 1)
        ai = np.fromfile(f, dtype=np.int32, count=nnz)
        ax = np.fromfile(f, dtype=np.float64, count=nnz)
        rhs = np.fromfile(f, dtype=np.float64, count=n)
    return csc_matrix((ax, ai, ap), shape=(n, n)), rhs


def main():
    if len(sys.argv) != 2:
        print(__doc__.strip().splitlines()[-1], file=sys.stderr)
        return 2
    folder = sys.argv[1]
    systems = {}
    for path in glob.glob(os.path.join(folder, "kkt_*_*.bin")):
        m = re.search(r"kkt_(\d+)_(\d+)\.bin$", path)
        if m:
            systems.setdefault(int(m.group(1)), []).append((int(m.group(2)), path))
    if not systems:
        print("no systems in", folder, file=sys.stderr)
        return 2
    worst = 0.0
    for buses in sorted(systems):
        nv = buses - 1
        x = np.zeros(nv)
        for _, path in sorted(systems[buses]):
            a, rhs = read_system(path)
            x += spsolve(a, rhs)[:nv]
        with open(os.path.join(folder, "estimate_%d.bin" % buses), "rb") as f:
            count = int(np.fromfile(f, dtype=np.int32, count=1)[0])
            engine = np.fromfile(f, dtype=np.float64, count=count)
        difference = np.max(np.abs(x - engine)) / max(np.max(np.abs(engine)), 1e-300)
        worst = max(worst, difference)
        print("%8d buses, %d iterations: SciPy KKT estimate against the engine's %.1e relative"
              % (buses, len(systems[buses]), difference))
    return 0 if worst <= LIMIT else 1


if __name__ == "__main__":
    sys.exit(main())
