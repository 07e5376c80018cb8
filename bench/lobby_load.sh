#!/usr/bin/env bash
# The lobby server under load on loopback, beside nginx serving the same room
# list as a static file, in one run. Prints a table; installs nothing
# (tools/setup brings wrk and nginx).
#
#   bench/lobby_load.sh [path/to/vantorel-lobby]
#
# 1. 100 rooms in the list; GET /api/rooms with wrk at 50 and 1,000
#    connections, against the lobby and against nginx: one request per
#    connection (a version 1 client), and with keep-alive (a version 2
#    client; nginx's best case). nginx gets its best case: a worker a core
#    (of those this process may use), sendfile and the file's descriptor kept
#    open.
# 2. 10,000 simulated players: about 5,000 list polls a second (each client
#    polls every 2 s) with joins, readies and leaves mixed in, and the
#    server's CPU and memory meanwhile; the joins, readies and leaves that
#    were refused apart from those that were served.
set -euo pipefail
cd "$(dirname "$0")/.."
source bench/bench_lib.sh

lobby=${1:-build/bench/server/vantorel-lobby}
[ -x "$lobby" ] || lobby=build/linux/server/vantorel-lobby
for tool in wrk nginx "$lobby"; do
  command -v "$tool" >/dev/null 2>&1 || [ -x "$tool" ] || {
    echo "lobby_load: $tool is missing: run tools/setup, and build vantorel-lobby (cmake --preset bench)" >&2
    exit 1
  }
done
duration=${LOBBY_BENCH_SECONDS:-10}
lobby_port=19301
nginx_port=19302
nginx_close_port=19303

work=$(mktemp -d)
chmod 755 "$work"  # nginx's workers run as another user when started by root
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

# Every simulated player comes from 127.0.0.1: the per-address limits are off.
"$lobby" --port "$lobby_port" --quiet --max-rooms 100 --rooms-per-address 100 --connections-per-address 0 \
  --memberships-per-address 0 --request-rate 0 \
  --max-connections 4000 >"$work/lobby.log" 2>&1 &
lobby_pid=$!
pids+=("$lobby_pid")
wait_for_port "$lobby_port" vantorel-lobby

# One HTTP/1.1 exchange over bash's own TCP; prints the body.
exchange() {
  local method=$1 path=$2 body=${3:-}
  exec 3<>"/dev/tcp/127.0.0.1/$lobby_port"
  LC_ALL=C printf '%s %s HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json; charset=utf-8\r\nContent-Length: %d\r\nConnection: close\r\n\r\n%s' \
    "$method" "$path" "$(printf %s "$body" | wc -c)" "$body" >&3
  local answer
  answer=$(cat <&3)
  exec 3<&-
  printf '%s' "${answer#*$'\r\n\r\n'}"
}

# 100 rooms of two to four members, as a busy evening looks.
: >"$work/room_ids"
for i in $(seq 100); do
  body="{\"name\":\"房间 $i\",\"game\":\"红色警戒2\",\"mod_name\":\"共和国之辉\",\"mod_version\":\"1.0\",\"map_name\":\"冰天雪地\",\"host\":\"玩家$i\",\"max_players\":8,\"region\":\"华东\",\"require_password\":false}"
  id=$(exchange POST /api/rooms "$body" | grep -o '"id":"[^"]*"' | head -1 | cut -d'"' -f4)
  echo "$id" >>"$work/room_ids"
  for guest in $(seq $((i % 3 + 1))); do
    exchange POST "/api/rooms/$id/join" "{\"player\":\"客人$i-$guest\"}" >/dev/null
  done
done
exchange GET /api/rooms >"$work/rooms.json"

# nginx with the same bytes as a static file: once closing every connection
# after one answer, as the lobby does, once with keep-alive.
mkdir -p "$work/nginx"
cores=$(usable_cores)
nginx_conf() {
  cat <<CONF
worker_processes $cores;
pid $work/nginx/nginx-$1.pid;
error_log $work/nginx/error-$1.log;
events { worker_connections 4096; }
http {
  access_log off;
  client_body_temp_path $work/nginx/body; proxy_temp_path $work/nginx/proxy;
  fastcgi_temp_path $work/nginx/fastcgi; uwsgi_temp_path $work/nginx/uwsgi; scgi_temp_path $work/nginx/scgi;
  keepalive_timeout $2;
  keepalive_requests 1000000;
  sendfile on;
  tcp_nopush on;
  open_file_cache max=16 inactive=60s;
  open_file_cache_valid 60s;
  server {
    listen 127.0.0.1:$1;
    location = /api/rooms { default_type "application/json; charset=utf-8"; alias $work/rooms.json; }
  }
}
CONF
}
nginx_conf "$nginx_port" 65 >"$work/nginx/keepalive.conf"
nginx_conf "$nginx_close_port" 0 >"$work/nginx/close.conf"
nginx -p "$work/nginx" -c "$work/nginx/keepalive.conf" -g 'daemon off;' 2>>"$work/nginx/stderr" &
pids+=($!)
nginx -p "$work/nginx" -c "$work/nginx/close.conf" -g 'daemon off;' 2>>"$work/nginx/stderr" &
pids+=($!)
wait_for_port "$nginx_port" nginx
wait_for_port "$nginx_close_port" nginx

