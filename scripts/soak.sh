#!/usr/bin/env bash
# Soak run (not part of CI): the real MySQL-edition helper for 130 faked
# minutes of elapsed time at sixty times real speed, from before the change to
# summer time, with a schedule of 1,000 jobs (every eighth with runMissed)
# rewritten every faked minute, half the time in place, while its clock is
# moved at six random moments (--jumps N, with --seed; 0 keeps a plain faked
# clock): forward 2 to 90 minutes, or back 1 to 10 minutes.
# Over every minute the faked clock went through, those a jump forward skipped
# included, each due start must have run once in its minute or been named by
# the first pass after the gap (one line a job with the right count, first and
# last minute; past 50 jobs one line counting the rest; a runMissed job made up
# once), none twice nor when not due, and the helper may say nothing else that
# needs a look. Prints the jumps, minutes examined, jobs started against jobs
# due, the missed starts named, the helper's memory and descriptors at start
# and end, and zombies; exits non-zero on any discrepancy. Arguments go to
# scripts/soak_run.py (--minutes, --speed, --jobs, --start, --zone, --seed,
# --jumps, --keep).
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/soak_common.sh"

exec python3 -B "$root/scripts/soak_run.py" --helper "$build/editions/1/ScheduleHelper" \
  --stub "$build/soak_stub" --libfaketime "$libfaketime" "$@"
