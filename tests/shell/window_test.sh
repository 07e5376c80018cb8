#!/usr/bin/env bash
# The real window under Xvfb: it opens at 1180 x 720 with its title, shows
# the lobby (a screenshot is kept as an artefact), and closing it ends the
# process with status 0. Without a display it prints one "Error: " line and
# ends with status 1.
#   window_test.sh CLIENT CLOSE_TOOL ARTEFACT_DIR
#   window_test.sh --wine CLIENT.exe CLOSE_TOOL_SOURCE.cpp ARTEFACT_DIR
# With --wine the Windows client runs under Wine in a Wine prefix of its
# own (so its wineserver sees this test's display), and the close tool is
# compiled for the host from its source.
set -euo pipefail
wine=""
if [ "$1" = "--wine" ]; then wine=$(cd "$(dirname "$0")/../../tools" && pwd)/wine-run; shift; fi
client=$1
close_tool=$2
artefacts=$3
mkdir -p "$artefacts"
work=$(mktemp -d)
run_client() {
  if [ -n "$wine" ]; then WINEPREFIX="$work/prefix" "$wine" "$@"; else "$@"; fi
}
if [ -n "$wine" ]; then
  c++ -O1 -o "$work/close_window" "$close_tool" -lX11
  close_tool=$work/close_window
  shot=window-wine.png
  # Wine says a few words while it makes a new prefix: let it, before the checks.
  run_client cmd /c exit </dev/null >/dev/null 2>&1 || true
else
  shot=window.png
fi
cleanup() {
  [ -n "${client_pid:-}" ] && kill "$client_pid" 2>/dev/null || true
  if [ -n "$wine" ]; then WINEPREFIX="$work/prefix" /usr/lib/wine/wineserver -k 2>/dev/null || true; fi
  [ -n "${xvfb_pid:-}" ] && kill "$xvfb_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

# No display: one Error line, status 1.
status=0
cp "$client" "$work/vantorel${wine:+.exe}"
(cd "$work" && env -u DISPLAY -u WAYLAND_DISPLAY bash -c "$(declare -f run_client); wine='$wine' work='$work' run_client ./vantorel${wine:+.exe}") \
  >"$work/out" 2>"$work/err" </dev/null || status=$?
[ "$status" -eq 1 ] || fail "without a display the status was $status, not 1"
[ "$(wc -l <"$work/err")" -eq 1 ] || fail "without a display stderr was: $(cat "$work/err")"
grep -q '^Error: ' "$work/err" || fail "the error line does not start with 'Error: ': $(cat "$work/err")"
[ ! -s "$work/out" ] || fail "stdout was not empty"
# Wine's processes started without a display would keep a wrong idea of the screen.
if [ -n "$wine" ]; then WINEPREFIX="$work/prefix" /usr/lib/wine/wineserver -k 2>/dev/null || true; sleep 1; fi

. "$(dirname "$0")/xvfb.sh"
start_xvfb

# The client runs from a folder of its own, so its settings file lands there.
(cd "$work" && run_client "./vantorel${wine:+.exe}" >"$work/client.out" 2>&1 </dev/null) &
client_pid=$!
for _ in $(seq 300); do xwininfo -name Vantorel >"$work/info" 2>/dev/null && break; sleep 0.1; done
grep -q 'Width: 1180' "$work/info" || fail "window width: $(grep Width "$work/info")"
grep -q 'Height: 720' "$work/info" || fail "window height: $(grep Height "$work/info")"
sleep 2
import -window root -crop 1180x720+0+0 "$artefacts/$shot"
# A drawn lobby has many colours (anti-aliased text); an empty or black window has one or two.
colours=$(convert "$artefacts/$shot" -format %k info:)
[ "$colours" -gt 50 ] || fail "the screenshot has only $colours colours"

"$close_tool" Vantorel || fail "no window to close"
status=0
wait "$client_pid" || status=$?
client_pid=""
[ "$status" -eq 0 ] || fail "after closing, the status was $status: $(cat "$work/client.out")"
[ ! -s "$work/client.out" ] || fail "a normal close printed: $(cat "$work/client.out")"
echo "window test passed; screenshot in $artefacts/$shot"
