#!/usr/bin/env bash
# Checks the library's layers against its includes, without compiling anything:
#  - the layers named by the vt_layer(<target> <folder> <dependencies>...) lines of
#    CMakeLists.txt form no cycle;
#  - every file of a layer includes headers of its own layer or of the layers below it (those
#    it depends on, directly or through others), never one of a higher or unrelated layer;
#  - an installed header (include/vtr) includes installed headers alone. The installed headers
#    belong to the layer whose folder is src/vtr.
#
#   check-layers.sh [source folder]
#
# Includes are written from the include roots (include/, nimb/src/, src/), so a quoted
# include names its file exactly; one found under no root (a generated header) is passed over.
set -euo pipefail
source_dir=${1:-$(cd "$(dirname "$0")/.." && pwd)}
cd "$source_dir"

declare -A folder_of deps_of
layers=()
while read -r name folder rest; do
    layers+=("$name")
    folder_of[$name]=$folder
    deps_of[$name]=$rest
done < <(sed -n 's/^[[:space:]]*vt_layer(\([^)]*\)).*/\1/p' CMakeLists.txt)
[[ ${#layers[@]} -gt 0 ]] || { echo "layers: no vt_layer lines in CMakeLists.txt" >&2; exit 1; }

# Only dependencies on other layers count; the rest are outside libraries.
for name in "${layers[@]}"; do
    kept=()
    for dep in ${deps_of[$name]}; do
        [[ -n ${folder_of[$dep]+x} ]] && kept+=("$dep")
    done
    deps_of[$name]=${kept[*]:-}
done

# A cycle among the layers: tsort names it.
edges=$(for name in "${layers[@]}"; do
    echo "$name $name"
    for dep in ${deps_of[$name]}; do echo "$dep $name"; done
done)
if ! loop=$(tsort <<<"$edges" 2>&1 >/dev/null); then
    echo "layers: the layers depend on each other in a cycle:" >&2
    grep -v 'input contains a loop' <<<"$loop" | sed 's/^tsort: /  /' | sort -u >&2
    exit 1
fi

# What each layer may include: itself and everything below it.
declare -A allowed
for name in "${layers[@]}"; do
    reach=" $name "
    todo=(${deps_of[$name]})
    while [[ ${#todo[@]} -gt 0 ]]; do
        dep=${todo[0]}
        todo=("${todo[@]:1}")
        [[ $reach == *" $dep "* ]] && continue
        reach+="$dep "
        todo+=(${deps_of[$dep]})
    done
    allowed[$name]=$reach
done

# The layer of each file, by its folder (include/vtr is the installed face of src/vtr), and
# of each header by the name it is included under.
declare -A layer_of_file layer_of_header installed
for name in "${layers[@]}"; do
    folder=${folder_of[$name]}
    roots=("$folder")
    [[ $folder == src/* && -d include/${folder#src/} ]] && roots+=("include/${folder#src/}")
    while IFS= read -r file; do
        layer_of_file[$file]=$name
        if [[ $file == *.h ]]; then
            case $file in
                include/*) key=${file#include/}; installed[$key]=1 ;;
                nimb/src/*) key=${file#nimb/src/} ;;
                src/*) key=${file#src/} ;;
            esac
            layer_of_header[$key]=$name
        fi
    done < <(find "${roots[@]}" -type f \( -name '*.h' -o -name '*.cpp' \) | sort)
done

failures=0
while IFS= read -r line; do
    file=${line%%:*}
    rest=${line#*:}
    number=${rest%%:*}
    [[ ${rest#*:} =~ \"([^\"]*)\" ]] || continue
    header=${BASH_REMATCH[1]}
    target=${layer_of_header[$header]:-}
    [[ -n $target ]] || continue
    own=${layer_of_file[$file]}
    if [[ ${allowed[$own]} != *" $target "* ]]; then
        echo "layers: $file:$number includes \"$header\" of $target, which $own does not depend on" >&2
        failures=$((failures + 1))
    elif [[ $file == include/* && -z ${installed[$header]:-} ]]; then
        echo "layers: $file:$number includes \"$header\", which is not installed" >&2
        failures=$((failures + 1))
    fi
done < <(grep -nE '^[[:space:]]*#[[:space:]]*include[[:space:]]*"' "${!layer_of_file[@]}")

if [[ $failures -gt 0 ]]; then
    echo "layers: $failures include(s) against the layers" >&2
    exit 1
fi
echo "layers: ${#layers[@]} layers, ${#layer_of_file[@]} files, no cycle and no include against them"
