#!/usr/bin/env bash
# The first command of a fresh clone: installs what is missing, builds every
# deliverable into dist/ (as build.sh does), then renders the built-in test
# programme through the five console voicings into demo/ and prints the
# table of levels, harmonics and render speed. Extra arguments go to
# quorvane-render --demo (e.g. -o DIR).
set -euo pipefail
cd "$(dirname "$0")/.."
./tools/build.sh
dist/quorvane-render --demo "$@"
