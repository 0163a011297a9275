#!/usr/bin/env bash
# Fuzzing: builds the libFuzzer targets (preset fuzz: clang, libFuzzer,
# AddressSanitizer, UBSan) and runs the one for torvane and the one for vesk
# side by side, each for the given time, starting from the seed corpus in
# tests/fuzz/corpus and growing a working corpus in build/fuzz/corpus.
#   scripts/fuzz.sh [--seconds S] [--program torvane|vesk]
#     --seconds S   time per program (default 600)
#     --program P   only this program
# Prints executions, coverage and corpus size per program and every
# finding (kept in build/fuzz/findings/PROGRAM/); exit code 1 on a finding,
# 2 on a bad argument.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"

usage() {
  echo "fuzz: $1" >&2
  echo "usage: scripts/fuzz.sh [--seconds S] [--program torvane|vesk]" >&2
  exit 2
}
seconds="" programs=""
while (($#)); do
  (($# >= 2)) || usage "option $1 needs a value"
  case "$1" in
    --seconds)
      [[ -z "$seconds" ]] || usage "option --seconds given more than once"
      [[ "$2" =~ ^[0-9]{1,9}$ ]] && ((10#$2 > 0)) || usage "bad time '$2' (seconds, 1 or more)"
      seconds=$((10#$2)) ;;
    --program)
      [[ -z "$programs" ]] || usage "option --program given more than once"
      [[ "$2" == torvane || "$2" == vesk ]] || usage "unknown program '$2'"
      programs="$2" ;;
    *) usage "unknown argument '$1'" ;;
  esac
  shift 2
done
seconds="${seconds:-600}"
programs="${programs:-torvane vesk}"

if ! command -v clang++ >/dev/null 2>&1; then
  echo "fuzz: clang++ is missing (scripts/setup.sh installs it)" >&2
  exit 1
fi
build="$root/build/fuzz"
if [[ ! -f "$build/CMakeCache.txt" ]]; then
  cmake --preset fuzz >/dev/null || { echo "fuzz: the fuzz build could not be configured" >&2; exit 1; }
fi
targets=()
for p in $programs; do targets+=("fuzz_$p"); done
if ! buildlog="$(cmake --build "$build" --target "${targets[@]}" 2>&1)"; then
  grep -E 'error' <<<"$buildlog" | head -n 10 >&2 || true
  echo "fuzz: the fuzz targets did not build" >&2
  exit 1
fi

pids=()
for p in $programs; do
  corpus="$build/corpus/$p" findings="$build/findings/$p"
  mkdir -p "$corpus" "$findings"
  "$build/bin/fuzz_$p" "$corpus" "$root/tests/fuzz/corpus/$p" \
    -max_total_time="$seconds" -max_len=512 -timeout=60 -rss_limit_mb=2048 \
    -print_final_stats=1 -artifact_prefix="$findings/" >"$build/fuzz_$p.log" 2>&1 &
  pids+=($!)
done

status=0
i=0
for p in $programs; do
  code=0
  wait "${pids[$i]}" || code=$?
  i=$((i + 1))
  log="$build/fuzz_$p.log"
  last="$(grep -E '^#[0-9]+' "$log" | tail -n1 || true)"
  execs="$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")"
  rate="$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log")"
  cov="$(sed -n 's/.* cov: \([0-9]*\).*/\1/p' <<<"$last")"
  ft="$(sed -n 's/.* ft: \([0-9]*\).*/\1/p' <<<"$last")"
  corp="$(sed -n 's/.* corp: \([0-9]*\/[0-9a-zA-Z]*\).*/\1/p' <<<"$last")"
  echo "fuzz: $p: ${execs:-?} executions (${rate:-?}/s) in $seconds s, coverage ${cov:-?} edges, ${ft:-?} features, corpus ${corp:-?}"
  if ((code != 0)); then
    echo "fuzz: $p: finding (exit code $code); log $log, inputs in $build/findings/$p/:"
    grep -E 'ERROR|runtime error|fuzz_demo:|SUMMARY|Test unit written' "$log" | head -n 10 | sed 's/^/  /'
    status=1
  fi
done
exit "$status"
