# Sourced by the load benchmarks (bench/lobby_load.sh, bench/redis_load.sh):
#
#   usable_cores               the cores this process may run on: the CPU
#                              affinity, and the cgroup's CPU quota if lower
#   wait_for_port PORT WHAT    waits up to 5 s for 127.0.0.1:PORT to accept;
#                              exits 1 naming WHAT if it does not
#   run_wrk WRK-ARGUMENTS...   runs wrk; prints
#                              requests/s|p99|socket errors|non-2xx|players
#                              (players: the counts players.lua prints, or -)
#   players_counts LINE        "players: polls 10/0 joins ..." as
#                              "2xx ok, N refused" per kind, for the tables

usable_cores() {
  local cores quota period
  cores=$(nproc)
  if [ -r /sys/fs/cgroup/cpu.max ]; then
    read -r quota period </sys/fs/cgroup/cpu.max
  elif [ -r /sys/fs/cgroup/cpu/cpu.cfs_quota_us ]; then
    quota=$(cat /sys/fs/cgroup/cpu/cpu.cfs_quota_us)
    period=$(cat /sys/fs/cgroup/cpu/cpu.cfs_period_us)
  fi
  if [[ "${quota:-max}" =~ ^[0-9]+$ ]] && [ "${period:-0}" -gt 0 ]; then
    local allowed=$(((quota + period - 1) / period))
    [ "$allowed" -lt "$cores" ] && cores=$allowed
  fi
  echo "$cores"
}

wait_for_port() {
  local port=$1 what=$2
  for _ in $(seq 50); do
    (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null && return 0
    sleep 0.1
  done
  echo "${0##*/}: $what did not answer on 127.0.0.1:$port within 5 s" >&2
  exit 1
}

run_wrk() {
  local output
  output=$(wrk --latency "$@" 2>&1)
  local rate p99 errors non2xx players
  rate=$(awk '/Requests\/sec/ {print $2}' <<<"$output")
  p99=$(awk '$1 == "99%" {print $2}' <<<"$output")
  errors=$(awk '/Socket errors/ {sub(/.*Socket errors: /, ""); print}' <<<"$output")
  non2xx=$(awk '/Non-2xx/ {print $NF}' <<<"$output")
  players=$(grep '^players:' <<<"$output" || true)
  printf '%s|%s|%s|%s|%s' "$rate" "$p99" "${errors:-none}" "${non2xx:-0}" "${players:--}"
}

players_counts() {
  awk '{ printf "joins %s, readies %s, leaves %s (2xx/refused); polls refused %s; lost %s",
         $5, $7, $9, substr($3, index($3, "/") + 1), $11 }' <<<"$1"
}
