#!/usr/bin/env bash
# Checks the library's locking with clang's thread-safety analysis: every field marked
# GUARDED_BY is touched only with its mutex held, every function marked REQUIRES is called
# with it held, and a lock is released on every path that took it (nimb/src/threads). It
# compiles no code: each translation unit of the library is only parsed and analysed
# (-fsyntax-only), from the compile commands of a clang tree of which only the precompiled
# headers are built.
#   VT_TSA_BUILD_DIR  the tree (default build-thread-safety)
#   VT_TSA_JOBS       translation units analysed at once (default nproc)
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
build=${VT_TSA_BUILD_DIR:-build-thread-safety}
jobs=${VT_TSA_JOBS:-$(nproc)}
cmake -S . -B "$build" -G Ninja -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_EXPORT_COMPILE_COMMANDS=ON \
    -DVT_BUILD_TESTS=OFF -DVT_BUILD_BENCH=OFF -DVT_UNITY_BUILD=ON >/dev/null
# The outside headers every batch reads are parsed once, as for a build.
pch=$(ninja -C "$build" -t targets all | grep -o '^[^:]*cmake_pch\.hxx\.pch' || true)
if [[ -n $pch ]]; then
    # shellcheck disable=SC2086
    ninja -C "$build" $pch >/dev/null
fi
# One line per translation unit of the library's layers (src/, nimb/src/, and the unity batches
# made of them): its folder, then its command with the output dropped and the analysis asked for.
python3 - "$build" "$PWD" >"$build/thread-safety-commands" <<'PY'
import json, shlex, sys
build, source = sys.argv[1], sys.argv[2]
layers = (source + "/src/", source + "/nimb/src/")
for entry in json.load(open(build + "/compile_commands.json")):
    path = entry["file"]
    # The precompiled headers' own entries make them; they are built above.
    if not (path.startswith(layers) or "/CMakeFiles/vt_" in path) or path.endswith("/cmake_pch.hxx.cxx"):
        continue
    args = entry.get("arguments") or shlex.split(entry["command"])
    kept, skip = [], False
    for arg in args:
        if skip:
            skip = False
            continue
        if arg in ("-o", "-MF", "-MT"):
            skip = True
            continue
        if arg in ("-c", "-MD"):
            continue
        kept.append(arg)
    kept += ["-fsyntax-only", "-Wno-everything", "-Wthread-safety", "-Wthread-safety-beta",
             "-Werror=thread-safety", "-Werror=thread-safety-beta", "-ferror-limit=0"]
    print(entry["directory"] + "\t" + shlex.join(kept))
PY
units=$(wc -l <"$build/thread-safety-commands")
echo "== thread-safety analysis of $units translation units, $jobs at once"
# xargs fails when any unit does; each unit's warnings are printed as clang writes them.
tr '\n' '\0' <"$build/thread-safety-commands" |
    xargs -0 -P "$jobs" -I{} bash -c 'cd "${1%%$'"'"'\t'"'"'*}" && eval "${1#*$'"'"'\t'"'"'}"' _ {}
echo "== thread-safety analysis clean"
