#!/usr/bin/env bash
# Redraws the pictures in docs/images/ from measurements made through the
# plug-in: builds the native plug-in and quorvane-render if needed, lets
# quorvane-render --plot measure into build/plots/, and draws with gnuplot.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
./tools/install-deps.sh
cmake --preset native >/dev/null
cmake --build --preset native --target quorvane-render
dist/quorvane-render --plot build/plots
mkdir -p docs/images
(cd build/plots && gnuplot -e "outdir='$root/docs/images'" quorvane-plots.gp)
echo "plot: wrote docs/images/transfer.png, harmonics.png, response.png and response-rates.png"
