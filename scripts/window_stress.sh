#!/usr/bin/env bash
# The window tests on a loaded machine: every core runs a busy loop while
# the window tests of a build run RUNS times in a row, all at once.
#   scripts/window_stress.sh [--preset sanitize|release] [--runs N]
# Exits with 1 if any run fails. The busy loops are started here and ended
# by their process ids, whatever happens.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"
preset=sanitize
runs=10
while (($#)); do
  case "$1" in
    --preset) preset="${2:?--preset needs a value}"; shift 2 ;;
    --runs) runs="${2:?--runs needs a value}"; shift 2 ;;
    *) echo "usage: scripts/window_stress.sh [--preset sanitize|release] [--runs N]" >&2; exit 2 ;;
  esac
done
[[ "$runs" =~ ^[1-9][0-9]{0,3}$ ]] || { echo "window_stress: bad --runs '$runs' (1 to 9999)" >&2; exit 2; }
[[ "$preset" == sanitize || "$preset" == release ]] || { echo "window_stress: bad --preset '$preset'" >&2; exit 2; }
jobs="$(nproc 2>/dev/null || echo 2)"
if [[ ! -d "build/$preset" ]]; then
  cmake --preset "$preset" -DBUILD_TESTING=ON >/dev/null
fi
cmake --build "build/$preset" -j "$jobs" >/dev/null

busy=()
stop_busy() {
  for pid in "${busy[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${busy[@]}"; do wait "$pid" 2>/dev/null || true; done
}
trap stop_busy EXIT
for ((i = 0; i < jobs; i++)); do
  ( while :; do :; done ) &
  busy+=("$!")
done

failed=0
for ((run = 1; run <= runs; run++)); do
  if ctest --preset "$preset" -j "$jobs" -R '^window\.' >"build/$preset/window_stress.$run.log" 2>&1; then
    echo "run $run of $runs: passed ($(grep -o 'Total Test time (real) = *[0-9.]* sec' "build/$preset/window_stress.$run.log" | grep -o '[0-9.]* sec'))"
  else
    failed=1
    echo "run $run of $runs: FAILED (build/$preset/window_stress.$run.log)"
    grep -E '^\s*[0-9]+ - ' "build/$preset/window_stress.$run.log" || true
  fi
done
exit "$failed"
