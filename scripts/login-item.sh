#!/usr/bin/env bash
# Turns the helper inside a main application bundle on or off as a login
# item: what the main application's login-item switch does on its original
# platform.
#
#   login-item.sh enable  "<main bundle>"   write the user unit and the autostart
#                                           entry, then enable and start the unit
#   login-item.sh disable "<main bundle>"   stop and disable the unit, remove both
#   login-item.sh status  "<main bundle>"   what is installed, enabled and running
#   login-item.sh start   "<main bundle>"   start the helper of an enabled login
#                                           item now, as the login would
#   login-item.sh list                      every login item written, with its
#                                           bundle and whether that bundle is there
#                                           (none: one line on standard error)
#
# disable and status also take the path of a bundle that is gone (moved to
# the trash, deleted): the files name the bundle they were written for.
#
# The edition is the bundle's: the name of its executable in Contents/MacOS.
# The helper is the one installed into the bundle by
#   cmake --install build --prefix "<main bundle>" --component edition-<n>
#
# The edition table (each edition's executable name and application
# identifier) and the helper's paths in the user's data home (the schedule's
# lock) are the helper's own: this script asks schedule-check --editions for
# them. It runs $SCHEDULE_CHECK when set; else the schedule-check installed
# beside it (bin/ of the prefix whose libexec/schedule-helper/ holds this
# script, as cmake --install lays both); else the one of the build beside the
# source tree's scripts/ (build/schedule-check); else the one on PATH.
#
# Files, with XDG_CONFIG_HOME defaulting to ~/.config, and XDG_DATA_HOME
# standing for the helper's data home (~/.local/share when it is unset):
#   $XDG_CONFIG_HOME/systemd/user/<application id>.ScheduleHelper.service
#       a systemd user unit that runs the helper; stopping it stops only the
#       helper, never the jobs it started (KillMode=process)
#   $XDG_CONFIG_HOME/systemd/user/default.target.wants/<the same name>
#       the unit's enablement (made by systemctl, or here when no manager answers)
#   $XDG_CONFIG_HOME/autostart/<application id>.ScheduleHelper.desktop
#       an XDG autostart entry for sessions without a user service manager;
#       systemd sessions skip it (X-systemd-skip)
#   $XDG_DATA_HOME/ScheduleHelper/<application id>.ScheduleHelper
#       what the entry starts: a small launcher whose own path needs no
#       escaping, so that runners that do not undo an entry's escapes start
#       it too; it execs the helper by its exact path
# Should both ever start, the helper itself keeps one copy per schedule.
# When the bundle is gone the login item is inert: the unit's condition on
# the helper's executable keeps it from starting (rather than failing at
# every login), and the launcher starts nothing.
#
# With no user service manager answering (a container, a plain shell), the
# files are written all the same and the helper starts at the next login, or
# at once with start: the launcher, run as the autostart entry runs it, in a
# session of its own, with the caller's environment, its standard input from
# /dev/null and its log appended to
#   $XDG_DATA_HOME/ScheduleHelper/<application id>.ScheduleHelper.log
# disable then ends the helpers of the bundle itself (SIGTERM).
#
# This login item's helpers are the processes that hold its schedule's lock
# (the edition's lock in the caller's data home) and run the bundle's helper:
# a helper of the same bundle over another data home runs another schedule,
# and status neither reports it nor does disable end it.
#
# Exit status: 0 done; 1 failed (also: no schedule-check to be found, or a
# helper that start started ended at once); 2 wrong use, a bundle of no known
# edition, (enable, start) a bundle without its helper, or (start) a bundle
# whose login item is not written.
set -euo pipefail
# The caller's locale, which a helper that start starts must get as the
# session gives it.
SESSION_LC_ALL=${LC_ALL-}
SESSION_LC_ALL_SET=${LC_ALL+set}
# Byte-wise patterns and substitutions: every character that needs escaping
# is ASCII, and no byte of a multi-byte UTF-8 character is.
LC_ALL=C

