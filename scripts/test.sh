#!/usr/bin/env bash
# Installs what is missing, then builds and runs every test: the release
# build (window tests under Xvfb included) and the sanitizer build, then a
# short soak of both demos in the sanitizer build, when clang is there a
# short fuzzing run, the browser build with its tests (scripts/web.sh
# --test), and where its packages are installed the arm64 cross build of
# the unit tests under qemu-user (scripts/arm64_tests.sh).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"
"$root/scripts/setup.sh"
jobs="$(nproc 2>/dev/null || echo 2)"
status=0
for preset in release sanitize; do
  echo "== $preset build"
  cmake --preset "$preset" -DBUILD_TESTING=ON >/dev/null
  cmake --build "$root/build/$preset" -j "$jobs"
  echo "== $preset tests"
  (cd "$root" && ctest --preset "$preset" -j "$jobs") || status=1
done
echo "== soak"
"$root/scripts/soak.sh" --frames 100000 --seed 1 || status=1
if command -v clang++ >/dev/null 2>&1; then
  echo "== fuzz"
  "$root/scripts/fuzz.sh" --seconds 12 || status=1
fi
echo "== web build and tests"
"$root/scripts/web.sh" --test || status=1
# the arm64 cross build under qemu-user, where its packages are installed
echo "== arm64 unit tests"
arm64=0
"$root/scripts/arm64_tests.sh" || arm64=$?
((arm64 == 0 || arm64 == 77)) || status=1
exit "$status"
