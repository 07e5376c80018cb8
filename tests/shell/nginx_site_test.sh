#!/usr/bin/env bash
# The public lobby's nginx recipe (packaging/linux/) in a private nginx on
# loopback, with the real lobby server behind it:
#   1. `nginx -t` accepts the recipe without a warning, and refuses it beside a default site
#      such as Debian's (each would be the default server of port 80).
#   2. 2,000 connections from one address that send no head leave 50 players'
#      room-list polls, from 50 other addresses, answered; nginx closes those
#      connections after its 5 s head time-out, not its usual 60 s.
#   3. Requests without a well-formed key (no Authorization, or any other
#      value in it) are held to 10 a second (burst 20) and 16 at once per
#      address (429 with the lobby's JSON), those with one are not; HEAD and
#      PUT get the lobby's 405.
#   4. The key of every per-address limit: an IPv4 address as itself, an
#      IPv4-mapped one as that IPv4 address, an IPv6 one by its /64.
#   5. TLS 1.2 with an AEAD cipher serves the API; a CBC cipher is refused.
#   6. In front of a stand-in lobby that answers 12 s late: an events request
#      gets its answer, another API request 504 after 10 s; a client's kept
#      connection carries its next request, and so does nginx's to the lobby.
# The recipe's files are used as an operator installs them, with only paths,
# ports and a certificate put in, inside a wrapper nginx.conf of the test's own
# (Debian's http defaults, its own prefix and temporary folders). Needs nginx
# (tools/setup installs nginx-light), curl and openssl; skips without nginx.
# Raises its open-file limit to 8,192: each held connection is a descriptor in
# this shell and one in nginx.
#
#   nginx_site_test.sh VANTOREL-LOBBY
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
lobby=$1
if ! command -v nginx >/dev/null 2>&1; then
  echo "SKIP: nginx is not installed (tools/setup installs nginx-light)"
  exit 77
fi
fail() { echo "FAIL: $*" >&2; exit 1; }
for program in curl openssl; do
  command -v "$program" >/dev/null 2>&1 ||
    fail "$program is not installed (Debian package $program; tools/setup installs it, tools/check-programs names what is missing)"
done
attack_connections=2000
players=50
files=8192
[ "$(ulimit -Hn)" = unlimited ] || [ "$(ulimit -Hn)" -ge "$files" ] ||
  fail "the open-file limit's ceiling is $(ulimit -Hn); this test holds $attack_connections connections and needs $files"
ulimit -n "$files"

