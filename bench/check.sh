#!/usr/bin/env bash
# Times schedule-check on 1,000 jobs (next 5 starts each, never-due jobs
# included): the library through Google Benchmark, then the release binary
# itself on a schedule file, as a user runs it. Extra arguments go to the
# benchmark.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/../scripts/bootstrap.sh"
schedule_helper_bootstrap
build="$SCHEDULE_HELPER_ROOT/build-bench"
cmake -S "$SCHEDULE_HELPER_ROOT" -B "$build" -DCMAKE_BUILD_TYPE=Release -DSCHEDULE_HELPER_TESTS=OFF >/dev/null
cmake --build "$build" -j "$(nproc)" --target schedule_check_bench schedule-check
export TZ=Europe/Berlin LANG=de_DE.UTF-8
unset LC_ALL LC_TIME
"$build/bench/schedule_check_bench" --benchmark_repetitions=5 --benchmark_report_aggregates_only=true "$@"

data="$build/bench-data-check"
mkdir -p "$data"
python3 "$SCHEDULE_HELPER_ROOT/bench/make_schedules.py" --never-due-every 4 "$data" 1000
echo "schedule-check --file $data/schedule-1000.xml --json (1,000 jobs, 250 never due), 5 runs:"
for run in 1 2 3 4 5; do
  start=$(date +%s%N)
  status=0
  "$build/schedule-check" --file "$data/schedule-1000.xml" --from "2026-03-20 09:00" --json >/dev/null || status=$?
  [ "$status" -le 1 ] || { echo "schedule-check failed with status $status" >&2; exit 1; }
  echo "  $(( ($(date +%s%N) - start) / 1000000 )) ms"
done
