#!/usr/bin/env bash
# The checks beyond the normal suite: every unit and end-to-end test under
# AddressSanitizer and UndefinedBehaviorSanitizer, then each fuzz target for
# FUZZ_SECONDS (default 60). Both run even when the first fails; exits
# non-zero when either failed.
set -uo pipefail
here="$(dirname "${BASH_SOURCE[0]}")"
status=0

start=$SECONDS
bash "$here/sanitize.sh" || status=1
echo "sanitizer suite: $((SECONDS - start)) s"

start=$SECONDS
bash "$here/fuzz.sh" "${FUZZ_SECONDS:-60}" || status=1
echo "fuzzing: $((SECONDS - start)) s"

exit "$status"
