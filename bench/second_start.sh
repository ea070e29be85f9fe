#!/usr/bin/env bash
# How long a second start takes to hand over to the running instance and end.
#   bench/second_start.sh [path to nimbra] [runs]
# Starts a first instance on a private display and session bus with a fresh
# home, then times each second start from exec to exit, and prints the median
# beside that of /bin/true (what starting any process costs on this machine).
set -euo pipefail
cd "$(dirname "$0")/.."
binary=$(realpath "${1:-build/e2e/nimbra}")
runs=${2:-20}

if [[ -z "${NIMBRA_BENCH_INSIDE:-}" ]]; then
  exec env NIMBRA_BENCH_INSIDE=1 xvfb-run -a dbus-run-session -- "$0" "$binary" "$runs"
fi

work=$(mktemp -d /tmp/nimbra-bench-XXXXXX)
mkdir -m 700 "$work/runtime"
export HOME=$work XDG_CONFIG_HOME=$work/config XDG_DATA_HOME=$work/data XDG_CACHE_HOME=$work/cache \
       XDG_RUNTIME_DIR=$work/runtime NO_AT_BRIDGE=1
"$binary" >"$work/first.log" 2>&1 &
first=$!
trap 'kill $first 2>/dev/null; wait $first 2>/dev/null; rm -rf "$work"' EXIT
for _ in $(seq 100); do [[ -S "$XDG_RUNTIME_DIR/net.brightmoor.task-siw" ]] && break; sleep 0.1; done
sleep 2  # let the first instance settle

median() { sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }
time_runs() {
  for _ in $(seq "$runs"); do
    start=$(date +%s%N); "$@" >/dev/null 2>&1 || true; end=$(date +%s%N)
    echo $(( (end - start) / 1000 ))
  done | median
}

echo "libraries: $(ldd "$binary" | wc -l)"
echo "second start, median of $runs: $(time_runs "$binary") us"
echo "/bin/true for reference:       $(time_runs /bin/true) us"
