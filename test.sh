#!/usr/bin/env bash
# Installs what is missing, builds and runs every test: the C++ tests under
# AddressSanitizer and UndefinedBehaviorSanitizer, then the Python tests.
source "$(dirname "$0")/tools/common.sh"
install_missing
ensure_comma_locale

# The libraries' folders include one way only, and every source file sits beside its header.
bash "$ROOT/tools/include_graph.sh"
# No function of the libraries runs over 150 lines but the evaluation machine's dispatch loops.
bash "$ROOT/tools/function_lengths.sh"

ASAN_DIR="$ROOT/build/asan"
configure "$ASAN_DIR" -DCMAKE_BUILD_TYPE=Debug -DENGINE_SANITIZE=ON -DENGINE_WERROR=ON -DENGINE_PYTHON=OFF -DENGINE_BENCH=ON
cmake --build "$ASAN_DIR" -j "$JOBS"
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1:strict_string_checks=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
(cd "$ASAN_DIR" && ctest --output-on-failure -j "$JOBS" --timeout 600)

# The Python module is loaded by an interpreter that is not sanitized: build it plainly, with the
# rest of the optimised build that run.sh makes, where a warning is an error as well.
REL_DIR="$ROOT/build/release"
configure "$REL_DIR" -DCMAKE_BUILD_TYPE=Release -DENGINE_TESTS=OFF -DENGINE_PYTHON=ON -DENGINE_WERROR=ON
cmake --build "$REL_DIR" -j "$JOBS"
if ls "$ROOT"/tests/python/test_*.py >/dev/null 2>&1; then
  PYTHONPATH="$REL_DIR/python" /usr/bin/python3 -m pytest -q "$ROOT/tests/python"
else
  echo "No Python tests yet."
fi

# Fuzzing: a clang build of the fuzz targets (only what they link), each run for a bounded time
# from its seed corpus. The ordinary test run above already replayed the seeds and every saved
# crash input through the same entry points.
"$ROOT/tools/fuzz.sh" build
"$ROOT/tools/fuzz.sh" smoke 60
