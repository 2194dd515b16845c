#!/usr/bin/env bash
# Builds the MySQL edition's helper in release mode and runs it beside
# Debian's `cron -f` (installed when missing) under one faked clock, with the
# same ten never-due lines, printing each one's CPU time per minute and their
# ratio. Arguments: faked minutes to measure (120) and the clock's speed (60).
# With --real first: on the real clock, beside a program that only wakes and
# reads the same file (the floor) and one that only wakes, for the given real
# minutes (10).
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/../scripts/bootstrap.sh"
SCHEDULE_HELPER_PACKAGES+=(cron)
schedule_helper_bootstrap
cmake -S "$SCHEDULE_HELPER_ROOT" -B "$SCHEDULE_HELPER_ROOT/build-bench" -DCMAKE_BUILD_TYPE=Release \
  -DSCHEDULE_HELPER_TESTS=OFF >/dev/null
cmake --build "$SCHEDULE_HELPER_ROOT/build-bench" -j "$(nproc)" --target ScheduleHelper_1 schedule-check minute_floor \
  >/dev/null
helper="$SCHEDULE_HELPER_ROOT/build-bench/editions/1/ScheduleHelper"
if [ "${1:-}" = --real ]; then
  shift
  exec python3 "$SCHEDULE_HELPER_ROOT/bench/minute_cpu.py" --real "$helper" \
    "$SCHEDULE_HELPER_ROOT/build-bench/bench/minute_floor" "$@"
fi
exec python3 "$SCHEDULE_HELPER_ROOT/bench/minute_cpu.py" "$helper" "$@"
