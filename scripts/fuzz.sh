#!/usr/bin/env bash
# Builds every libFuzzer target (fuzz/<name>.cpp -> fuzz_<name>) with clang, AddressSanitizer
# and UndefinedBehaviorSanitizer, runs each for a bounded time and fails when any of them finds
# a crash, a leak, undefined behaviour, a broken invariant, a time-out or runs out of memory.
#   FUZZ_SECONDS       run time of each target (default 8: the same fuzzing, about three and a
#                      half minutes of processor time in all, on any machine)
#   FUZZ_JOBS          targets run at once (default and maximum: nproc)
#   FUZZ_TARGETS       names to run, space-separated (default: every fuzz/*.cpp)
#   VT_FUZZ_BUILD_DIR  build folder (default build-fuzz)
#   VT_BUILD_JOBS      compile jobs (default nproc)
#   FUZZ_BUILD_ONLY    1 to stop once the targets are built
# Seeds and dictionaries: fuzz/seeds.conf. A failing input is kept under
# <build>/fuzz-artifacts/; reproduce with: <build>/fuzz/fuzz_<name> <input>
set -euo pipefail
cd "$(dirname "$0")/.."

build=${VT_FUZZ_BUILD_DIR:-build-fuzz}
# Each target gets a fixed time, whatever the cores: what a target finds follows from the time
# it runs, and a time that grew with the cores spent twice the processor time on eight cores as
# on two. A longer search is FUZZ_SECONDS away.
seconds=${FUZZ_SECONDS:-8}
cores=$(nproc)
jobs=${FUZZ_JOBS:-$cores}
(( jobs > cores )) && jobs=$cores
(( jobs < 1 )) && jobs=1

if [[ -n "${FUZZ_TARGETS:-}" ]]; then
    read -r -a names <<<"$FUZZ_TARGETS"
else
    names=()
    for source in fuzz/*.cpp; do
        names+=("$(basename "$source" .cpp)")
    done
fi
if (( ${#names[@]} == 0 )); then
    echo "fuzz: no targets" >&2
    exit 1
fi

echo "== configure $build (clang, ASan + UBSan, libFuzzer)"
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
    -DVT_SANITIZE=address -DVT_BUILD_FUZZ=ON -DVT_BUILD_TESTS=OFF -DVT_BUILD_BENCH=OFF >/dev/null
targets=()
for name in "${names[@]}"; do
    targets+=("fuzz_$name")
done
echo "== build ${#targets[@]} targets"
cmake --build "$build" --parallel "${VT_BUILD_JOBS:-$cores}" --target "${targets[@]}"
[[ "${FUZZ_BUILD_ONLY:-}" == 1 ]] && exit 0

logs="$build/fuzz-logs"
artifacts="$build/fuzz-artifacts"
rm -rf "$logs"
mkdir -p "$logs" "$artifacts"

# Reads one target's line of fuzz/seeds.conf: sets `dictionary` and `seeds`.
target_config() {
    local name=$1 line
    dictionary=""
    seeds=()
    if [[ -d "fuzz/corpus/$name" ]]; then
        seeds+=("fuzz/corpus/$name")
    fi
    line=$(grep -E "^$name[[:space:]]" fuzz/seeds.conf 2>/dev/null || true)
    [[ -z "$line" ]] && return 0
    read -r -a fields <<<"$line"
    if [[ "${fields[1]:--}" != "-" ]]; then
        dictionary="fuzz/${fields[1]}"
    fi
    for folder in "${fields[@]:2}"; do
        seeds+=("tests/fixtures/$folder")
    done
}

run_target() {
    local name=$1 status=0
    local corpus="$build/fuzz-corpus/$name"
    mkdir -p "$corpus"
    target_config "$name"
    local options=(-max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -max_len=65536
        -print_final_stats=1 -artifact_prefix="$artifacts/$name-")
    [[ -n "$dictionary" ]] && options+=(-dict="$dictionary")
    # New inputs go to the first folder only; the seed folders are read, never written.
    ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:symbolize=1 \
    UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
        "$build/fuzz/fuzz_$name" "${options[@]}" "$corpus" "${seeds[@]}" \
        >"$logs/$name.log" 2>&1 || status=$?
    echo "$status" >"$logs/$name.status"
}

echo "== run each target for ${seconds}s, $jobs at once"
started=$SECONDS
for name in "${names[@]}"; do
    while (( $(jobs -rp | wc -l) >= jobs )); do
        wait -n || true
    done
    run_target "$name" &
done
wait

failed=0
for name in "${names[@]}"; do
    status=$(cat "$logs/$name.status" 2>/dev/null || echo "missing")
    runs=$(grep -Eo 'stat::number_of_executed_units: *[0-9]+' "$logs/$name.log" | grep -Eo '[0-9]+$' || echo "?")
    if [[ "$status" == "0" ]]; then
        printf '  ok      %-30s %s runs\n' "$name" "$runs"
    else
        failed=1
        printf '  FAILED  %-30s exit %s, log %s\n' "$name" "$status" "$logs/$name.log"
        grep -E "ERROR: |SUMMARY: |invariant broken|Test unit written" "$logs/$name.log" | head -8 | sed 's/^/          /'
    fi
done
echo "== fuzzing took $((SECONDS - started))s"
exit "$failed"
