#!/usr/bin/env bash
# Builds the library and runs the whole test suite.
#   VT_BUILD_DIR   build folder (default build)
#   VT_SANITIZE    empty, address (ASan+UBSan) or thread (with tests/tsan.supp)
#   VT_BUILD_TYPE  CMake build type (default: the folder's, RelWithDebInfo when new)
#   VT_BUILD_BENCH ON to build the benchmarks as well (default OFF: bench/run builds them)
#   VT_CTEST_ARGS  more ctest arguments, e.g. "-R regex"
#   VT_LONG_RUNS   1 to run the long runs too (tests/longrun, label longrun: minutes of
#                  processor time each, so they are left out unless asked for)
#   VT_TEST_COSTS_FROM  another build folder whose last run's test times order this run's
#                  tests, longest first, when this folder has none of its own
#   VT_TEST_WAIT_SCALE  multiplies every test's wait bound, for a slow machine (default 1)
#   VT_BUILD_ONLY  1 to stop once the build is done
# The build and the tests each say how long they took and the processor time they used.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
build=${VT_BUILD_DIR:-build}
TIMEFORMAT='   %0Rs, processor time %0Us user + %0Ss sys'
cmake -S . -B "$build" -G Ninja -DVT_SANITIZE="${VT_SANITIZE:-}" -DVT_BUILD_BENCH="${VT_BUILD_BENCH:-OFF}" \
    ${VT_BUILD_TYPE:+-DCMAKE_BUILD_TYPE="$VT_BUILD_TYPE"} >/dev/null
echo "== build $build"
time cmake --build "$build"
[[ "${VT_BUILD_ONLY:-}" == 1 ]] && exit 0
# Twice as many tests as cores, and at least twelve: most of them spend their time waiting
# for a stalled or trickling server to be given up on, or for a held reply (longer under a
# sanitizer), and those waits then overlap. No verdict depends on the speed this leaves each
# test: every wait's bound is generous (tests/support/WaitBounds.h).
jobs=$(( $(nproc) * 2 ))
(( jobs < 12 )) && jobs=12
if [[ "${VT_SANITIZE:-}" == "thread" ]]; then
    # POCO and OpenSSL are not instrumented; the file says which of their races are theirs.
    export TSAN_OPTIONS="suppressions=$PWD/tests/tsan.supp ${TSAN_OPTIONS:-}"
fi
# ctest starts the tests that took longest last time first; without times of its own it
# starts them in the order they are declared, and a long batch declared late then runs on
# alone at the end while the other cores idle. The batches have the same names in every build
# folder, so another folder's times order them well enough.
costs="$build/Testing/Temporary/CTestCostData.txt"
seed="${VT_TEST_COSTS_FROM:+$VT_TEST_COSTS_FROM/Testing/Temporary/CTestCostData.txt}"
if [[ ! -e $costs && -n $seed && -e $seed ]]; then
    mkdir -p "$(dirname "$costs")"
    cp "$seed" "$costs"
fi
echo "== tests in $build, $jobs at once"
# Each batch of cases writes what it ran here (tests/CMakeLists.txt).
reports="$build/test-reports"
rm -rf "$reports"
status=0
long_runs=(-LE longrun)
[[ "${VT_LONG_RUNS:-}" == 1 ]] && long_runs=()
time ctest --test-dir "$build" --output-on-failure -j "$jobs" "${long_runs[@]}" ${VT_CTEST_ARGS:-} || status=$?
cases=0
for report in "$reports"/*.xml; do
    [[ -e $report ]] || continue
    ran=$(grep -o -m1 '<testsuites tests="[0-9]*"' "$report" | grep -o '[0-9][0-9]*' || true)
    cases=$((cases + ${ran:-0}))
done
echo "== $cases test cases ran in $build"
# The ten cases that cost the most processor time, with their wall time: the test binaries note
# each case's in its report (tests/support/main/TestMain.cpp), the command tests theirs in a
# .cost file of their own (scripts/timed-test.sh).
echo "== the ten costliest cases in $build (processor s, wall s)"
{
    for report in "$reports"/*.xml; do
        [[ -e $report ]] || continue
        binary=$(basename "$report" .xml)
        awk -v binary="${binary%-*}" '
            /<testcase / {
                name = ""; suite = ""; wall = ""
                if (match($0, / name="[^"]*"/)) name = substr($0, RSTART + 7, RLENGTH - 8)
                if (match($0, / classname="[^"]*"/)) suite = substr($0, RSTART + 12, RLENGTH - 13)
                if (match($0, / time="[^"]*"/)) wall = substr($0, RSTART + 7, RLENGTH - 8)
            }
            /<property name="processor_time" / && match($0, /value="[^"]*"/) {
                printf "%s %s %s:%s.%s\n", substr($0, RSTART + 7, RLENGTH - 8), wall, binary, suite, name
            }' "$report"
    done
    for report in "$reports"/*.cost; do
        if [[ -e $report ]]; then cat "$report"; fi
    done
} | sort -k1,1 -g -r | awk 'NR <= 10 { printf "   %8.1f %8.1f  %s\n", $1, $2, $3 }'
exit "$status"
