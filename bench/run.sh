#!/usr/bin/env bash
# Builds the benchmark in release mode, writes the schedules it reads and runs
# it, the repetitions of all benchmarks interleaved so that a slow moment of
# the machine does not fall on one of them alone. Extra arguments go to the
# benchmark (e.g. --benchmark_filter=WholePass).
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/../scripts/bootstrap.sh"
schedule_helper_bootstrap
cmake -S "$SCHEDULE_HELPER_ROOT" -B "$SCHEDULE_HELPER_ROOT/build-bench" -DCMAKE_BUILD_TYPE=Release \
  -DSCHEDULE_HELPER_TESTS=OFF >/dev/null
cmake --build "$SCHEDULE_HELPER_ROOT/build-bench" -j "$(nproc)" --target schedule_bench
data="$SCHEDULE_HELPER_ROOT/build-bench/bench-data"
[ -f "$data/schedule-100.xml" ] && [ -f "$data/schedule-100000.bin" ] \
  || python3 "$SCHEDULE_HELPER_ROOT/bench/make_schedules.py" "$data" 10 100 1000 10000 100000
SCHEDULE_BENCH_DATA="$data" "$SCHEDULE_HELPER_ROOT/build-bench/bench/schedule_bench" \
  --benchmark_repetitions=9 --benchmark_enable_random_interleaving=true --benchmark_report_aggregates_only=true "$@"
