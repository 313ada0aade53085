#!/usr/bin/env bash
# Builds every deliverable (as build.sh does), then packs them with CPack
# into dist/packages/:
#   quorvane_VERSION_amd64.deb        the Linux plug-ins and quorvane-render,
#                                     for apt/dpkg (checked with lintian)
#   Quorvane-VERSION-windows.zip      Quorvane64.dll, Quorvane32.dll and INSTALL.txt
# The version is the one set in the top-level CMakeLists.txt.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
./tools/build.sh
work=$root/build/all/packages
out=$root/dist/packages
rm -rf "$work"
(cd build/all && cpack -G DEB -B "$work" && cpack -G ZIP -B "$work")
mkdir -p "$out"
for f in "$work"/*.deb "$work"/*.zip; do
  cp -f "$f" "$out/"
done
deb=$(ls "$work"/*.deb)
# Any error or warning fails the package; lintian's notes on running as root
# are not about the package.
lintian --fail-on error,warning "$deb"
echo "package: $(cd "$out" && ls -1 | tr '\n' ' ')in dist/packages/"
