#!/usr/bin/env bash
# Idle cost and memory of the signed-in client against a minimal Qt Widgets
# program (bench/minimal_qt.cpp), both on the same X display:
#   bench/client_idle.sh BUILD_DIR [OUT.json]
# Starts tarvel-server on a free loopback port with data/day_seed_5.csv from its
# last minute on, in real time (--start-slot 240 --speed 1: the whole day comes
# at sign-in, the next minute a minute after the start; until then nothing but
# the heartbeat),
# signs tarvel-client in (Enter in the login dialog, xdotool), waits until the
# day has arrived, then reads the client's CPU time from /proc over
# TARVEL_IDLE_SECONDS (default 30) and its peak resident memory (VmHWM); the
# same for the minimal program. Without a DISPLAY it starts Xvfb. Beside them,
# without a goal, the peak of the minimal program showing one Chinese label
# (tarvel-minimal-qt --chinese-label), which loads a CJK font as the client
# must: the client's figure against it separates the font from our own cost.
# OUT.json gets the rows in Google Benchmark's JSON form for scripts/bench.
# With TARVEL_IDLE_DUMP=DIR it also copies each program's /proc status and
# smaps at the measurement into DIR (client.*, minimal.*) for a breakdown.
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD=$(cd "$1" && pwd)
OUT=${2:-}
SECONDS_IDLE=${TARVEL_IDLE_SECONDS:-30}
SERVER=$BUILD/sources/server/tarvel-server
CLIENT=$BUILD/sources/shell/tarvel-client
MINIMAL=$BUILD/bench/tarvel-minimal-qt
for program in "$SERVER" "$CLIENT" "$MINIMAL"; do
  [ -x "$program" ] || { echo "client_idle: $program is missing" >&2; exit 1; }
done

