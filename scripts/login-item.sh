#!/usr/bin/env bash
# Turns the helper inside a main application bundle on or off as a login
# item: what the main application's login-item switch does on its original
# platform.
#
#   login-item.sh enable  "<main bundle>"   write the user unit and the autostart
#                                           entry, then enable and start the unit
#   login-item.sh disable "<main bundle>"   stop and disable the unit, remove both
#   login-item.sh status  "<main bundle>"   what is installed, enabled and running
#
# The edition is the bundle's: the name of its executable in Contents/MacOS.
# The helper is the one installed into the bundle by
#   cmake --install build --prefix "<main bundle>" --component edition-<n>
#
# Files, with XDG_CONFIG_HOME defaulting to ~/.config:
#   $XDG_CONFIG_HOME/systemd/user/<application id>.ScheduleHelper.service
#       a systemd user unit that runs the helper; stopping it stops only the
#       helper, never the jobs it started (KillMode=process)
#   $XDG_CONFIG_HOME/systemd/user/default.target.wants/<the same name>
#       the unit's enablement (made by systemctl, or here when no manager answers)
#   $XDG_CONFIG_HOME/autostart/<application id>.ScheduleHelper.desktop
#       an XDG autostart entry for sessions without a user service manager;
#       systemd sessions skip it (X-systemd-skip)
# Should both ever start, the helper itself keeps one copy per schedule.
#
# With no user service manager answering (a container, a plain shell), the
# files are written all the same and the helper starts at the next login.
#
# Exit status: 0 done; 1 failed; 2 wrong use, a bundle of no known edition,
# or (enable) a bundle without its helper.
set -euo pipefail
# Byte-wise patterns and substitutions: every character that needs escaping
# is ASCII, and no byte of a multi-byte UTF-8 character is.
LC_ALL=C

# server type|executable name|application id
EDITIONS=(
  "1|Velkora Lumora for MySQL|com.dravn.Velkora12"
  "2|Velkora Lumora for PostgreSQL|com.dravn.VelkoraPG12"
  "3|Velkora Lumora for Oracle|com.dravn.VelkoraORA12"
  "4|Velkora Lumora for SQLite|com.dravn.VelkoraSQLite12"
  "5|Velkora Lumora for SQL Server|com.dravn.VelkoraMSSQL12"
  "6|Velkora Lumora for MariaDB|com.dravn.VelkoraMariaDB12"
  "50|Velkora Sarvel Lumora|com.dravn.VelkoraSarvel12"
)
HELPER_IN_BUNDLE="Contents/Library/LoginItems/ScheduleHelper.app/Contents/MacOS/ScheduleHelper"

say() { printf '%s\n' "$*"; }
# Wrong use or an unusable bundle: exit 2. Anything else that fails: exit 1.
refuse() { printf 'login-item.sh: %s\n' "$*" >&2; exit 2; }
fail() { printf 'login-item.sh: %s\n' "$*" >&2; exit 1; }

usage() {
  printf 'usage: %s enable|disable|status "<main bundle>"\n' "$0" >&2
  exit 2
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
  case $resolved in
    *[[:cntrl:]]*) refuse "the path of the bundle holds a control character, which neither a unit nor an autostart entry can name: $resolved" ;;
  esac
  printf '%s' "$resolved" | iconv -f UTF-8 -t UTF-8 >/dev/null 2>&1 \
    || refuse "the path of the bundle is not UTF-8 text, which unit and autostart files must be: $resolved"
  BUNDLE=$resolved
}

