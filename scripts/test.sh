#!/usr/bin/env bash
# Builds everything and runs every test (unit and end-to-end) through CTest.
# Exits non-zero on any failure.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/bootstrap.sh"
schedule_helper_bootstrap
schedule_helper_build build
cd "$SCHEDULE_HELPER_ROOT/build"
ctest --output-on-failure -j "$(nproc)"
