#!/usr/bin/env bash
# The lobby with its state in memory, in Redis, and as two processes on one
# Redis behind nginx, on loopback, in one run. Prints tables; installs nothing
# (tools/setup brings wrk, nginx and redis-server).
#
#   bench/redis_load.sh [path/to/vantorel-lobby] [rooms]
#
# 1. GET /api/rooms (version 2, kept connections) with wrk, 50 connections.
# 2. Changes only: join, ready and leave in a loop, 50 connections; and
#    10,000 simulated players (bench/lobby_load.sh's profile).
# 3. Changes to different rooms: each of two processes on one Redis driven
#    on half the rooms, beside one process on all of them.
# 4. A change's cost and the append-only file's bytes per change with 10
#    and with 500 rooms of 100 events each (a Redis and a lobby of their own).
# 5. The time from a change in one process to the answer of an events
#    request held in the other, and in one process for comparison.
# With `rooms` (default 100) rooms of two to four members in the state.
set -euo pipefail
cd "$(dirname "$0")/.."
source bench/bench_lib.sh

lobby=${1:-build/bench/server/vantorel-lobby}
[ -x "$lobby" ] || lobby=build/linux/server/vantorel-lobby
rooms=${2:-100}
for tool in wrk nginx redis-server redis-cli curl "$lobby"; do
  command -v "$tool" >/dev/null 2>&1 || [ -x "$tool" ] || {
    echo "redis_load: $tool is missing: run tools/setup, and build vantorel-lobby" >&2
    exit 1
  }
done
duration=${LOBBY_BENCH_SECONDS:-5}
memory_port=19311 first_port=19312 second_port=19313 nginx_port=19314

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

redis-server --port 0 --unixsocket "$work/redis.sock" --dir "$work" --save "" --appendonly yes \
  --appendfsync everysec >"$work/redis.log" 2>&1 &
pids+=($!)
for _ in $(seq 50); do
  redis-cli -s "$work/redis.sock" ping >/dev/null 2>&1 && break
  sleep 0.1
done

# Every simulated player comes from 127.0.0.1: the per-address limits are off.
limits=(--quiet --max-rooms 1000 --rooms-per-address 1000 --keyed-rooms-per-address 1000
        --connections-per-address 0 --memberships-per-address 0
        --keyed-memberships-per-address 0 --request-rate 0 --id-request-rate 0 --keyed-request-rate 0
        --new-ids-per-hour 0 --max-connections 4000)
"$lobby" --port "$memory_port" "${limits[@]}" >"$work/memory.log" 2>&1 &
pids+=($!)
for port in "$first_port" "$second_port"; do
  "$lobby" --port "$port" "${limits[@]}" --redis "unix://$work/redis.sock" >"$work/lobby-$port.log" 2>&1 &
  pids+=($!)
done
for port in "$memory_port" "$first_port" "$second_port"; do wait_for_port "$port" vantorel-lobby; done

mkdir -p "$work/nginx"
cat >"$work/nginx/nginx.conf" <<CONF
worker_processes 2;
pid $work/nginx/nginx.pid;
error_log $work/nginx/error.log;
events { worker_connections 4096; }
http {
  access_log off;
  client_body_temp_path $work/nginx/body; proxy_temp_path $work/nginx/proxy;
  fastcgi_temp_path $work/nginx/fastcgi; uwsgi_temp_path $work/nginx/uwsgi; scgi_temp_path $work/nginx/scgi;
  upstream lobbies { server 127.0.0.1:$first_port; server 127.0.0.1:$second_port; keepalive 64; keepalive_timeout 4s; }
  server {
    listen 127.0.0.1:$nginx_port;
    location / {
      proxy_pass http://lobbies; proxy_http_version 1.1; proxy_set_header Connection "";
      proxy_read_timeout 35s;
    }
  }
}
CONF
nginx -p "$work/nginx" -c "$work/nginx/nginx.conf" -g 'daemon off;' 2>>"$work/nginx/stderr" &
pids+=($!)
wait_for_port "$nginx_port" nginx

# One request: version 2 with a player's key (1..), version 1 for player 0;
# prints the body.
ask() {
  local port=$1 player=$2 method=$3 path=$4 body=${5:-}
  local headers=()
  if [ "$player" != 0 ]; then
    local key
    key=$(printf '%016x' "$player")
    headers=(-H "X-Lobby-Protocol: 2" -H "Authorization: Bearer $key$key$key$key")
  fi
  curl -s -X "$method" "${headers[@]}" ${body:+--data-binary "$body"} "http://127.0.0.1:$port$path"
}
room_id() { grep -o '"id":"[^"]*"' | head -1 | cut -d'"' -f4; }
room_seq() { grep -o '"seq":[0-9]*' | tail -1 | cut -d: -f2; }

