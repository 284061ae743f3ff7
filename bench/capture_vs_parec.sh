#!/usr/bin/env bash
# Processor time of our "Record Streaming Audio" capture against parec, both
# recording the monitor of the same output at once while paplay plays 60 s of
# stereo 44.1 kHz noise into it. Runs on a private PulseAudio daemon (null
# sink, no rewinds), so the user's own server is never touched.
# Prints CPU seconds (user + system) per minute of captured audio.
# Usage: capture_vs_parec.sh BIN_DIR [SECONDS]
set -euo pipefail

bin_dir=${1:?usage: capture_vs_parec.sh BIN_DIR [SECONDS]}
seconds=${2:-60}
capture="$bin_dir/capture_file"
for tool in pulseaudio parec paplay sox; do
  command -v "$tool" >/dev/null || { echo "capture_vs_parec: needs $tool" >&2; exit 1; }
done
[ -x "$capture" ] || { echo "capture_vs_parec: needs $capture" >&2; exit 1; }

work=$(mktemp -d)
daemon=""
cleanup() {
  [ -n "$daemon" ] && kill "$daemon" 2>/dev/null && wait "$daemon" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

cat >"$work/default.pa" <<PA
load-module module-native-protocol-unix socket=$work/native auth-anonymous=1
load-module module-null-sink sink_name=speakers norewinds=1 sink_properties=device.description=Speakers
set-default-sink speakers
PA
HOME=$work XDG_RUNTIME_DIR=$work XDG_CONFIG_HOME=$work/config PULSE_RUNTIME_PATH=$work/runtime \
  pulseaudio -n --daemonize=no --system=no --exit-idle-time=-1 --use-pid-file=no --disallow-exit \
  --realtime=no --high-priority=no -F "$work/default.pa" >"$work/daemon.log" 2>&1 &
daemon=$!
export PULSE_SERVER="unix:$work/native"
for _ in $(seq 100); do pactl info >/dev/null 2>&1 && break; sleep 0.1; done

sox -V1 -n -r 44100 -c 2 -b 16 "$work/noise.wav" synth "$seconds" whitenoise vol 0.5

cpu_seconds() {  # cpu_seconds COMMAND...: user + system seconds of the command
  local out
  out=$( { "$@" >/dev/null 2>&1; times; } | tail -1)
  # "XmY.YYYs XmZ.ZZZs" (children's user and system time)
  echo "$out" | awk '{ split($1, u, /[ms]/); split($2, s, /[ms]/); printf "%.3f", u[1] * 60 + u[2] + s[1] * 60 + s[2] }'
}

span=$((seconds + 1))
cpu_seconds "$capture" "$span" >"$work/ours.cpu" &
ours=$!
cpu_seconds timeout "$span" parec -d speakers.monitor --raw --format=s16le --channels=2 --rate=44100 >"$work/parec.cpu" &
theirs=$!
sleep 0.5
paplay "$work/noise.wav"
wait "$ours" "$theirs"

per_minute() { awk -v cpu="$1" -v s="$seconds" 'BEGIN { printf "%.4f", cpu * 60 / s }'; }
ours_min=$(per_minute "$(cat "$work/ours.cpu")")
parec_min=$(per_minute "$(cat "$work/parec.cpu")")
echo "capture_vs_parec: CPU seconds per minute of audio: aurivo $ours_min, parec $parec_min" \
  "(ratio $(awk -v a="$ours_min" -v b="$parec_min" 'BEGIN { if (b > 0) printf "%.2f", a / b; else print "n/a" }'))"
