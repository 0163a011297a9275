#!/usr/bin/env bash
# The demos' libraries and unit tests cross-built for arm64 and run under
# qemu-user, so that the NEON kernels are proved exact like the others.
# Needs Debian's g++-aarch64-linux-gnu and qemu-user, and libhwy-dev:arm64
# and libgtest-dev:arm64 by multiarch (dpkg --add-architecture arm64);
# without them it says so and exits with 77 (skipped).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
missing=()
command -v aarch64-linux-gnu-g++ >/dev/null 2>&1 || missing+=(g++-aarch64-linux-gnu)
command -v qemu-aarch64 >/dev/null 2>&1 || missing+=(qemu-user)
[[ -f /usr/lib/aarch64-linux-gnu/cmake/hwy/hwy-config.cmake ]] || missing+=(libhwy-dev:arm64)
[[ -d /usr/lib/aarch64-linux-gnu/cmake/GTest ]] || missing+=(libgtest-dev:arm64)
if ((${#missing[@]})); then
  echo "arm64_tests.sh: skipped, not installed: ${missing[*]}"
  exit 77
fi
build="$root/build/arm64"
jobs="$(nproc 2>/dev/null || echo 2)"
cmake -S "$root/tests/arm64" -B "$build" -G Ninja \
  "-DCMAKE_TOOLCHAIN_FILE=$root/tests/arm64/aarch64-linux-gnu.cmake" >/dev/null
cmake --build "$build" -j "$jobs"
ctest --test-dir "$build" -j "$jobs" --output-on-failure
