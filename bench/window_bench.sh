#!/usr/bin/env bash
# Figures of the real window under Xvfb, printed, not asserted:
#   - start to first presented frame at 100 % and 150 % display scale: the
#     client with no font cache (first start) and with it (every later
#     start), against a bare toolkit window of the same logical size with
#     only the default Latin font (median of several runs, interleaved);
#   - peak resident memory, against the bare window;
#   - the common Chinese set, baked after the first frame on a thread of its
#     own (Linux): when it is in use, with and without its cache file, the
#     longest atlas swap on the interface thread, and what one new character
#     cost the interface thread before, when the whole atlas was rebuilt there;
#   - CPU use while idle for 20 s against a local lobby server, with its
#     demo rooms and with 200 rooms more (the server started without the
#     per-address limits, as every room comes from 127.0.0.1; the rooms it
#     refused, if any, are counted).
# The same for the Windows programs under Wine, in a Wine prefix of the
# benchmark's own, when a Windows build folder is given.
# Usage: bench/window_bench.sh [BUILD_DIR [WINDOWS_BUILD_DIR]]
#   BUILD_DIR: a bench preset build (build/bench); WINDOWS_BUILD_DIR: a
#   windows preset build (build/windows), whose two benchmark programs are
#   built here.
set -euo pipefail
source_dir=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-build/bench}" && pwd)
windows_build=${2:-}
server=$build/server/vantorel-lobby
runs=${RUNS:-7}
work=$(mktemp -d)
# Every program started in the background (Xvfb, the lobby server, a client
# being measured) is in pids, and stopped on every way out.
cleanup() {
  for pid in ${pids:-}; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  if [ -d "$work/prefix" ]; then WINEPREFIX="$work/prefix" /usr/lib/wine/wineserver -k 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
pids=""
forget_pid() { pids=$(tr " " "\n" <<<"$pids" | grep -vx "$1" | tr "\n" " " || true); }

# Kept alive between clients (-noreset), so the resources set below stay;
# large enough for the window at 150 %.
display=""
for number in $(seq 140 180); do
  if [ ! -e "/tmp/.X11-unix/X$number" ] && [ ! -e "/tmp/.X$number-lock" ]; then display=":$number"; break; fi
done
Xvfb "$display" -screen 0 2560x1440x24 -nolisten tcp -noreset >/dev/null 2>&1 &
pids="$pids $!"
export DISPLAY=$display
for _ in $(seq 50); do xdpyinfo >/dev/null 2>&1 && break; sleep 0.1; done

# The programs run from folders of their own: the client keeps its settings
# and font cache beside itself.
mkdir -p "$work/linux" "$work/windows"
cp "$build/bench/window/first_frame_bench" "$build/bench/window/bare_window_bench" \
   "$build/bench/window/common_set_bench" "$build/src/vantorel" "$work/linux/"
if [ -n "$windows_build" ]; then
  windows_build=$(cd "$windows_build" && pwd)
  cmake --build "$windows_build" -j2 --target vantorel first_frame_bench bare_window_bench >/dev/null
  cp "$windows_build/bench/window/first_frame_bench.exe" "$windows_build/bench/window/bare_window_bench.exe" \
     "$windows_build/src/vantorel.exe" "$work/windows/"
  export WINEPREFIX=$work/prefix
  "$source_dir/tools/wine-start"
fi
# The command line that starts one program of a platform: in $command. Under
# Wine too the process started is the program itself (the loader execs).
program() {
  if [ "$1" = windows ]; then command=("$source_dir/tools/wine-run" "$work/windows/$2.exe"); else command=("$work/linux/$2"); fi
}

# The display scale, in dots per inch: Xft.dpi for X11 programs, LogPixels for Wine's.
set_dpi() {
  xprop -root -f RESOURCE_MANAGER 8s -set RESOURCE_MANAGER "Xft.dpi: $1"
  if [ -n "$windows_build" ]; then
    "$source_dir/tools/wine-run" reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d "$1" /f \
      >/dev/null 2>&1
  fi
}

now_ms() { echo $(($(date +%s%N) / 1000000)); }
median() { sort -n | sed -n "$(((runs + 1) / 2))p"; }
ratio() { awk "BEGIN {printf \"%.3f\", $1 / $2}"; }

# Start to first frame, interleaved so that a busy moment of the machine
# falls on all three alike: the bare window, the client's first start (no
# font cache) and a later start (with it).
first_frames() {
  local platform=$1 bare=() cold=() warm=() start
  local cache=$work/$platform/vantorel.fonts.cache
  local bare_command client_command
  program "$platform" bare_window_bench; bare_command=("${command[@]}")
  program "$platform" first_frame_bench; client_command=("${command[@]}")
  for _ in $(seq "$runs"); do
    start=$(now_ms); "${bare_command[@]}" >/dev/null 2>&1; bare+=($(($(now_ms) - start)))
    rm -f "$cache" "$cache.common"
    start=$(now_ms); "${client_command[@]}" >/dev/null 2>&1; cold+=($(($(now_ms) - start)))
    start=$(now_ms); "${client_command[@]}" >/dev/null 2>&1; warm+=($(($(now_ms) - start)))
  done
  bare_ms=$(printf '%s\n' "${bare[@]}" | median)
  cold_ms=$(printf '%s\n' "${cold[@]}" | median)
  warm_ms=$(printf '%s\n' "${warm[@]}" | median)
}

# Peak resident memory (kB) of a program that ends by itself.
peak_rss_kb() {
  "$@" >/dev/null 2>&1 &
  local pid=$! peak=0 value
  pids="$pids $pid"
  while kill -0 "$pid" 2>/dev/null; do
    value=$(awk '/VmHWM/ {print $2}' "/proc/$pid/status" 2>/dev/null || echo 0)
    [ -n "$value" ] && [ "$value" -gt "$peak" ] && peak=$value
    sleep 0.01
  done
  wait "$pid" || true
  forget_pid "$pid"
  echo "$peak"
}

# The bare window exits 2 when its first frame drew nothing: it would then
# miss the first draw's costs that the client's first frame pays.
for platform in linux ${windows_build:+windows}; do
  program "$platform" bare_window_bench
  status=0
  "${command[@]}" >/dev/null 2>&1 || status=$?
  [ "$status" -eq 0 ] || { echo "window_bench: the bare window ($platform) ended with status $status" >&2; exit 1; }
done

printf '%-8s %-5s %9s %13s %9s %13s %9s %10s %10s\n' platform scale "bare ms" "first start" ratio \
  "later start" ratio "RSS MB" "over bare"
for platform in linux ${windows_build:+windows}; do
  for dpi in 96 144; do
    set_dpi "$dpi"
    first_frames "$platform"
    program "$platform" first_frame_bench; client_rss=$(peak_rss_kb "${command[@]}")
    program "$platform" bare_window_bench; bare_rss=$(peak_rss_kb "${command[@]}")
    printf '%-8s %-5s %9s %10s ms %9s %10s ms %9s %10s %10s\n' "$platform" "$((dpi * 100 / 96)) %" "$bare_ms" \
      "$cold_ms" "$(ratio "$cold_ms" "$bare_ms")" "$warm_ms" "$(ratio "$warm_ms" "$bare_ms")" \
      "$((client_rss / 1024))" "+$(((client_rss - bare_rss) / 1024))"
  done
done
set_dpi 96

# The common Chinese set after the first frame (Linux): when its atlas is in
# use, baked (no cache file) and read from its cache file; the longest atlas
# swap on the interface thread; and what one new character cost the
# interface thread before, when the whole atlas was rebuilt there.
common_set() {
  local cold=() warm=() swap=() startup=() full=() line
  local cache=$work/linux/vantorel.fonts.cache
  for _ in $(seq 3); do
    rm -f "$cache" "$cache.common"
    line=($("$work/linux/common_set_bench" 2>/dev/null)); cold+=("${line[0]}"); swap+=("${line[2]}")
    startup+=("${line[3]}"); full+=("${line[4]}")
    line=($("$work/linux/common_set_bench" 2>/dev/null)); warm+=("${line[0]}"); swap+=("${line[2]}")
  done
  local pick="sort -n | sed -n 2p"
  printf '%-5s %22s %22s %16s %20s %20s\n' "$1" "$(printf '%s\n' "${cold[@]}" | eval "$pick") ms" \
    "$(printf '%s\n' "${warm[@]}" | eval "$pick") ms" "$(printf '%s\n' "${swap[@]}" | sort -n | tail -1) ms" \
    "$(printf '%s\n' "${startup[@]}" | eval "$pick") ms" "$(printf '%s\n' "${full[@]}" | eval "$pick") ms"
}
printf '%-5s %22s %22s %16s %20s %20s\n' scale "common set, baked" "common set, cached" "longest swap" \
  "before: 1 char" "before: 1 char, full"
for dpi in 96 144; do
  set_dpi "$dpi"
  common_set "$((dpi * 100 / 96)) %"
done
set_dpi 96

# Idle CPU: ticks of user + system time over 20 s, after 3 s to settle.
idle_cpu() {
  program "$1" vantorel
  "${command[@]}" >/dev/null 2>&1 &
  local pid=$!
  pids="$pids $pid"
  sleep 3
  local before after ticks
  before=$(awk '{print $14 + $15}' "/proc/$pid/stat")
  sleep 20
  after=$(awk '{print $14 + $15}' "/proc/$pid/stat")
  kill "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
  forget_pid "$pid"
  ticks=$(getconf CLK_TCK)
  awk "BEGIN {printf \"%.2f\", ($after - $before) / $ticks / 20 * 100}"
}

if [ -x "$server" ] && ! (exec 3<>/dev/tcp/127.0.0.1/9001) 2>/dev/null; then
  # The client's default server. All 200 rooms come from 127.0.0.1 at once:
  # no limit on rooms or memberships (a host is a member) per address, nor on
  # the request rate.
  "$server" --demo --rooms-per-address 1000 --memberships-per-address 0 --request-rate 0 --max-rooms 1000 >"$work/lobby.log" 2>&1 &
  pids="$pids $!"
  for _ in $(seq 50); do (exec 3<>/dev/tcp/127.0.0.1/9001) 2>/dev/null && break; sleep 0.1; done
  (exec 3<>/dev/tcp/127.0.0.1/9001) 2>/dev/null || {
    echo "window_bench: the lobby server did not start: $(tail -n 3 "$work/lobby.log")" >&2
    exit 1
  }
  for platform in linux ${windows_build:+windows}; do
    echo "$platform idle CPU over 20 s, demo rooms: $(idle_cpu "$platform")% of one core"
  done
  created=0 refused=0
  for index in $(seq 200); do
    body="{\"name\":\"房间 $index\",\"game\":\"红色警戒2\",\"mod_name\":\"共和国之辉\",\"mod_version\":\"1.0\",\"map_name\":\"随机地图\",\"host\":\"玩家$index\",\"max_players\":4,\"region\":\"自动\",\"require_password\":false}"
    exec 3<>/dev/tcp/127.0.0.1/9001
    printf 'POST /api/rooms HTTP/1.1\r\nHost: 127.0.0.1:9001\r\nContent-Type: application/json\r\nContent-Length: %s\r\nConnection: close\r\n\r\n%s' \
      "$(printf '%s' "$body" | wc -c)" "$body" >&3
    status=$(head -n 1 <&3 | cut -d' ' -f2)
    cat <&3 >/dev/null
    exec 3>&-
    if [[ "$status" == 2?? ]]; then created=$((created + 1)); else refused=$((refused + 1)); fi
  done
  rooms_listed=$(exec 3<>/dev/tcp/127.0.0.1/9001
    printf 'GET /api/rooms HTTP/1.1\r\nHost: 127.0.0.1:9001\r\nConnection: close\r\n\r\n' >&3
    cat <&3 | grep -o '"id":"' | wc -l)
  echo "200 more rooms: $created created, $refused refused; the list holds $rooms_listed rooms"
  for platform in linux ${windows_build:+windows}; do
    echo "$platform idle CPU over 20 s, $created more rooms: $(idle_cpu "$platform")% of one core"
  done
else
  echo "idle CPU: skipped (no lobby server built, or port 9001 is taken)"
fi
