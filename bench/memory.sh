#!/usr/bin/env bash
# Builds the MySQL edition's helper in release mode and prints its memory at
# rest and at its peak over schedules of 10, 10,000 and 100,000 jobs (or the
# sizes given as arguments).
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/../scripts/bootstrap.sh"
schedule_helper_bootstrap
cmake -S "$SCHEDULE_HELPER_ROOT" -B "$SCHEDULE_HELPER_ROOT/build-bench" -DCMAKE_BUILD_TYPE=Release \
  -DSCHEDULE_HELPER_TESTS=OFF >/dev/null
cmake --build "$SCHEDULE_HELPER_ROOT/build-bench" -j "$(nproc)" --target ScheduleHelper_1 schedule-check >/dev/null
python3 "$SCHEDULE_HELPER_ROOT/bench/memory_probe.py" "$SCHEDULE_HELPER_ROOT/build-bench/editions/1/ScheduleHelper" "$@"
