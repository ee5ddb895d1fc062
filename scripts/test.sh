#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test:
#  1. the Release build (gcc) and its tests;
#  2. the race test built with ThreadSanitizer, JUCE included (clang, its own small tree);
#  3. one clang tree with AddressSanitizer and UndefinedBehaviorSanitizer: the fuzz targets,
#     each run for a minute on a scratch copy of its seed corpus, then the whole suite. JUCE's
#     assertions are live in this tree; a hit fails the test (tests/JuceEnvironment.cpp). Leaks
#     are LeakSanitizer's to find.
# Any sanitizer report or fuzzer finding fails the run. The last lines are ctest's summary.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"

scripts/setup-deps.sh
clang=(-DCMAKE_C_COMPILER=clang-14 -DCMAKE_CXX_COMPILER=clang++-14)
checked_flags="-DCMAKE_CXX_FLAGS_RELEASE=-O1 -g1 -DNDEBUG"
asserting_flags="-DCMAKE_CXX_FLAGS_RELEASE=-O1 -g1 -DNDEBUG -DJUCE_LOG_ASSERTIONS=1"
fuzz_seconds="${KAVEL_FUZZ_SECONDS:-60}"

echo "== Release build and tests"
scripts/build.sh "$root/build"
(cd build && ../scripts/with-display.sh ctest --output-on-failure -j2)

echo "== ThreadSanitizer build and race test"
KAVEL_TARGETS="kavel-race-tests" scripts/build.sh "$root/build-tsan" "${clang[@]}" -DKAVEL_TSAN=ON "$checked_flags"
TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 suppressions=$root/tests/tsan.supp" \
    build-tsan/kavel-race-tests

echo "== AddressSanitizer/UndefinedBehaviorSanitizer build with the fuzz targets"
scripts/build.sh "$root/build-sanitize" "${clang[@]}" -DKAVEL_SANITIZE=ON -DKAVEL_FUZZ=ON "$asserting_flags"
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1:halt_on_error=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"

for target in build-sanitize/fuzz-*; do
    [ -x "$target" ] || continue
    name="${target##*/fuzz-}"
    scratch="$(mktemp -d)"
    if [ -d "tests/fuzz/$name-corpus" ]; then
        cp -r "tests/fuzz/$name-corpus/." "$scratch/"
    fi
    log="build-sanitize/fuzz-$name.log"
    echo "-- fuzz-$name (log: $log)"
    # A crashing input is kept as build-sanitize/fuzz-<Name>-crash-*; it belongs in the suite.
    if ! "$target" -max_total_time="$fuzz_seconds" -timeout=60 -rss_limit_mb=4096 -print_final_stats=1 \
            -artifact_prefix="build-sanitize/fuzz-$name-" "$scratch" > "$log" 2>&1; then
        tail -n 60 "$log"
        echo "fuzz-$name found a failing input"
        rm -rf "$scratch"
        exit 1
    fi
    grep -E "^(stat::number_of_executed_units|Done)" "$log" || true
    rm -rf "$scratch"
done

echo "== AddressSanitizer/UndefinedBehaviorSanitizer tests"
(cd build-sanitize && ../scripts/with-display.sh ctest --output-on-failure -j2)
