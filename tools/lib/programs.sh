# Sourced by tools/setup and tools/check-programs: every program that the
# build, the scripts in tools/, the tests and the benchmarks start by name,
# each with the Debian package that brings it, one "PROGRAM PACKAGE" a line.
# A PROGRAM with a slash is a path: Debian's wine64 keeps its loader outside
# PATH (tools/wine-run takes another from WINE64). Programs of Debian's
# essential set (bash, coreutils, grep, sed, awk, tar, iconv) are not listed.
required_programs=(
  # The build (CMakePresets.json, cmake/mingw-w64.cmake).
  "cmake cmake" "ctest cmake" "ninja ninja-build" "c++ g++" "ccache ccache" "pkg-config pkg-config"
  "x86_64-w64-mingw32-g++-posix g++-mingw-w64-x86-64-posix"
  "x86_64-w64-mingw32-gcc-posix gcc-mingw-w64-x86-64-posix"
  "x86_64-w64-mingw32-windres binutils-mingw-w64-x86-64" "x86_64-w64-mingw32-strip binutils-mingw-w64-x86-64"
  "clang++-14 clang-14"
  # The layout of changed lines (tools/check-format, run by .ci/run).
  "clang-format-14 clang-format-14" "clang-format-diff-14 clang-format-14"
  # tools/fetch-font, tools/fetch-windows-gui-sources, tools/make-installer.
  "npm npm" "dpkg-source dpkg-dev" "makensis nsis"
  # The Windows programs under Wine (tools/wine-run, tools/wine-start).
  "${WINE64:-/usr/lib/wine/wine64} wine64"
  # The window under Xvfb (tools/run-client, tests/shell/, bench/window_bench.sh).
  "Xvfb xvfb" "xdpyinfo x11-utils" "xwininfo x11-utils" "xprop x11-utils" "import imagemagick"
  "convert imagemagick"
  # The lobby behind nginx, on Redis, under load (tests/shell/nginx_site_test.sh,
  # the Redis tests, bench/lobby_load.sh, bench/redis_load.sh).
  "nginx nginx-light" "curl curl" "openssl openssl" "redis-server redis-server" "redis-cli redis-tools"
  "wrk wrk"
)

# Prints "PROGRAM PACKAGE" for each program of the list not found.
missing_programs() {
  local entry program
  for entry in "${required_programs[@]}"; do
    program="${entry% *}"
    if [[ "$program" == */* ]]; then
      [ -x "$program" ] || echo "$entry"
    else
      command -v "$program" >/dev/null 2>&1 || echo "$entry"
    fi
  done
}
