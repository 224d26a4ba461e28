#!/usr/bin/env bash
# Sign-in storm on one node and on two nodes behind HAProxy (scripts/cluster),
# both on a PostgreSQL database of their own:
#   bench/cluster_storm.sh [CLIENTS]        (default 4000)
# For each node count: a fresh cluster, CLIENTS registrations at once (which
# also sign in), then CLIENTS logins at once on new connections, the clients
# spread over the nodes directly and over 2,500 loopback source addresses.
# A node queues at most 4,096 password operations, so one node cannot take a
# storm of more clients at once than that (the rest of the registrations are
# closed, the rest of the logins answered as a wrong password).
# Not through HAProxy: behind it a node sees every client at the proxy's
# address, and one address may have only a few password operations waiting
# (it would also need two descriptors a connection, 20,000 for 10,000 clients,
# the hard limit here). Figures by tarvel-storm. TARVEL_STORM_REAL_HASH=1 keeps the real password limits;
# otherwise the nodes hash with the test limits (TARVEL_SERVER_FAST_HASH=1),
# so the figure is the server's and the database's work, not Argon2's.
# BUILD_DIR overrides the build directory (default build-load); NODES the node
# counts to run (default "1 2"); KEEP_GOING=1 lets a storm larger than the
# nodes' queues run on, counting the clients refused or disconnected
# (tarvel-storm --keep-going) instead of stopping at the first. More than
# 4,000 clients are registered in batches of 4,000 before the login storm.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-"$root/build-load"}
clients=${1:-4000}
sources=${SOURCES:-2500}
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTARVEL_BENCH=ON -DTARVEL_TESTS=OFF >/dev/null
cmake --build "$build" -j2 --target tarvel-server tarvel-storm >&2
[ "${TARVEL_STORM_REAL_HASH:-0}" = 1 ] || export TARVEL_SERVER_FAST_HASH=1
port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')

cluster=
trap '[ -z "$cluster" ] || kill "$cluster" 2>/dev/null || true' EXIT
keep=()
[ "${KEEP_GOING:-0}" = 1 ] && keep=(--keep-going)
# Registrations at once that a single node queues without refusing any (its
# queue holds 4,096 password operations).
batch=4000
for nodes in ${NODES:-1 2}; do
  dir="$build/cluster-$nodes"
  TARVEL_SERVER="$build/sources/server/tarvel-server" TARVEL_CLUSTER_DIR="$dir" TARVEL_CLUSTER_PORT="$port" \
    TARVEL_CLUSTER_NODES="$nodes" "$root/scripts/cluster" --max-clients $((clients * 2)) >"$build/cluster-$nodes.out" 2>&1 &
  cluster=$!
  for _ in $(seq 1 300); do
    grep -q 'clients connect to' "$build/cluster-$nodes.out" && break
    kill -0 "$cluster" 2>/dev/null || { cat "$build/cluster-$nodes.out" >&2; exit 1; }
    sleep 0.2
  done
  direct=$(grep -o 'node [0-9]* on [0-9.:]*' "$build/cluster-$nodes.out" | awk '{print $4}' | paste -sd,)
  echo "== $nodes node(s) ($direct), $clients clients straight to the nodes"
  if [ "$clients" -le "$batch" ]; then
    "$build/bench/tarvel-storm" --connect "$direct" --clients "$clients" --sources "$sources" --register "${keep[@]}" ||
      [ ${#keep[@]} -gt 0 ]
  else
    # More than a node's queue takes at once: the accounts are made in batches
    # first, so that the login storm finds them all.
    echo "-- registering $clients accounts in batches of $batch"
    for ((first = 0; first < clients; first += batch)); do
      n=$((clients - first < batch ? clients - first : batch))
      "$build/bench/tarvel-storm" --connect "$direct" --clients "$n" --first "$first" --sources "$sources" --register >/dev/null
    done
  fi
  "$build/bench/tarvel-storm" --connect "$direct" --clients "$clients" --sources "$sources" "${keep[@]}" ||
    [ ${#keep[@]} -gt 0 ]
  for log in "$dir"/node*.log; do
    echo "$(basename "$log"): $(grep -c "以帐号" "$log" || true) sign-ins (registrations and logins)"
  done
  kill "$cluster"
  wait "$cluster" || true
  cluster=
done
