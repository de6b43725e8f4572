#!/usr/bin/env bash
# Fuzzing with libFuzzer: builds the fuzz targets (only what they link) optimised, with debug
# information, by clang under AddressSanitizer and UndefinedBehaviorSanitizer, and runs each one.
#
#   tools/fuzz.sh build                 configure and build build/fuzz
#   tools/fuzz.sh run TARGET SECONDS [WORKERS]
#                                       fuzzes TARGET from a copy of its seed corpus in
#                                       build/fuzz/corpus/TARGET; crash, timeout and leak inputs
#                                       go to build/fuzz/artifacts/TARGET
#   tools/fuzz.sh smoke SECONDS         runs every target for SECONDS (one worker each)
# FUZZ_DIR chooses another build folder.
source "$(dirname "$0")/common.sh"

FUZZ_DIR="${FUZZ_DIR:-$ROOT/build/fuzz}"
TARGETS=(XmlMemoryFuzz XmlMemoryNoHeaderFuzz XmlFileFuzz ModelTextFuzz ModelDocumentFuzz)

seeds_of() {
  case "$1" in
    ModelTextFuzz) echo "$ROOT/fuzz/seeds/model" ;;
    ModelDocumentFuzz) echo "$ROOT/fuzz/seeds/document" ;;
    *) echo "$ROOT/fuzz/seeds/xml" ;;
  esac
}

build() {
  configure "$FUZZ_DIR" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++-16 \
    -DENGINE_SANITIZE=ON -DENGINE_FUZZ=ON -DENGINE_TESTS=OFF -DENGINE_BENCH=OFF -DENGINE_PYTHON=OFF \
    -DENGINE_WERROR=ON
  cmake --build "$FUZZ_DIR" -j "$JOBS" --target "${TARGETS[@]}"
}

run() {
  local target="$1" seconds="$2" workers="${3:-1}"
  local corpus="$FUZZ_DIR/corpus/$target" artifacts="$FUZZ_DIR/artifacts/$target"
  mkdir -p "$corpus" "$artifacts"
  cp -n "$(seeds_of "$target")"/* "$corpus"/ 2>/dev/null || true
  export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1:strict_string_checks=1:detect_stack_use_after_return=0"
  export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
  local extra=()
  if [ "$workers" -gt 1 ]; then extra=(-jobs="$workers" -workers="$workers"); fi
  (cd "$artifacts" && "$FUZZ_DIR/fuzz/$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
     -max_len=8192 -print_final_stats=1 -artifact_prefix="$artifacts/" "${extra[@]}" "$corpus")
}

case "${1:-}" in
  build) build ;;
  run) shift; run "$@" ;;
  smoke) for t in "${TARGETS[@]}"; do run "$t" "${2:-60}"; done ;;
  *) echo "usage: $0 build | run TARGET SECONDS [WORKERS] | smoke SECONDS" >&2; exit 2 ;;
esac
