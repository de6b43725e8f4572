#!/usr/bin/env bash
# Builds the benchmarks optimised (build/bench) and runs one: tools/bench.sh NAME [ARGS...].
# Installs what the benchmarks compare against: pugixml and libxml2 (XmlReadBench), SuiteSparse's
# KLU and UMFPACK (the native Newton runs, StateEstimationBench), SUNDIALS' IDA and KINSOL
# (DAEChainBench, NetworkBench); NumPy and SciPy for bench/kkt_scipy_check.py.
source "$(dirname "$0")/common.sh"
PACKAGES+=(libpugixml-dev libxml2-dev libsuitesparse-dev libsundials-dev python3-numpy python3-scipy)
install_missing
BENCH_DIR="$ROOT/build/bench"
configure "$BENCH_DIR" -DCMAKE_BUILD_TYPE=Release -DENGINE_TESTS=OFF -DENGINE_BENCH=ON -DENGINE_PYTHON=OFF
name="${1:?usage: tools/bench.sh NAME [ARGS...]}"
shift
cmake --build "$BENCH_DIR" -j "$JOBS" --target "$name"
"$BENCH_DIR/bench/$name" "$@"
