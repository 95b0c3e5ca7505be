#!/usr/bin/env bash
# Starts the local service on a loopback address, runs an example against it and
# stops the service again. Fails when the service does not come up or the example fails.
#
#   example-against-service.sh <vt-local-service> <example> [address]
#
# Without an address it takes one from its own pid the way each test process does
# (127.64.0.0 to 127.127.255.255), so it never meets another test's service.
set -euo pipefail
service_binary=$1
example_binary=$2
address=${3:-127.$((64 + (($$ >> 16) & 63))).$((($$ >> 8) & 255)).$(($$ & 255))}

ready=$(mktemp)
"$service_binary" "$address" >"$ready" 2>&1 &
service=$!
trap 'kill $service 2>/dev/null; wait $service 2>/dev/null; rm -f "$ready"' EXIT
# The service prints its "listening" line once it accepts connections (certificates take a
# moment to generate); give up after 30 s or as soon as it has exited.
for _ in $(seq 1 300); do
    grep -q "listening" "$ready" && break
    kill -0 $service 2>/dev/null || break
    sleep 0.1
done
cat "$ready"
if ! grep -q "listening" "$ready"; then
    echo "the local service did not come up on $address" >&2
    exit 1
fi
"$example_binary" "$address"
