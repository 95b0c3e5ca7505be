#!/usr/bin/env bash
# Builds the library, starts the local service on a loopback address, runs the quick-start
# example against it and stops the service again.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
build=${VT_BUILD_DIR:-build}
cmake -S . -B "$build" -G Ninja >/dev/null
cmake --build "$build" --target vt-local-service quickstart
scripts/example-against-service.sh "$build/testing/vt-local-service" "$build/examples/quickstart" \
    "${VT_EXAMPLE_ADDRESS:-127.0.77.1}"