# Sets SERVER_TYPE, APP_NAME and APP_ID from the executable in Contents/MacOS.
find_edition() {
  local row name matches=() expected=()
  for row in "${EDITIONS[@]}"; do
    IFS='|' read -r _ name _ <<<"$row"
    expected+=("\"$name\"")
    [ -f "$BUNDLE/Contents/MacOS/$name" ] && matches+=("$row")
  done
  if [ "${#matches[@]}" -eq 0 ]; then
    local IFS=,
    refuse "$BUNDLE is not a main bundle of a known edition: none of the editions' executables (${expected[*]}) is in Contents/MacOS"
  fi
  if [ "${#matches[@]}" -gt 1 ]; then
    refuse "$BUNDLE holds the executables of several editions in Contents/MacOS; which one it is cannot be told"
  fi
  IFS='|' read -r SERVER_TYPE APP_NAME APP_ID <<<"${matches[0]}"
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

unit_text() {
  cat <<EOF
# The ScheduleHelper of $APP_NAME: runs the edition's scheduled jobs
# while the user is logged in. Written by login-item.sh, which also removes it.
[Unit]
Description=ScheduleHelper of $APP_NAME

[Service]
Type=exec
ExecStart=$(exec_start "$HELPER")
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
[Desktop Entry]
Type=Application
Name=ScheduleHelper
Comment=Runs the scheduled jobs of $APP_NAME
Exec=$(desktop_exec_word "$HELPER")
Terminal=false
NoDisplay=true
X-systemd-skip=true
X-GNOME-HiddenUnderSystemd=true
EOF
}

# --- files and the service manager ----------------------------------------

# Writes what the generator prints to the file through a rename, so that a
# reader never sees half of it. Answers 0 when the content changed.
replace_file() {
  local path=$1 generator=$2 new
  new=$(mktemp "$path.XXXXXX") || fail "cannot write into $(dirname "$path")"
  "$generator" >"$new" || { rm -f "$new"; fail "cannot write $path"; }
  chmod 0644 "$new"
  if cmp -s "$new" "$path"; then
    rm -f "$new"
    return 1
  fi
  mv -f "$new" "$path" || { rm -f "$new"; fail "cannot write $path"; }
  return 0
}

manager_answers() {
  command -v systemctl >/dev/null 2>&1 && systemctl --user show --property=Version >/dev/null 2>&1
}

set_paths() {
  local config=${XDG_CONFIG_HOME:-}
  case $config in
    /*) ;;
    *)
      [ -n "${HOME:-}" ] || fail "neither XDG_CONFIG_HOME nor HOME is set"
      config=$HOME/.config
      ;;
  esac
  HELPER=$BUNDLE/$HELPER_IN_BUNDLE
  UNIT_NAME=$APP_ID.ScheduleHelper.service
  UNIT_DIR=$config/systemd/user
  UNIT_PATH=$UNIT_DIR/$UNIT_NAME
  WANTS_LINK=$UNIT_DIR/default.target.wants/$UNIT_NAME
  ENTRY_PATH=$config/autostart/$APP_ID.ScheduleHelper.desktop
}

# --- the three commands -----------------------------------------------------

turn_on() {
  [ -f "$HELPER" ] && [ -x "$HELPER" ] \
    || refuse "no helper at $HELPER; install it with: cmake --install build --prefix \"$BUNDLE\" --component edition-$SERVER_TYPE"
  mkdir -p "$UNIT_DIR" "$(dirname "$ENTRY_PATH")" || fail "cannot make the folders for $UNIT_PATH and $ENTRY_PATH"
  local changed=0
  replace_file "$UNIT_PATH" unit_text && changed=1
  replace_file "$ENTRY_PATH" entry_text || true
  say "wrote $UNIT_PATH"
  say "wrote $ENTRY_PATH"

  if manager_answers; then
    systemctl --user daemon-reload || fail "systemctl --user daemon-reload failed"
    systemctl --user enable --quiet "$UNIT_NAME" || fail "systemctl --user enable $UNIT_NAME failed"
    # A helper already running from an older unit is replaced; an unchanged
    # one is left alone, since a new helper starts the jobs of the current
    # minute again.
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
    say "no user service manager answers here: the helper starts at the next login"
  fi
}

turn_off() {
  if manager_answers && [ -f "$UNIT_PATH" ]; then
    systemctl --user disable --now --quiet "$UNIT_NAME" || fail "systemctl --user disable --now $UNIT_NAME failed"
    say "stopped and disabled $UNIT_NAME"
  fi
  local path removed=0
  for path in "$WANTS_LINK" "$UNIT_PATH" "$ENTRY_PATH"; do
    if [ -e "$path" ] || [ -L "$path" ]; then
      rm -f "$path" || fail "cannot remove $path"
      say "removed $path"
      removed=1
    fi
  done
  if [ "$removed" -eq 1 ] && manager_answers; then
    systemctl --user daemon-reload || fail "systemctl --user daemon-reload failed"
  fi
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
  local helper_state="present" enabled running pids=() proc
  [ -x "$HELPER" ] || helper_state="missing"
  # Helpers running from this bundle, whoever started them: same file as
  # the process's executable.
  for proc in /proc/[0-9]*; do
    [ "$proc/exe" -ef "$HELPER" ] 2>/dev/null && pids+=("${proc#/proc/}")
  done
  if [ "${#pids[@]}" -gt 0 ]; then running="yes (pid ${pids[*]})"; else running="no"; fi

  say "edition:         $APP_NAME (server type $SERVER_TYPE, $APP_ID)"
  say "helper:          $HELPER ($helper_state)"
  say "unit:            $UNIT_PATH ($(file_state "$UNIT_PATH" unit_text))"
  say "autostart entry: $ENTRY_PATH ($(file_state "$ENTRY_PATH" entry_text))"
  if manager_answers; then
    enabled=$(systemctl --user is-enabled "$UNIT_NAME" 2>/dev/null) || true
    say "service manager: answers; the unit is ${enabled:-unknown to it} and $(systemctl --user is-active "$UNIT_NAME" 2>/dev/null || true)"
  else
    if [ -L "$WANTS_LINK" ]; then enabled="yes"; else enabled="no"; fi
    say "service manager: none answers here; enabled for the next login: $enabled"
  fi
  say "running:         $running"
}

# --- main ----------------------------------------------------------------------

[ "$#" -eq 2 ] || usage
command=$1
case $command in enable|disable|status) ;; *) usage ;; esac
resolve_bundle "$2"
find_edition
set_paths
case $command in
  enable) turn_on ;;
  disable) turn_off ;;
  status) show_status ;;
esac
