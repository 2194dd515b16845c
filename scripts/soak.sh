#!/usr/bin/env bash
# Soak run (not part of CI): the real MySQL-edition helper for two faked hours
# at sixty times real speed across the change to summer time, with a schedule
# of 1,000 jobs rewritten every faked minute, half the time in place.
# Prints minutes examined, jobs started against jobs due, the helper's memory
# and descriptors at start and end, and zombies; exits non-zero on any
# discrepancy. Arguments go to scripts/soak_run.py (--minutes, --speed, --jobs,
# --start, --zone, --seed, --keep).
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/soak_common.sh"

exec python3 -B "$root/scripts/soak_run.py" --helper "$build/editions/1/ScheduleHelper" \
  --stub "$build/soak_stub" --libfaketime "$libfaketime" "$@"
