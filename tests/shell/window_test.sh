#!/usr/bin/env bash
# The real window under Xvfb: it opens at 1180 x 720 with its title, shows
# the lobby (a screenshot is kept as an artefact), draws itself again after
# it was covered, draws itself whole when made as small as it lets itself
# be (its minimum, 900 x 560), and closing it ends the process with status
# 0. At a display scale of 150 % (Xft.dpi, or Wine's LogPixels, at 144) it
# opens at 1770 x 1080 and its text is 1.5 times as large. On a screen too
# small for that (1400 x 900 at 150 %) it opens within the screen, no
# smaller than its minimum. Without a display it prints one "Error: " line
# and ends with status 1.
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
cover_tool=$work/cover_window
c++ -O1 -o "$cover_tool" "$(dirname "$0")/../helpers/x11_cover_window.cpp" -lX11
resize_tool=$work/resize_window
c++ -O1 -o "$resize_tool" "$(dirname "$0")/../helpers/x11_resize_window.cpp" -lX11
if [ -n "$wine" ]; then
  c++ -O1 -o "$work/close_window" "$close_tool" -lX11
  close_tool=$work/close_window
  shot=window-wine
  # Wine says a few words while it makes a new prefix: let it, before the checks.
  run_client cmd /c exit </dev/null >/dev/null 2>&1 || true
else
  shot=window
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

# A free display number of our own, large enough for the window at 150 %;
# kept alive between clients, so the resources set below stay.
start_display() {
  display=""
  for number in $(seq 90 130); do
    if [ ! -e "/tmp/.X11-unix/X$number" ] && [ ! -e "/tmp/.X$number-lock" ]; then display=":$number"; break; fi
  done
  [ -n "$display" ] || fail "no free X display number"
  Xvfb "$display" -screen 0 "$1x24" -nolisten tcp -noreset >/dev/null 2>&1 &
  xvfb_pid=$!
  export DISPLAY=$display
  for _ in $(seq 50); do xdpyinfo >/dev/null 2>&1 && break; sleep 0.1; done
}
start_display 2560x1440

# Width x height of the product name (drawn in its own red) at the top left of a screenshot.
title_size() {
  convert "$1" -crop 400x160+0+0 +repage -fuzz 12% -fill "rgb(0,255,0)" -opaque "rgb(232,72,58)" \
    -fill black +opaque "rgb(0,255,0)" -trim -format "%w %h\n" info:
}

start_client() {
  (cd "$work" && run_client "./vantorel${wine:+.exe}" >"$work/client.out" 2>&1 </dev/null) &
  client_pid=$!
  # Shown, not only made: Wine makes the X window before it is placed.
  for _ in $(seq 300); do
    xwininfo -name Vantorel >"$work/info" 2>/dev/null && grep -q "Map State: IsViewable" "$work/info" && break
    sleep 0.1
  done
}
close_client() {
  local name=$1
  "$close_tool" Vantorel || fail "$name: no window to close"
  local status=0
  wait "$client_pid" || status=$?
  client_pid=""
  [ "$status" -eq 0 ] || fail "$name: after closing, the status was $status: $(cat "$work/client.out")"
  [ ! -s "$work/client.out" ] || fail "$name: a normal close printed: $(cat "$work/client.out")"
}
geometry() { # x y width height of the window, as xwininfo last told
  awk '/Absolute upper-left X:/ { x = $NF } /Absolute upper-left Y:/ { y = $NF }
       /Width:/ { w = $NF } /Height:/ { h = $NF } END { print x, y, w, h }' "$work/info"
}
# Pixels of a button's fill (the dark theme's button blue over the window fill).
button_pixels() {
  convert "$1" -crop "$2" +repage -fuzz 4% -fill white -opaque "rgb(37,72,114)" -fill black +opaque white \
    -format "%[fx:int(mean*w*h+0.5)]" info:
}

