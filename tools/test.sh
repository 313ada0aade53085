#!/usr/bin/env bash
# Builds everything (see build.sh), checks the code format, runs every
# build's tests in one ctest run, then the sanitizer builds and the bounded
# fuzzing run (see sanitize.sh).
set -euo pipefail
cd "$(dirname "$0")/.."
./tools/build.sh
./tools/check-format.sh
ctest --preset all "$@"
./tools/sanitize.sh
