#!/usr/bin/env bash
# The browser build: both demos as a static page in build/web/site/, and
# the capture tool for node in build/web/bin/capture.js.
#   scripts/web.sh             install what is missing, build, serve on
#                              http://127.0.0.1:8000/ (--port N)
#   scripts/web.sh --build     only build
#   scripts/web.sh --test      build, then the web tests: the node capture
#                              against the native one, the page in headless
#                              Chromium (needs the release build's capture)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"

mode=serve
port=8000
while (($#)); do
  case "$1" in
    --build) mode=build ;;
    --test) mode=test ;;
    --port)
      # decimal digits only, at most five (so that no arithmetic overflows),
      # leading zeros read as decimal, not octal
      [[ $# -ge 2 && "$2" =~ ^[0-9]{1,5}$ ]] && ((10#$2 >= 1 && 10#$2 <= 65535)) ||
        { echo "web.sh: --port needs a port number (1..65535)${2:+, not '$2'}" >&2; exit 2; }
      port="$((10#$2))"
      shift ;;
    -h|--help) sed -n '2,9p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    *) echo "web.sh: unknown argument '$1' (--build, --test, --port N)" >&2; exit 2 ;;
  esac
  shift
done

build="$root/build/web"
jobs="$(nproc 2>/dev/null || echo 2)"
((jobs > 6)) && jobs=6

# ---- what is missing
# (npm: the site's GIF encoder, and the tests' puppeteer-core)
packages=(emscripten nodejs npm cmake ninja-build)
[[ "$mode" == test ]] && packages+=(chromium-headless-shell googletest)
"$root/scripts/setup.sh" --only "${packages[@]}"

# Debian keeps node's modules there; emscripten's optimizer needs acorn
export NODE_PATH=/usr/share/nodejs${NODE_PATH:+:$NODE_PATH}

# ---- build
native_capture="$root/build/release/bin/capture"
if [[ ! -f "$build/build.ninja" ]]; then
  emcmake cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    "-DCMAKE_CROSSCOMPILING_EMULATOR=/usr/bin/node;--no-experimental-fetch" \
    "-DDEMOS_NATIVE_CAPTURE=$native_capture" >/dev/null
fi
cmake --build "$build" -j "$jobs"
# the same with the wasm SIMD128 kernels, for engines that have SIMD: the
# programs into site/simd/ (torvane.js/.wasm, vesk.js/.wasm), the capture
# tool for node in build/web-simd/bin/capture.js
simd="$root/build/web-simd"
# (with the tests: vesk's unit tests for node, built by --test; a tree
# configured before they came, or before googletest was installed, again)
if [[ ! -f "$simd/build.ninja" ]] || ! grep -q '^BUILD_TESTING:BOOL=ON' "$simd/CMakeCache.txt" ||
   { [[ "$mode" == test ]] && ! grep -q '^gtest_disable_pthreads:' "$simd/CMakeCache.txt"; }; then
  emcmake cmake -S "$root" -B "$simd" -G Ninja -DCMAKE_BUILD_TYPE=Release -DDEMOS_WEB_SIMD=ON -DBUILD_TESTING=ON \
    "-DCMAKE_CROSSCOMPILING_EMULATOR=/usr/bin/node;--no-experimental-fetch" >/dev/null
fi
cmake --build "$simd" -j "$jobs"
mkdir -p "$build/site/simd"
for f in torvane.js torvane.wasm vesk.js vesk.wasm; do
  cp -p "$simd/site/$f" "$build/site/simd/$f"
done
# the service worker's list of the site, with them
cmake --build "$build" --target site_worker >/dev/null

case "$mode" in
  build) exit 0 ;;
  test)
    # the native capture to compare with
    if [[ ! -x "$native_capture" ]]; then
      cmake --preset release -DBUILD_TESTING=ON >/dev/null
      cmake --build "$root/build/release" -j "$jobs" --target capture
    fi
    # puppeteer-core into the build tree, never globally
    if [[ ! -f "$build/node_modules/puppeteer-core/package.json" ]] ||
       ! cmp -s "$root/tests/web/package.json" "$build/package.json"; then
      cp "$root/tests/web/package.json" "$build/package.json"
      (cd "$build" && npm install --no-audit --no-fund --loglevel=error >/dev/null)
    fi
    status=0
    ctest --test-dir "$build" --output-on-failure || status=1
    # vesk's unit tests in node: the wasm kernels against the literal models
    echo "web.sh: vesk's unit tests in node, wasm SIMD128 build"
    cmake --build "$simd" -j "$jobs" --target vesk_tests_node
    ctest --test-dir "$simd" --output-on-failure -R '^web[.]vesk_tests_in_node$' || status=1
    # the SIMD build's capture tool against the native one, and its kernel sets
    echo "web.sh: the wasm SIMD128 build's capture against the native one"
    node "$root/tests/web/capture_compare.mjs" "$native_capture" "$simd/bin/capture.js" "$simd/compare" || status=1
    DEMOS_KERNELS=wasm node "$simd/bin/capture.js" torvane --frames 3 --bench | grep -q "wasm kernels" || {
      echo "web.sh: the SIMD capture does not run its wasm kernels" >&2; status=1; }
    if DEMOS_KERNELS=avx2 node "$simd/bin/capture.js" torvane --frames 3 2>/dev/null; then
      echo "web.sh: the SIMD capture took a kernel set it does not have" >&2; status=1
    fi
    # the dump and the closing text written to a pipe, as the native tool writes them
    for tool in "$build/bin/capture.js" "$simd/bin/capture.js"; do
      if ! cmp -s <(node "$tool" vesk --frames 5 --dump /dev/stdout) <("$native_capture" vesk --frames 5 --dump /dev/stdout) ||
         ! cmp -s <(node "$tool" torvane --frames 2 --text /dev/stdout) <("$native_capture" torvane --frames 2 --text /dev/stdout); then
        echo "web.sh: $tool does not write its dump and text to a pipe as the native capture does" >&2; status=1
      fi
    done
    exit $status ;;
esac

echo "web.sh: serving $build/site/ at http://127.0.0.1:$port/ (Ctrl+C stops)"
echo "        http://127.0.0.1:$port/?demo=torvane   http://127.0.0.1:$port/?demo=vesk"
cd "$build/site"
exec python3 -m http.server "$port" --bind 127.0.0.1