# The same rooms in both states, version 1 ones, as players.lua's requests
# are.
for port in "$memory_port" "$first_port"; do
  : >"$work/room_ids-$port"
  for i in $(seq "$rooms"); do
    body="{\"name\":\"房间 $i\",\"game\":\"红色警戒2\",\"mod_name\":\"共和国之辉\",\"mod_version\":\"1.0\",\"map_name\":\"冰天雪地\",\"host\":\"玩家$i\",\"max_players\":8,\"region\":\"华东\",\"require_password\":false}"
    id=$(ask "$port" 0 POST /api/rooms "$body" | room_id)
    echo "$id" >>"$work/room_ids-$port"
    for guest in $(seq $((i % 3 + 1))); do
      ask "$port" 0 POST "/api/rooms/$id/join" "{\"player\":\"客人$i-$guest\"}" >/dev/null
    done
  done
done
state_bytes=$(redis-cli -s "$work/redis.sock" info memory | awk -F: '/^used_memory_dataset:/ {print $2}' | tr -d '\r')
list_bytes=$(curl -s "http://127.0.0.1:$memory_port/api/rooms" | wc -c)

echo "Lobby on $(nproc) cores, loopback; $rooms rooms: list $list_bytes bytes, state in Redis $state_bytes bytes;" \
  "${duration} s per run"
echo
targets=("in memory|$memory_port|$memory_port" "Redis, one process|$first_port|$first_port"
         "Redis, two processes behind nginx|$nginx_port|$first_port")
printf '%-36s %12s %10s  %s\n' "GET /api/rooms, 50 connections" "requests/s" "p99" "socket errors / non-2xx"
for target in "${targets[@]}"; do
  IFS='|' read -r name port _ <<<"$target"
  IFS='|' read -r rate p99 errors non2xx _ <<<"$(run_wrk -t2 -c50 -d"${duration}s" -H "X-Lobby-Protocol: 2" \
    "http://127.0.0.1:$port/api/rooms")"
  printf '%-36s %12s %10s  %s / %s\n' "$name" "$rate" "$p99" "$errors" "$non2xx"
done
# players.lua against each target: a heading, then connections, the pause
# between a connection's requests (ms) and the share of joins, readies and
# leaves among them. A wrk thread a connection, so that each player's steps
# go in order; the changes served and refused on a line of their own.
players_table() {
  local heading=$1 connections=$2 pause_ms=$3 share=$4
  echo
  printf '%-36s %12s %10s  %s\n' "$heading" "requests/s" "p99" "socket errors / non-2xx"
  for target in "${targets[@]}"; do
    IFS='|' read -r name port ids <<<"$target"
    IFS='|' read -r rate p99 errors non2xx players <<<"$(run_wrk -t"$connections" -c"$connections" \
      -d"${duration}s" -s bench/lobby_load/players.lua "http://127.0.0.1:$port" -- "$work/room_ids-$ids" \
      "$pause_ms" "$share")"
    printf '%-36s %12s %10s  %s / %s\n' "$name" "$rate" "$p99" "$errors" "$non2xx"
    printf '%-36s %s\n' "" "$(players_counts "$players")"
  done
}
players_table "join, ready, leave; 50 connections" 50 0 1
# 10,000 players, as bench/lobby_load.sh has them: 200 connections, each
# pausing 34 ms between requests (about 5,000 a second), 3 % of them a join,
# ready or leave, the rest the room-list poll.
players_table "10,000 simulated players" 200 34 0.03

# Changes to different rooms with two processes: a wrk to each, each on its
# half of the rooms, at the same time; their sum beside one process alone.
echo
half=$(($(wc -l <"$work/room_ids-$first_port") / 2))
head -n "$half" "$work/room_ids-$first_port" >"$work/rooms-first-half"
tail -n +"$((half + 1))" "$work/room_ids-$first_port" >"$work/rooms-second-half"
changes_rate() {
  local port=$1 ids=$2
  run_wrk -t25 -c25 -d"${duration}s" -s bench/lobby_load/players.lua "http://127.0.0.1:$port" -- "$ids" 0 1 | cut -d'|' -f1
}
one=$(changes_rate "$first_port" "$work/rooms-first-half")
changes_rate "$first_port" "$work/rooms-first-half" >"$work/rate-first" &
first_wrk=$!
changes_rate "$second_port" "$work/rooms-second-half" >"$work/rate-second" &
second_wrk=$!
wait "$first_wrk" "$second_wrk"
two=$(awk '{s += $1} END {printf "%.2f", s}' "$work/rate-first" "$work/rate-second")
printf '%-36s %12s\n' "different rooms, 25 connections each" "requests/s"
printf '%-36s %12s\n' "Redis, one process" "$one"
printf '%-36s %12s  (%s + %s; %.2fx one)\n' "Redis, two processes side by side" "$two" "$(cat "$work/rate-first")" \
  "$(cat "$work/rate-second")" "$(awk -v a="$two" -v b="$one" 'BEGIN {print a / b}')"

