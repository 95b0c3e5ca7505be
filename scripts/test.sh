#!/usr/bin/env bash
# Builds the library and runs the whole test suite.
#   VT_BUILD_DIR   build folder (default build)
#   VT_SANITIZE    empty, address (ASan+UBSan) or thread (with tests/tsan.supp)
#   VT_BUILD_TYPE  CMake build type (default: the folder's, RelWithDebInfo when new)
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
build=${VT_BUILD_DIR:-build}
cmake -S . -B "$build" -G Ninja -DVT_SANITIZE="${VT_SANITIZE:-}" -DVT_BUILD_BENCH="${VT_BUILD_BENCH:-ON}" \
    ${VT_BUILD_TYPE:+-DCMAKE_BUILD_TYPE="$VT_BUILD_TYPE"} >/dev/null
cmake --build "$build"
# Twice as many tests as cores, and at least eight: many of them spend their time waiting
# for a stalled or trickling server to be given up on (longer under the thread sanitizer),
# and those waits then overlap.
jobs=$(( $(nproc) * 2 ))
(( jobs < 8 )) && jobs=8
if [[ "${VT_SANITIZE:-}" == "thread" ]]; then
    # POCO and OpenSSL are not instrumented; the file says which of their races are theirs.
    export TSAN_OPTIONS="suppressions=$PWD/tests/tsan.supp ${TSAN_OPTIONS:-}"
fi
ctest --test-dir "$build" --output-on-failure -j "$jobs" ${VT_CTEST_ARGS:-}