cpu_ticks() { awk '{print $14 + $15}' "/proc/$1/stat"; }
memory_kib() { awk -v f="$2:" '$1 == f {print $2}' "/proc/$1/status"; }

list_bytes=$(wc -c <"$work/rooms.json")
echo "Lobby load on $cores cores, loopback; room list: 100 rooms, $list_bytes bytes; ${duration} s per run;" \
  "nginx: $cores workers, sendfile, open_file_cache"
echo
printf '%-34s %6s %12s %10s  %s\n' "GET /api/rooms" "conns" "requests/s" "p99" "socket errors / non-2xx"
# wrk on a quarter of the cores (2 to 4 threads): with fewer, wrk and not
# the servers would set the figures of the kept connections.
threads=$((cores / 4))
[ "$threads" -lt 2 ] && threads=2
[ "$threads" -gt 4 ] && threads=4
for connections in 50 1000; do
  # A version 2 request keeps its connection: wrk then sends every request of
  # a connection on it, as the v2 client does.
  for target in "vantorel-lobby|$lobby_port|" "vantorel-lobby, v2 keep-alive|$lobby_port|X-Lobby-Protocol: 2" \
                "nginx, one request per connection|$nginx_close_port|" "nginx, keep-alive|$nginx_port|"; do
    IFS='|' read -r name port header <<<"$target"
    headers=()
    [ -n "$header" ] && headers=(-H "$header")
    IFS='|' read -r rate p99 errors non2xx _ <<<"$(run_wrk -t"$threads" -c"$connections" -d"${duration}s" \
      "${headers[@]}" "http://127.0.0.1:$port/api/rooms")"
    printf '%-34s %6s %12s %10s  %s / %s\n' "$name" "$connections" "$rate" "$p99" "$errors" "$non2xx"
    case $name in
      vantorel-lobby) declare "lobby_$connections=$rate" ;;
      "vantorel-lobby, v2 keep-alive") declare "lobby_keepalive_$connections=$rate" ;;
      "nginx, one request per connection") declare "nginx_close_$connections=$rate" ;;
      *) declare "nginx_keepalive_$connections=$rate" ;;
    esac
  done
done
echo
for connections in 50 1000; do
  l="lobby_$connections"; lk="lobby_keepalive_$connections"; c="nginx_close_$connections"; k="nginx_keepalive_$connections"
  awk -v l="${!l}" -v lk="${!lk}" -v c="${!c}" -v k="${!k}" -v n="$connections" 'BEGIN {
    printf "at %4d connections: lobby / nginx = %.2fx (one request per connection), %.2fx (both keep-alive)\n", n, l / c, lk / k }'
done

# 10,000 players: 200 connections, each pausing 34 ms between requests,
# about 5,000 requests a second; 3 % of them a join, ready or leave. A
# thread a connection: players.lua keeps each player's steps in order so.
echo
echo "10,000 simulated players: list polls with joins, readies and leaves (${duration}s)"
ticks_before=$(cpu_ticks "$lobby_pid")
IFS='|' read -r rate p99 errors non2xx players <<<"$(run_wrk -t200 -c200 -d"${duration}s" \
  -s bench/lobby_load/players.lua "http://127.0.0.1:$lobby_port" -- "$work/room_ids" 34 0.03)"
ticks_after=$(cpu_ticks "$lobby_pid")
hz=$(getconf CLK_TCK)
cpu=$(awk -v t="$((ticks_after - ticks_before))" -v hz="$hz" -v s="$duration" 'BEGIN {printf "%.0f", 100 * t / hz / s}')
printf '%-34s %12s %10s %8s %12s %12s  %s\n' "" "requests/s" "p99" "CPU" "RSS" "peak RSS" "socket errors / non-2xx"
printf '%-34s %12s %10s %7s%% %9s KiB %8s KiB  %s / %s\n' "vantorel-lobby" "$rate" "$p99" "$cpu" \
  "$(memory_kib "$lobby_pid" VmRSS)" "$(memory_kib "$lobby_pid" VmHWM)" "$errors" "$non2xx"
echo "changes: $(players_counts "$players")"
echo "(CPU: percent of one core, of $cores; wrk runs on the same cores)"