work=$(mktemp -d)
chmod 755 "$work"
lobby_pid='' nginx_pid='' late_nginx_pid=''
cleanup() {
  [ -n "$nginx_pid" ] && kill "$nginx_pid" 2>/dev/null || true
  [ -n "$late_nginx_pid" ] && kill "$late_nginx_pid" 2>/dev/null || true
  [ -n "$lobby_pid" ] && kill "$lobby_pid" 2>/dev/null || true
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

# Seven free loopback ports: the lobby, plain HTTP, TLS, the key probe, and
# the second nginx's plain HTTP and TLS and its stand-in lobby.
# Below the kernel's ephemeral range (32768 and up): a port that only a
# client's connection holds answers no connect, yet cannot be bound, and the
# other tests' clients take theirs from that range.
port_free() { ! (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null; }
for _ in $(seq 20); do
  base=$((20000 + RANDOM % 12000))
  all_free=yes
  for offset in 0 1 2 3 4 5 6; do port_free $((base + offset)) || all_free=no; done
  [ "$all_free" = yes ] && break
done
lobby_port=$base http_port=$((base + 1)) tls_port=$((base + 2)) probe_port=$((base + 3))
late_http_port=$((base + 4)) late_tls_port=$((base + 5)) stand_in_port=$((base + 6))

# The recipe as installed, with this test's ports, paths and certificate. IPv6
# loopback when this machine has it; otherwise the [::] listeners go.
mkdir -p "$work/nginx"
openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj /CN=lobby.example.org \
  -keyout "$work/nginx/key.pem" -out "$work/nginx/cert.pem" 2>/dev/null
ipv6_loopback=$(awk '$1 == "00000000000000000000000000000001" {print "yes"}' /proc/net/if_inet6 2>/dev/null || true)
sed -e "s|listen 80 |listen 127.0.0.1:$http_port |; s|listen 443 |listen 127.0.0.1:$tls_port |" \
    -e "s|listen \[::\]:80 |listen [::1]:$http_port |; s|listen \[::\]:443 |listen [::1]:$tls_port |" \
    -e "s|server 127.0.0.1:9001 |server 127.0.0.1:$lobby_port |" -e "/server 127.0.0.1:9002 /d" \
    -e "s|/etc/nginx/snippets/vantorel-lobby-api.conf|$root/packaging/linux/nginx-lobby-api.conf|" \
    -e "s|/etc/letsencrypt/live/lobby.example.org/fullchain.pem|$work/nginx/cert.pem|" \
    -e "s|/etc/letsencrypt/live/lobby.example.org/privkey.pem|$work/nginx/key.pem|" \
    "$root/packaging/linux/nginx-site.conf" >"$work/nginx/site.conf"
[ "$ipv6_loopback" = yes ] || sed -i '/listen \[::1\]/d' "$work/nginx/site.conf"
grep -q "listen 127.0.0.1:$http_port default_server" "$work/nginx/site.conf" &&
  grep -q "listen 127.0.0.1:$tls_port ssl default_server" "$work/nginx/site.conf" &&
  grep -q "$root/packaging/linux/nginx-lobby-api.conf" "$work/nginx/site.conf" ||
  fail "the site file's listeners or snippet path changed; update this test's substitutions"

# A wrapper as Debian's nginx.conf is, with the worker sizes the site's header
# asks for; `user` only when started as root, so the workers stay this user.
# $1: more lines for the http block; $2: its folder ($work/nginx unless given).
wrapper() {
  local dir=${2:-$work/nginx}
  [ "$(id -u)" -eq 0 ] && echo "user $(id -un) $(id -gn);"
  cat <<CONF
worker_processes 2;
worker_rlimit_nofile $files;
pid $dir/nginx.pid;
error_log $dir/error.log;
events { worker_connections 4000; }
http {
  sendfile on;
  tcp_nopush on;
  types_hash_max_size 2048;
  include /etc/nginx/mime.types;
  default_type application/octet-stream;
  ssl_protocols TLSv1 TLSv1.1 TLSv1.2 TLSv1.3;
  ssl_prefer_server_ciphers on;
  access_log off;
  gzip on;
  client_body_temp_path $dir/body; proxy_temp_path $dir/proxy;
  fastcgi_temp_path $dir/fastcgi; uwsgi_temp_path $dir/uwsgi; scgi_temp_path $dir/scgi;
  include $dir/site.conf;
$1
}
CONF
}
# The probe answers the limit key of the address in X-Test-Address, as if
# the request had come from there.
wrapper "  server {
    listen 127.0.0.1:$probe_port;
    set_real_ip_from 127.0.0.1;
    real_ip_header X-Test-Address;
    location / { return 200 \$vantorel_client; }
  }" >"$work/nginx/nginx.conf"
wrapper "  server { listen 127.0.0.1:$http_port default_server; server_name _; return 404; }" \
  >"$work/nginx/beside-default.conf"

nginx -t -p "$work/nginx" -c "$work/nginx/nginx.conf" >"$work/nginx/t.out" 2>&1 ||
  fail "nginx -t refused the recipe: $(cat "$work/nginx/t.out")"
if grep -q '\[warn\]' "$work/nginx/t.out"; then fail "nginx -t warns about the recipe: $(cat "$work/nginx/t.out")"; fi
if nginx -t -p "$work/nginx" -c "$work/nginx/beside-default.conf" >"$work/nginx/t.out" 2>&1; then
  fail "nginx -t accepted the recipe beside another default server of its port"
fi
grep -q "duplicate default server" "$work/nginx/t.out" ||
  fail "nginx -t refused the recipe beside a default site, not for the default server: $(cat "$work/nginx/t.out")"

"$lobby" --host 127.0.0.1 --port "$lobby_port" --quiet --trusted-proxy 127.0.0.1 >"$work/lobby.log" 2>&1 &
lobby_pid=$!
nginx -p "$work/nginx" -c "$work/nginx/nginx.conf" -g 'daemon off;' >"$work/nginx/stderr" 2>&1 &
nginx_pid=$!

# One request through nginx, from a loopback address of its own: prints the
# status. $1: source address; the rest: curl's arguments.
status_from() {
  local source=$1
  shift
  curl -sS -o /dev/null -w '%{http_code}' --max-time 10 --interface "$source" "$@" 2>/dev/null || true
}
rooms_url=http://127.0.0.1:$http_port/api/rooms
for _ in $(seq 100); do
  [ "$(status_from 127.0.0.2 "$rooms_url")" = 200 ] && break
  sleep 0.1
done
[ "$(status_from 127.0.0.2 "$rooms_url")" = 200 ] ||
  fail "no room list through nginx: $(cat "$work/nginx/stderr" "$work/nginx/error.log" "$work/lobby.log" 2>/dev/null)"

# 2. Connections that send nothing, all from 127.0.0.1, held open while 50
# players from 127.0.0.11.. poll at once.
attack_start=$SECONDS
held=()
for _ in $(seq "$attack_connections"); do
  exec {fd}<>"/dev/tcp/127.0.0.1/$http_port" || fail "connection ${#held[@]} of the attack was refused"
  held+=("$fd")
done
attack_seconds=$((SECONDS - attack_start))
last_opened=$SECONDS
player_pids=()
for player in $(seq "$players"); do
  { status_from "127.0.0.$((10 + player))" -w '%{http_code} %{time_total}' "$rooms_url"; echo; } >"$work/poll-$player" &
  player_pids+=($!)
done
for pid in "${player_pids[@]}"; do wait "$pid"; done
answered=$(cat "$work"/poll-* | grep -c '^200 ' || true)
slowest=$(cat "$work"/poll-* | awk '{ if ($2 > max) max = $2 } END { printf "%.2f", max }')
[ "$answered" -eq "$players" ] ||
  fail "$answered of $players polls answered beside $attack_connections silent connections" \
    "(opened in ${attack_seconds} s); statuses: $(cat "$work"/poll-* | tr '\n' ' ')"
# nginx has closed every one 5 s after its accept: 8 s after the last was
# opened, none of this shell's ends is still established (state 01 in
# /proc/net/tcp; bash's own read cannot wait on descriptors past 1023).
while [ $((SECONDS - last_opened)) -lt 8 ]; do sleep 0.5; done
still_open=$(awk -v port="$(printf ':%04X' "$http_port")" \
  'substr($3, length($3) - 4) == port && $4 == "01"' /proc/net/tcp | wc -l)
[ "$still_open" -eq 0 ] || fail "$still_open of $attack_connections silent connections still open after 8 s"
for fd in "${held[@]}"; do exec {fd}<&-; done

# 3. Rates: 40 requests at once on one connection each way.
key="Bearer $(printf '%064d' 7)"
# 40 requests at once on one connection; each answer's body in a file of its
# own, the statuses one a line. $1: source address; $2: the files' name; the
# rest: more of curl's arguments.
burst() {
  local source=$1 name=$2
  shift 2
  local requests=()
  for i in $(seq 40); do requests+=(-o "$work/$name-$i" "$rooms_url"); done
  curl -sS -w '%{http_code}\n' --max-time 10 --interface "$source" "$@" "${requests[@]}" 2>/dev/null || true
}
keyless=$(burst 127.0.0.101 keyless)
keyed=$(burst 127.0.0.102 keyed -H "Authorization: $key")
keyless_ok=$(grep -cx 200 <<<"$keyless" || true)
keyless_refused=$(grep -cx 429 <<<"$keyless" || true)
keyed_ok=$(grep -cx 200 <<<"$keyed" || true)
[ "$keyless_ok" -ge 21 ] && [ "$keyless_refused" -ge 5 ] && [ $((keyless_ok + keyless_refused)) -eq 40 ] ||
  fail "40 keyless requests at once: $keyless_ok answered, $keyless_refused refused (want 21 or a few more answered, the rest 429)"
[ "$keyed_ok" -eq 40 ] || fail "40 requests with a key at once: $keyed_ok answered (want all)"
# Only a well-formed key gets the keyed share: any other Authorization value
# gets the keyless one (the lobby refuses those nginx lets through, 401).
fake_source=110 faked_figures=''
for fake in "Bearer 7" "Basic dXNlcjpwYXNzd29yZA==" "Bearer $(printf '%064d' 0 | tr 0 A)" "$key extra"; do
  fake_source=$((fake_source + 1))
  faked=$(burst "127.0.0.$fake_source" "faked-$fake_source" -H "Authorization: $fake")
  faked_refused=$(grep -cx 429 <<<"$faked" || true)
  faked_passed=$(grep -cvx 429 <<<"$faked" || true)
  [ "$faked_refused" -ge 5 ] && [ "$faked_passed" -lt 35 ] && [ $((faked_passed + faked_refused)) -eq 40 ] ||
    fail "40 requests at once with Authorization: $fake: $faked_passed passed, $faked_refused refused" \
      "(want the keyless share); statuses: $(tr '\n' ' ' <<<"$faked")"
  faked_figures+=" $faked_passed"
  [ "$(grep -vx 429 <<<"$faked" | sort -u)" = 401 ] ||
    fail "the lobby served a request with Authorization: $fake: $(tr '\n' ' ' <<<"$faked")"
done
first_refused=$(grep -nx 429 <<<"$keyless" | head -1 | cut -d: -f1)
[ "$(cat "$work/keyless-$first_refused")" = '{"error": "请求过于频繁，请稍后再试"}' ] ||
  fail "a refused request was answered: $(cat "$work/keyless-$first_refused")"

# Requests at once: 16 keyless ones held by their bodies (their heads say
# 100 bytes, none come) from 127.0.0.1; a 17th without a key is refused, one
# with a key is served.
body_held=()
for _ in $(seq 16); do
  exec {fd}<>"/dev/tcp/127.0.0.1/$http_port"
  printf 'POST /api/rooms HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\nContent-Length: 100\r\n\r\n' >&"$fd"
  body_held+=("$fd")
done
seventeenth=''
for _ in $(seq 15); do
  seventeenth=$(status_from 127.0.0.1 "$rooms_url")
  [ "$seventeenth" = 429 ] && break
  sleep 0.2
done
[ "$seventeenth" = 429 ] || fail "a 17th keyless request at once from one address was answered $seventeenth, not refused"
[ "$(status_from 127.0.0.1 -H "Authorization: $key" "$rooms_url")" = 200 ] ||
  fail "a request with a key beside 16 keyless ones from its address was not served"
for fd in "${body_held[@]}"; do exec {fd}<&-; done
# The same with a made-up key: 16 held bodies are the address's keyless share.
body_held=()
for _ in $(seq 16); do
  exec {fd}<>"/dev/tcp/127.0.0.1/$http_port"
  printf 'POST /api/rooms HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: Bearer 7\r\nContent-Type: application/json\r\nContent-Length: 100\r\n\r\n' >&"$fd"
  body_held+=("$fd")
done
seventeenth=''
for _ in $(seq 15); do
  seventeenth=$(status_from 127.0.0.1 -H "Authorization: Bearer 7" "$rooms_url")
  [ "$seventeenth" = 429 ] && break
  sleep 0.2
done
[ "$seventeenth" = 429 ] ||
  fail "a 17th request at once with a made-up key from one address was answered $seventeenth, not refused"
[ "$(status_from 127.0.0.1 -H "Authorization: $key" "$rooms_url")" = 200 ] ||
  fail "a request with a key beside 16 with a made-up one from its address was not served"
for fd in "${body_held[@]}"; do exec {fd}<&-; done

# Methods: HEAD and PUT get 405 with Allow and the lobby's JSON; the rest of
# the site is 404.
head=$(curl -sS -I --max-time 10 --interface 127.0.0.103 "$rooms_url" | tr -d '\r')
grep -q '^HTTP/1.1 405' <<<"$head" && grep -qi '^Allow: GET, POST, DELETE$' <<<"$head" ||
  fail "HEAD was not refused with 405 and Allow: $head"
put=$(curl -sS --max-time 10 --interface 127.0.0.103 -X PUT -w ' %{http_code}' "$rooms_url")
[ "$put" = '{"error": "不支持的请求方法"} 405' ] || fail "PUT answered: $put"
[ "$(status_from 127.0.0.103 "http://127.0.0.1:$http_port/")" = 404 ] || fail "/ is not 404"
if [ "$ipv6_loopback" = yes ]; then
  [ "$(status_from ::1 -g "http://[::1]:$http_port/api/rooms")" = 200 ] || fail "no room list over IPv6"
fi

# 4. The limit key, as hexadecimal bytes, per address.
while read -r address expected; do
  got=$(curl -sS --max-time 10 -H "X-Test-Address: $address" "http://127.0.0.1:$probe_port/" | od -An -v -tx1 | tr -d ' \n')
  [ "$got" = "$expected" ] || fail "limit key of $address: $got, want $expected"
done <<'TABLE'
192.0.2.7                          c0000207
::ffff:192.0.2.7                   c0000207
::ffff:10.0.0.10                   0a00000a
2001:db8:1:2::1                    20010db800010002
2001:db8:1:2:ffff:ffff:ffff:ffff   20010db800010002
2001:db8:1:3::1                    20010db800010003
2001:db8::                         20010db800000000
::1                                0000000000000000
fe80::a0a:a0a                      fe80000000000000
TABLE

# 5. TLS: the API over TLS 1.2 with an AEAD cipher; CBC and TLS 1.1 refused.
tls_url=https://127.0.0.1:$tls_port/api/rooms
[ "$(status_from 127.0.0.104 -k --tlsv1.2 --tls-max 1.2 --ciphers ECDHE-RSA-AES128-GCM-SHA256 "$tls_url")" = 200 ] ||
  fail "no room list over TLS 1.2 with ECDHE-RSA-AES128-GCM-SHA256"
[ "$(status_from 127.0.0.104 -k "$tls_url")" = 200 ] || fail "no room list over TLS"
for cipher in ECDHE-RSA-AES128-SHA ECDHE-RSA-AES256-SHA384 AES128-GCM-SHA256; do
  if openssl s_client -connect "127.0.0.1:$tls_port" -tls1_2 -cipher "$cipher" </dev/null >/dev/null 2>&1; then
    fail "TLS 1.2 with $cipher was accepted"
  fi
done

# 6. A second nginx with the same recipe, its lobby a stand-in server of its
# own: a path's second request within 12 s waits until 12 s after its first
# (5 a minute per path, delayed, not refused); /api/server answers at once
# with the stand-in's connection number and that connection's request count.
mkdir -p "$work/late" "$work/stand-in"
echo '{}' >"$work/stand-in/answer.json"
sed -e "s|127.0.0.1:$http_port |127.0.0.1:$late_http_port |; s|127.0.0.1:$tls_port |127.0.0.1:$late_tls_port |" \
    -e "s|\[::1\]:$http_port |[::1]:$late_http_port |; s|\[::1\]:$tls_port |[::1]:$late_tls_port |" \
    -e "s|server 127.0.0.1:$lobby_port |server 127.0.0.1:$stand_in_port |" \
    "$work/nginx/site.conf" >"$work/late/site.conf"
wrapper "  limit_req_zone \$uri zone=stand_in_late:1m rate=5r/m;
  server {
    listen 127.0.0.1:$stand_in_port;
    keepalive_timeout 60s;
    location /api/ {
      limit_req zone=stand_in_late burst=5;
      root $work/stand-in;
      default_type application/json;
      try_files /answer.json =404;
    }
    location = /api/server { return 200 '\$connection \$connection_requests'; }
  }" "$work/late" >"$work/late/nginx.conf"
nginx -p "$work/late" -c "$work/late/nginx.conf" -g 'daemon off;' >"$work/late/stderr" 2>&1 &
late_nginx_pid=$!
late_url=http://127.0.0.1:$late_http_port
for _ in $(seq 100); do
  [ "$(status_from 127.0.0.105 "$late_url/api/server")" = 200 ] && break
  sleep 0.1
done
events_path=/api/rooms/1/events
for path in "$events_path" /api/rooms; do
  [ "$(status_from 127.0.0.105 "http://127.0.0.1:$stand_in_port$path")" = 200 ] ||
    fail "the stand-in lobby did not answer $path: $(cat "$work/late/stderr" "$work/late/error.log")"
done
curl -sS -o /dev/null -w '%{http_code} %{time_total}\n' --max-time 40 --interface 127.0.0.106 \
  -H "Authorization: $key" "$late_url$events_path?after=0&wait=20" >"$work/late/events" 2>/dev/null &
events_pid=$!
late_rooms=$(status_from 127.0.0.107 -w '%{http_code} %{time_total}' --max-time 40 "$late_url/api/rooms")
wait "$events_pid" || true
read -r events_status events_seconds <"$work/late/events"
[ "$events_status" = 200 ] && awk -v t="$events_seconds" 'BEGIN { exit !(t >= 10.5) }' ||
  fail "an events answer 12 s late came through as: $events_status after $events_seconds s (want 200 after 12 s)"
read -r rooms_status rooms_seconds <<<"$late_rooms"
[ "$rooms_status" = 504 ] && awk -v t="$rooms_seconds" 'BEGIN { exit !(t >= 9.5 && t < 11.5) }' ||
  fail "a room list 12 s late came through as: $rooms_status after $rooms_seconds s (want 504 after 10 s)"
# Two requests on one client connection: the second opens none, and reaches
# the stand-in on the connection nginx kept from the first, as its next request.
kept=$(curl -sS --max-time 10 --interface 127.0.0.108 -H "Authorization: $key" \
  -w ' %{num_connects}\n' "$late_url/api/server" "$late_url/api/server")
read -r first_connection first_request first_connects second_connection second_request second_connects \
  <<<"$(tr '\n' ' ' <<<"$kept")"
[ "$first_connects" = 1 ] && [ "$second_connects" = 0 ] ||
  fail "the client's second request did not go on its kept connection: $kept"
[ "$second_connection" = "$first_connection" ] && [ "$second_request" = $((first_request + 1)) ] ||
  fail "nginx did not keep its connection to the lobby (connection and request on it, then connects): $kept"

kill -0 "$nginx_pid" 2>/dev/null || fail "nginx stopped: $(cat "$work/nginx/stderr" "$work/nginx/error.log")"
echo "nginx recipe: $answered of $players polls answered beside $attack_connections silent connections" \
  "(the slowest in $slowest s), all closed by nginx within 8 s; events answer after $events_seconds s," \
  "room list 504 after $rooms_seconds s; of 40 at once with made-up keys, nginx passed$faked_figures" \
  "(and the lobby refused them), with a key 40, without $keyless_ok"
