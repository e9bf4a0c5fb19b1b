#!/usr/bin/env bash
# Builds the program and runs the benchmark: the program's operations on report databases of
# 1,000, 10,000, 100,000 and 1,000,000 reports against the limits of this machine, one table,
# exit code 1 when a goal is missed. Arguments go to lumarel_bench (--quick leaves out the two
# largest). The databases are made once (about three minutes for 100,000 reports, 0.9 GB; a
# minute more for 1,000,000, 9 GB, copied from the 10,000) and kept in
# $XDG_CACHE_HOME/lumarel-bench (or ~/.cache/lumarel-bench, or $LUMAREL_BENCH_CACHE). The run
# needs about 20 GB more beside the million-report file, and leaves that size out without it.
# Moves are timed with the painting they cause, on the offscreen platform's raster backing store.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
source "$root/scripts/deps.sh"
ensure_packages "${BUILD_PACKAGES[@]}" "${RUN_PACKAGES[@]}"
configure_and_build "$root"
QT_QPA_PLATFORM=offscreen exec "$root/build/bench/lumarel_bench" "$@"
