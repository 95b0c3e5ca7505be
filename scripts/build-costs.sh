#!/usr/bin/env bash
# Builds a fresh folder without ccache, as CI does, and lists the processor time (user + sys)
# each target's compiles and links took, costliest first, then the total: where a stage's build
# time goes. Every compile and link runs through this script as the launcher and notes its own.
#
#   build-costs.sh <build folder> [cmake arguments...]    e.g.
#   build-costs.sh /tmp/costs-tsan -DVT_SANITIZE=thread -DVT_BUILD_BENCH=OFF
#   VT_BUILD_JOBS  compile jobs (default nproc)
set -uo pipefail
if [[ -n "${VT_BUILD_COSTS:-}" ]]; then
    # Launcher mode: run the command and note "<processor s> <output file>".
    out=""
    previous=""
    for argument in "$@"; do
        [[ $previous == -o ]] && out=$argument
        previous=$argument
    done
    "$@"
    status=$?
    # `times` must run in this shell to see its child: its second line is the child's.
    times >"$VT_BUILD_COSTS.$$"
    awk -v out="$out" 'NR == 2 {
        total = 0
        for (i = 1; i <= 2; ++i) { split($i, part, /[ms]/); total += part[1] * 60 + part[2] }
        printf "%.3f %s\n", total, out
    }' "$VT_BUILD_COSTS.$$" >>"$VT_BUILD_COSTS"
    rm -f "$VT_BUILD_COSTS.$$"
    exit "$status"
fi
source_dir=$(cd "$(dirname "$0")/.." && pwd)
build=${1:?usage: build-costs.sh <build folder> [cmake arguments...]}
shift
rm -rf "$build"
mkdir -p "$build"
build=$(cd "$build" && pwd)
export VT_BUILD_COSTS=$build/build-costs.txt CCACHE_DISABLE=1
unset CMAKE_C_COMPILER_LAUNCHER CMAKE_CXX_COMPILER_LAUNCHER
launcher=$source_dir/scripts/build-costs.sh
cmake -S "$source_dir" -B "$build" -G Ninja -DCMAKE_C_COMPILER_LAUNCHER="$launcher" \
    -DCMAKE_CXX_COMPILER_LAUNCHER="$launcher" -DCMAKE_CXX_LINKER_LAUNCHER="$launcher" "$@" >/dev/null
cmake --build "$build" --parallel "${VT_BUILD_JOBS:-$(nproc)}" >"$build/build.log" || {
    tail -20 "$build/build.log"
    exit 1
}
# An object names its target's folder (CMakeFiles/<target>.dir/...); a link, its output.
awk '{
    target = $2
    if (match(target, /CMakeFiles\/[^\/]+\.dir\//)) target = substr(target, RSTART + 11, RLENGTH - 16)
    else { sub(/.*\//, "", target); target = target " (link)" }
    cost[target] += $1
    total += $1
} END {
    for (t in cost) printf "%8.1f  %s\n", cost[t], t
    printf "%8.1f  in all\n", total
}' "$VT_BUILD_COSTS" | sort -k1,1 -g -r
