# Shared by soak.sh and valgrind.sh (sourced): installs what is missing, builds
# the MySQL edition's helper, schedule-check (which knows where the edition's
# files lie) and the recording stub job into build-soak, and finds
# libfaketime. Sets root, build and libfaketime.
source "$(dirname "${BASH_SOURCE[0]}")/bootstrap.sh"
schedule_helper_bootstrap

root="$SCHEDULE_HELPER_ROOT"
build="$root/build-soak"
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j "$(nproc)" --target ScheduleHelper_1 schedule-check
cc -O2 -Wall -Wextra -o "$build/soak_stub" "$root/scripts/soak_stub.c"

libfaketime="$(schedule_helper_libfaketime)"
