#!/usr/bin/env bash
# The Windows installer under Wine, in a fresh Wine prefix and on Xvfb:
#   1. /S installs the client, the uninstaller, the shortcuts and the
#      Uninstall key; the installed client opens its window.
#   2. While that client runs, /S /UPDATE of a newer build puts the new
#      executable in place (the running one is moved aside), leaves the
#      settings file and the launch log byte for byte, and exits 0.
#   3. The new client, started, removes what the update moved aside.
#   4. The quiet uninstall removes the program files, the shortcuts and the
#      key, and keeps the settings file and the launch log.
#
#   installer_test.sh CLIENT.exe CLOSE_TOOL_SOURCE.cpp
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
client=$1
close_tool_source=$2
work=$(mktemp -d)
export WINEPREFIX=$work/prefix WINEDEBUG=-all LANG=C.UTF-8
# No menu entries on the host for the shortcuts, and no links to its home folders.
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d" HOME=$work/home
mkdir -p "$HOME"
wine=/usr/lib/wine/wine64
wineserver=/usr/lib/wine/wineserver
cleanup() {
  [ -n "${client_pid:-}" ] && kill "$client_pid" 2>/dev/null || true
  "$wineserver" -k 2>/dev/null || true
  [ -n "${xvfb_pid:-}" ] && kill "$xvfb_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
. "$(dirname "$0")/xvfb.sh"

# Two builds: this one as 0.8.2 and, told apart by a few bytes appended to
# the executable (Windows loads no more than the image), a newer 0.8.3.
# Stripped, as a release is (and quicker to pack);
SOURCE_DATE_EPOCH=0 x86_64-w64-mingw32-strip --strip-debug -o "$work/old.exe" "$client"
cp "$work/old.exe" "$work/new.exe"
printf 'newer build' >>"$work/new.exe"
"$root/tools/make-installer" --fast 0.8.2 "$work/old.exe" "$work/Vantorel-Setup-0.8.2.exe"
"$root/tools/make-installer" --fast 0.8.3 "$work/new.exe" "$work/Vantorel-Setup-0.8.3.exe"
c++ -O1 -o "$work/close_window" "$close_tool_source" -lX11

start_xvfb
"$wine" cmd /c exit </dev/null >/dev/null 2>&1 || true
user_dir=$(find "$WINEPREFIX/drive_c/users" -mindepth 1 -maxdepth 1 -type d ! -name Public | head -1)
install_dir="$user_dir/AppData/Local/Programs/Vantorel"
start_menu_link="$user_dir/AppData/Roaming/Microsoft/Windows/Start Menu/Programs/Vantorel.lnk"
desktop_link="$user_dir/Desktop/Vantorel.lnk"
key='HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\Vantorel'
reg_value() { "$wine" reg query "$key" /v "$1" 2>/dev/null | tr -d '\r' | sed -n "s/^ *$1 *REG_[A-Z]* *//p"; }
run_installer() { local status=0; "$wine" "$@" </dev/null >/dev/null 2>&1 || status=$?; echo "$status"; }
start_client() {
  (cd "$install_dir" && "$wine" ./vantorel.exe >"$work/client.out" 2>&1 </dev/null) &
  client_pid=$!
  for _ in $(seq 300); do xwininfo -name Vantorel >/dev/null 2>&1 && return 0; sleep 0.1; done
  fail "the installed client opened no window: $(cat "$work/client.out")"
}
stop_client() {
  "$work/close_window" Vantorel || fail "no client window to close"
  wait "$client_pid" || fail "the client ended with status $?"
  client_pid=""
}

echo "== [${SECONDS}s] /S"
[ "$(run_installer "$work/Vantorel-Setup-0.8.2.exe" /S)" = 0 ] || fail "the silent install did not exit 0"
cmp -s "$install_dir/vantorel.exe" "$work/old.exe" ||
  fail "the installed executable is not the build's"
[ -f "$install_dir/uninstall.exe" ] || fail "no uninstaller"
[ -f "$start_menu_link" ] || fail "no Start-menu shortcut"
[ -f "$desktop_link" ] || fail "no desktop shortcut"
install_location=$("$wine" winepath -w "$install_dir" 2>/dev/null | tr -d '\r')
[ "$(reg_value DisplayName)" = Vantorel ] || fail "DisplayName: $(reg_value DisplayName)"
[ "$(reg_value DisplayVersion)" = 0.8.2 ] || fail "DisplayVersion: $(reg_value DisplayVersion)"
[ "$(reg_value Publisher)" = Vantorel ] || fail "Publisher: $(reg_value Publisher)"
[ "$(reg_value InstallLocation)" = "$install_location" ] || fail "InstallLocation: $(reg_value InstallLocation)"
[ "$(reg_value DisplayIcon)" = "$install_location\\vantorel.exe,0" ] || fail "DisplayIcon: $(reg_value DisplayIcon)"
[ "$(reg_value UninstallString)" = "\"$install_location\\uninstall.exe\"" ] || fail "UninstallString"
[ "$(reg_value QuietUninstallString)" = "\"$install_location\\uninstall.exe\" /S" ] || fail "QuietUninstallString"
size=$(reg_value EstimatedSize)
[ $((size)) -gt 1000 ] || fail "EstimatedSize: $size"

echo "== [${SECONDS}s] the installed client starts, and runs on during /S /UPDATE"
start_client
for _ in $(seq 100); do [ -f "$install_dir/vantorel.settings.json" ] && break; sleep 0.1; done
[ -f "$install_dir/vantorel.settings.json" ] || fail "the client wrote no settings file"
printf '2024-05-01 12:00:00 launch 1\n' >"$install_dir/vantorel-launch.log"
cp "$install_dir/vantorel.settings.json" "$work/settings.before"
cp "$install_dir/vantorel-launch.log" "$work/log.before"
rm "$desktop_link"

# /D= elsewhere: an update goes where the installed client is.
status=$(run_installer "$work/Vantorel-Setup-0.8.3.exe" /S /UPDATE "/D=C:\\elsewhere")
[ "$status" = 0 ] || fail "the update exited $status"
cmp -s "$install_dir/vantorel.exe" "$work/new.exe" || fail "the new executable is not in place"
[ -f "$install_dir/vantorel.exe.old" ] || fail "the running executable was not moved aside"
cmp -s "$install_dir/vantorel.settings.json" "$work/settings.before" || fail "the update changed the settings file"
cmp -s "$install_dir/vantorel-launch.log" "$work/log.before" || fail "the update changed the launch log"
[ ! -e "$desktop_link" ] || fail "the update brought back the desktop shortcut the player removed"
[ ! -e "$WINEPREFIX/drive_c/elsewhere" ] || fail "the update installed into /D="
[ "$(reg_value DisplayVersion)" = 0.8.3 ] || fail "DisplayVersion after the update: $(reg_value DisplayVersion)"
stop_client

echo "== [${SECONDS}s] the new client removes the leftover"
start_client
for _ in $(seq 100); do [ ! -e "$install_dir/vantorel.exe.old" ] && break; sleep 0.1; done
[ ! -e "$install_dir/vantorel.exe.old" ] || fail "the new client left vantorel.exe.old"
stop_client
cp "$install_dir/vantorel.settings.json" "$work/settings.before"

echo "== [${SECONDS}s] quiet uninstall"
uninstall=$(reg_value QuietUninstallString)
[ "$(run_installer "$install_dir/uninstall.exe" /S)" = 0 ] || fail "the uninstaller ($uninstall) did not exit 0"
# The uninstaller runs on from a copy of itself in the temporary folder.
for _ in $(seq 200); do [ ! -e "$install_dir/uninstall.exe" ] && [ -z "$(reg_value DisplayName)" ] && break; sleep 0.1; done
[ ! -e "$install_dir/vantorel.exe" ] || fail "the uninstaller left vantorel.exe"
[ ! -e "$install_dir/uninstall.exe" ] || fail "the uninstaller left itself"
[ ! -e "$start_menu_link" ] || fail "the uninstaller left the Start-menu shortcut"
[ -z "$(reg_value DisplayName)" ] || fail "the uninstaller left the Uninstall key"
cmp -s "$install_dir/vantorel.settings.json" "$work/settings.before" || fail "the uninstaller changed the settings"
cmp -s "$install_dir/vantorel-launch.log" "$work/log.before" || fail "the uninstaller changed the launch log"
[ "$(ls "$install_dir" | sort | tr '\n' ' ')" = "vantorel-launch.log vantorel.settings.json " ] ||
  fail "left in the folder: $(ls "$install_dir")"
echo "installer test passed"
