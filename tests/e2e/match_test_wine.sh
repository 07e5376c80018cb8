#!/usr/bin/env bash
# The whole match with the Windows clients under Wine and the lobby server
# running natively on Linux (it is a Linux program).
# A vantorel-relay beside it allocates the games' ids.
#   match_test_wine.sh MATCH_TEST.exe LOBBY_SERVER
set -euo pipefail
test_program=$1
server=$2
relay=$(dirname "$server")/../relay/vantorel-relay
[ -x "$server" ] || { echo "FAIL: no lobby server at $server (build the linux preset first)" >&2; exit 1; }
[ -x "$relay" ] || { echo "FAIL: no relay at $relay (build the linux preset first)" >&2; exit 1; }
log=$(mktemp)
relay_log=$(mktemp)
"$relay" --port 0 --allow-loopback --open-requests --open-requests-per-minute 1000 >"$relay_log" 2>&1 &
relay_pid=$!
trap 'kill $relay_pid 2>/dev/null || true; rm -f "$relay_log"' EXIT
for _ in $(seq 50); do grep -q 'listening' "$relay_log" && break; sleep 0.1; done
relay_port=$(sed -n 's/.*listening on UDP and TCP port \([0-9]*\).*/\1/p' "$relay_log" | head -1)
[ -n "$relay_port" ] || { echo "FAIL: the relay said: $(cat "$relay_log")" >&2; exit 1; }
"$server" --port 0 --tunnel "127.0.0.1:$relay_port" >"$log" 2>&1 &
server_pid=$!
trap 'kill $server_pid $relay_pid 2>/dev/null || true; rm -f "$log" "$relay_log"' EXIT
for _ in $(seq 50); do grep -q ' port ' "$log" && break; sleep 0.1; done
port=$(sed -n 's/.* port \([0-9]*\),.*/\1/p' "$log" | head -1)
[ -n "$port" ] || { echo "FAIL: the server said: $(cat "$log")" >&2; exit 1; }
VANTOREL_LOBBY_ADDRESS="127.0.0.1:$port" "$(dirname "$0")/../../tools/wine-run" "$test_program"
