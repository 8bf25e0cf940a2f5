#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test: the fast tier, the window
# tests (offscreen) and the pseudo-terminal tier, renders the window's pictures
# (scripts/pictures.sh); then builds the tests again with
# AddressSanitizer and UndefinedBehaviorSanitizer and runs them there, and runs each
# fuzz target for a few seconds. Any failure, sanitizer report or fuzzer finding fails
# the run.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/deps.sh"

echo "== build"
"$root/scripts/build.sh" "$root/build"
echo "== tests"
ctest --test-dir "$root/build" --output-on-failure -j2
echo "== pictures of the window (offscreen, into build/pictures)"
"$root/scripts/pictures.sh" "$root/build"
echo "== install and Debian package"
"$root/scripts/package.sh" "$root/build"

echo "== build with AddressSanitizer + UndefinedBehaviorSanitizer"
"$root/scripts/build.sh" "$root/build-asan" -DCMAKE_BUILD_TYPE=Debug -DMOLVEX_SANITIZE=ON
echo "== tests under the sanitizers"
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1:halt_on_error=1"
export LSAN_OPTIONS="suppressions=$root/scripts/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"
ctest --test-dir "$root/build-asan" --output-on-failure -j2
echo "== fuzz targets, a few seconds each"
"$root/scripts/fuzz.sh" ci
echo "== all tests passed"
