#!/usr/bin/env bash
# Installs what is missing, builds, and starts the demos: torvane, then vesk
# (or only the one named: scripts/demo.sh vesk); options after the names go
# to each demo (scripts/demo.sh torvane --speed max --stats; --help lists them).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"
"$root/scripts/setup.sh" --run
cmake --preset release -DBUILD_TESTING=OFF >/dev/null
cmake --build "$root/build/release" --target torvane vesk capture
# demo names first, then options for the demos (scripts/demo.sh vesk --stats)
demos=()
while (($# > 0)) && [[ "$1" != -* ]]; do
  case "$1" in
    torvane | vesk) demos+=("$1") ;;
    *) echo "demo: unknown demo '$1' (torvane or vesk)" >&2; exit 2 ;;
  esac
  shift
done
if ((${#demos[@]} == 0)); then demos=(torvane vesk); fi
for demo in "${demos[@]}"; do
  "$root/build/release/bin/$demo" "$@"
done
