#!/usr/bin/env bash
# Soak: runs torvane and vesk through the capture tool of the sanitizer build
# (AddressSanitizer + UBSan) on seeded random key streams, in parallel over
# the cores, with vesk's canvas checked for writes that were not noted, and
# reports every finding: an exit code other than 0, anything on stderr
# (sanitizer reports, a write not noted), a timeout.
#   scripts/soak.sh [--frames N] [--seconds S] [--seed K] [--jobs J]
#     --frames N   frames per program (default 100000 unless --seconds is given)
#     --seconds S  start no new run after S seconds
#     --seed K     seed of the key streams (default: from the clock; printed)
#     --jobs J     runs at the same time (default: the number of cores)
#   scripts/soak.sh --replay PROGRAM:SEED:RUN:FRAMES
#     runs one run again, as a finding names it, and shows its output
# Exit code 0 when nothing was found, 1 on findings, 2 on a bad argument.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"

usage() {
  echo "soak: $1" >&2
  echo "usage: scripts/soak.sh [--frames N] [--seconds S] [--seed K] [--jobs J] | --replay PROGRAM:SEED:RUN:FRAMES" >&2
  exit 2
}
whole() { [[ "$1" =~ ^[0-9]{1,12}$ ]]; }

frames="" seconds="" seed="" jobs="" replay=""
declare -A seen=()
while (($#)); do
  option="$1"
  case "$option" in
    --frames|--seconds|--seed|--jobs|--replay) ;;
    *) usage "unknown argument '$option'" ;;
  esac
  (($# >= 2)) || usage "option $option needs a value"
  [[ -z "${seen[$option]:-}" ]] || usage "option $option given more than once"
  seen[$option]=1
  value="$2"
  shift 2
  case "$option" in
    --frames) whole "$value" && ((10#$value > 0)) || usage "bad frame count '$value' (1 or more)"; frames=$((10#$value)) ;;
    --seconds) whole "$value" && ((10#$value > 0)) || usage "bad time '$value' (seconds, 1 or more)"; seconds=$((10#$value)) ;;
    --seed) whole "$value" || usage "bad seed '$value' (a whole number)"; seed=$((10#$value)) ;;
    --jobs) whole "$value" && ((10#$value > 0)) || usage "bad job count '$value' (1 or more)"; jobs=$((10#$value)) ;;
    --replay) [[ "$value" =~ ^(torvane|vesk):[0-9]{1,12}:[0-9]{1,9}:[0-9]{1,9}$ ]] || usage "bad run '$value' (PROGRAM:SEED:RUN:FRAMES)"; replay="$value" ;;
  esac
done
if [[ -n "$replay" && ${#seen[@]} -gt 1 ]]; then usage "--replay goes alone"; fi
[[ -n "$frames" || -n "$seconds" ]] || frames=100000
[[ -n "$seed" ]] || seed="$(date +%s)"
[[ -n "$jobs" ]] || jobs="$(nproc 2>/dev/null || echo 2)"

build="$root/build/sanitize"
capture="$build/bin/capture"
if [[ ! -f "$build/CMakeCache.txt" ]]; then
  cmake --preset sanitize -DBUILD_TESTING=ON >/dev/null
fi
cmake --build "$build" --target capture -j "$jobs" >/dev/null

export ASAN_OPTIONS="detect_leaks=1:abort_on_error=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
# vesk's canvas checked for writes that were not noted: one fails the run
export DEMOS_CANVAS_CHECK=1

run_arguments() {  # PROGRAM SEED RUN FRAMES
  python3 "$root/tools/soak_keys.py" "$1" "$2" "$3" --frames "$4"
}

if [[ -n "$replay" ]]; then
  IFS=: read -r program rseed run rframes <<<"$replay"
  mapfile -t args < <(run_arguments "$program" "$rseed" "$run" "$rframes")
  echo "soak: $capture ${args[*]:0:3} ... (${#args[@]} arguments) --bench"
  set +e
  "$capture" "${args[@]}" --bench
  code=$?
  echo "soak: exit code $code"
  exit $((code == 0 ? 0 : 1))
fi

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
results="$work/results"
: >"$results"

# One run: a line "ok PROGRAM FRAMES" or "finding ..." in the results.
soak_run() {
  local program="$1" run="$2" length="$3"
  local out="$work/$program.$run.out" err="$work/$program.$run.err"
  local args
  mapfile -t args < <(run_arguments "$program" "$seed" "$run" "$length")
  # generous: ten times a sanitizer frame of torvane on a busy machine
  local limit=$((120 + length / 50))
  local code=0
  timeout -k 10 "$limit" "$capture" "${args[@]}" --bench >"$out" 2>"$err" || code=$?
  local done_frames
  done_frames="$(sed -n 's/^[a-z]*: \([0-9]*\) frames in .*/\1/p' "$out")"
  local what=""
  if ((code == 124 || code == 137)); then
    what="timeout after $limit s"
  elif ((code != 0)); then
    what="exit code $code"
  elif [[ -s "$err" ]]; then
    what="output on stderr"
  elif [[ -z "$done_frames" ]]; then
    what="no frame count from --bench"
  fi
  if [[ -n "$what" ]]; then
    local first
    first="$(grep -m1 -E 'ERROR|runtime error|SUMMARY' "$err" || head -n1 "$err" || true)"
    echo "finding $program seed $seed run $run ($length frames): $what${first:+: $first}; replay: scripts/soak.sh --replay $program:$seed:$run:$length" >>"$results"
    cp "$err" "$work/finding.$program.$run.err" 2>/dev/null || true
  else
    echo "ok $program $done_frames" >>"$results"
  fi
  rm -f "$out" "$err"
}

echo "soak: seed $seed, ${frames:-unlimited} frames per program${seconds:+, at most $seconds s}, $jobs at a time"
start=$SECONDS
declare -A next=([torvane]=0 [vesk]=0)
frames_run() {  # PROGRAM: frames of the runs that ended well so far
  awk -v p="$1" '$1 == "ok" && $2 == p { f += $3 } END { print f + 0 }' "$results"
}
out_of_time() { [[ -n "$seconds" ]] && ((SECONDS - start >= seconds)); }
# Rounds of runs until each program has run its frames: a run ended early
# by an Esc in its stream leaves frames for the next round.
while :; do
  declare -A planned=([torvane]="$(frames_run torvane)" [vesk]="$(frames_run vesk)")
  if [[ -n "$frames" ]] && ((planned[torvane] >= frames && planned[vesk] >= frames)); then break; fi
  if grep -q '^finding' "$results" && [[ -n "$frames" ]]; then
    # a finding leaves its frames unrun; do not make them up again and again
    break
  fi
  before=$((planned[torvane] + planned[vesk]))
  running=0
  while :; do
    if out_of_time; then break; fi
    # the program with fewer frames planned goes next
    program=torvane
    ((planned[vesk] < planned[torvane])) && program=vesk
    if [[ -n "$frames" ]] && ((planned[$program] >= frames)); then break; fi
    run=${next[$program]}
    next[$program]=$((run + 1))
    # the run's own length, cut to what is left of the budget
    length="$(python3 "$root/tools/soak_keys.py" "$program" "$seed" "$run" | sed -n 3p)"
    if [[ -n "$frames" ]] && ((planned[$program] + length > frames)); then
      length=$((frames - planned[$program]))
    fi
    planned[$program]=$((planned[$program] + length))
    soak_run "$program" "$run" "$length" &
    running=$((running + 1))
    if ((running >= jobs)); then
      wait -n || true
      running=$((running - 1))
    fi
  done
  wait
  if out_of_time || [[ -z "$frames" ]]; then break; fi
  if (($(frames_run torvane) + $(frames_run vesk) == before)); then break; fi
done

status=0
for program in torvane vesk; do
  count="$(awk -v p="$program" '$1 == "ok" && $2 == p { n++; f += $3 } END { printf "%d runs, %d frames", n, f }' "$results")"
  echo "soak: $program: $count"
done
findings="$(grep -c '^finding' "$results" || true)"
if ((findings > 0)); then
  grep '^finding' "$results" | sed 's/^finding /soak: finding: /'
  for f in "$work"/finding.*.err; do
    [[ -e "$f" ]] || continue
    echo "---- $(basename "$f" .err)"
    head -n 40 "$f"
  done
  status=1
fi
echo "soak: $findings findings in $((SECONDS - start)) s"
exit "$status"
