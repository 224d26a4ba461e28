#!/bin/sh
# Builds tarvel-server and tarvel-load in Release and runs the load test:
#   bench/server_load.sh [CLIENTS]        (default 1000)
# BUILD_DIR overrides the build directory (default build-load).
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-"$root/build-load"}
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTARVEL_BENCH=ON -DTARVEL_TESTS=OFF >/dev/null
cmake --build "$build" -j2 --target tarvel-server tarvel-load
"$build/bench/tarvel-load" --clients "${1:-1000}"
