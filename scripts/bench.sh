#!/usr/bin/env bash
# Builds the program and runs the benchmark: the program's operations on report databases of
# 1,000, 10,000, 100,000 and 1,000,000 reports against the limits of this machine, one table,
# exit code 1 when a goal is missed. Arguments go to lumarel_bench (--quick leaves out the two
# largest). The databases are made once (about three minutes for 100,000 reports, 0.9 GB; a
# minute more for 1,000,000, 9 GB, copied from the 10,000) and kept in
# $XDG_CACHE_HOME/lumarel-bench (or ~/.cache/lumarel-bench, or $LUMAREL_BENCH_CACHE). The run
# needs about 20 GB more beside the million-report file, and leaves that size out without it.
# Moves are timed with the painting they cause, on the offscreen platform's raster backing store,
# its screen 1280 x 800 as a user's (bench/screen-1280x800.json).
# The server rows run on a private PostgreSQL cluster started here as the test command starts
# its own (Unix socket only, stopped however this ends), each year imported afresh; without a
# server they are left out and the table says why. --only server runs them alone.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
source "$root/scripts/deps.sh"
ensure_packages "${BUILD_PACKAGES[@]}" "${RUN_PACKAGES[@]}"
ensure_packages "${BENCH_PACKAGES[@]}" || echo "Could not install ${BENCH_PACKAGES[*]}" >&2
configure_and_build "$root"

pgdir=""
trap '[ -z "$pgdir" ] || bash "$root/scripts/pgcluster.sh" stop "$pgdir"' EXIT
if pgdir="$(bash "$root/scripts/pgcluster.sh" start 2>"$root/build/bench-pgcluster.log")"; then
    export LUMAREL_BENCH_PGHOST="$pgdir/sock"
else
    pgdir=""
    export LUMAREL_BENCH_PGFAILED="no private database server could be started: $(tail -1 \
        "$root/build/bench-pgcluster.log")"
fi
QT_QPA_PLATFORM="offscreen:configfile=$root/bench/screen-1280x800.json" \
    "$root/build/bench/lumarel_bench" "$@"