HELPER_IN_BUNDLE="Contents/Library/LoginItems/ScheduleHelper.app/Contents/MacOS/ScheduleHelper"

say() { printf '%s\n' "$*"; }
# Wrong use or an unusable bundle: exit 2. Anything else that fails: exit 1.
refuse() { printf 'login-item.sh: %s\n' "$*" >&2; exit 2; }
fail() { printf 'login-item.sh: %s\n' "$*" >&2; exit 1; }

usage() {
  printf 'usage: %s enable|disable|status|start "<main bundle>" | list\n' "$0" >&2
  exit 2
}

# --- the edition table, from the helper's own code ------------------------

# Sets SCHEDULE_CHECK_TOOL to the schedule-check to ask, or fails.
find_schedule_check() {
  local here candidate
  if [ -n "${SCHEDULE_CHECK:-}" ]; then
    [ -f "$SCHEDULE_CHECK" ] && [ -x "$SCHEDULE_CHECK" ] \
      || fail "SCHEDULE_CHECK names no executable file: $SCHEDULE_CHECK"
    SCHEDULE_CHECK_TOOL=$SCHEDULE_CHECK
    return 0
  fi
  here=$(dirname -- "${BASH_SOURCE[0]}")
  for candidate in "$here/../../bin/schedule-check" "$here/../build/schedule-check"; do
    if [ -f "$candidate" ] && [ -x "$candidate" ]; then
      SCHEDULE_CHECK_TOOL=$candidate
      return 0
    fi
  done
  SCHEDULE_CHECK_TOOL=$(command -v schedule-check) \
    || fail "cannot find schedule-check, which knows the editions: set SCHEDULE_CHECK to it, or install it (cmake --install) or put it on PATH"
}

# Reads the edition table into ED_TYPE, ED_NAME, ED_ID and ED_LOCK (one entry
# per edition, in the table's order) and DATA_HOME, the helper's data home
# ("" when there is none). The text's fields are separated by tabs, which
# read takes as white space, so that empty fields run together: only the
# paths can be empty, all of them at once and at the end of the line.
load_editions() {
  local table header server_type name app_id data_home lock
  local expected=$'serverType\texecutable\tfolder\tapplicationId\tdataHome\tschedule\tlock\tminuteRecord'
  find_schedule_check
  if ! table=$("$SCHEDULE_CHECK_TOOL" --editions 2>/dev/null); then
    # Asked again for its reason, so that the failure stays one line.
    local why
    why=$("$SCHEDULE_CHECK_TOOL" --editions 2>&1 >/dev/null) || true
    why=${why%%$'\n'*}
    fail "$SCHEDULE_CHECK_TOOL --editions gives no edition table${why:+: ${why#schedule-check: }}"
  fi
  header=${table%%$'\n'*}
  [ "$header" = "$expected" ] \
    || fail "$SCHEDULE_CHECK_TOOL --editions printed no edition table this script reads; is it of another version?"
  ED_TYPE=() ED_NAME=() ED_ID=() ED_LOCK=() DATA_HOME=""
  while IFS=$'\t' read -r server_type name _ app_id data_home _ lock _; do
    ED_TYPE+=("$server_type") ED_NAME+=("$name") ED_ID+=("$app_id") ED_LOCK+=("$lock")
    DATA_HOME=$data_home
  done <<<"${table#*$'\n'}"
}

# --- the bundle and its edition -------------------------------------------

