#!/usr/bin/env bash
# The Windows setup program as users and studios run it, under Wine, in
# prefixes inside the build tree: built by makensis from this build's dist/,
# then on "64-bit Windows":
#   - bad input (an unknown switch, an unknown component, a VST 2 folder that
#     cannot be created) fails with its exit status and leaves nothing;
#   - an older setup, then this one over it (the upgrade): every file at its
#     place with dist/'s bytes, one Uninstall entry with this version's
#     values, the older install's moved folder gone;
#   - the installed VST 2.4 DLLs render, in the 64-bit and the 32-bit
#     harness, the bits the Linux build renders; so do the VST3 bundle and
#     the CLAP file, where dist/ has them, against their Linux builds;
#   - a file in use (a host holding the DLL) and a read-only file: setup and
#     uninstaller fail with exit status 4 and change nothing;
#   - the silent uninstall (the registered QuietUninstallString) leaves no
#     file, folder or registry key; a run with a component left out does not
#     install it;
# and on "32-bit Windows" a silent install puts only Quorvane32.dll into
# Program Files\VSTPlugins (it renders the same bits there), refuses the
# 64-bit components, moves it with /D=, and a later setup keeps that folder.
#
# usage: installer_test.sh MAKENSIS NSI CONFIG DIST NATIVE_RENDER NATIVE_PLUGIN
#                          WIN64_RENDER WIN32_RENDER SCRATCH
set -euo pipefail
makensis=$1
nsi=$2
config=$3
dist=$4
native_render=$5
native_plugin=$6
win64_render=$7
win32_render=$8
scratch=$9

uninstall_key='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall'
record_key='HKLM\Software\brightloom'
version=$(sed -n 's/^!define QV_VERSION "\(.*\)"$/\1/p' "$config")

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

rm -rf "$scratch"
mkdir -p "$scratch"
cd "$scratch"

# The setup as tools/package.sh makes it, and an older one (version 0.9.0,
# the VST 2.4 DLLs alone, their bytes not dist/'s) for the upgrade.
"$makensis" -V1 -DQV_CONFIG="$config" -DQV_OUTFILE="$scratch/setup.exe" "$nsi" >/dev/null ||
  fail "makensis cannot build the setup"
mkdir old-dist
for dll in Quorvane64.dll Quorvane32.dll; do
  { cat "$dist/$dll"; printf 'an older build'; } >"old-dist/$dll"
done
sed -e 's/^!define QV_VERSION .*/!define QV_VERSION "0.9.0"/' \
    -e 's/^!define QV_VERSION_MAJOR .*/!define QV_VERSION_MAJOR 0/' \
    -e 's/^!define QV_VERSION_MINOR .*/!define QV_VERSION_MINOR 9/' \
    -e "s|^!define QV_DIST .*|!define QV_DIST \"$scratch/old-dist\"|" "$config" >old-config.nsh
"$makensis" -V1 -DQV_CONFIG="$scratch/old-config.nsh" -DQV_OUTFILE="$scratch/old-setup.exe" "$nsi" >/dev/null ||
  fail "makensis cannot build the older setup"

export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
pfx64=$scratch/wine64
pfx32=$scratch/wine32
WINEPREFIX=$pfx64 WINEARCH=win64 wineboot --init >/dev/null 2>&1 &
boot64=$!
WINEPREFIX=$pfx32 WINEARCH=win32 wineboot --init >/dev/null 2>&1 &
boot32=$!
wait $boot64 || fail "wineboot cannot make the 64-bit prefix"
wait $boot32 || fail "wineboot cannot make the 32-bit prefix"

