#!/usr/bin/env bash
# Builds the library, starts the local service on a loopback address, runs the quick-start
# example against it and stops the service again.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
build=${VT_BUILD_DIR:-build}
cmake -S . -B "$build" -G Ninja >/dev/null
cmake --build "$build" --target vt-local-service quickstart
address=${VT_EXAMPLE_ADDRESS:-127.0.77.1}
ready=$(mktemp)
"$build/testing/vt-local-service" "$address" >"$ready" 2>&1 &
service=$!
trap 'kill $service 2>/dev/null; wait $service 2>/dev/null; rm -f "$ready"' EXIT
for _ in $(seq 1 100); do grep -q "listening" "$ready" && break; sleep 0.1; done
cat "$ready"
"$build/examples/quickstart" "$address"