# The bundle's absolute, physical path: the helper finds its main bundle from
# its own executable's real path, and systemd wants an executable path
# without "." or "..".
resolve_bundle() {
  local given=$1 resolved
  [ -n "$given" ] || refuse "no main bundle given"
  [ -d "$given" ] || refuse "not a folder: $given"
  case $given in /*) ;; *) given=./$given ;; esac
  # The "x" keeps a trailing newline of the path from being cut off.
  resolved=$(CDPATH='' cd -P -- "$given" && pwd -P && echo x) || refuse "cannot enter $given"
  resolved=${resolved%$'\n'x}
  check_path_text "$resolved"
  BUNDLE=$resolved
}

# Control characters and bytes that are not UTF-8 can be written in neither
# file, so no login item names such a path.
check_path_text() {
  case $1 in
    *[[:cntrl:]]*) refuse "the path of the bundle holds a control character, which neither a unit nor an autostart entry can name: $1" ;;
  esac
  printf '%s' "$1" | iconv -f UTF-8 -t UTF-8 >/dev/null 2>&1 \
    || refuse "the path of the bundle is not UTF-8 text, which unit and autostart files must be: $1"
}

# A bundle that is no longer there (moved to the trash, deleted): its login
# item is found by the bundle its files were written for, compared with the
# given path as it was and as the physical path enable would have written
# (symbolic links of the folders still there resolved). Sets BUNDLE and the
# edition as find_edition does.
resolve_gone_bundle() {
  local given=$1 physical app_id written
  [ -n "$given" ] || refuse "no main bundle given"
  check_path_text "$given"
  physical=$(realpath -m -- "$given") || physical=$given
  for app_id in $(written_app_ids); do
    written=$(written_bundle "$app_id") || continue
    if [ "$written" = "$physical" ] || [ "$written" = "$given" ]; then
      BUNDLE=$written
      set_edition_of "$app_id"
      return 0
    fi
  done
  refuse "not a folder, and no login item was written for it: $given"
}

# Sets EDITION (the row), SERVER_TYPE, APP_NAME and APP_ID from the
# executable in Contents/MacOS.
find_edition() {
  local row matches=() expected=()
  for row in "${!ED_ID[@]}"; do
    expected+=("\"${ED_NAME[row]}\"")
    [ -f "$BUNDLE/Contents/MacOS/${ED_NAME[row]}" ] && matches+=("$row")
  done
  if [ "${#matches[@]}" -eq 0 ]; then
    local IFS=,
    refuse "$BUNDLE is not a main bundle of a known edition: none of the editions' executables (${expected[*]}) is in Contents/MacOS"
  fi
  if [ "${#matches[@]}" -gt 1 ]; then
    refuse "$BUNDLE holds the executables of several editions in Contents/MacOS; which one it is cannot be told"
  fi
  set_edition "${matches[0]}"
}

# Sets EDITION, SERVER_TYPE, APP_NAME and APP_ID from the table's row.
set_edition() {
  EDITION=$1
  SERVER_TYPE=${ED_TYPE[EDITION]} APP_NAME=${ED_NAME[EDITION]} APP_ID=${ED_ID[EDITION]}
}

# The same from an application identifier.
set_edition_of() {
  local row
  for row in "${!ED_ID[@]}"; do
    if [ "${ED_ID[row]}" = "$1" ]; then
      set_edition "$row"
      return 0
    fi
  done
  return 1
}

# --- the two file formats --------------------------------------------------

BS='\'

# One word of a systemd command line: quoted, with C-style escapes for the
# backslash and the double quote, and "%" doubled against specifier expansion.
systemd_word() {
  local word=$1
  word=${word//"$BS"/"$BS$BS"}
  word=${word//'"'/"$BS\""}
  word=${word//'%'/'%%'}
  printf '"%s"' "$word"
}

# ExecStart of the unit. The ":" prefix turns off "$" substitution. systemd
# takes no executable path holding a quote or a backslash, even escaped; such
# a helper is started through the shell, as an argument, which may hold
# anything.
exec_start() {
  local helper=$1
  case $helper in
    *[\"\'"$BS"]*)
      printf '%s %s %s %s %s' "$(systemd_word ":/bin/sh")" "$(systemd_word "-c")" \
        "$(systemd_word 'exec "$1"')" "$(systemd_word "ScheduleHelper")" "$(systemd_word "$helper")"
      ;;
    *)
      systemd_word ":$helper"
      ;;
  esac
}

# One argument of a Desktop Entry Exec key: "%" doubled against field codes,
# quoted with the quoting rule's escapes, then written as a string value
# (whose own escape doubles every backslash).
desktop_exec_word() {
  local word=$1
  word=${word//'%'/'%%'}
  word=${word//"$BS"/"$BS$BS"}
  word=${word//'"'/"$BS\""}
  word=${word//'`'/"$BS\`"}
  word=${word//'$'/"$BS\$"}
  word="\"$word\""
  printf '%s' "${word//"$BS"/"$BS$BS"}"
}

# One word for the POSIX shell: single-quoted, each "'" closed, escaped and
# reopened.
shell_word() {
  local quote="'"
  printf "'%s'" "${1//"$quote"/"$quote$BS$quote$quote"}"
}

# The same, left bare where no character needs quoting.
shell_word_if_needed() {
  case $1 in
    "" | *[!A-Za-z0-9_./+:@%,-]*) shell_word "$1" ;;
    *) printf '%s' "$1" ;;
  esac
}

# The line each written file carries to name the bundle it was written for,
# so that disable, status and list find it when the bundle is gone. A path
# holds no control character, so the line is the whole path.
BUNDLE_MARK="# Bundle: "

# SyslogIdentifier keeps the journal's tag the helper's name whatever the
# path, even where ExecStart goes through /bin/sh. The condition leaves the
# unit inert (skipped, neither failed nor restarted) when the bundle is gone;
# it is a path, read as it stands but for "%" specifiers.
unit_text() {
  cat <<EOF
# The ScheduleHelper of $APP_NAME: runs the edition's scheduled jobs
# while the user is logged in. Written by login-item.sh, which also removes it.
$BUNDLE_MARK$BUNDLE
[Unit]
Description=ScheduleHelper of $APP_NAME
ConditionFileIsExecutable=${HELPER//'%'/'%%'}

[Service]
Type=exec
ExecStart=$(exec_start "$HELPER")
SyslogIdentifier=ScheduleHelper
Restart=on-failure
# The jobs the helper started are not its to stop.
KillMode=process

[Install]
WantedBy=default.target
EOF
}

# X-systemd-skip keeps systemd's autostart generator from making a second
# unit of the entry; X-GNOME-HiddenUnderSystemd asks the same of GNOME's
# session where systemd runs it.
entry_text() {
  cat <<EOF
# The ScheduleHelper of $APP_NAME, for sessions without a user service
# manager; where one runs, the unit $UNIT_NAME starts it instead.
# Written by login-item.sh, which also removes it.
$BUNDLE_MARK$BUNDLE
[Desktop Entry]
Type=Application
Name=ScheduleHelper
Comment=Runs the scheduled jobs of $APP_NAME
Exec=$(desktop_exec_word "$LAUNCHER_PATH")
Terminal=false
NoDisplay=true
X-systemd-skip=true
X-GNOME-HiddenUnderSystemd=true
EOF
}

# What the entry starts. A bundle that is gone starts nothing, quietly: at
# every login of a session without a manager that is what an inert login
# item does.
launcher_text() {
  cat <<EOF
#!/bin/sh
# Starts the ScheduleHelper of $APP_NAME for the autostart entry
# $ENTRY_PATH.
# Written by login-item.sh, which also removes it.
$BUNDLE_MARK$BUNDLE
helper=$(shell_word "$HELPER")
[ -x "\$helper" ] || exit 0
exec "\$helper"
EOF
}

# --- files and the service manager ----------------------------------------

# Writes what the generator prints to the file through a rename, so that a
# reader never sees half of it, with the given mode (default 0644). Answers 0
# when the content changed.
replace_file() {
  local path=$1 generator=$2 mode=${3:-0644} new
  new=$(mktemp "$path.XXXXXX") || fail "cannot write into $(dirname "$path")"
  "$generator" >"$new" || { rm -f "$new"; fail "cannot write $path"; }
  chmod "$mode" "$new"
  if cmp -s "$new" "$path" && [ "$(stat -c %a "$path")" = "${mode#0}" ]; then
    rm -f "$new"
    return 1
  fi
  mv -f "$new" "$path" || { rm -f "$new"; fail "cannot write $path"; }
  return 0
}

manager_answers() {
  command -v systemctl >/dev/null 2>&1 && systemctl --user show --property=Version >/dev/null 2>&1
}

# The folders every login item lies in: CONFIG, UNIT_DIR, ENTRY_DIR and
# LAUNCHER_DIR, as the session finds them, the last in the helper's data home.
set_folders() {
  CONFIG=${XDG_CONFIG_HOME:-}
  case $CONFIG in
    /*) ;;
    *)
      [ -n "${HOME:-}" ] || fail "neither XDG_CONFIG_HOME nor HOME is set"
      CONFIG=$HOME/.config
      ;;
  esac
  [ -n "$DATA_HOME" ] || fail "no data home: neither XDG_DATA_HOME nor a home folder"
  UNIT_DIR=$CONFIG/systemd/user
  ENTRY_DIR=$CONFIG/autostart
  LAUNCHER_DIR=$DATA_HOME/ScheduleHelper
}

# The files of the edition APP_ID's login item, and the helper's lock, which
# every helper of that schedule holds while it runs.
set_paths() {
  set_folders
  UNIT_NAME=$APP_ID.ScheduleHelper.service
  UNIT_PATH=$UNIT_DIR/$UNIT_NAME
  WANTS_LINK=$UNIT_DIR/default.target.wants/$UNIT_NAME
  ENTRY_PATH=$ENTRY_DIR/$APP_ID.ScheduleHelper.desktop
  LAUNCHER_PATH=$LAUNCHER_DIR/$APP_ID.ScheduleHelper
  START_LOG=$LAUNCHER_PATH.log
  LOCK_PATH=${ED_LOCK[EDITION]}
  HELPER=$BUNDLE/$HELPER_IN_BUNDLE
}

# The application identifiers of the editions that have any file of a login
# item written.
written_app_ids() {
  local app_id
  set_folders
  for app_id in "${ED_ID[@]}"; do
    if [ -e "$UNIT_DIR/$app_id.ScheduleHelper.service" ] || [ -e "$ENTRY_DIR/$app_id.ScheduleHelper.desktop" ] \
      || [ -e "$LAUNCHER_DIR/$app_id.ScheduleHelper" ]; then
      printf '%s\n' "$app_id"
    fi
  done
}

# Prints the bundle the edition's login item was written for, from the first
# of its files that names one; fails when none does.
written_bundle() {
  local app_id=$1 path line
  set_folders
  for path in "$UNIT_DIR/$app_id.ScheduleHelper.service" "$ENTRY_DIR/$app_id.ScheduleHelper.desktop" \
    "$LAUNCHER_DIR/$app_id.ScheduleHelper"; do
    [ -f "$path" ] || continue
    while IFS= read -r line; do
      case $line in
        "$BUNDLE_MARK"*) printf '%s' "${line#"$BUNDLE_MARK"}"; return 0 ;;
      esac
    done <"$path"
  done
  return 1
}

# A process that has not ended (a zombie has). Builtins only: the scans
# below look at every process, and a fork each would make them slow.
process_alive() {
  local stat
  { IFS= read -r stat <"/proc/$1/stat"; } 2>/dev/null || return 1
  stat=${stat##*) }
  [ "${stat%% *}" != Z ]
}

# Whether the process holds the schedule's lock. The helper takes it once
# at start and keeps its descriptor open for its whole life; one that finds
# the lock taken closes the file again at once.
holds_lock() {
  local fd
  for fd in "$1"/fd/*; do
    [ "$fd" -ef "$LOCK_PATH" ] && return 0
  done 2>/dev/null
  return 1
}

# Sets PIDS to this login item's helpers, whoever started them: the
# processes that hold this schedule's lock (the edition's, in this data
# home) and run the bundle's helper. When the bundle is gone, a helper
# started from it shows its executable as deleted, or under the place the
# bundle was moved to; then the lock alone tells.
find_helpers() {
  local proc pid name exe
  PIDS=()
  [ -e "$LOCK_PATH" ] || return 0
  for proc in /proc/[0-9]*; do
    [ -O "$proc" ] || continue
    pid=${proc#/proc/}
    # The process name is the executable's file name (at most 15 bytes).
    { IFS= read -r name <"$proc/comm"; } 2>/dev/null || continue
    [ "$name" = ScheduleHelper ] || continue
    process_alive "$pid" || continue
    holds_lock "$proc" || continue
    if [ -e "$BUNDLE" ] && ! [ "$proc/exe" -ef "$HELPER" ]; then
      # Another bundle's helper running this schedule is not this login
      # item's, unless it is this bundle's helper since replaced.
      exe=$(readlink "$proc/exe" 2>/dev/null) || continue
      [ "$exe" = "$HELPER (deleted)" ] || continue
    fi
    PIDS+=("$pid")
  done
}

# Ends the helpers of this bundle that are still running: SIGTERM, then up
# to five seconds for them to go.
end_helpers() {
  local pid waited=0 left
  find_helpers
  [ "${#PIDS[@]}" -gt 0 ] || return 0
  kill -TERM "${PIDS[@]}" 2>/dev/null || true
  while :; do
    left=()
    for pid in "${PIDS[@]}"; do process_alive "$pid" && left+=("$pid"); done
    [ "${#left[@]}" -gt 0 ] || break
    [ "$waited" -lt 50 ] || fail "the helper still runs after SIGTERM (pid ${left[*]})"
    sleep 0.1
    waited=$((waited + 1))
  done
  say "ended the helper (pid ${PIDS[*]})"
}

# --- the commands ---------------------------------------------------------------

require_helper() {
  [ -f "$HELPER" ] && [ -x "$HELPER" ] \
    || refuse "no helper at $HELPER; install it with: cmake --install build --prefix \"$BUNDLE\" --component edition-$SERVER_TYPE"
}

turn_on() {
  require_helper
  mkdir -p "$UNIT_DIR" "$ENTRY_DIR" "$LAUNCHER_DIR" \
    || fail "cannot make the folders for $UNIT_PATH, $ENTRY_PATH and $LAUNCHER_PATH"
  local changed=0
  replace_file "$UNIT_PATH" unit_text && changed=1
  replace_file "$LAUNCHER_PATH" launcher_text 0755 || true
  replace_file "$ENTRY_PATH" entry_text || true
  say "wrote $UNIT_PATH"
  say "wrote $ENTRY_PATH"
  say "wrote $LAUNCHER_PATH"
  case $LAUNCHER_PATH in
    *[\ \	\"\'"$BS"\>\<\~\|\&\;\$\*\?\#\(\)\`%]*)
      say "note: the launcher's path holds characters that the autostart entry must escape; runners that do not undo escapes may not start it" ;;
  esac

  if manager_answers; then
    systemctl --user daemon-reload || fail "systemctl --user daemon-reload failed"
    systemctl --user enable --quiet "$UNIT_NAME" || fail "systemctl --user enable $UNIT_NAME failed"
    # A helper already running from an older unit is replaced (the new one
    # starts nothing in a minute whose jobs the old one started); an
    # unchanged one is left alone.
    if [ "$changed" -eq 1 ]; then
      systemctl --user restart "$UNIT_NAME" || fail "systemctl --user restart $UNIT_NAME failed"
    else
      systemctl --user start "$UNIT_NAME" || fail "systemctl --user start $UNIT_NAME failed"
    fi
    say "enabled and started $UNIT_NAME (logs: journalctl --user -u $UNIT_NAME)"
  else
    # What "systemctl --user enable" would do, so that a systemd session
    # starts the unit at the next login; other sessions use the entry.
    mkdir -p "$(dirname "$WANTS_LINK")" && ln -sfn "$UNIT_PATH" "$WANTS_LINK" \
      || fail "cannot enable $UNIT_NAME at $WANTS_LINK"
    find_helpers
    if [ "${#PIDS[@]}" -gt 0 ]; then
      say "no user service manager answers here: the helper starts at each login; it runs now (pid ${PIDS[*]})"
    else
      say "no user service manager answers here: the helper starts at the next login; to start it now: $(command_line start)"
    fi
  fi
}

# This script's command line for the bundle, as a shell takes it.
command_line() {
  printf '%s %s %s' "$(shell_word_if_needed "$0")" "$1" "$(shell_word_if_needed "$BUNDLE")"
}

# Starts this login item's helper now: through the manager where one
# answers, else as the autostart entry would. The launcher runs in a session
# of its own (no controlling terminal, so a hang-up of the caller's reaches
# it not), with none of the caller's descriptors but its standard streams,
# which go to /dev/null and the log, and with the caller's environment.
start_now() {
  require_helper
  if manager_answers; then
    [ -f "$UNIT_PATH" ] || refuse "$APP_NAME's helper is not a login item; turn it on with: $(command_line enable)"
    systemctl --user start "$UNIT_NAME" || fail "systemctl --user start $UNIT_NAME failed"
    say "started $UNIT_NAME (logs: journalctl --user -u $UNIT_NAME)"
    return 0
  fi
  [ -x "$LAUNCHER_PATH" ] || refuse "$APP_NAME's helper is not a login item; turn it on with: $(command_line enable)"
  find_helpers
  if [ "${#PIDS[@]}" -gt 0 ]; then
    say "the helper runs already (pid ${PIDS[*]})"
    return 0
  fi
  (
    if [ -n "$SESSION_LC_ALL_SET" ]; then export LC_ALL=$SESSION_LC_ALL; else unset LC_ALL; fi
    for fd in /proc/self/fd/*; do
      fd=${fd##*/}
      if [ "$fd" -gt 2 ]; then eval "exec $fd>&-"; fi
    done
    # Not a process group leader, so setsid makes the session in this very
    # process, and the launcher and then the helper keep its pid.
    exec setsid "$LAUNCHER_PATH" </dev/null >>"$START_LOG" 2>&1
  ) &
  local pid=$! waited=0 last=""
  # Started once it holds the schedule's lock; a helper that finds another
  # one running it ends at once.
  while :; do
    find_helpers
    if [ "${#PIDS[@]}" -gt 0 ]; then
      say "started the helper (pid ${PIDS[*]}); its log: $START_LOG"
      return 0
    fi
    if ! process_alive "$pid"; then
      [ -f "$START_LOG" ] && last=$(tail -n 1 -- "$START_LOG")
      fail "the helper ended at start${last:+: $last}"
    fi
    if [ "$waited" -ge 100 ]; then
      say "started the helper (pid $pid), which holds no lock of its schedule; its log: $START_LOG"
      return 0
    fi
    sleep 0.1
    waited=$((waited + 1))
  done
}

