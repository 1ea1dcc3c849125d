#!/usr/bin/env bash
# Sets everything up, then builds and runs every test (warnings are errors here): a normal build,
# a build under AddressSanitizer and UndefinedBehaviorSanitizer, one under ThreadSanitizer, and
# each fuzz target for a short time. ctest also replays every fuzz seed and kept crasher.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
jobs=$(nproc)
fuzz_seconds=${OMBRIN_FUZZ_SECONDS:-60}

cmake -S . -B build/release -DCMAKE_BUILD_TYPE=RelWithDebInfo -DOMBRIN_WERROR=ON -DOMBRIN_APP=ON >/dev/null
cmake --build build/release -j "$jobs"
(cd build/release && QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j "$jobs")

# The application too: its widget tests and the end-to-end run of the real program. Qt's system
# libraries keep a few allocations to the end, which the suppressions leave out.
cmake -S . -B build/sanitize -DCMAKE_BUILD_TYPE=Debug -DOMBRIN_WERROR=ON -DOMBRIN_SANITIZE=ON -DOMBRIN_APP=ON -DOMBRIN_BENCH=ON >/dev/null
cmake --build build/sanitize -j "$jobs"
(cd build/sanitize && QT_QPA_PLATFORM=offscreen ASAN_OPTIONS=detect_leaks=1 \
  LSAN_OPTIONS=suppressions="$PWD/../../tests/sanitizers/lsan.supp":print_suppressions=0 \
  UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 ctest --output-on-failure -j "$jobs")

# The whole suite once more under ThreadSanitizer: painters and the saving road's candidates run
# on threads. Optimized (RelWithDebInfo), as a debug build under TSan takes several times longer.
cmake -S . -B build/tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DOMBRIN_WERROR=ON -DOMBRIN_APP=OFF -DOMBRIN_BENCH=OFF \
  -DCMAKE_CXX_FLAGS=-fsanitize=thread -DCMAKE_EXE_LINKER_FLAGS=-fsanitize=thread >/dev/null
cmake --build build/tsan -j "$jobs"
(cd build/tsan && TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 ctest --output-on-failure -j "$jobs")

if ls fuzz/fuzz_*.cpp >/dev/null 2>&1; then
  CC=clang-14 CXX=clang++-14 cmake -S . -B build/fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DOMBRIN_FUZZ=ON \
    -DOMBRIN_SANITIZE=ON -DOMBRIN_TESTS=OFF -DOMBRIN_BENCH=OFF -DOMBRIN_APP=OFF >/dev/null
  cmake --build build/fuzz -j "$jobs"
  # The targets run side by side: each is single-threaded.
  pids=()
  for target in build/fuzz/fuzz/fuzz_*; do
    [ -f "$target" ] && [ -x "$target" ] || continue
    name=$(basename "$target")
    seeds=fuzz/corpus/$name
    work=build/fuzz/work/$name
    # What a run finds is written where ctest replays it from (see fuzz/crashers/README.md).
    crashers=fuzz/crashers/$name
    mkdir -p "$work" "$seeds" "$crashers"
    # fontconfig keeps what it parses of its configuration to the end; the suppressions say so.
    ( ASAN_OPTIONS=detect_leaks=1 LSAN_OPTIONS=suppressions="$PWD/tests/sanitizers/lsan.supp":print_suppressions=0 \
        "$target" -max_total_time="$fuzz_seconds" -rss_limit_mb=2048 -timeout=10 \
        -max_len=65536 -print_final_stats=0 -artifact_prefix="$crashers/" "$work" "$seeds" \
        > "build/fuzz/$name.log" 2>&1 \
      && echo "fuzz $name: nothing found in ${fuzz_seconds}s" \
      || { echo "fuzz $name FAILED"; tail -n 60 "build/fuzz/$name.log"; exit 1; } ) &
    pids+=($!)
  done
  failed=0
  for pid in "${pids[@]}"; do wait "$pid" || failed=1; done
  [ "$failed" -eq 0 ] || { echo "a fuzz target failed"; exit 1; }
fi
echo "all tests passed"
