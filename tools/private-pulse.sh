# Sourced by tools/run.sh and the bench scripts: a private PulseAudio daemon
# with one null output "Speakers" (sink "speakers") as the default.
# start_private_pulse sets PULSE_SERVER and PRIVATE_PULSE_PID;
# stop_private_pulse ends the daemon by its pid and removes its folder.

start_private_pulse() {
  PRIVATE_PULSE_DIR=$(mktemp -d /tmp/aurivo-pulse.XXXXXX)
  local socket="$PRIVATE_PULSE_DIR/native"
  cat >"$PRIVATE_PULSE_DIR/default.pa" <<PA
load-module module-native-protocol-unix socket=$socket auth-anonymous=1
load-module module-null-sink sink_name=speakers sink_properties=device.description=Speakers
set-default-sink speakers
PA
  HOME="$PRIVATE_PULSE_DIR" XDG_RUNTIME_DIR="$PRIVATE_PULSE_DIR" XDG_CONFIG_HOME="$PRIVATE_PULSE_DIR/config" \
    PULSE_RUNTIME_PATH="$PRIVATE_PULSE_DIR/runtime" PULSE_STATE_PATH="$PRIVATE_PULSE_DIR/state" \
    pulseaudio -n --daemonize=no --system=no --exit-idle-time=-1 --use-pid-file=no --disallow-exit \
    --realtime=no --high-priority=no --log-target=file:"$PRIVATE_PULSE_DIR/daemon.log" \
    -F "$PRIVATE_PULSE_DIR/default.pa" &
  PRIVATE_PULSE_PID=$!
  export PULSE_SERVER="unix:$socket"
  unset PULSE_COOKIE
  for _ in $(seq 1 200); do
    pactl info >/dev/null 2>&1 && return 0
    sleep 0.05
  done
  echo "The private sound server did not start; see $PRIVATE_PULSE_DIR/daemon.log" >&2
  return 1
}

stop_private_pulse() {
  [ -n "${PRIVATE_PULSE_PID:-}" ] && kill "$PRIVATE_PULSE_PID" 2>/dev/null && wait "$PRIVATE_PULSE_PID" 2>/dev/null
  [ -n "${PRIVATE_PULSE_DIR:-}" ] && rm -rf "$PRIVATE_PULSE_DIR"
  PRIVATE_PULSE_PID=
}
