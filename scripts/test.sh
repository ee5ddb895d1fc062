#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test: once in Release and once built
# with AddressSanitizer and UndefinedBehaviorSanitizer, where any report fails the run.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"

scripts/setup-deps.sh
mkdir -p build build-sanitize

echo "== Release build and tests"
scripts/build.sh "$root/build"
(cd build && ../scripts/with-display.sh ctest --output-on-failure -j2)

echo "== Sanitizer build and tests"
scripts/build.sh "$root/build-sanitize" -DKAVEL_SANITIZE=ON "-DCMAKE_CXX_FLAGS_RELEASE=-O1 -g1 -DNDEBUG"
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1:halt_on_error=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
(cd build-sanitize && ../scripts/with-display.sh ctest --output-on-failure -j2)
