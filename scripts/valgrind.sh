#!/usr/bin/env bash
# Runs the MySQL-edition helper (plain build, build-soak) under valgrind's
# memcheck in a bundle layout with a small schedule whose job is due every
# minute, under libfaketime at ten times real speed, for four faked minutes
# (launch pass plus three timed passes), then ends it with SIGTERM; the helper
# has no shutdown of its own, so memcheck reports at that signal.
# Exits non-zero on any memcheck error, on anything definitely lost, or when
# fewer than three passes started the job.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/soak_common.sh"

world="$(mktemp -d -t schedule-helper-valgrind-XXXXXX)"
helper_pid=""
cleanup() {
  if [ -n "$helper_pid" ]; then
    kill -KILL -- "-$helper_pid" 2>/dev/null || true
    rm -f "/dev/shm/faketime_shm_$helper_pid" "/dev/shm/sem.faketime_sem_$helper_pid"
  fi
  rm -rf "$world"
}
trap cleanup EXIT

helper="$world/Main.app/Contents/Library/LoginItems/ScheduleHelper.app/Contents/MacOS/ScheduleHelper"
mkdir -p "$(dirname "$helper")" "$world/Main.app/Contents/MacOS" "$world/home"
cp "$build/editions/1/ScheduleHelper" "$helper"
executable_name="$(schedule_helper_edition_field "$build/schedule-check" "$world/data" 1 executable)"
schedule="$(schedule_helper_edition_field "$build/schedule-check" "$world/data" 1 schedule)"
cp "$build/soak_stub" "$world/Main.app/Contents/MacOS/$executable_name"
mkdir -p "$(dirname "$schedule")"
cat >"$schedule" <<'PLIST'
<?xml version="1.0" encoding="UTF-8"?>
<plist version="1.0">
<dict>
  <key>Jobs</key>
  <dict>
    <key>every minute</key>
    <dict><key>time</key><string>* * * * *</string><key>command</key><array><string>tick</string></array></dict>
    <key>never</key>
    <dict><key>time</key><string>0 0 31 2 *</string><key>command</key><array><string>never</string></array></dict>
    <key>malformed</key>
    <dict><key>time</key><string>* *</string></dict>
  </dict>
</dict>
</plist>
PLIST

log="$world/memcheck.log"
# setsid: the helper and the jobs it starts form a group of their own, ended together.
env -i PATH=/usr/bin:/bin HOME="$world/home" XDG_DATA_HOME="$world/data" TZ=Europe/Berlin LANG=en_US.UTF-8 \
  SOAK_RECORDS="$world/records.txt" LD_PRELOAD="$libfaketime" FAKETIME_DONT_RESET=1 \
  FAKETIME="@2026-03-29 00:59:30 x10" \
  setsid valgrind --tool=memcheck --error-exitcode=99 --leak-check=full --errors-for-leak-kinds=definite \
  --show-leak-kinds=definite --track-origins=yes --log-file="$log" "$helper" 2>"$world/helper.err" &
helper_pid=$!

# Four faked minutes from 00:59:30 at x10: 24 real seconds, plus valgrind's start-up.
sleep 27
kill -TERM "$helper_pid" 2>/dev/null || true
status=0
wait "$helper_pid" || status=$?

passes=$(grep -c ' tick$' "$world/records.txt" 2>/dev/null || true)
never=$(grep -c ' never$' "$world/records.txt" 2>/dev/null || true)
echo "valgrind exit status: $status (143 is the SIGTERM that ended the helper; 99 marks memcheck errors)"
echo "passes that started the due job: $passes; starts of a job never due: $never"
grep -E "ERROR SUMMARY|definitely lost|indirectly lost|possibly lost|still reachable|in use at exit|terminating" "$log" | sed 's/^==[0-9]*== */  /'
echo "helper log lines: $(wc -l <"$world/helper.err")"
sed "s/^/  /" "$world/helper.err"

failed=0
grep -q "ERROR SUMMARY: 0 errors" "$log" || { echo "memcheck reported errors:"; cat "$log"; failed=1; }
if grep -q "definitely lost: [1-9]" "$log"; then echo "memory definitely lost"; failed=1; fi
[ "$status" -ne 99 ] || failed=1
[ "${passes:-0}" -ge 3 ] || { echo "expected at least three passes to start the job"; failed=1; }
[ "${never:-0}" -eq 0 ] || { echo "a job that is never due was started"; failed=1; }
exit "$failed"
