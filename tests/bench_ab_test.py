#!/usr/bin/env python3
"""scripts/bench_ab.py: its ratios from stand-in benchmark programs whose
reports are known, and one line with exit code 2 for what a user can get
wrong.

    bench_ab_test.py SOURCE_DIR
"""
import json
import os
import stat
import subprocess
import sys
import tempfile

script = os.path.join(sys.argv[1], "scripts", "bench_ab.py")
failures = []


def stand_in(folder, name, frame_ms, memcpy_us, exit_code=0):
    """A program that answers like the benchmarks with fixed medians."""
    report = {"benchmarks": [
        {"run_name": "BM_WholeFrame", "aggregate_name": "median", "real_time": frame_ms, "time_unit": "ms"},
        {"run_name": "BM_WholeFrame", "aggregate_name": "mean", "real_time": 99 * frame_ms, "time_unit": "ms"},
        {"run_name": "BM_Memcpy64000", "aggregate_name": "median", "real_time": memcpy_us * 1000, "time_unit": "ns"},
    ]}
    path = os.path.join(folder, name)
    with open(path, "w") as f:
        # (the memcpy only when the filter asks for it, as the benchmarks do)
        f.write("#!%s\nimport json, sys\nreport = json.loads(%r)\n"
                "if not any(a.startswith('--benchmark_filter=') and 'Memcpy' in a for a in sys.argv):\n"
                "    report['benchmarks'] = report['benchmarks'][:2]\n"
                "print(json.dumps(report))\nsys.exit(%d)\n" % (sys.executable, json.dumps(report), exit_code))
    os.chmod(path, os.stat(path).st_mode | stat.S_IXUSR)
    return path


def run(*args):
    return subprocess.run([sys.executable, script, *args], capture_output=True, text=True, timeout=60)


with tempfile.TemporaryDirectory() as folder:
    # 1001 ms for 1001 frames: 1000 us a frame, 2000x a memcpy of 0.5 us;
    # the other build takes twice as long
    base = stand_in(folder, "base", 1001.0, 0.5)
    other = stand_in(folder, "other", 2002.0, 0.5)
    result = run("--rounds", "2", base, other)
    out = result.stdout
    if result.returncode != 0 or "WholeFrame 2000.00x" not in out or "WholeFrame 4000.00x" not in out \
            or "WholeFrame: 2.000 (rounds 2.000 2.000)" not in out:
        failures.append("ratios: exit code %d, output %r %r" % (result.returncode, out, result.stderr))

    broken = stand_in(folder, "broken", 1.0, 1.0, exit_code=3)
    cases = [
        ((os.path.join(folder, "missing"),), "not an executable file"),
        ((broken,), "failed (exit 3)"),
        (("--rounds", "0", base), "--rounds must be at least 1"),
        (("--filter", "WholeFrame", base), "keep it in --filter"),
    ]
    for args, expected in cases:
        result = run(*args)
        lines = result.stderr.splitlines()
        if result.returncode != 2 or len(lines) != 1 or expected not in lines[0] or result.stdout:
            failures.append("%r: exit code %d, stderr %r" % (args, result.returncode, lines))

for failure in failures:
    print("FAILED: " + failure)
sys.exit(1 if failures else 0)
