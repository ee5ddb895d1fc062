#!/usr/bin/env bash
# Fuzzes the SoundFont loader and player with libFuzzer (clang, AddressSanitizer, UBSan):
#   scripts/fuzz-soundfont.sh [seconds]   (default 60)
# Starts from tests/fuzz/SoundFont-corpus; a crash input is written to build-fuzz/ and fails the run.
# Add every crash input to the corpus folder and as a case of the corrupted-file test table.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
seconds="${1:-60}"
out="$root/build-fuzz"
mkdir -p "$out/corpus"
clang="$(command -v clang++-14 || command -v clang++)"
"$clang" -std=c++17 -g -O1 -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined \
    -I"$root/source" "$root/tests/fuzz/SoundFontFuzz.cpp" "$root"/source/engine/SoundFont*.cpp -o "$out/soundfont-fuzz"
cp -n "$root"/tests/fuzz/SoundFont-corpus/* "$out/corpus/" 2>/dev/null || true
"$out/soundfont-fuzz" -max_total_time="$seconds" -max_len=16384 -artifact_prefix="$out/crash-" "$out/corpus"
