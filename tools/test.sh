#!/usr/bin/env bash
# Builds everything (see build.sh) and runs every build's tests in one ctest run.
set -euo pipefail
cd "$(dirname "$0")/.."
./tools/build.sh
ctest --preset all "$@"