# A change's cost and its append-only bytes, with few and with many rooms,
# each room holding its 100 events (50 joins and leaves of a guest each).
echo
printf '%-36s %12s %10s %14s\n' "join, ready, leave; 50 connections" "requests/s" "p99" "AOF bytes/change"
cost_port=19315
for count in 10 500; do
  cost=$work/cost-$count
  mkdir -p "$cost"
  # No rewrite of the append-only file while it is measured.
  redis-server --port 0 --unixsocket "$cost/redis.sock" --dir "$cost" --save "" --appendonly yes \
    --appendfsync everysec --auto-aof-rewrite-percentage 0 >"$cost/redis.log" 2>&1 &
  pids+=($!)
  for _ in $(seq 50); do redis-cli -s "$cost/redis.sock" ping >/dev/null 2>&1 && break; sleep 0.1; done
  "$lobby" --port "$cost_port" "${limits[@]}" --redis "unix://$cost/redis.sock" >"$cost/lobby.log" 2>&1 &
  lobby_pid=$!
  pids+=($lobby_pid)
  sleep 0.2
  kill -0 "$lobby_pid" 2>/dev/null || cat "$cost/lobby.log" "$cost/redis.log" >&2
  wait_for_port "$cost_port" vantorel-lobby
  : >"$cost/ids"
  : >"$cost/fill"
  for i in $(seq "$count"); do
    body="{\"name\":\"房间 $i\",\"game\":\"红色警戒2\",\"mod_name\":\"\",\"mod_version\":\"1.0\",\"map_name\":\"冰天雪地\",\"host\":\"玩家$i\",\"max_players\":8,\"region\":\"华东\",\"require_password\":false}"
    id=$(ask "$cost_port" 0 POST /api/rooms "$body" | room_id)
    echo "$id" >>"$cost/ids"
    for round in $(seq 50); do
      for step in join leave; do
        printf 'url = "http://127.0.0.1:%s/api/rooms/%s/%s"\ndata = "{\\"player\\":\\"填充%s\\"}"\noutput = /dev/null\nnext\n' \
          "$cost_port" "$id" "$step" "$round" >>"$cost/fill"
      done
    done
  done
  sed -i '$d' "$cost/fill"  # no transfer after the last "next"
  curl -s --no-progress-meter --parallel --parallel-max 8 -K "$cost/fill"
  aof_before=$(du -sb "$cost" | cut -f1)
  IFS='|' read -r rate p99 _ _ players <<<"$(run_wrk -t50 -c50 -d"${duration}s" -s bench/lobby_load/players.lua \
    "http://127.0.0.1:$cost_port" -- "$cost/ids" 0 1)"
  sleep 1.2  # the append-only file is written once a second
  aof_after=$(du -sb "$cost" | cut -f1)
  changes=$(awk '{split($5, j, "/"); split($7, r, "/"); split($9, l, "/"); print j[1] + r[1] + l[1]}' <<<"$players")
  printf '%-36s %12s %10s %14s\n' "Redis, $count rooms of 100 events" "$rate" "$p99" \
    "$(awk -v b=$((aof_after - aof_before)) -v n="$changes" 'BEGIN {printf "%.0f", n ? b / n : 0}')"
  kill "$lobby_pid" 2>/dev/null || true
  wait "$lobby_pid" 2>/dev/null || true
done

# A held events request in one process, a join (and a leave) in the other:
# the time from sending the change to the held request's answer.
echo
held_latency() {
  local hold_port=$1 change_port=$2 rounds=20
  local host=900001 guest=900002
  local created id seq
  created=$(ask "$change_port" "$host" POST /api/rooms \
    '{"name":"延迟","game":"红色警戒2","mod_name":"","mod_version":"","map_name":"冰天雪地","host":"房主","max_players":4,"region":"","require_password":false}')
  id=$(room_id <<<"$created")
  seq=$(room_seq <<<"$created")
  : >"$work/latency"
  for round in $(seq "$rounds"); do
    (ask "$hold_port" "$host" GET "/api/rooms/$id/events?after=$seq&wait=10" >"$work/held"; date +%s%N >"$work/answered") &
    local holder=$!
    sleep 0.2
    local sent
    sent=$(date +%s%N)
    if ((round % 2 == 1)); then
      ask "$change_port" "$guest" POST "/api/rooms/$id/join" '{"player":"客人"}' >/dev/null
    else
      ask "$change_port" "$guest" POST "/api/rooms/$id/leave" '{"player":"客人"}' >/dev/null
    fi
    wait "$holder"
    echo $((($(cat "$work/answered") - sent) / 1000)) >>"$work/latency"
    seq=$(room_seq <"$work/held")
  done
  sort -n "$work/latency" | awk '{v[NR] = $1} END {printf "%8.2f %8.2f %8.2f  (ms, %d rounds)\n",
    v[1] / 1000, v[int((NR + 1) / 2)] / 1000, v[NR] / 1000, NR}'
}
printf '%-36s %8s %8s %8s\n' "change to held answer" "min" "median" "max"
printf '%-36s %s\n' "in memory, one process" "$(held_latency "$memory_port" "$memory_port")"
printf '%-36s %s\n' "Redis, held in the other process" "$(held_latency "$second_port" "$first_port")"
echo "(curl starts a process per request: each figure includes one curl's start, a few ms)"