# The prefix the following commands use, and its registry view.
use() {
  export WINEPREFIX=$1
  view=$2
}
win() { wine "$@"; }
# C:\a\b -> the prefix's file.
unix_path() {
  local p=${1#[Cc]:}
  printf '%s/drive_c%s' "$WINEPREFIX" "${p//\\//}"
}
reg_value() { # KEY NAME: the value's data, empty if there is none
  win reg query "$1" /v "$2" $view 2>/dev/null | tr -d '\r' |
    sed -n "s/^    $2    REG_[A-Z_]*    //p"
}
reg_has_key() { win reg query "$1" $view >/dev/null 2>&1; }
# Every file and folder of the machine that is not Wine's own scratch, and
# every registry key of ours: what "nothing left, nothing changed" compares.
state() {
  (cd "$WINEPREFIX/drive_c" &&
     find . \( -path './windows' -o -path './users/*/Temp' -o -path './users/*/AppData/Local/Temp' \) -prune \
       -o -print | sort | while read -r f; do
       if [ -f "$f" ]; then printf '%s %s\n' "$(sha256sum <"$f" | cut -c1-16)" "$f"; else printf 'dir %s\n' "$f"; fi
     done)
  for key in "$uninstall_key\\Quorvane" "$record_key"; do
    win reg query "$key" /s $view 2>/dev/null | tr -d '\r' || true
  done
}
# A setup run: "setup ARGS..." with the exit status in $status.
run() {
  local exe=$1
  shift
  set +e
  win "$scratch/$exe" "$@"
  status=$?
  set -e
  wineserver -w
}
# The registered silent uninstall command, run as a deployment tool runs it
# (through cmd, which takes the line as written), status in $status.
uninstall() {
  local line
  line=$(reg_value "$uninstall_key\\Quorvane" QuietUninstallString)
  [ -n "$line" ] || fail "no QuietUninstallString"
  printf '@%s\r\n@exit /b %%errorlevel%%\r\n' "$line" >"$WINEPREFIX/drive_c/uninstall-quorvane.cmd"
  set +e
  win cmd /c 'C:\uninstall-quorvane.cmd' >/dev/null
  status=$?
  set -e
  wineserver -w
  rm -f "$WINEPREFIX/drive_c/uninstall-quorvane.cmd"
}
expect_status() { # STATUS WHAT
  [ "$status" -eq "$1" ] || fail "$2: exit status $status, expected $1"
}
same_file() { # DIST_FILE WINDOWS_PATH
  cmp -s "$1" "$(unix_path "$2")" || fail "$2 is not $1"
}

expected_digest=$("$native_render" "$native_plugin") || fail "the native harness cannot render $native_plugin"

# --- 64-bit Windows ---------------------------------------------------------
use "$pfx64" /reg:64
pf='C:\Program Files'
pf86='C:\Program Files (x86)'
cf='C:\Program Files\Common Files'
vst2_64="$pf\\VSTPlugins\\Quorvane64.dll"
vst2_32="$pf86\\VSTPlugins\\Quorvane32.dll"
vst3="$cf\\VST3\\Quorvane.vst3\\Contents\\x86_64-win\\Quorvane.vst3"
clap="$cf\\CLAP\\Quorvane.clap"
uninstaller="$pf\\brightloom\\Quorvane\\Uninstall.exe"
have_vst3=$([ -f "$dist/Quorvane.vst3/Contents/x86_64-win/Quorvane.vst3" ] && echo 1 || echo 0)
have_clap=$([ -f "$dist/win64/Quorvane.clap" ] && echo 1 || echo 0)

clean=$(state)
echo blocker >"$(unix_path 'C:\blocker.txt')"
clean_with_blocker=$(state)
bad_runs=(
  "2|unknown switch|/S /BOGUS"
  "2|lower-case /s, not NSIS's switch|/s"
  "2|unknown component|/S /COMPONENTS=vst2-64,vst4"
  "2|empty component list|/S /COMPONENTS="
  "3|VST 2 folder under a file|/S /D=C:\\blocker.txt\\VSTPlugins"
  "3|32-bit VST 2 folder on a missing drive|/S /VST2_32DIR=Q:\\VSTPlugins"
  "3|relative 32-bit VST 2 folder|/S /VST2_32DIR=VSTPlugins"
)
for case in "${bad_runs[@]}"; do
  IFS='|' read -r want what args <<<"$case"
  # shellcheck disable=SC2086
  run setup.exe $args
  expect_status "$want" "setup $args ($what)"
  [ "$(state)" = "$clean_with_blocker" ] || fail "setup $args ($what) left something behind"
done
rm -f "$(unix_path 'C:\blocker.txt')"
echo "windows_setup: bad command lines and folders fail with their status and leave nothing"

# The older version, its 32-bit DLL in a folder of its own (with a space).
run old-setup.exe /S '/VST2_32DIR=C:\Old Plugins\x86'
expect_status 0 "the older setup"
cmp -s "$scratch/old-dist/Quorvane32.dll" "$(unix_path 'C:\Old Plugins\x86\Quorvane32.dll')" ||
  fail "the older setup did not install into its /VST2_32DIR="
[ "$(reg_value "$uninstall_key\\Quorvane" DisplayVersion)" = 0.9.0 ] || fail "the older setup's entry"

# This version over it, back to the usual 32-bit folder.
run setup.exe /S "/VST2_32DIR=$pf86\\VSTPlugins"
expect_status 0 "setup over the older install"
same_file "$dist/Quorvane64.dll" "$vst2_64"
same_file "$dist/Quorvane32.dll" "$vst2_32"
[ "$have_vst3" = 0 ] || same_file "$dist/Quorvane.vst3/Contents/x86_64-win/Quorvane.vst3" "$vst3"
[ "$have_clap" = 0 ] || same_file "$dist/win64/Quorvane.clap" "$clap"
[ -f "$(unix_path "$uninstaller")" ] || fail "no $uninstaller"
[ ! -e "$(unix_path 'C:\Old Plugins')" ] || fail "the older install's folder C:\\Old Plugins is left"
[ "$(find "$WINEPREFIX/drive_c" -name '*.qvnew' -o -name '*.qvold' | wc -l)" = 0 ] || fail "temporary files left"

# The entry: one, with this version's values.
entry="$uninstall_key\\Quorvane"
for pair in "DisplayName=Quorvane" "Publisher=brightloom" "DisplayVersion=$version" \
            "UninstallString=\"$uninstaller\" _?=$pf\\brightloom\\Quorvane" \
            "QuietUninstallString=\"$uninstaller\" /S _?=$pf\\brightloom\\Quorvane"; do
  name=${pair%%=*}
  got=$(reg_value "$entry" "$name")
  [ "$got" = "${pair#*=}" ] || fail "Uninstall entry: $name is '$got', expected '${pair#*=}'"
done
installed_files=("$vst2_64" "$vst2_32" "$uninstaller")
[ "$have_vst3" = 0 ] || installed_files+=("$vst3")
[ "$have_clap" = 0 ] || installed_files+=("$clap")
bytes=0
for f in "${installed_files[@]}"; do
  bytes=$((bytes + $(stat -c %s "$(unix_path "$f")")))
done
size=$(reg_value "$entry" EstimatedSize)
[ "$((size))" -eq $(((bytes + 1023) / 1024)) ] || fail "EstimatedSize $((size)) KiB, the files hold $bytes bytes"
entries=0
for v in /reg:64 /reg:32; do
  entries=$((entries + $(win reg query "$uninstall_key" /s $v 2>/dev/null | tr -d '\r' |
                         grep -c '^    DisplayName    REG_SZ    Quorvane$' || true)))
done
[ "$entries" -eq 1 ] || fail "$entries Uninstall entries named Quorvane after the upgrade"
echo "windows_setup: the upgrade put every file in place with dist/'s bytes; one Uninstall entry, version $version, $((size)) KiB"

# The installed builds, loaded from where they are.
got=$(win "$win64_render" "$vst2_64" | tr -d '\r') || fail "the 64-bit harness cannot render $vst2_64"
[ "$got" = "$expected_digest" ] || fail "$vst2_64 renders $got, the Linux build $expected_digest"
got=$(win "$win32_render" "$vst2_32" | tr -d '\r') || fail "the 32-bit harness cannot render $vst2_32"
[ "$got" = "$expected_digest" ] || fail "$vst2_32 renders $got, the Linux build $expected_digest"
formats="VST 2.4 64-bit and 32-bit"
# The VST3 and CLAP builds, where dist/ has them, against their Linux builds.
if [ "$have_vst3" = 1 ]; then
  want=$("$native_render" "$dist/Quorvane.vst3") || fail "the native harness cannot render $dist/Quorvane.vst3"
  got=$(win "$win64_render" "$cf\\VST3\\Quorvane.vst3" | tr -d '\r') || fail "the 64-bit harness cannot render the installed VST3 bundle"
  [ "$got" = "$want" ] || fail "the installed VST3 bundle renders $got, the Linux one $want"
  formats="$formats, VST3"
fi
if [ "$have_clap" = 1 ]; then
  want=$("$native_render" "$dist/Quorvane.clap") || fail "the native harness cannot render $dist/Quorvane.clap"
  got=$(win "$win64_render" "$clap" | tr -d '\r') || fail "the 64-bit harness cannot render $clap"
  [ "$got" = "$want" ] || fail "$clap renders $got, the Linux build $want"
  formats="$formats, CLAP"
fi
echo "windows_setup: installed $formats render the Linux builds' bits"

# A host holding the 64-bit DLL: setup and uninstaller refuse, nothing changes.
installed=$(state)
mkfifo hold
win "$win64_render" --hold "$vst2_64" <hold >held.txt &
holder=$!
exec 3>hold
for _ in $(seq 100); do
  grep -q loaded held.txt 2>/dev/null && break
  sleep 0.1
done
grep -q loaded held.txt || fail "the holder did not load $vst2_64"
set +e
win "$scratch/setup.exe" /S
status=$?
set -e
expect_status 4 "setup while a host holds $vst2_64"
[ "$(state)" = "$installed" ] || fail "setup changed the install while a host held $vst2_64"
line=$(reg_value "$entry" QuietUninstallString)
printf '@%s\r\n@exit /b %%errorlevel%%\r\n' "$line" >"$WINEPREFIX/drive_c/uninstall-quorvane.cmd"
set +e
win cmd /c 'C:\uninstall-quorvane.cmd' >/dev/null
status=$?
set -e
rm -f "$WINEPREFIX/drive_c/uninstall-quorvane.cmd"
expect_status 4 "uninstall while a host holds $vst2_64"
exec 3>&-
wait $holder || true
wineserver -w
[ "$(state)" = "$installed" ] || fail "the uninstaller changed the install while a host held $vst2_64"

# A read-only DLL: the same.
win attrib +r "$vst2_32"
installed=$(state)
run setup.exe /S
expect_status 4 "setup over a read-only $vst2_32"
[ "$(state)" = "$installed" ] || fail "setup changed the install over a read-only $vst2_32"
win attrib -r "$vst2_32"
echo "windows_setup: a DLL in use or read-only stops setup and uninstaller (status 4), nothing changed"

uninstall
expect_status 0 "the silent uninstall"
[ "$(state)" = "$clean" ] || { diff <(echo "$clean") <(state) >&2 || true; fail "the uninstall left something behind"; }
! reg_has_key "$entry" && ! reg_has_key "$record_key" || fail "the uninstall left a registry key"

# One component only.
run setup.exe /S /COMPONENTS=vst2-32
expect_status 0 "setup /COMPONENTS=vst2-32"
same_file "$dist/Quorvane32.dll" "$vst2_32"
for f in "$vst2_64" "$vst3" "$clap"; do
  [ ! -e "$(unix_path "$f")" ] || fail "setup /COMPONENTS=vst2-32 installed $f"
done
uninstall
expect_status 0 "the silent uninstall after /COMPONENTS=vst2-32"
[ "$(state)" = "$clean" ] || fail "the uninstall after /COMPONENTS=vst2-32 left something behind"
echo "windows_setup: the silent uninstall leaves nothing; a component left out is not installed"

# --- 32-bit Windows ---------------------------------------------------------
use "$pfx32" ""
clean=$(state)
run setup.exe /S /COMPONENTS=vst2-64
expect_status 2 "setup /COMPONENTS=vst2-64 on 32-bit Windows"
[ "$(state)" = "$clean" ] || fail "a refused setup on 32-bit Windows left something behind"
run setup.exe /S
expect_status 0 "setup on 32-bit Windows"
same_file "$dist/Quorvane32.dll" 'C:\Program Files\VSTPlugins\Quorvane32.dll'
[ "$(find "$WINEPREFIX/drive_c" -name 'Quorvane64.dll' -o -name 'Quorvane.vst3' -o -name 'Quorvane.clap' | wc -l)" = 0 ] ||
  fail "setup on 32-bit Windows installed a 64-bit build"
got=$(win "$win32_render" 'C:\Program Files\VSTPlugins\Quorvane32.dll' | tr -d '\r') ||
  fail "the 32-bit harness cannot render on 32-bit Windows"
[ "$got" = "$expected_digest" ] || fail "Quorvane32.dll on 32-bit Windows renders $got, the Linux build $expected_digest"
# /D= moves the DLL (the old folder, created by setup, goes); the next setup
# keeps the folder used before.
run setup.exe /S '/D=C:\VST 2 x86'
expect_status 0 "setup /D= on 32-bit Windows"
run setup.exe /S
expect_status 0 "setup again on 32-bit Windows"
same_file "$dist/Quorvane32.dll" 'C:\VST 2 x86\Quorvane32.dll'
[ ! -e "$(unix_path 'C:\Program Files\VSTPlugins')" ] || fail "the folder setup moved away from is left"
uninstall
expect_status 0 "the silent uninstall on 32-bit Windows"
[ "$(state)" = "$clean" ] || fail "the uninstall on 32-bit Windows left something behind"
echo "windows_setup: on 32-bit Windows only Quorvane32.dll, in Program Files\\VSTPlugins, then where /D= and the next setup keep it; renders the same bits; uninstalls cleanly"
