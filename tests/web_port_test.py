#!/usr/bin/env python3
"""scripts/web.sh refuses a --port that is not a decimal number from 1 to
65535 with one line and exit code 2, before it builds or installs anything.

    web_port_test.py SOURCE_DIR
"""
import subprocess
import sys

script = sys.argv[1] + "/scripts/web.sh"
failures = []
for value in ("0", "65536", "99999", "08x", "-1", "1e3", " 80", "abc", "", "18446744073709559616",
              "000000000000000000080"):
    result = subprocess.run(["bash", script, "--port", value, "--build"], stdin=subprocess.DEVNULL,
                            capture_output=True, text=True, timeout=60)
    lines = result.stderr.splitlines()
    if result.returncode != 2 or len(lines) != 1 or not lines[0].startswith("web.sh: --port needs") \
            or result.stdout:
        failures.append("--port %r: exit code %d, stderr %r" % (value, result.returncode, lines))
result = subprocess.run(["bash", script, "--port"], capture_output=True, text=True, timeout=60)
if result.returncode != 2 or len(result.stderr.splitlines()) != 1:
    failures.append("--port alone: exit code %d, stderr %r" % (result.returncode, result.stderr))
for failure in failures:
    print("FAILED: " + failure)
sys.exit(1 if failures else 0)