turn_off() {
  local manager=0
  manager_answers && manager=1
  if [ "$manager" -eq 1 ] && [ -f "$UNIT_PATH" ]; then
    systemctl --user disable --now --quiet "$UNIT_NAME" || fail "systemctl --user disable --now $UNIT_NAME failed"
    say "stopped and disabled $UNIT_NAME"
  fi
  local path removed=0
  for path in "$WANTS_LINK" "$UNIT_PATH" "$ENTRY_PATH" "$LAUNCHER_PATH" "$START_LOG"; do
    if [ -e "$path" ] || [ -L "$path" ]; then
      rm -f "$path" || fail "cannot remove $path"
      say "removed $path"
      removed=1
    fi
  done
  rmdir "$LAUNCHER_DIR" 2>/dev/null || true
  if [ "$removed" -eq 1 ] && [ "$manager" -eq 1 ]; then
    systemctl --user daemon-reload || fail "systemctl --user daemon-reload failed"
  fi
  # What no manager stopped: the helper the autostart entry started, or one
  # started by hand. Without its login item it would go on starting jobs.
  end_helpers
  [ "$removed" -eq 1 ] || say "$APP_NAME's helper is not a login item; nothing to remove"
}

# Whether a file holds what enable would write now.
file_state() {
  local path=$1 generator=$2
  if [ ! -f "$path" ]; then
    printf 'not installed'
  elif cmp -s <("$generator") "$path"; then
    printf 'installed'
  else
    printf 'installed, for another bundle or by another version'
  fi
}

