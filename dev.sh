#!/usr/bin/env bash
# Developer commands for the Quillmoor desktop client, for a Debian 12 machine.
#   ./dev.sh start   install what is missing, build the release tree, start the client
#   ./dev.sh test    install what is missing, build the release and sanitizer trees and run every
#                    test in them, then the loop's tests in a ThreadSanitizer tree
set -euo pipefail
cd "$(dirname "$0")"

packages=(
  cmake ninja-build g++ pkg-config
  libgtest-dev libgmock-dev libbenchmark-dev
  libre2-dev libicu-dev libbrotli-dev nlohmann-json3-dev libssl-dev zlib1g-dev
  libgtk-3-dev libwebkit2gtk-4.1-dev
  # The desktop tests: a private X server, window manager, tray, bus and tools.
  xvfb xauth openbox trayer dbus-daemon xdotool wmctrl x11-utils libglib2.0-bin imagemagick
  fonts-wqy-microhei dpkg-dev file
  # The packaging check.
  lintian
)

install_missing() {
  local missing=() package
  for package in "${packages[@]}"; do
    dpkg-query -W -f='${Status}\n' "$package" 2>/dev/null | grep -q '^install ok installed$' ||
      missing+=("$package")
  done
  # Node.js may come from Debian or elsewhere; only its commands matter.
  command -v node >/dev/null || missing+=(nodejs)
  command -v npm >/dev/null || missing+=(npm)
  [ ${#missing[@]} -eq 0 ] && return 0
  local sudo=()
  [ "$(id -u)" -eq 0 ] || sudo=(sudo)
  "${sudo[@]}" apt-get update
  "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends "${missing[@]}"
}

jobs=$(nproc)

build_release() {
  cmake -S . -B out/release -G Ninja -DCMAKE_BUILD_TYPE=Release
  cmake --build out/release -j "$jobs"
}

build_sanitize() {
  cmake -S . -B out/sanitize -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS=-O1 \
    -DQUILLMOOR_SANITIZE=ON -DQUILLMOOR_BENCHMARKS=OFF
  cmake --build out/sanitize -j "$jobs"
}

# ThreadSanitizer: the event loop with other threads posting, the tray and
# the page calls (the tests labelled loop).
tsan_targets=(app_tests backend_headless_tests shell_tests shell_thread_tests)
build_tsan() {
  cmake -S . -B out/tsan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS=-O1 \
    -DQUILLMOOR_TSAN=ON -DQUILLMOOR_BENCHMARKS=OFF
  cmake --build out/tsan -j "$jobs" --target "${tsan_targets[@]}"
}

run_tests() {
  ctest --test-dir out/release --output-on-failure -j "$jobs" --timeout 900
  # Allocation-failure tests need a null answer from the sanitizer's allocator.
  ASAN_OPTIONS=allocator_may_return_null=1:detect_leaks=1:strict_string_checks=1 \
  UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    ctest --test-dir out/sanitize --output-on-failure -j "$jobs" --timeout 1800
  TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 \
    ctest --test-dir out/tsan --output-on-failure -j "$jobs" --timeout 1800 -L loop --no-tests=error
}

# The client needs an X11 display; it never makes one up.
require_display() {
  [ -n "${DISPLAY:-}" ] && return 0
  echo "No display: DISPLAY is not set. Start the client on an X11 desktop, or under a virtual one:" >&2
  echo "  xvfb-run -a -s '-screen 0 1600x1000x24' ./dev.sh start" >&2
  exit 1
}

case "${1:-}" in
  start)
    # Installing first leaves xvfb-run in place for the command the display check suggests.
    install_missing
    require_display
    build_release
    exec out/release/src/quillmoor
    ;;
  test)
    install_missing
    build_release
    build_sanitize
    build_tsan
    run_tests
    ;;
  *)
    echo "usage: $0 start|test" >&2
    exit 2
    ;;
esac
