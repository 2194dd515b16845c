#!/usr/bin/env bash
# Where a minute's time goes when the caches are cold, counted rather than
# timed: builds the release benchmark tools, runs bench/ColdMinutes.cpp under
# callgrind's cache simulation (an 8 MB last-level cache) for one minute and
# for 1 + MINUTES (default 20), and prints per steady minute the instructions
# and the last-level misses (instruction and data), with the functions that
# miss most. The counts are the same whatever else the machine does.
#   bash bench/minute_misses.sh [MINUTES] [SCHEDULE]   (default: 10 jobs, XML)
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/../scripts/bootstrap.sh"
schedule_helper_bootstrap
build="$SCHEDULE_HELPER_ROOT/build-bench"
cmake -S "$SCHEDULE_HELPER_ROOT" -B "$build" -DCMAKE_BUILD_TYPE=Release -DSCHEDULE_HELPER_TESTS=OFF >/dev/null
cmake --build "$build" -j "$(nproc)" --target cold_minutes >/dev/null
data="$build/bench-data"
[ -f "$data/schedule-10.xml" ] || python3 "$SCHEDULE_HELPER_ROOT/bench/make_schedules.py" "$data" 10 100 1000 10000 100000
minutes="${1:-20}"
schedule="${2:-$data/schedule-10.xml}"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
for n in 1 $((minutes + 1)); do
  valgrind --tool=callgrind --cache-sim=yes --LL=8388608,16,64 --collect-atstart=no --toggle-collect='OneMinute*' \
    --callgrind-out-file="$work/$n.out" "$build/bench/cold_minutes" "$schedule" "$work/home" "$n" 2>/dev/null
  callgrind_annotate --inclusive=no --threshold=100 --sort=ILmr,DLmr,DLmw,Ir "$work/$n.out" >"$work/$n.txt" 2>/dev/null
done
python3 - "$work/1.txt" "$work/$((minutes + 1)).txt" "$minutes" <<'PYTHON'
import re
import sys

EVENTS = ["Ir", "Dr", "Dw", "I1mr", "D1mr", "D1mw", "ILmr", "DLmr", "DLmw"]


def load(path):
    rows = {}
    for line in open(path):
        line = re.sub(r"\([^)]*%\)", "", line)
        parts = line.split()
        values = []
        while parts and re.fullmatch(r"[0-9,]+|\.", parts[0]):
            token = parts.pop(0)
            values.append(0 if token == "." else int(token.replace(",", "")))
        if len(values) == len(EVENTS) and parts:
            rows[" ".join(parts)] = dict(zip(EVENTS, values))
    return rows


one, many, minutes = load(sys.argv[1]), load(sys.argv[2]), int(sys.argv[3])
per = {name: {e: (many[name][e] - one.get(name, {}).get(e, 0)) / minutes for e in EVENTS} for name in many}
total = per.pop("PROGRAM TOTALS")
misses = lambda row: row["ILmr"] + row["DLmr"] + row["DLmw"]
print(f"per minute, caches cold: {total['Ir']:,.0f} instructions, {misses(total):,.0f} last-level misses "
      f"({total['ILmr']:,.0f} of instructions, {total['DLmr'] + total['DLmw']:,.0f} of data)")
for name, row in sorted(per.items(), key=lambda item: -misses(item[1]))[:15]:
    if misses(row) >= 1:
        print(f"  {misses(row):6.1f} misses {row['Ir']:8,.0f} instructions  {name[:110]}")
PYTHON