show_status() {
  local helper_state="present" enabled running
  [ -x "$HELPER" ] || helper_state="missing"
  [ -d "$BUNDLE" ] || helper_state="missing: the bundle is gone, so the login item is inert"
  find_helpers
  if [ "${#PIDS[@]}" -gt 0 ]; then running="yes (pid ${PIDS[*]})"; else running="no"; fi

  say "edition:         $APP_NAME (server type $SERVER_TYPE, $APP_ID)"
  say "helper:          $HELPER ($helper_state)"
  say "unit:            $UNIT_PATH ($(file_state "$UNIT_PATH" unit_text))"
  say "autostart entry: $ENTRY_PATH ($(file_state "$ENTRY_PATH" entry_text))"
  say "launcher:        $LAUNCHER_PATH ($(file_state "$LAUNCHER_PATH" launcher_text))"
  if manager_answers; then
    enabled=$(systemctl --user is-enabled "$UNIT_NAME" 2>/dev/null) || true
    say "service manager: answers; the unit is ${enabled:-unknown to it} and $(systemctl --user is-active "$UNIT_NAME" 2>/dev/null || true)"
  else
    if [ -L "$WANTS_LINK" ]; then enabled="yes"; else enabled="no"; fi
    say "service manager: none answers here; enabled for the next login: $enabled"
  fi
  say "running:         $running"
  show_journal
}

