#!/usr/bin/env bash
# The main job: install what is missing, build the plug-ins and the renderer in Release,
# install the VST3 and LV2 bundles into the user's plug-in folders and render a short demo.
# Compiler output goes to build/run.log; the terminal gets one line per step.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"

mkdir -p build out
log="$root/build/run.log"
: > "$log"

step()
{
    local what="$1"; shift
    printf '%-44s' "$what..."
    local started=$SECONDS
    if "$@" >> "$log" 2>&1; then
        echo "done ($((SECONDS - started)) s)"
    else
        echo "FAILED"
        echo "---- last lines of $log ----"
        tail -n 40 "$log"
        exit 1
    fi
}

# Installing may ask for a password, so it keeps the terminal.
echo "Checking build dependencies (may ask for sudo)..."
scripts/setup-deps.sh | tee -a "$log"

step "Building VST3, LV2, Standalone, renderer" \
    env KAVEL_TARGETS="KavelLite_VST3 KavelLite_LV2 KavelLite_Standalone kavel-render" scripts/build.sh "$root/build"

artefacts="$root/build/KavelLite_artefacts/Release"
vst3_dir="$HOME/.vst3"
lv2_dir="$HOME/.lv2"
install_bundles()
{
    mkdir -p "$vst3_dir" "$lv2_dir"
    rm -rf "$vst3_dir/Kavel Lite.vst3" "$lv2_dir/Kavel Lite.lv2"
    cp -r "$artefacts/VST3/Kavel Lite.vst3" "$vst3_dir/"
    cp -r "$artefacts/LV2/Kavel Lite.lv2" "$lv2_dir/"
}
step "Installing the plug-ins" install_bundles

# A desktop entry and an icon for the user, so the app is in the application menu.
apps_dir="$HOME/.local/share/applications"
icon_dir="$HOME/.local/share/icons/hicolor/256x256/apps"
standalone="$artefacts/Standalone/Kavel Lite"
install_desktop_entry()
{
    mkdir -p "$apps_dir" "$icon_dir"
    cp "$root/source/resources/kavel-lite-icon.png" "$icon_dir/kavel-lite.png"
    # Exec quotes the path (it has a space); inside the quotes \ " ` $ are escaped, % doubled.
    local exec_path
    exec_path="$(printf '%s' "$standalone" | sed -e 's/[\\"`$]/\\\\&/g' -e 's/%/%%/g')"
    cat > "$apps_dir/kavel-lite.desktop" <<ENTRY
[Desktop Entry]
Type=Application
Name=Kavel Lite
GenericName=Software Instrument
Comment=Polyphonic instrument with 500 sounds; plays through JACK, PipeWire or ALSA
Exec="$exec_path"
Icon=kavel-lite
Terminal=false
Categories=AudioVideo;Audio;Midi;Music;
Keywords=synthesizer;instrument;MIDI;JACK;
ENTRY
    if command -v update-desktop-database >/dev/null; then update-desktop-database "$apps_dir" || true; fi
    if command -v gtk-update-icon-cache >/dev/null; then gtk-update-icon-cache -q -t "$HOME/.local/share/icons/hicolor" || true; fi
}
step "Adding Kavel Lite to the application menu" install_desktop_entry

demo="$root/out/kavel-demo.wav"
step "Rendering the demo" "$root/build/kavel-render" -o "$demo"

echo
echo "VST3 plug-in:  $vst3_dir/Kavel Lite.vst3"
echo "LV2 plug-in:   $lv2_dir/Kavel Lite.lv2"
echo "Standalone:    $standalone"
echo "Menu entry:    $apps_dir/kavel-lite.desktop"
echo "Demo WAV:      $demo"
echo "Build log:     $log"
