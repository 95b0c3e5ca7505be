#!/usr/bin/env bash
# Builds the library and runs the whole test suite.
#   VT_BUILD_DIR   build folder (default build)
#   VT_SANITIZE    empty, address (ASan+UBSan) or thread
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
build=${VT_BUILD_DIR:-build}
cmake -S . -B "$build" -G Ninja -DVT_SANITIZE="${VT_SANITIZE:-}" -DVT_BUILD_BENCH="${VT_BUILD_BENCH:-ON}" >/dev/null
cmake --build "$build"
jobs=$(nproc)
ctest --test-dir "$build" --output-on-failure -j "$jobs" ${VT_CTEST_ARGS:-}
