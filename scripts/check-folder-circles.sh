#!/usr/bin/env bash
# Lists every pair of folders under source/ that include each other ("root" is source/
# itself). Fails when a pair joins two of the editor-side folders (editor, pages, fxui), or
# when pages/ or fxui/ include editor/ or each other: the looks they share live in looks/,
# and only the main view includes the pages. Other circles are listed but do not fail yet.
set -euo pipefail
src="$(cd "${1:-$(dirname "$0")/../source}" && pwd)"
strict=" editor pages fxui "

declare -A edge
while IFS= read -r line; do
    file="${line%%:*}"
    name="${line#*\"}"
    name="${name%%\"*}"
    rel="${file#"$src"/}"
    [[ "$rel" == */* ]] && from="${rel%%/*}" || from=root
    dir="${rel%/*}"
    [[ "$rel" == */* ]] || dir=""
    # As the compiler looks: beside the including file first, then from source/.
    if [[ -n "$dir" && -f "$src/$dir/$name" ]]; then
        target="$dir/$name"
    elif [[ -f "$src/$name" ]]; then
        target="$name"
    else
        continue # JUCE, Highway, generated files
    fi
    [[ "$target" == */* ]] && to="${target%%/*}" || to=root
    [[ "$from" != "$to" ]] && edge["$from>$to"]="$rel includes $target"
done < <(grep -rH --include='*.h' --include='*.cpp' -E '^[[:space:]]*#[[:space:]]*include[[:space:]]*"' "$src" | sort)

failed=0
while IFS= read -r key; do
    a="${key%%>*}" b="${key##*>}"
    [[ "$a" < "$b" && -n "${edge["$b>$a"]:-}" ]] || continue
    if [[ "$strict" == *" $a "* && "$strict" == *" $b "* ]]; then
        echo "circle (not allowed): $a <-> $b"
        failed=1
    else
        echo "circle (listed, allowed for now): $a <-> $b"
    fi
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
exit "$failed"
