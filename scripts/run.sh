#!/usr/bin/env bash
# The main job: install what is missing, build Release, install the VST3 and LV2 bundles
# into the user's plug-in folders and render a short demo.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"

scripts/setup-deps.sh
mkdir -p build
scripts/build.sh "$root/build"

artefacts="$root/build/KavelLite_artefacts/Release"
vst3_dir="$HOME/.vst3"
lv2_dir="$HOME/.lv2"
mkdir -p "$vst3_dir" "$lv2_dir" "$root/out"
rm -rf "$vst3_dir/Kavel Lite.vst3" "$lv2_dir/Kavel Lite.lv2"
cp -r "$artefacts/VST3/Kavel Lite.vst3" "$vst3_dir/"
cp -r "$artefacts/LV2/Kavel Lite.lv2" "$lv2_dir/"

demo="$root/out/kavel-demo.wav"
"$root/build/kavel-render" -o "$demo"

echo
echo "VST3 plug-in:  $vst3_dir/Kavel Lite.vst3"
echo "LV2 plug-in:   $lv2_dir/Kavel Lite.lv2"
echo "Standalone:    $artefacts/Standalone/Kavel Lite"
echo "Demo WAV:      $demo"
