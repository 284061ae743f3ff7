#!/usr/bin/env bash
# Idle cost of recording: the headless recorder waiting on a private sound
# server while nothing plays. After SETTLE_SECONDS (default 5) it counts the
# context switches (voluntary and involuntary) of all the program's threads
# over IDLE_SECONDS (default 60) and prints them per second, in all and per
# thread name. Several programs (an older build beside this one, say) run
# side by side over the same seconds, each in folders of its own.
# Usage: bench/record_idle.sh [path to aurivo ...]
set -uo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
source "$here/tools/private-pulse.sh"
programs=("$@")
[ ${#programs[@]} -eq 0 ] && programs=("$here/build/bin/aurivo")
seconds="${IDLE_SECONDS:-60}"
settle="${SETTLE_SECONDS:-5}"
echo "load at start: $(uptime | sed 's/.*load average: //')"

start_private_pulse || exit 1
work=$(mktemp -d /tmp/aurivo-idle.XXXXXX)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null && wait "$pid" 2>/dev/null; done
  stop_private_pulse
  rm -rf "$work"
}
trap cleanup EXIT

for i in "${!programs[@]}"; do
  program="${programs[$i]}"
  [ -d "$program" ] && program="$program/aurivo"  # `make bench` passes its bin folder
  programs[$i]="$program"
  # A runtime folder of its own: a second aurivo would otherwise hand its
  # command line to the first and exit.
  mkdir -p "$work/$i" && mkdir -m 700 "$work/$i/runtime"
  XDG_RUNTIME_DIR="$work/$i/runtime" XDG_DATA_HOME="$work/$i/data" XDG_CONFIG_HOME="$work/$i/config" \
    "$program" --headless -start >"$work/$i/log.txt" 2>&1 &
  pids+=($!)
done
sleep "$settle"

# One line per thread: id, name, voluntary and involuntary switches so far.
switches() {
  local task
  for task in /proc/"$1"/task/*; do
    awk -v tid="${task##*/}" '
      /^Name:/ { $1 = ""; name = substr($0, 2); gsub(/ /, "_", name) }
      /^voluntary_ctxt_switches:/ { v = $2 }
      /^nonvoluntary_ctxt_switches:/ { n = $2 }
      END { if (name != "") print tid, name, v, n }' "$task/status" 2>/dev/null
  done
}

for i in "${!pids[@]}"; do switches "${pids[$i]}" >"$work/$i/before"; done
sleep "$seconds"
for i in "${!pids[@]}"; do switches "${pids[$i]}" >"$work/$i/after"; done

for i in "${!pids[@]}"; do
  if ! kill -0 "${pids[$i]}" 2>/dev/null; then
    echo "${programs[$i]}: ended during the measurement; its log:" && cat "$work/$i/log.txt"
    continue
  fi
  # Threads present at both ends (the program's threads live as long as it).
  awk -v s="$seconds" -v program="${programs[$i]}" '
    NR == FNR { v0[$1] = $3; n0[$1] = $4; next }
    ($1 in v0) {
      dv = $3 - v0[$1]; dn = $4 - n0[$1]
      total += dv + dn; vol += dv; threads++
      per[$2] += dv + dn; count[$2]++
    }
    END {
      printf "%s: %.2f switches per second (voluntary %.2f), %d threads\n", program, total / s, vol / s, threads
      for (name in per) printf "  %-16s %2d thread(s) %8.2f per second\n", name, count[name], per[name] / s
    }' "$work/$i/before" "$work/$i/after"
done
echo "load at end: $(uptime | sed 's/.*load average: //')"
