#!/usr/bin/env bash
# Installs what a fresh Debian machine lacks to build, run and test the demos.
# Only missing packages are installed; apt-get update runs once, and only
# when something is missing. Uses sudo when not run as root.
#   scripts/setup.sh                everything (build, run, tests)
#   scripts/setup.sh --run          only what building and running needs
#   scripts/setup.sh --only P...    only the packages P (scripts/web.sh)
set -euo pipefail

run_packages=(g++ cmake ninja-build pkg-config libsdl2-dev libxext-dev libx11-xcb-dev libpng-dev libgif-dev help2man libhwy-dev
              libavcodec-dev libavformat-dev libswscale-dev libavutil-dev zlib1g-dev)
test_packages=(libgtest-dev libgmock-dev libbenchmark-dev python3 seabios xvfb xdotool x11-apps openbox
               clang libclang-rt-14-dev emscripten chromium-headless-shell
               librsvg2-bin lintian desktop-file-utils appstream man-db python3-debian ffmpeg)

case "${1:-}" in
  --run) packages=("${run_packages[@]}") ;;
  --only) shift; packages=("$@") ;;
  "") packages=("${run_packages[@]}" "${test_packages[@]}") ;;
  *) echo "setup: unknown argument '$1' (--run, --only PACKAGE...)" >&2; exit 2 ;;
esac

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    # node and npm may come from elsewhere than Debian's packages
    if [[ "$p" == nodejs ]] && command -v node >/dev/null 2>&1; then continue; fi
    if [[ "$p" == npm ]] && command -v npm >/dev/null 2>&1; then continue; fi
    missing+=("$p")
  fi
done

if ((${#missing[@]} == 0)); then
  exit 0
fi

if ! command -v apt-get >/dev/null 2>&1; then
  echo "setup: missing packages (${missing[*]}) and no apt-get to install them; install them by hand" >&2
  exit 1
fi

sudo=()
if [[ "$(id -u)" != 0 ]]; then
  if ! command -v sudo >/dev/null 2>&1; then
    echo "setup: missing packages (${missing[*]}); run as root or install sudo" >&2
    exit 1
  fi
  sudo=(sudo)
fi

echo "setup: installing ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
"${sudo[@]}" apt-get update -qq
"${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
