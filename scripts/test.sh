#!/usr/bin/env bash
# Installs what is missing, then builds and runs every test: the release
# build (window tests under Xvfb included), the sanitizer build, and the
# browser build with its tests (scripts/web.sh --test).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"
"$root/scripts/setup.sh"
jobs="$(nproc 2>/dev/null || echo 2)"
status=0
for preset in release sanitize; do
  echo "== $preset build"
  cmake --preset "$preset" -G Ninja >/dev/null
  cmake --build "$root/build/$preset" -j "$jobs"
  echo "== $preset tests"
  (cd "$root" && ctest --preset "$preset" -j "$jobs") || status=1
done
echo "== web build and tests"
"$root/scripts/web.sh" --test || status=1
exit "$status"