# Runs the client at one display scale: its size, a screenshot of the lobby,
# one after the window was covered and shown again, then made its minimum
# size, then the close.
check_window() {
  local width=$1 height=$2 name=$3 scale=$4
  start_client
  grep -q "Width: $width\$" "$work/info" || fail "$name: window width: $(grep Width "$work/info")"
  grep -q "Height: $height\$" "$work/info" || fail "$name: window height: $(grep Height "$work/info")"
  # Centred on the screen (the frame Wine reckons with may be higher at the top).
  local x y w h screen_width screen_height
  read -r x y w h < <(geometry)
  read -r screen_width screen_height < <(xdpyinfo | awk '/dimensions:/ { split($2, size, "x"); print size[1], size[2] }')
  local across=$((screen_width - x - w - x)) down=$((screen_height - y - h - y))
  [ "${across#-}" -le 2 ] && [ "${down#-}" -le 40 ] ||
    fail "$name: the window ($w x $h at $x,$y) is not centred on the $screen_width x $screen_height screen"
  sleep 2
  import -window root -crop "${width}x${height}+${x}+${y}" +repage "$artefacts/$name.png"
  # A drawn lobby has many colours (anti-aliased text); an empty or black window has one or two.
  local colours
  colours=$(convert "$artefacts/$name.png" -format %k info:)
  [ "$colours" -gt 50 ] || fail "$name: the screenshot has only $colours colours"

  # Nothing changed inside the window, but its picture is gone: it must be presented again.
  "$cover_tool" || fail "$name: cannot cover the window"
  sleep 1
  import -window root -crop "${width}x${height}+${x}+${y}" +repage "$artefacts/$name-exposed.png"
  colours=$(convert "$artefacts/$name-exposed.png" -format %k info:)
  [ "$colours" -gt 50 ] || fail "$name: after it was covered, the window shows $colours colours (not drawn again)"

  # As small as it lets itself be made: 900 x 560 logical pixels. The lobby
  # is drawn at that size, its top bar's buttons (in two rows at most) all
  # inside the window: none is cut at its right edge.
  local want_width want_height minimum
  want_width=$(awk -v s="$scale" 'BEGIN { printf "%d", 900 * s + 0.5 }')
  want_height=$(awk -v s="$scale" 'BEGIN { printf "%d", 560 * s + 0.5 }')
  if [ -n "$wine" ]; then
    # Wine keeps the minimum on the Windows side (it tells X nothing of it).
    minimum="$want_width $want_height"
    "$resize_tool" Vantorel $minimum || fail "$name: cannot resize the window"
  else
    minimum=$("$resize_tool" Vantorel --minimum) || fail "$name: the window asks no minimum size"
    [ "$minimum" = "$want_width $want_height" ] ||
      fail "$name: the minimum size is $minimum, not $want_width $want_height"
  fi
  sleep 1.5
  xwininfo -name Vantorel >"$work/info"
  read -r x y w h < <(geometry)
  [ "$w $h" = "$minimum" ] || fail "$name: made its minimum, the window is $w x $h"
  import -window root -crop "${w}x${h}+${x}+${y}" +repage "$artefacts/$name-minimum.png"
  colours=$(convert "$artefacts/$name-minimum.png" -format %k info:)
  [ "$colours" -gt 50 ] || fail "$name: at its minimum size the screenshot has only $colours colours"
  local bar=$((120 * want_width / 900)) edge=$((8 * want_width / 900))
  local buttons at_edge
  buttons=$(button_pixels "$artefacts/$name-minimum.png" "${w}x${bar}+0+0")
  # The window's padding is clear; a cut button runs up to it.
  at_edge=$(button_pixels "$artefacts/$name-minimum.png" "4x${bar}+$((w - edge - 4))+0")
  [ "$buttons" -gt 1000 ] || fail "$name: at its minimum size the top bar shows no buttons ($buttons pixels)"
  [ "$at_edge" -eq 0 ] || fail "$name: at its minimum size a button is cut at the window's right edge"

  close_client "$name"
}

# On a screen smaller than the window at its scale: within the screen, and
# no smaller than its minimum, which fits there.
check_fits_screen() {
  local screen_width=$1 screen_height=$2 minimum_width=$3 minimum_height=$4 name=$5
  start_client
  local x y w h
  read -r x y w h < <(geometry)
  [ "$x" -ge 0 ] && [ "$y" -ge 0 ] && [ $((x + w)) -le "$screen_width" ] && [ $((y + h)) -le "$screen_height" ] ||
    fail "$name: the window ($w x $h at $x,$y) passes the ${screen_width} x ${screen_height} screen"
  [ "$w" -ge "$minimum_width" ] && [ "$h" -ge "$minimum_height" ] ||
    fail "$name: the window ($w x $h) is smaller than its minimum ($minimum_width x $minimum_height)"
  sleep 2
  import -window root -crop "${w}x${h}+${x}+${y}" +repage "$artefacts/$name.png"
  close_client "$name"
}

# The client runs from a folder of its own, so its settings file lands there.
check_window 1180 720 "$shot" 1
read -r width_100 height_100 < <(title_size "$artefacts/$shot.png")

# 150 %: the client starts again with the display at 144 dots per inch.
if [ -n "$wine" ]; then
  run_client reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d 144 /f >/dev/null 2>&1 ||
    fail "cannot set LogPixels in the Wine prefix"
else
  xprop -root -f RESOURCE_MANAGER 8s -set RESOURCE_MANAGER "Xft.dpi: 144"
fi
check_window 1770 1080 "$shot-150" 1.5
read -r width_150 height_150 < <(title_size "$artefacts/$shot-150.png")
awk -v w1="$width_100" -v h1="$height_100" -v w2="$width_150" -v h2="$height_150" \
  'BEGIN { exit !(w2 / w1 >= 1.4 && w2 / w1 <= 1.6 && h2 / h1 >= 1.35 && h2 / h1 <= 1.65) }' ||
  fail "the product name is ${width_100}x${height_100} at 100 % and ${width_150}x${height_150} at 150 %, not 1.5 times"

# 150 % on a 1400 x 900 screen: 1770 x 1080 would pass it.
if [ -n "$wine" ]; then WINEPREFIX="$work/prefix" /usr/lib/wine/wineserver -k 2>/dev/null || true; sleep 1; fi
kill "$xvfb_pid" 2>/dev/null || true
wait "$xvfb_pid" 2>/dev/null || true
start_display 1400x900
[ -n "$wine" ] || xprop -root -f RESOURCE_MANAGER 8s -set RESOURCE_MANAGER "Xft.dpi: 144"
check_fits_screen 1400 900 1350 840 "$shot-150-small-screen"

echo "window test passed; screenshots in $artefacts ($shot*.png)," \
  "product name ${width_100}x${height_100} at 100 %, ${width_150}x${height_150} at 150 %"
