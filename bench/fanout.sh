#!/usr/bin/env bash
# Fan-out: a whole day to N signed-in clients by tarvel-server, against the
# bare libevent writer (bench/bare_writer.cpp) sending the same bytes to the
# same number of sockets, both timed by tarvel-load:
#   bench/fanout.sh BUILD_DIR OUT_DIR [CLIENTS]      (default 1000)
# Writes OUT_DIR/fanout.json and OUT_DIR/fanout_baseline.json for scripts/bench.
set -euo pipefail
BUILD=$(cd "$1" && pwd)
OUT=$2
CLIENTS=${3:-1000}
LOAD=$BUILD/bench/tarvel-load
"$LOAD" --clients "$CLIENTS" --json "$OUT/fanout_baseline.json" --name Fanout_Baseline \
  --server "$BUILD/bench/tarvel-bare-writer" >&2
"$LOAD" --clients "$CLIENTS" --json "$OUT/fanout.json" --name Fanout >&2
