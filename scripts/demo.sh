#!/usr/bin/env bash
# Installs what is missing, builds, and starts the demos: torvane, then vesk
# (or only the one named: scripts/demo.sh vesk).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"
"$root/scripts/setup.sh" --run
cmake --preset release -G Ninja >/dev/null
cmake --build "$root/build/release" --target torvane vesk capture
demos=("$@")
if ((${#demos[@]} == 0)); then demos=(torvane vesk); fi
for demo in "${demos[@]}"; do
  case "$demo" in
    torvane | vesk) "$root/build/release/bin/$demo" ;;
    *) echo "demo: unknown demo '$demo' (torvane or vesk)" >&2; exit 2 ;;
  esac
done
