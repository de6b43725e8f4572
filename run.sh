#!/usr/bin/env bash
# Installs what is missing, builds optimised and solves the example models through the Python
# module, then samples the plots of a model from C++.
source "$(dirname "$0")/tools/common.sh"
install_missing
configure "$ROOT/build/release" -DCMAKE_BUILD_TYPE=Release -DENGINE_TESTS=OFF -DENGINE_PYTHON=ON
cmake --build "$ROOT/build/release" -j "$JOBS"
PYTHONPATH="$ROOT/build/release/python" /usr/bin/python3 "$ROOT/examples/solve_examples.py"
"$ROOT/build/release/plot_demo"
