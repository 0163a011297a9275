#!/usr/bin/env python3
"""Compares builds of a benchmark program on a busy or noisy machine.

    scripts/bench_ab.py [--rounds N] [--cpu N] [--filter REGEX] BASE OTHER...

Each round runs every binary in turn on the same core (Google Benchmark,
five repetitions each, JSON out) and keeps each benchmark's median. Printed:
each binary's figures as ratios to the 64000-byte memcpy of the same run
(BM_Memcpy64000, which the filter must keep), then each other binary's time
against the base's, the median over the rounds and every round's ratio in
order of size. Taken in turn, the builds share whatever the machine is doing
in that moment; a spread of a few per cent between rounds is usual in a
virtual machine, so look at the median and at how the rounds lie.
BM_WholeFrame times are given per frame (its runs hold 1000 frames and the
one that reads Esc).
"""

import argparse
import json
import os
import statistics
import subprocess
import sys

MEMCPY = "BM_Memcpy64000"


def fail(message):
    print(f"bench_ab: {message}", file=sys.stderr)
    sys.exit(2)


def run(binary, cpu, pattern):
    command = [binary, f"--benchmark_filter={pattern}", "--benchmark_repetitions=5",
               "--benchmark_report_aggregates_only=true", "--benchmark_format=json"]
    if cpu is not None:
        command = ["taskset", "-c", str(cpu)] + command
    try:
        done = subprocess.run(command, capture_output=True, text=True, check=False)
    except OSError as error:
        fail(f"cannot run {binary}: {error.strerror}")
    if done.returncode != 0:
        last = (done.stderr.strip().splitlines() or ["no message"])[-1]
        fail(f"{binary} failed (exit {done.returncode}): {last}")
    try:
        report = json.loads(done.stdout)
    except json.JSONDecodeError:
        fail(f"{binary} did not write a benchmark report")
    medians = {}
    for entry in report.get("benchmarks", []):
        if entry.get("aggregate_name") != "median":
            continue
        scale = {"ns": 1e-3, "us": 1.0, "ms": 1e3, "s": 1e6}[entry["time_unit"]]
        micros = entry["real_time"] * scale
        if "WholeFrame" in entry["run_name"]:
            micros /= 1001
        medians[entry["run_name"]] = micros
    if MEMCPY not in medians:
        fail(f"{binary} ran no {MEMCPY}: keep it in --filter")
    return medians


def main():
    parser = argparse.ArgumentParser(description="Compares builds of a benchmark program, run in turn.")
    parser.add_argument("--rounds", type=int, default=8, help="rounds of runs (default 8)")
    parser.add_argument("--cpu", type=int, help="the core to run on (taskset)")
    parser.add_argument("--filter", default="Memcpy|WholeFrame|RiseHeatAllLive",
                        help="the benchmarks (a Google Benchmark filter; must keep the memcpy)")
    parser.add_argument("binaries", nargs="+", metavar="BINARY", help="the base build's program, then the others")
    args = parser.parse_args()
    if args.rounds < 1:
        fail("--rounds must be at least 1")
    for binary in args.binaries:
        if not (os.path.isfile(binary) and os.access(binary, os.X_OK)):
            fail(f"not an executable file: {binary}")

    times = {binary: {} for binary in args.binaries}
    for _ in range(args.rounds):
        for binary in args.binaries:
            for name, micros in run(binary, args.cpu, args.filter).items():
                times[binary].setdefault(name, []).append(micros)

    names = [name for name in times[args.binaries[0]] if name != MEMCPY]
    for binary in args.binaries:
        memcpy = times[binary][MEMCPY]
        figures = []
        for name in names:
            ratios = [t / m for t, m in zip(times[binary].get(name, []), memcpy)]
            if ratios:
                figures.append(f"{name[3:]} {statistics.median(ratios):.2f}x")
        print(f"{binary}: {', '.join(figures)} (memcpy {statistics.median(memcpy):.3f} us)")
    base = times[args.binaries[0]]
    for binary in args.binaries[1:]:
        for name in names:
            rounds = sorted(b / a for a, b in zip(base[name], times[binary].get(name, [])))
            if rounds:
                print(f"{binary} / base, {name[3:]}: {statistics.median(rounds):.3f} "
                      f"(rounds {' '.join(f'{r:.3f}' for r in rounds)})")


if __name__ == "__main__":
    main()
