#!/usr/bin/env bash
# Shows the MySQL edition's helper at work in a sandbox of its own: a stand-in
# main application, a sample schedule, and the helper running in the
# foreground until two minute boundaries have passed, with every job start and
# every log line as it happens, then a summary.
#
#   scripts/demo.sh            real time (about one to two minutes)
#   scripts/demo.sh --fast     several minutes of a faked clock in a few seconds
#   scripts/demo.sh --forever  keeps running until Ctrl-C (combines with --fast)
#
# Nothing outside a temporary folder is touched: the helper's data home is
# inside it, and it is removed on exit.
set -euo pipefail

fast=0
forever=0
for argument in "$@"; do
  case "$argument" in
    --fast) fast=1 ;;
    --forever) forever=1 ;;
    -h|--help) sed -n '2,12p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    *) echo "unknown option: $argument (try --help)" >&2; exit 2 ;;
  esac
done

source "$(dirname "${BASH_SOURCE[0]}")/bootstrap.sh"

bold=$'\e[1m' dim=$'\e[2m' yellow=$'\e[33m' reset=$'\e[0m'
if [ ! -t 1 ]; then bold="" dim="" yellow="" reset=""; fi
say() { printf '%s\n' "$*"; }
heading() { printf '\n%s== %s ==%s\n' "$bold" "$*" "$reset"; }

SPEED=40          # faked seconds per real second with --fast
FAST_MINUTES=6    # how many faked minutes --fast shows

say "${bold}ScheduleHelper demo${reset}"
say "The helper runs the scheduled jobs of the Velkora database application. Once a"
say "minute, about one second after the minute begins, it reads the schedule file,"
say "checks each job's time expression against the local time, and starts the"
say "application's executable with the job's arguments. The expression has five"
say "fields like a crontab line (minute hour day month weekday), with these"
say "differences: day of month and day of week must both match; the weekday counts"
say "from 0 for the first day of the locale's week, and 7 is not Sunday; names (MON,"
say "JAN) and @-forms (@daily) are not read; fields are split at single spaces; \"*\""
say "means every value only as a whole field; nothing is refused (a value out of"
say "range never matches, a step of 0 allows the first value only); day and month"
say "are the locale's calendar's. The helper warns of each such mistake in its log."
say "Here the real helper of the MySQL edition runs against a stand-in application"
say "that just reports each start."

# --- build --------------------------------------------------------------------
heading "Building the MySQL edition's helper"
schedule_helper_bootstrap
build_dir="$SCHEDULE_HELPER_ROOT/${SCHEDULE_HELPER_BUILD_DIR:-build}"
if [ ! -f "$build_dir/CMakeCache.txt" ]; then
  cmake -S "$SCHEDULE_HELPER_ROOT" -B "$build_dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
fi
# schedule-check too: it knows the edition's names and where its schedule lies.
if ! build_log=$(cmake --build "$build_dir" -j "$(nproc)" --target ScheduleHelper_1 schedule-check 2>&1); then
  printf '%s\n' "$build_log" >&2
  exit 1
fi
helper_binary="$build_dir/editions/1/ScheduleHelper"
say "built: ${helper_binary#"$SCHEDULE_HELPER_ROOT/"}"

# --- the sandbox ----------------------------------------------------------------
world=$(mktemp -d "${TMPDIR:-/tmp}/schedule-helper-demo.XXXXXX")
helper_pid=""
cleanup() {
  trap - EXIT INT TERM
  if [ -n "$helper_pid" ]; then
    kill "$helper_pid" 2>/dev/null || true
    wait "$helper_pid" 2>/dev/null || true
    rm -f "/dev/shm/faketime_shm_$helper_pid" "/dev/shm/sem.faketime_sem_$helper_pid"
  fi
  rm -rf "$world"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

data_home="$world/data"
app_name="$(schedule_helper_edition_field "$build_dir/schedule-check" "$data_home" 1 executable)"
schedule="$(schedule_helper_edition_field "$build_dir/schedule-check" "$data_home" 1 schedule)"
product_folder="$(dirname "$schedule")"
bundle="$world/$app_name.app"
main_executable="$bundle/Contents/MacOS/$app_name"
helper="$bundle/Contents/Library/LoginItems/ScheduleHelper.app/Contents/MacOS/ScheduleHelper"
starts="$world/job-starts.txt"
mkdir -p "$(dirname "$main_executable")" "$(dirname "$helper")" "$product_folder" "$world/home"
cp "$helper_binary" "$helper"
: > "$starts"

# The stand-in main application: it reports that it was started, with the
# (possibly faked) time and its arguments, and notes the start for the summary.
cat > "$main_executable" <<'STUB'
#!/usr/bin/env bash
shown=""
for argument in "$@"; do
  case "$argument" in
    *[[:space:]]*|"") shown+=" '$argument'" ;;
    *) shown+=" $argument" ;;
  esac
done
label="job started"
[ -n "${DEMO_COLOR:-}" ] && label=$'\e[32mjob started\e[0m'
printf -v now '%(%H:%M:%S)T' -1   # the shell's own clock: faked along with the helper's
printf '  %s %s  %s%s\n' "$label" "$now" "${0##*/}" "$shown"
printf '%s\n' "$1" >> "$(dirname "$0")/../../../job-starts.txt"
STUB
chmod 755 "$main_executable"

# --- the clock ------------------------------------------------------------------
if [ "$fast" = 1 ]; then
  libfaketime="$(schedule_helper_libfaketime)"
  # Today at 09:58:30 local time, running $SPEED times as fast.
  start=$(date -d "$(date +%F) 09:58:30" +%s)
else
  start=$(date +%s)
