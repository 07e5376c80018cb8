#!/usr/bin/env bash
# tools/check-programs, run with a PATH of stand-ins for the programs of
# tools/lib/programs.sh: with all of them it passes quietly; with one or more
# gone it fails, naming each missing program with its Debian package, the
# step and what to install, and names nothing else. (tools/setup installs the
# packages of the same list.)
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
bash=$(command -v bash)

source "$root/tools/lib/programs.sh"
names=()
for entry in "${required_programs[@]}"; do
  program=${entry% *}
  [[ "$program" == */* ]] || names+=("$program")
done
for program in curl nginx redis-server redis-cli wrk Xvfb xwininfo import convert makensis openssl; do
  [[ " ${names[*]} " == *" $program "* ]] || fail "tools/lib/programs.sh does not list $program"
done

# Runs the check with stand-ins for every program but those given (a Wine
# loader too, unless "wine64" is given); its stderr in $work/err.
check_without() {
  local bin=$work/bin-$RANDOM program
  mkdir -p "$bin"
  for program in "${names[@]}"; do
    [[ " $* " == *" $program "* ]] || printf '#!/bin/sh\n' >"$bin/$program"
  done
  chmod +x "$bin"/* 2>/dev/null || true
  [[ " $* " == *" wine64 "* ]] || { printf '#!/bin/sh\n' >"$bin/wine-loader"; chmod +x "$bin/wine-loader"; }
  status=0
  env -i PATH="$bin" WINE64="$bin/wine-loader" "$bash" "$root/tools/check-programs" >"$work/out" 2>"$work/err" ||
    status=$?
}

check_without
[ "$status" -eq 0 ] || fail "with every program there the check failed: $(cat "$work/err")"
[ ! -s "$work/err" ] && [ ! -s "$work/out" ] || fail "with every program there the check said: $(cat "$work/out" "$work/err")"

# The missing programs, then the packages the message must name.
while IFS='|' read -r programs named packages; do
  # shellcheck disable=SC2086
  check_without $programs
  [ "$status" -ne 0 ] || fail "without $programs the check passed"
  message=$(cat "$work/err")
  [[ "$message" == "check-programs: checking the programs the build and the tests run failed (not found: "* ]] ||
    fail "without $programs the message does not say which step: $message"
  for program in $named; do
    grep -qF "$program (Debian package " <<<"$message" || fail "without $programs the message does not name $program: $message"
  done
  grep -qF "Install them (sudo apt-get install $packages), then run tools/check-programs again." <<<"$message" ||
    fail "without $programs the message does not say to install $packages: $message"
  # Nothing else is called missing.
  count=$(grep -o '(Debian package [^)]*)' <<<"$message" | wc -l)
  [ "$count" -eq "$(wc -w <<<"$named")" ] || fail "without $programs the message names $count programs: $message"
done <<'TABLE'
curl|curl|curl
redis-cli wine64|redis-cli /wine-loader|wine64 redis-tools
xwininfo xprop import|xwininfo xprop import|x11-utils imagemagick
TABLE

echo "programs check test passed: ${#names[@]} programs by name and the Wine loader"
