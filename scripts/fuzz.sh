#!/usr/bin/env bash
# Builds the libFuzzer targets with clang 14 under AddressSanitizer and
# UndefinedBehaviorSanitizer (build-fuzz) and runs each for SECONDS.
#
#   scripts/fuzz.sh [SECONDS] [TARGET...]
#
# SECONDS defaults to 60; the targets default to all of them:
#   fuzz_time_expression fuzz_plist_xml fuzz_plist_binary fuzz_schedule_pass
# A crash, a sanitizer report, a leak, an input slower than one second or a
# run above 512 MB fails the script. Targets run FUZZ_JOBS at a time (default:
# the number of cores). Working corpora and crash inputs stay in
# build-fuzz/corpus/<target> and build-fuzz/artifacts/<target>; a crash input
# belongs in tests/fixtures/regressions once its cause is known. Those known
# inputs are not seeds here: RegressionTest checks them in every build, and a
# known slow one would stop a target before it looks for anything new.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/bootstrap.sh"
schedule_helper_bootstrap

seconds="${1:-60}"
shift || true
all_targets=(fuzz_time_expression fuzz_plist_xml fuzz_plist_binary fuzz_schedule_pass)
targets=("$@")
[ "${#targets[@]}" -gt 0 ] || targets=("${all_targets[@]}")
jobs="${FUZZ_JOBS:-$(nproc)}"

root="$SCHEDULE_HELPER_ROOT"
build="$root/build-fuzz"
CC=clang-14 CXX=clang++-14 cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DSCHEDULE_HELPER_FUZZ=ON -DSCHEDULE_HELPER_TESTS=OFF -DSCHEDULE_HELPER_BENCH=OFF \
  -DSCHEDULE_HELPER_SANITIZE=address,undefined >/dev/null
cmake --build "$build" -j "$(nproc)" --target "${targets[@]}"

# Per target: seed folders, dictionary and the longest input worth trying.
seeds_for() {
  case "$1" in
    fuzz_time_expression) echo "$root/fuzz/seeds/time_expression" ;;
    *) echo "$root/fuzz/seeds/plist $root/tests/fixtures/plist" ;;
  esac
}
dict_for() {
  case "$1" in
    fuzz_time_expression) echo "$root/fuzz/time_expression.dict" ;;
    *) echo "$root/fuzz/plist.dict" ;;
  esac
}
max_len_for() {
  case "$1" in
    fuzz_time_expression) echo 512 ;;
    *) echo 16384 ;;
  esac
}

export ASAN_OPTIONS="detect_leaks=1:quarantine_size_mb=64:${ASAN_OPTIONS:-}"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1:${UBSAN_OPTIONS:-}"

run_target() {
  local target="$1"
  local corpus="$build/corpus/$target"
  local artifacts="$build/artifacts/$target"
  mkdir -p "$corpus" "$artifacts"
  local folder
  for folder in $(seeds_for "$target"); do
    [ -d "$folder" ] && find "$folder" -maxdepth 1 -type f -exec cp -n {} "$corpus"/ \;
  done
  "$build/fuzz/$target" "$corpus" \
    -dict="$(dict_for "$target")" -max_len="$(max_len_for "$target")" \
    -max_total_time="$seconds" -timeout=1 -rss_limit_mb=512 -print_final_stats=1 \
    -artifact_prefix="$artifacts/" >"$build/$target.log" 2>&1
}

declare -A pids
for target in "${targets[@]}"; do
  while [ "$(jobs -rp | wc -l)" -ge "$jobs" ]; do
    wait -n || true
  done
  echo "fuzzing $target for ${seconds}s"
  run_target "$target" &
  pids[$target]=$!
done

failed=0
for target in "${targets[@]}"; do
  status=0
  wait "${pids[$target]}" || status=$?
  log="$build/$target.log"
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n 1)
  rate=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log" | tail -n 1)
  rss=$(sed -n 's/^stat::peak_rss_mb: *//p' "$log" | tail -n 1)
  if [ "$status" -eq 0 ]; then
    echo "$target: ok, ${runs:-?} executions (${rate:-?}/s), peak RSS ${rss:-?} MB"
  else
    failed=1
    echo "$target: FAILED (exit $status) after ${runs:-?} executions; log: $log"
    grep -E "^(==[0-9]+==ERROR|SUMMARY|.*check failed|ALARM|.*runtime error|MS: |artifact_prefix|Test unit written)" "$log" | head -n 20 || true
  fi
done
exit "$failed"