fi
first_minute=$(( start / 60 * 60 ))
fixed=$(( first_minute + 120 ))                  # the second minute boundary
fixed_minute=$(date -d "@$fixed" +%-M)
fixed_hour=$(date -d "@$fixed" +%-H)
if [ "$fast" = 1 ]; then
  end=$(( first_minute + FAST_MINUTES * 60 + 5 ))
else
  end=$(( fixed + 5 ))                            # just after the pass of that minute
fi

# --- the schedule ---------------------------------------------------------------
cat > "$schedule" <<PLIST
<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE plist PUBLIC "-//Apple//DTD PLIST 1.0//EN" "http://www.apple.com/DTDs/PropertyList-1.0.dtd">
<plist version="1.0">
<dict>
  <key>Jobs</key>
  <dict>
    <key>every minute</key>
    <dict>
      <key>time</key><string>* * * * *</string>
      <key>command</key>
      <array><string>backup</string><string>--profile</string><string>Sales DB</string></array>
    </dict>
    <key>every two minutes</key>
    <dict>
      <key>time</key><string>*/2 * * * *</string>
      <key>command</key>
      <array><string>sync</string><string>--target</string><string>reports</string></array>
    </dict>
    <key>at $(printf '%02d:%02d' "$fixed_hour" "$fixed_minute")</key>
    <dict>
      <key>time</key><string>$fixed_minute $fixed_hour * * *</string>
      <key>command</key>
      <array><string>report</string><string>--mail</string><string>team@example.com</string></array>
    </dict>
    <key>malformed</key>
    <dict>
      <key>time</key><string>every day</string>
      <key>command</key>
      <array><string>never</string></array>
    </dict>
  </dict>
</dict>
</plist>
PLIST

heading "The sandbox"
say "A stand-in main application bundle, with the helper inside it:"
say "  ${dim}$world/${reset}"
say "    $app_name.app/Contents/MacOS/$app_name   ${dim}<- started for each due job${reset}"
say "    $app_name.app/Contents/Library/LoginItems/ScheduleHelper.app/Contents/MacOS/ScheduleHelper"
say "The helper's data home (XDG_DATA_HOME) is $world/data; its schedule:"
say "  ${dim}${schedule#"$world/"}${reset}"
say ""
printf '  %-20s %-14s %s\n' "job" "time" "command"
printf '  %-20s %-14s %s\n' "every minute" "* * * * *" "backup --profile 'Sales DB'"
printf '  %-20s %-14s %s\n' "every two minutes" "*/2 * * * *" "sync --target reports"
printf '  %-20s %-14s %s\n' "at $(printf '%02d:%02d' "$fixed_hour" "$fixed_minute")" "$fixed_minute $fixed_hour * * *" "report --mail team@example.com"
printf '  %-20s %-14s %s\n' "malformed" "every day" "(not five fields: skipped, and why, logged once)"

# --- run ------------------------------------------------------------------------
summary() {
  [ -n "${summary_done:-}" ] && return
  summary_done=1
  heading "Summary"
  local every two fixed_count total
  every=$(grep -c '^backup$' "$starts" || true)
  two=$(grep -c '^sync$' "$starts" || true)
  fixed_count=$(grep -c '^report$' "$starts" || true)
  total=$(wc -l < "$starts")
  printf '  %-20s %s\n' "every minute" "$every started"
  printf '  %-20s %s\n' "every two minutes" "$two started"
  printf '  %-20s %s\n' "at $(printf '%02d:%02d' "$fixed_hour" "$fixed_minute")" "$fixed_count started"
  printf '  %-20s %s\n' "malformed" "never started (logged once)"
  say "  $total job starts in all."
}

trap 'summary; exit 130' INT

heading "Running the helper"
if [ "$fast" = 1 ]; then
  say "Faked clock: starting at $(date -d "@$start" '+%H:%M:%S'), $SPEED times as fast as real time"
  say "(a job's time is when it started; its few milliseconds of start-up show here as a second or two)."
fi
say "A pass runs at launch, then about one second after every minute begins."
if [ "$forever" = 1 ]; then
  say "Press Ctrl-C to stop."
else
  say "Stopping after the pass of $(date -d "@$fixed" +%H:%M)$([ "$fast" = 1 ] && printf ' and a few more minutes')."
fi
say ""

helper_env=(HOME="$world/home" XDG_DATA_HOME="$data_home")
[ -t 1 ] && helper_env+=(DEMO_COLOR=1)
if [ "$fast" = 1 ]; then
  # The faked clock as an offset from the real one, shared with the jobs.
  helper_env+=(LD_PRELOAD="$libfaketime" FAKETIME="$(printf '%+d' $(( start - ${EPOCHREALTIME%.*} ))) x$SPEED"
               FAKETIME_DONT_RESET=1)
  speed=$SPEED
else
  speed=1
fi
# The helper's log goes to standard error; each line is shown as it comes.
exec {log}> >(while IFS= read -r line; do printf '  %shelper log%s   %s\n' "$yellow" "$reset" "$line"; done)
env "${helper_env[@]}" "$helper" 2>&"$log" {log}>&- &
helper_pid=$!
exec {log}>&-
launched=${EPOCHREALTIME/./}

if [ "$forever" = 1 ]; then
  wait "$helper_pid" || true
else
  # Microseconds of real time until the helper's clock reaches the end.
  until (( (${EPOCHREALTIME/./} - launched) * speed >= (end - start) * 1000000 )); do
    kill -0 "$helper_pid" 2>/dev/null || break
    sleep 0.2
  done
fi
if ! kill -0 "$helper_pid" 2>/dev/null; then
  status=0
  wait "$helper_pid" || status=$?
  helper_pid=""
  say "The helper ended by itself (exit status $status): it should run until it is stopped."
  summary
  exit 1
fi
summary
