#!/usr/bin/env bash
# Installs what is missing, then configures and builds all three builds
# (native, win64, win32); the deliverables land in dist/.
set -euo pipefail
cd "$(dirname "$0")/.."
./tools/install-deps.sh
cmake --preset all >/dev/null
cmake --build --preset all
