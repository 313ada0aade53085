#!/usr/bin/env bash
# Installs the Linux deliverables from dist/ where hosts and shells look:
#
#   for this user (default)         system-wide (--prefix DIR, e.g. /usr/local)
#   ~/.lv2/Quorvane.lv2             DIR/lib/lv2/Quorvane.lv2
#   ~/.vst/Quorvane.so              DIR/lib/vst/Quorvane.so
#   ~/.local/bin/quorvane-render    DIR/bin/quorvane-render
#
# quorvane-render loads the Quorvane.so beside its own file, so the program
# itself goes to lib/quorvane/ (~/.local/lib/quorvane/), with a link to the
# installed Quorvane.so beside it, and bin/ holds a link to it.
#
#   tools/install.sh [--prefix DIR]                install (again: replaces)
#   tools/install.sh [--prefix DIR] --uninstall    removes exactly what it installed
#   --from DIR     install the files from DIR instead of dist/ (a build's own)
#
# Build first (./tools/build.sh, or the native preset); nothing is built here.
set -euo pipefail

usage() {
  echo "usage: tools/install.sh [--prefix DIR] [--from DIR] [--uninstall]" >&2
  exit 2
}

prefix=""
from=""
uninstall=0
while [ $# -gt 0 ]; do
  case "$1" in
    --prefix)
      [ $# -ge 2 ] && [ -n "$2" ] || { echo "install: --prefix needs a folder" >&2; usage; }
      prefix=$2
      shift 2
      ;;
    --prefix=*)
      prefix=${1#--prefix=}
      [ -n "$prefix" ] || { echo "install: --prefix needs a folder" >&2; usage; }
      shift
      ;;
    --from)
      [ $# -ge 2 ] && [ -n "$2" ] || { echo "install: --from needs a folder" >&2; usage; }
      from=$2
      shift 2
      ;;
    --uninstall) uninstall=1; shift ;;
    -h|--help) awk 'NR > 1 && !/^#/ { exit } NR > 1 { sub(/^# ?/, ""); print }' "$0"; exit 0 ;;
    *) echo "install: unknown argument '$1'" >&2; usage ;;
  esac
done

dist=${from:-"$(cd "$(dirname "$0")/.." && pwd)/dist"}

if [ -n "$prefix" ]; then
  # An absolute path, so that the links below point where they should.
  prefix=$(realpath -m -- "$prefix")
  lv2_dir=$prefix/lib/lv2
  vst_dir=$prefix/lib/vst
  bin_dir=$prefix/bin
  lib_dir=$prefix/lib/quorvane
  so_link=../vst/Quorvane.so
  # Folders this script may create, innermost first (the order of removal).
  created_candidates=("$lib_dir" "$lv2_dir" "$vst_dir" "$bin_dir" "$prefix/lib")
  # The prefix and whichever of its parents mkdir -p would make.
  dir=$prefix
  while [ "$dir" != / ]; do
    created_candidates+=("$dir")
    dir=$(dirname -- "$dir")
  done
else
  [ -n "${HOME:-}" ] || { echo "install: HOME is not set; give --prefix DIR instead" >&2; exit 2; }
  lv2_dir=$HOME/.lv2
  vst_dir=$HOME/.vst
  bin_dir=$HOME/.local/bin
  lib_dir=$HOME/.local/lib/quorvane
  so_link=$vst_dir/Quorvane.so
  created_candidates=("$lib_dir" "$lv2_dir" "$vst_dir" "$bin_dir" "$HOME/.local/lib" "$HOME/.local")
fi
bundle=$lv2_dir/Quorvane.lv2
vst=$vst_dir/Quorvane.so
tool=$bin_dir/quorvane-render
# Which of the candidate folders the install made, one per line.
record=$lib_dir/created-folders

remove_installed() {
  rm -rf -- "$bundle"
  rm -f -- "$vst" "$tool" "$lib_dir/quorvane-render" "$lib_dir/Quorvane.so"
}

if [ "$uninstall" -eq 1 ]; then
  created=()
  if [ -f "$record" ]; then
    mapfile -t created <"$record"
    rm -f -- "$record"
  fi
  remove_installed
  # Only folders the install made, and only when nothing else is in them.
  for dir in "${created_candidates[@]}"; do
    for made in "${created[@]}"; do
      if [ "$made" = "$dir" ] && [ -d "$dir" ]; then
        rmdir --ignore-fail-on-non-empty -- "$dir"
      fi
    done
  done
  echo "install: removed Quorvane from $bundle, $vst and $tool"
  exit 0
fi

for f in Quorvane.so Quorvane.lv2/manifest.ttl Quorvane.lv2/quorvane.so quorvane-render; do
  if [ ! -e "$dist/$f" ]; then
    echo "install: $dist/$f is missing; build first with ./tools/build.sh" \
         "(or: cmake --preset native && cmake --build --preset native)" >&2
    exit 1
  fi
done

# Note the folders that are not there yet before making any.
made=()
if [ -f "$record" ]; then
  mapfile -t made <"$record"
fi
for dir in "${created_candidates[@]}"; do
  if [ ! -e "$dir" ]; then
    made+=("$dir")
  fi
done
mkdir -p -- "$lv2_dir" "$vst_dir" "$bin_dir" "$lib_dir"
printf '%s\n' "${made[@]}" | sort -u >"$record"

# The bundle is put together beside its place and moved in whole, so a host
# scanning meanwhile sees the old bundle or the new one, never half of one.
staging=$lv2_dir/.Quorvane.lv2.installing
rm -rf -- "$staging"
cp -R -- "$dist/Quorvane.lv2" "$staging"
chmod 0644 "$staging"/*
rm -rf -- "$bundle"
mv -- "$staging" "$bundle"

install -m 0644 -- "$dist/Quorvane.so" "$vst"
install -m 0755 -- "$dist/quorvane-render" "$lib_dir/quorvane-render"
ln -sfn -- "$so_link" "$lib_dir/Quorvane.so"
ln -sfn -- "$lib_dir/quorvane-render" "$tool"

echo "install: Quorvane.lv2 in $lv2_dir, Quorvane.so in $vst_dir, quorvane-render in $bin_dir"
case ":${PATH:-}:" in
  *":$bin_dir:"*) ;;
  *) echo "install: $bin_dir is not on your PATH; add it to run quorvane-render by name" ;;
esac