# Where the helper's lines and its jobs' output are, when a user manager runs
# it: in the journal, each job's under a name of its own; and the last line
# the helper said there.
show_journal() {
  local last
  manager_answers && command -v journalctl >/dev/null 2>&1 || return 0
  say "journal:         journalctl --user -u $UNIT_NAME   (the helper)"
  say "                 journalctl --user -t 'ScheduleHelper.<job key>'   (one job's output)"
  last=$(journalctl --user -u "$UNIT_NAME" -t ScheduleHelper -n 1 -q --no-pager -o short-iso 2>/dev/null) || true
  [ -z "$last" ] || say "last said:       $last"
}

# One line per login item written: its application identifier, whether its
# bundle is there ("present"; "gone"; "no helper" when the bundle is there
# without its helper; "unknown" for files that name no bundle), and the
# bundle's path, separated by tabs.
list_items() {
  local app_id bundle state app_ids
  set_folders
  app_ids=$(written_app_ids)
  if [ -z "$app_ids" ]; then
    # On standard error, so that the list itself stays lines of fields.
    printf 'login-item.sh: no login item is written under %s\n' "$CONFIG" >&2
    return 0
  fi
  for app_id in $app_ids; do
    if bundle=$(written_bundle "$app_id"); then
      if [ ! -d "$bundle" ]; then
        state=gone
      elif [ -x "$bundle/$HELPER_IN_BUNDLE" ]; then
        state=present
      else
        state="no helper"
      fi
    else
      state=unknown bundle=""
    fi
    printf '%s\t%s\t%s\n' "$app_id" "$state" "$bundle"
  done
}

# --- main ----------------------------------------------------------------------

command=${1:-}
case $command in
  list) [ "$#" -eq 1 ] || usage ;;
  enable | disable | status | start) [ "$#" -eq 2 ] || usage ;;
  *) usage ;;
esac
load_editions
if [ "$command" = list ]; then
  list_items
  exit 0
fi
if { [ "$command" = disable ] || [ "$command" = status ]; } && [ -n "$2" ] && [ ! -d "$2" ]; then
  resolve_gone_bundle "$2"
else
  resolve_bundle "$2"
  find_edition
fi
set_paths
case $command in
  enable) turn_on ;;
  disable) turn_off ;;
  status) show_status ;;
  start) start_now ;;
esac
