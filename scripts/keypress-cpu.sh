#!/usr/bin/env bash
# Measures from outside what a key press costs the running program: the built program on a
# private Xvfb of 1280 x 800 (LANG=zh_CN.UTF-8), opened on a copy of the benchmark's report file
# of SIZE reports, the report list clicked, then PRESSES presses of KEY (default ctrl+t, 下一份)
# and as many of BASE (default ctrl+f12, bound to nothing) sent by xdotool 50 ms apart. Prints
# the program's CPU time (utime + stime from /proc) per press of each, and their difference:
# what the command and its painting cost, the X server's delivery of the keys taken away.
#   bash scripts/keypress-cpu.sh [--foreign] 1000 [PRESSES] [KEY] [BASE]
# --foreign takes the benchmark's file of that size in the shape other programs write (no
# CalcuData index, no ID trigger); the presses begin once the program has settled (its work in
# the background done), and the file's sha256 is compared before and after the browsing.
# Needs the benchmark's cache (bash scripts/bench.sh --generate) and the program built; installs
# xvfb and xdotool. The copy of the file needs its size free in /tmp (9 GB for 1,000,000).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
source "$root/scripts/deps.sh"
ensure_packages xvfb xdotool
shape="v1"
if [ "${1:-}" = "--foreign" ]; then
    shape="foreign-v1"
    shift
fi
size="${1:?reports: 1000, 10000, 100000 or 1000000}"
presses="${2:-300}"
key="${3:-ctrl+t}"
base="${4:-ctrl+F12}"
cache="${LUMAREL_BENCH_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/lumarel-bench}"
source="$cache/reports-$size-$shape.had"
[ -f "$source" ] || { echo "no $source: run bash scripts/bench.sh --generate first" >&2; exit 2; }

work="$(mktemp -d /tmp/lumarel-keys.XXXXXX)"
xvfb=""
program=""
cleanup() {
    [ -z "$program" ] || kill "$program" 2>/dev/null || true
    [ -z "$xvfb" ] || kill "$xvfb" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

cp -r "$root/build/Lumarel" "$work/app"
cp "$source" "$work/app/r.had"
before="$(sha256sum "$work/app/r.had" | cut -d' ' -f1)"
printf '[Commond]\nOpenFileName=%s\nAutoOpenItem=1\n' "$work/app/r.had" > "$work/app/config.ini"
display=":$((90 + RANDOM % 100))"
Xvfb "$display" -screen 0 1280x800x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
export DISPLAY="$display"
for _ in $(seq 50); do xdotool getdisplaygeometry >/dev/null 2>&1 && break; sleep 0.1; done
mkdir -m 700 "$work/runtime"
XDG_RUNTIME_DIR="$work/runtime" LANG=zh_CN.UTF-8 HOME="$work" \
    "$work/app/lumarel" >"$work/program.log" 2>&1 &
program=$!
# The window is up and the report shown once the program waits for input.
for _ in $(seq 300); do
    xdotool search --name "Lumarel" >/dev/null 2>&1 && break
    sleep 0.1
done
cpu_ticks() { awk '{print $14 + $15}' "/proc/$program/stat"; }
# Settled: under 5 % of a processor for a whole second (at most two minutes of waiting): a
# large file is opened and its work in the background done.
settle() {
    local a
    for _ in $(seq 120); do
        a=$(cpu_ticks)
        sleep 1
        [ $(($(cpu_ticks) - a)) -le $(($(getconf CLK_TCK) / 20)) ] && break
    done
}
sleep 3
settle
xdotool mousemove 160 170 click 1 # an entry of the report list
sleep 1
settle
per_press() { # key
    local before after
    before=$(cpu_ticks)
    for _ in $(seq "$presses"); do
        xdotool key "$1"
        sleep 0.05
    done
    sleep 1
    after=$(cpu_ticks)
    awk -v a="$before" -v b="$after" -v t="$(getconf CLK_TCK)" -v n="$presses" \
        'BEGIN { printf "%.2f", (b - a) * 1000 / t / n }'
}
command_ms=$(per_press "$key")
base_ms=$(per_press "$base")
echo "$size reports: $command_ms ms of CPU per $key, $base_ms ms per $base (bound to nothing);" \
    "the command with its painting: $(awk -v a="$command_ms" -v b="$base_ms" \
    'BEGIN { printf "%.2f", a - b }') ms"
kill "$program" 2>/dev/null || true
wait "$program" 2>/dev/null || true
program=""
after="$(sha256sum "$work/app/r.had" | cut -d' ' -f1)"
if [ "$before" = "$after" ]; then
    echo "the file's sha256 is unchanged after browsing ($after)"
else
    echo "the file changed while it was browsed: sha256 $before before, $after after" >&2
    exit 1
fi
