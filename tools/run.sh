#!/usr/bin/env bash
# `make run`: starts the recorder. Without a reachable sound server it first
# starts a private PulseAudio daemon with a null sink ("Speakers") as the
# default output, so the program can be tried on a bare machine; the daemon
# is stopped by its pid when the recorder ends. Without a display the
# recorder runs headless and records every stream (-start).
# Usage: tools/run.sh <aurivo binary> [arguments...]
set -uo pipefail

program="$1"
shift
args=("$@")
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [ ${#args[@]} -eq 0 ]; then
  args=(--headless -start)
fi

if pactl info >/dev/null 2>&1; then
  exec "$program" "${args[@]}"
fi

if ! command -v pulseaudio >/dev/null; then
  echo "No sound server is running and pulseaudio is not installed (apt-get install pulseaudio pulseaudio-utils)." >&2
  exec "$program" "${args[@]}"
fi

dir=$(mktemp -d /tmp/aurivo-pulse.XXXXXX)
socket="$dir/native"
cat >"$dir/default.pa" <<PA
load-module module-native-protocol-unix socket=$socket auth-anonymous=1
load-module module-null-sink sink_name=speakers sink_properties=device.description=Speakers
set-default-sink speakers
PA
HOME="$dir" XDG_RUNTIME_DIR="$dir" XDG_CONFIG_HOME="$dir/config" PULSE_RUNTIME_PATH="$dir/runtime" \
  PULSE_STATE_PATH="$dir/state" pulseaudio -n --daemonize=no --system=no --exit-idle-time=-1 \
  --use-pid-file=no --disallow-exit --realtime=no --high-priority=no --log-target=file:"$dir/daemon.log" \
  -F "$dir/default.pa" &
daemon=$!
cleanup() { kill "$daemon" 2>/dev/null; wait "$daemon" 2>/dev/null; rm -rf "$dir"; }
trap cleanup EXIT

export PULSE_SERVER="unix:$socket"
unset PULSE_COOKIE
for _ in $(seq 1 200); do
  pactl info >/dev/null 2>&1 && break
  sleep 0.05
done
if ! pactl info >/dev/null 2>&1; then
  echo "The private sound server did not start; see $dir/daemon.log" >&2
  exit 1
fi

echo "Started a private sound server with a null output \"Speakers\" (pid $daemon)."
echo "Play into it from another shell, for example:"
echo "  PULSE_SERVER=$PULSE_SERVER paplay /usr/share/sounds/alsa/Front_Center.wav"
echo "  PULSE_SERVER=$PULSE_SERVER sox -n -t pulseaudio default synth 5 sine 440"
echo "Recordings go to \"\${XDG_DATA_HOME:-\$HOME/.local/share}/Orvel Software/Aurivo/Recordings\". Ctrl+C ends."
"$program" "${args[@]}"
