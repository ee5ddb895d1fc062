#!/usr/bin/env bash
# Checks how the folders under source/ include each other ("root" is source/ itself). Fails on
# any pair of folders that include each other; when pages/ or fxui/ include editor/ or each
# other (the looks they share live in looks/, and only the main view includes the pages); when
# the headless core (settings, core, engine, fx, arp) includes anything outside itself or a JUCE
# module beyond juce_core, juce_audio_basics and juce_dsp; and when presets/ includes the
# processor or the UI.
set -euo pipefail
src="$(cd "${1:-$(dirname "$0")/../source}" && pwd)"
core=" settings core engine fx arp "

declare -A edge
outside=()
while IFS= read -r line; do
    file="${line%%:*}"
    directive="${line#*:}"
    # Either spelling reaches the same files: "name" or <name>.
    if [[ "$directive" == *\"* ]]; then
        name="${directive#*\"}"
        name="${name%%\"*}"
    else
        name="${directive#*<}"
        name="${name%%>*}"
    fi
    rel="${file#"$src"/}"
    [[ "$rel" == */* ]] && from="${rel%%/*}" || from=root
    dir="${rel%/*}"
    [[ "$rel" == */* ]] || dir=""
    # As the compiler looks: beside the including file first, then from source/.
    if [[ -n "$dir" && -f "$src/$dir/$name" ]]; then
        target="$(realpath -m --relative-to="$src" "$src/$dir/$name")"
    elif [[ -f "$src/$name" ]]; then
        target="$(realpath -m --relative-to="$src" "$src/$name")"
    else
        continue # JUCE, Highway, generated files
    fi
    # A file outside source/ (a tool's or a test's) is no folder of the instrument's.
    if [[ "$target" == ../* ]]; then
        [[ "$core" == *" $from "* ]] && outside+=("$rel includes $name")
        continue
    fi
    [[ "$target" == */* ]] && to="${target%%/*}" || to=root
    [[ "$from" != "$to" ]] && edge["$from>$to"]="$rel includes $target"
done < <(grep -rH --include='*.h' --include='*.cpp' -E '^[[:space:]]*#[[:space:]]*include[[:space:]]*["<]' "$src" | sort)

failed=0
while IFS= read -r key; do
    a="${key%%>*}" b="${key##*>}"
    [[ "$a" < "$b" && -n "${edge["$b>$a"]:-}" ]] || continue
    echo "circle: $a <-> $b"
    failed=1
    echo "    ${edge["$a>$b"]}"
    echo "    ${edge["$b>$a"]}"
done < <(printf '%s\n' "${!edge[@]}" | sort)
# The pages and the rack are views the main view holds: they include neither it nor each other,
# and the looks include no view.
for key in "pages>editor" "fxui>editor" "pages>fxui" "fxui>pages" "looks>editor" "looks>pages" "looks>fxui"; do
    if [[ -n "${edge[$key]:-}" ]]; then
        echo "not allowed: ${key%%>*} includes ${key##*>} (${edge[$key]})"
        failed=1
    fi
done
# The core builds without the plug-in: it reaches no other folder and no module of the
# parameter tree, the devices or the UI. Presets are plain data over the core.
for key in "${!edge[@]}"; do
    a="${key%%>*}" b="${key##*>}"
    if [[ ( "$core" == *" $a "* && "$core" != *" $b "* ) || ( "$a" == presets && "$core" != *" $b "* ) ]]; then
        echo "not allowed: $a includes $b (${edge[$key]})"
        failed=1
    fi
done
for folder in $core; do
    [[ -d "$src/$folder" ]] || continue
    while IFS= read -r line; do
        echo "not allowed in the core: $line"
        failed=1
    done < <(grep -rnH --include='*.h' --include='*.cpp' -E '^[[:space:]]*#[[:space:]]*include[[:space:]]*[<"]juce_' "$src/$folder" \
                 | grep -vE '[<"]juce_(core|audio_basics|dsp)/' | sed "s|^$src/||")

done
for line in "${outside[@]}"; do
    echo "not allowed in the core: $line (outside source/)"
    failed=1
done
exit "$failed"
