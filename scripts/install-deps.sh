#!/usr/bin/env bash
# Installs the Debian 12 packages the project builds and tests with, when any is missing.
set -euo pipefail
packages=(build-essential cmake ninja-build pkg-config libpoco-dev libssl-dev
          libgtest-dev libgmock-dev libbenchmark-dev clang lld openssl curl util-linux iproute2)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  sudo_cmd=(); [ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
  "${sudo_cmd[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq "${missing[@]}"
fi
