#!/usr/bin/env bash
# Installs what is missing, builds optimised and solves the example models.
source "$(dirname "$0")/tools/common.sh"
install_missing
configure "$ROOT/build/release" -DCMAKE_BUILD_TYPE=Release -DENGINE_TESTS=OFF
cmake --build "$ROOT/build/release" -j "$JOBS"
"$ROOT/build/release/foundation_demo" "$ROOT/examples"
