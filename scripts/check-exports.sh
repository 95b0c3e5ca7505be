#!/usr/bin/env bash
# Fails when the shared object exports anything but the public interface: every defined
# dynamic symbol, demangled, must name something in namespace vtr (type information, virtual
# tables and thunks of vtr classes included). Nothing else is allowed, not even what the
# toolchain adds: the library's version script makes every other symbol local.
#
#   check-exports.sh <libvt_sdk.so>
set -euo pipefail
library=$1

symbols=$(nm -D --defined-only -C "$library" | cut -d' ' -f3-)
# Guard against a listing that is empty for the wrong reason (no dynamic table, nm failing):
# the entry point of the library must be there.
if ! grep -q '^vtr::Vantrel::logIn(' <<<"$symbols"; then
    echo "$library: vtr::Vantrel::logIn is not exported" >&2
    exit 1
fi
outside=$(sed -E 's/^(typeinfo name for|typeinfo for|vtable for|VTT for|construction vtable for|non-virtual thunk to|virtual thunk to|covariant return thunk to|guard variable for) //' \
          <<<"$symbols" | grep -v '^vtr::' || true)
if [[ -n "$outside" ]]; then
    echo "$library exports $(wc -l <<<"$outside") symbols outside namespace vtr:" >&2
    head -n 50 <<<"$outside" >&2
    exit 1
fi
echo "$library: $(wc -l <<<"$symbols") exported symbols, all in namespace vtr"
