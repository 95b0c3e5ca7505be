#!/usr/bin/env bash
# Installs the library from a build folder into a temporary prefix, checks what was installed,
# builds the quick start against it out of tree twice (through the CMake package and through
# pkg-config) and runs both against a local service of their own.
#
#   package-test.sh <build folder> <vt-local-service> [compiler and linker flags]
#
# The flags are passed to both consumer builds: a sanitizer build of the library needs its
# runtime in the application too.
set -euo pipefail
source_dir=$(cd "$(dirname "$0")/.." && pwd)
build=$1
service=$2
flags=${3:-}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
prefix=$work/prefix
fail() { echo "package: $*" >&2; exit 1; }

cmake --install "$build" --prefix "$prefix" >/dev/null

# The shared object: the link name, the SONAME file and the versioned file.
pc=$(find "$prefix" -name vt_sdk.pc)
[[ -n "$pc" ]] || fail "no vt_sdk.pc installed"
libdir=$(dirname "$(dirname "$pc")")
[[ -L "$libdir/libvt_sdk.so" ]] || fail "no link libvt_sdk.so in $libdir"
real=$(readlink -f "$libdir/libvt_sdk.so")
[[ "$real" =~ /libvt_sdk\.so\.[0-9]+\.[0-9]+\.[0-9]+$ ]] || fail "libvt_sdk.so points at $real"
soname=$(readelf -d "$real" | sed -n 's/.*(SONAME).*\[\(.*\)\]/\1/p')
[[ "$soname" =~ ^libvt_sdk\.so\.[0-9]+$ && -e "$libdir/$soname" ]] || fail "SONAME '$soname' is not installed"
[[ -f "$libdir/cmake/vt_sdk/vt_sdkConfig.cmake" && -f "$libdir/cmake/vt_sdk/vt_sdkConfigVersion.cmake" ]] ||
    fail "no CMake package files in $libdir/cmake/vt_sdk"

# The headers: public ones only, each including standard headers and vtr headers alone.
include=$prefix/include
standard='^<[a-z_]+>$'
[[ -f "$include/vtr/Vantrel.h" ]] || fail "vtr/Vantrel.h is not installed"
private=$(cd "$include" && find vtr -name '*Impl.h' -o -path '*/detail/*' -o -name 'Vtn*' -o -name 'VTN_*')
[[ -z "$private" ]] || fail "private headers installed: $private"
while IFS= read -r line; do
    file=${line%%:*}
    target=$(sed -E 's/^[^#]*#[[:space:]]*include[[:space:]]*//' <<<"${line#*:}")
    target=${target%%[[:space:]]*}
    case "$target" in
        \"vtr/*\")
            [[ -f "$include/${target//\"/}" ]] || fail "$file includes $target, which is not installed" ;;
        \<*\>)
            [[ "$target" =~ $standard ]] || fail "$file includes $target, not a standard header" ;;
        *) fail "$file includes $target" ;;
    esac
done < <(cd "$include" && grep -rn '^[[:space:]]*#[[:space:]]*include' vtr)

# Built through the CMake package (which also compiles every installed header on its own).
cmake -S "$source_dir/tests/package/consumer" -B "$work/with-cmake" -G Ninja \
    -DCMAKE_PREFIX_PATH="$prefix" -DCMAKE_FIND_USE_PACKAGE_REGISTRY=OFF \
    -DVT_QUICKSTART_SOURCE="$source_dir/examples/quickstart.cpp" \
    -DCMAKE_CXX_FLAGS="$flags" -DCMAKE_EXE_LINKER_FLAGS="$flags" >/dev/null
cmake --build "$work/with-cmake" --parallel "${CMAKE_BUILD_PARALLEL_LEVEL:-2}"

# Built through pkg-config, as a Makefile would.
export PKG_CONFIG_PATH="$libdir/pkgconfig"
pkg-config --exists vt_sdk || fail "pkg-config does not find vt_sdk"
read -r -a pc_flags <<<"$(pkg-config --cflags --libs vt_sdk)"
read -r -a extra <<<"$flags"
"${CXX:-c++}" -std=c++17 "${extra[@]}" -o "$work/quickstart-pkg-config" \
    "$source_dir/examples/quickstart.cpp" "${pc_flags[@]}" \
    -Wl,-rpath,"$(pkg-config --variable=libdir vt_sdk)"

for example in "$work/with-cmake/quickstart" "$work/quickstart-pkg-config"; do
    # Each must run on the installed library, not the one in the build folder.
    resolved=$(ldd "$example" | sed -n 's/.*libvt_sdk\.so[^ ]* => \([^ ]*\).*/\1/p')
    [[ "$(readlink -f "$resolved")" == "$real" ]] || fail "$example loads libvt_sdk from '$resolved'"
    echo "== $example"
    "$source_dir/scripts/example-against-service.sh" "$service" "$example"
done
