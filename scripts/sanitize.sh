#!/usr/bin/env bash
# Builds everything with clang 14 under AddressSanitizer and
# UndefinedBehaviorSanitizer (build-asan) and runs every unit and end-to-end
# test through CTest. Any sanitizer report ends the process that made it, so
# its test fails. Exits non-zero on any failure.
#
# The end-to-end tests run the sanitized helper under libfaketime (preloaded).
# The sanitizer runtime is linked statically into each executable, so it
# comes first in the library list and needs no ordering of LD_PRELOAD; the
# one option the pair needs is built into the executables
# (scripts/sanitize_defaults.c).
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/bootstrap.sh"
schedule_helper_bootstrap

root="$SCHEDULE_HELPER_ROOT"
build="$root/build-asan"
mkdir -p "$build"
# The object's name follows its source, so that a changed source changes the
# link flags and CMake links every executable again.
defaults="$build/sanitize_defaults-$(sha1sum <"$root/scripts/sanitize_defaults.c" | cut -c1-12).o"
[ -f "$defaults" ] || clang-14 -c -O1 -fPIC "$root/scripts/sanitize_defaults.c" -o "$defaults"
CC=clang-14 CXX=clang++-14 cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DSCHEDULE_HELPER_SANITIZE=address,undefined -DSCHEDULE_HELPER_BENCH=OFF -DSCHEDULE_HELPER_FUZZ=OFF \
  -DCMAKE_EXE_LINKER_FLAGS="$defaults" >/dev/null
cmake --build "$build" -j "$(nproc)"
# Leak checks for every process that sees this environment: the unit tests
# and the test helpers; the helper's children start with an environment of
# their own and keep the built-in defaults.
export ASAN_OPTIONS="detect_leaks=1${ASAN_OPTIONS:+:$ASAN_OPTIONS}"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1${UBSAN_OPTIONS:+:$UBSAN_OPTIONS}"
cd "$build"
ctest --output-on-failure -j "$(nproc)"