RUN=$(mktemp -d /tmp/tarvel_idle.XXXXXX)
PIDS=()
stop() {
  local pid
  for pid in "${PIDS[@]}"; do
    kill -TERM "$pid" 2>/dev/null || true
    for _ in $(seq 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
    kill -KILL "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  done
  PIDS=()
}
trap 'stop; rm -rf "$RUN"' EXIT

if [ -z "${DISPLAY:-}" ]; then
  Xvfb -displayfd 3 -screen 0 1280x860x24 -nolisten tcp 3>"$RUN/xvfb.display" >"$RUN/xvfb.log" 2>&1 &
  PIDS+=($!)
  for _ in $(seq 100); do
    [ -s "$RUN/xvfb.display" ] && break
    sleep 0.1
  done
  export DISPLAY=:$(head -n 1 "$RUN/xvfb.display")
fi

"$SERVER" --db "$RUN/idle.db" user add 10001 demo --phone 13800000000 >/dev/null
"$SERVER" --listen 127.0.0.1:0 --db "$RUN/idle.db" --day "$ROOT/data/day_seed_5.csv" --speed 1 --start-slot 240 \
  </dev/null >"$RUN/server.log" 2>&1 &
SERVER_PID=$!
PIDS+=($SERVER_PID)
PORT=
for _ in $(seq 300); do
  PORT=$(sed -n 's/.*正在监听 127\.0\.0\.1:\([0-9]*\).*/\1/p' "$RUN/server.log" | head -n 1)
  [ -n "$PORT" ] && break
  sleep 0.1
done
[ -n "$PORT" ] || { cat "$RUN/server.log" >&2; echo "client_idle: the server did not start" >&2; exit 1; }

cat >"$RUN/tarvel_client_config.ini" <<INI
[Connect]
IP = 127.0.0.1
Port = $PORT

[Remember]
RemQQ = 1
RemPWD = 1
QQ = 10001
PWD = demo
INI

find_window() {
  local id
  for _ in $(seq $(($2 * 10))); do
    id=$(xdotool search --onlyvisible --name "^$1\$" 2>/dev/null | head -n 1) || true
    [ -n "$id" ] && { echo "$id"; return 0; }
    sleep 0.1
  done
  return 1
}

# CPU seconds (user + system) of a process, and its peak resident set in KiB.
cpu_ticks() { awk '{ print $14 + $15 }' "/proc/$1/stat"; }
peak_kib() { awk '/^VmHWM:/ { print $2 }' "/proc/$1/status"; }
dump_memory() {
  [ -n "${TARVEL_IDLE_DUMP:-}" ] || return 0
  mkdir -p "$TARVEL_IDLE_DUMP"
  cat "/proc/$1/status" >"$TARVEL_IDLE_DUMP/$2.status"
  cat "/proc/$1/smaps" >"$TARVEL_IDLE_DUMP/$2.smaps"
}
# Percent of one core used by $1 over SECONDS_IDLE.
idle_percent() {
  local before after hz
  hz=$(getconf CLK_TCK)
  before=$(cpu_ticks "$1")
  sleep "$SECONDS_IDLE"
  after=$(cpu_ticks "$1")
  awk -v b="$before" -v a="$after" -v hz="$hz" -v s="$SECONDS_IDLE" 'BEGIN { printf "%.3f", (a - b) / hz / s * 100 }'
}

(cd "$RUN" && exec "$CLIENT" >"$RUN/client.log" 2>&1) &
CLIENT_PID=$!
PIDS+=($CLIENT_PID)
LOGIN=$(find_window "帐号登录" 60) || { cat "$RUN/client.log" >&2; echo "client_idle: no login dialog" >&2; exit 1; }
xdotool windowfocus --sync "$LOGIN" 2>/dev/null || true
xdotool key --window "$LOGIN" --clearmodifiers Return
find_window "Tarvel股指期货分析软件" 60 >/dev/null || { cat "$RUN/client.log" >&2; echo "client_idle: not signed in" >&2; exit 1; }
# The whole day is there once the signal files have all 241 minutes.
for _ in $(seq 300); do
  [ -f "$RUN/指标一.txt" ] && [ "$(wc -l <"$RUN/指标一.txt")" -ge 242 ] && break
  sleep 0.1
done
sleep 2
client_cpu=$(idle_percent "$CLIENT_PID")
client_peak=$(peak_kib "$CLIENT_PID")
dump_memory "$CLIENT_PID" client
kill -0 "$CLIENT_PID" || { echo "client_idle: the client ended" >&2; exit 1; }

"$MINIMAL" >/dev/null 2>&1 &
MINIMAL_PID=$!
PIDS+=($MINIMAL_PID)
find_window "minimal" 30 >/dev/null || { echo "client_idle: no minimal window" >&2; exit 1; }
sleep 2
minimal_cpu=$(idle_percent "$MINIMAL_PID")
minimal_peak=$(peak_kib "$MINIMAL_PID")
dump_memory "$MINIMAL_PID" minimal

"$MINIMAL" --chinese-label >/dev/null 2>&1 &
LABEL_PID=$!
PIDS+=($LABEL_PID)
find_window "minimal-cjk" 30 >/dev/null || { echo "client_idle: no minimal window with a label" >&2; exit 1; }
sleep 2
label_peak=$(peak_kib "$LABEL_PID")
dump_memory "$LABEL_PID" minimal_cjk

echo "client_idle: over ${SECONDS_IDLE} s: client ${client_cpu} % of a core, minimal Qt ${minimal_cpu} %;" \
  "peak RSS client $((client_peak / 1024)) MiB, minimal Qt $((minimal_peak / 1024)) MiB," \
  "minimal Qt with a Chinese label $((label_peak / 1024)) MiB" >&2
if [ -n "$OUT" ]; then
  python3 - "$OUT" "$client_cpu" "$minimal_cpu" "$client_peak" "$minimal_peak" "$label_peak" "$SECONDS_IDLE" <<'PY'
import json, sys
out, ccpu, mcpu, cpeak, mpeak, lpeak, secs = sys.argv[1:]
def row(name, value, unit, label=""):
    return {"name": name, "run_name": name, "run_type": "iteration", "iterations": 1,
            "real_time": float(value), "cpu_time": float(value), "time_unit": "ns",
            "tarvel_unit": unit, "label": label}
json.dump({"context": {}, "benchmarks": [
    row(f"ClientIdleCpu_Baseline/{secs}s", mcpu, "% core", "minimal Qt window"),
    row(f"ClientIdleCpu/{secs}s", ccpu, "% core", "goal <= baseline + 1"),
    row("ClientPeakRss_Baseline", int(mpeak) / 1024, "MiB", "minimal Qt window"),
    row("ClientPeakRss", int(cpeak) / 1024, "MiB", "goal <= 1.50"),
    # Informative, no goal: the same client figure against the minimal window
    # that also shows one Chinese label.
    row("ClientPeakRssCjk_Baseline", int(lpeak) / 1024, "MiB", "minimal Qt window + one Chinese label"),
    row("ClientPeakRssCjk", int(cpeak) / 1024, "MiB", "no goal"),
]}, open(out, "w"))
PY
fi
