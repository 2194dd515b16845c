#!/usr/bin/env bash
# Shared set-up for the README's commands: installs the Debian packages the
# build, the tests and the demo need when any is missing. Sourced, not run.

SCHEDULE_HELPER_PACKAGES=(
  cmake make g++ clang-14 libclang-rt-14-dev pkg-config
  libicu-dev libpugixml-dev libgtest-dev libgmock-dev libbenchmark-dev
  faketime python3 valgrind systemd dbus-user-session desktop-file-utils dex libsystemd-dev
  man-db groff-base mandoc
)

schedule_helper_bootstrap() {
  local missing=()
  local package
  for package in "${SCHEDULE_HELPER_PACKAGES[@]}"; do
    dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" || missing+=("$package")
  done
  if [ "${#missing[@]}" -gt 0 ]; then
    echo "Installing missing packages: ${missing[*]}"
    local sudo=""
    [ "$(id -u)" -eq 0 ] || sudo="sudo"
    $sudo apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "${missing[@]}" >/dev/null
  fi
}

# Configures and builds into $1 (default: build) with any further cmake arguments.
schedule_helper_build() {
  local dir="${1:-build}"
  shift || true
  cmake -S "$SCHEDULE_HELPER_ROOT" -B "$SCHEDULE_HELPER_ROOT/$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" >/dev/null
  cmake --build "$SCHEDULE_HELPER_ROOT/$dir" -j "$(nproc)"
}

# Prints the path of libfaketime's preload library, or fails with a word why.
schedule_helper_libfaketime() {
  local candidate
  for candidate in /usr/lib/*/faketime/libfaketime.so.1 /usr/lib/faketime/libfaketime.so.1; do
    [ -f "$candidate" ] && { echo "$candidate"; return 0; }
  done
  echo "libfaketime.so.1 not found; install the faketime package" >&2
  return 1
}

# Prints one field of an edition's row in the edition table, as the built
# schedule-check ($1) gives it for the data home $2: the edition's server
# type $3, the column named $4 in the table's header (executable, schedule,
# ...). Fails when there is no such row or column.
schedule_helper_edition_field() {
  XDG_DATA_HOME=$2 "$1" --editions | awk -F '\t' -v type="$3" -v name="$4" '
    NR == 1 { for (i = 1; i <= NF; i++) if ($i == name) column = i; next }
    column && $1 == type { print $column; found = 1 }
    END { exit !found }'
}

SCHEDULE_HELPER_ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
