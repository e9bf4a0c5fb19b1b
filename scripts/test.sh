#!/usr/bin/env bash
# Builds everything and runs every test (headless), with the project's gates:
#   1. the whole tree is formatted (clang-format);
#   2. a build with warnings as errors runs the whole suite;
#   3. a build with AddressSanitizer + UndefinedBehaviorSanitizer runs the whole suite;
#   4. the crash test: a process storing reports is killed at random moments 100 times
#      (LUMAREL_CRASH_KILLS), the file checked after each kill;
#   5. the fuzz targets, built with clang in build-fuzz, each run for a short fixed time
#      (LUMAREL_FUZZ_SECONDS, 25 s) from the seed corpora in tests/fuzz/corpus;
#   6. clang-tidy finds nothing in the program's, the tests' and the benchmark's sources
#      (scripts/tidy.py: what is unchanged since it was found clean, as scripts/tidy-clean.txt
#      records, is not checked again).
# LUMAREL_QUICK=1 runs only step 2.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
source "$root/scripts/deps.sh"
ensure_packages "${BUILD_PACKAGES[@]}" "${RUN_PACKAGES[@]}" "${TEST_PACKAGES[@]}"
[ "${LUMAREL_QUICK:-0}" = 1 ] || ensure_packages "${FUZZ_PACKAGES[@]}"
jobs="$(nproc)"
quick="${LUMAREL_QUICK:-0}"

if [ "$quick" != 1 ]; then
    echo "== Formatting"
    bash "$root/scripts/format.sh" --check
fi

# The server tests use a private PostgreSQL cluster (Unix socket only), stopped however this ends.
pgdir="$(bash "$root/scripts/pgcluster.sh" start)"
trap 'bash "$root/scripts/pgcluster.sh" stop "$pgdir"' EXIT
export LUMAREL_TEST_PGHOST="$pgdir/sock" LUMAREL_TEST_PGCLUSTER="$pgdir"
export LUMAREL_TEST_PGSCRIPT="$root/scripts/pgcluster.sh"

echo "== Build (warnings are errors) and tests"
cmake -S "$root" -B "$root/build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DLUMAREL_WERROR=ON >/dev/null
cmake --build "$root/build" -j "$jobs"
(cd "$root/build" && QT_QPA_PLATFORM=offscreen ctest --output-on-failure --no-tests=error -j "$jobs")
[ "$quick" = 1 ] && exit 0

echo "== Build with sanitizers and tests"
# Line tables are all a sanitizer's report needs (a fifth less to compile than full debug
# information); the benchmark is never run here.
cmake -S "$root" -B "$root/build-asan" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DLUMAREL_SANITIZE=ON \
    -DLUMAREL_WERROR=ON -DLUMAREL_BENCH=OFF -DCMAKE_CXX_FLAGS_DEBUG=-g1 >/dev/null
cmake --build "$root/build-asan" -j "$jobs"
(cd "$root/build-asan" &&
    ASAN_OPTIONS="abort_on_error=1" UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1" \
    QT_QPA_PLATFORM=offscreen ctest --output-on-failure --no-tests=error -j "$jobs")

echo "== Crash test"
"$root/build/tests/assess/crash_store" "${LUMAREL_CRASH_KILLS:-100}"

echo "== Fuzz targets (clang, libFuzzer, AddressSanitizer + UndefinedBehaviorSanitizer)"
cmake -S "$root" -B "$root/build-fuzz" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_CXX_COMPILER=clang++ -DLUMAREL_FUZZ=ON >/dev/null
cmake --build "$root/build-fuzz" -j "$jobs" --target fuzzers
seconds="${LUMAREL_FUZZ_SECONDS:-25}"
mkdir -p "$root/build-fuzz/artifacts"
for target in pagefile template ini opendb; do
    # New inputs go to a corpus in the build folder; the seeds in the repository stay as they are.
    work="$root/build-fuzz/corpus/$target"
    log="$root/build-fuzz/fuzz_$target.log"
    mkdir -p "$work"
    if ! "$root/build-fuzz/tests/fuzz/fuzz_$target" -max_total_time="$seconds" -timeout=20 \
        -artifact_prefix="$root/build-fuzz/artifacts/$target-" "$work" \
        "$root/tests/fuzz/corpus/$target" >"$log" 2>&1; then
        tail -60 "$log"
        echo "fuzz_$target found a fault (input kept in build-fuzz/artifacts, log: $log)"
        exit 1
    fi
    echo "fuzz_$target: $(grep -E '^Done [0-9]+ runs' "$log" | sed 's/^Done //'), nothing found."
done

echo "== clang-tidy"
# Every file of ours in the compilation database (the generated ones, moc and rcc, lie in build/);
# a source whose inputs are all as when clang-tidy last found it clean is not checked again.
python3 "$root/scripts/tidy.py" "$root/build" -j "$jobs"
