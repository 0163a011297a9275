#!/usr/bin/env bash
# What the window costs under Xvfb: the presenter alone (as a ratio to a
# memset of the window's bytes), the whole program's share of a core at
# 70 frames/s, the main thread flat out, the start to the first picture,
# and how fast the programs end at the largest window and in full screen
# on a 7680x4320 screen. Builds the release build first if needed.
#   scripts/window_cost.sh [--seconds S] [--presenter gpu|software]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"
for tool in Xvfb xdotool xprop; do
  command -v "$tool" >/dev/null 2>&1 || { echo "window_cost: $tool is missing (scripts/setup.sh installs it)" >&2; exit 1; }
done
if [[ ! -x build/release/bin/presenter_bench ]]; then
  cmake --preset release -DBUILD_TESTING=ON >/dev/null
  cmake --build build/release -j "$(nproc 2>/dev/null || echo 2)" >/dev/null
fi
exec python3 "$root/scripts/window_cost.py" --build "$root/build/release" "$@"
