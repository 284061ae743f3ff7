#!/usr/bin/env bash
# `make run`: starts the recorder. Without a reachable sound server it first
# starts a private PulseAudio daemon with a null output ("Speakers") as the
# default, so the program can be tried on a bare machine; the daemon is
# stopped by its pid when the recorder ends. Without a display (and without
# arguments) the recorder runs headless and records every stream (-start).
# Usage: tools/run.sh <aurivo binary> [arguments...]
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/private-pulse.sh"

program="$1"
shift
args=("$@")
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [ ${#args[@]} -eq 0 ]; then
  args=(--headless -start)
fi

if pactl info >/dev/null 2>&1 || ! command -v pulseaudio >/dev/null; then
  command -v pulseaudio >/dev/null || pactl info >/dev/null 2>&1 ||
    echo "No sound server is running and pulseaudio is not installed (apt-get install pulseaudio pulseaudio-utils)." >&2
  exec "$program" "${args[@]}"
fi

start_private_pulse || exit 1
trap stop_private_pulse EXIT
echo "Started a private sound server with a null output \"Speakers\" (pid $PRIVATE_PULSE_PID)."
echo "Play into it from another shell, for example:"
echo "  PULSE_SERVER=$PULSE_SERVER paplay some.wav"
echo "  sox -n -r 44100 -c 2 -b 16 -t raw - synth 5 sine 440 | PULSE_SERVER=$PULSE_SERVER pacat"
echo "Recordings go to \"\${XDG_DATA_HOME:-\$HOME/.local/share}/Orvel Software/Aurivo/Recordings\". Ctrl+C ends."
"$program" "${args[@]}"
