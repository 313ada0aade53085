#!/usr/bin/env bash
# The command-line LV2 hosts on the installed bundle: tools/install.sh into
# a scratch HOME, then lv2apply and lv2file render files through
# ~/.lv2/Quorvane.lv2, and each result must equal, bit for bit, what the
# installed quorvane-render makes through the VST 2.4 library with the same
# settings. The seeds line up: both hosts create one instance in a fresh
# process whose rand() nobody has drawn from (glibc starts as after
# srand(1)), and quorvane-render calls srand(1) before each instance.
# The presets must give what quorvane-render --demo plays. Last, uninstall
# must leave the HOME as empty as it was.
#
# usage: hosts_test.sh INSTALL_SH DIST_DIR SCRATCH_DIR
set -euo pipefail
install_sh=$1
dist=$2
scratch=$3

rm -rf "$scratch"
mkdir -p "$scratch/home"
cd "$scratch"
export HOME=$scratch/home
# The hosts' default search path, which starts with ~/.lv2.
unset LV2_PATH
uri=urn:brightloom:quorvane
failures=0

fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

"$install_sh" --from "$dist" >/dev/null
render=$HOME/.local/bin/quorvane-render

lv2ls | grep -qx "$uri" || fail "lv2ls does not list $uri from ~/.lv2"

# The sample data only, as 32-bit floats: the hosts write different headers.
samples() {
  sox "$1" -t raw -e floating-point -b 32 - 2>/dev/null
}
same_samples() { # what a b
  samples "$2" >a.raw || true
  samples "$3" >b.raw || true
  if [ ! -s a.raw ] || [ ! -s b.raw ]; then
    fail "$1: $2 or $3 is missing or holds no samples"
  elif ! cmp -s a.raw b.raw; then
    fail "$1: $2 and $3 differ"
  fi
}

# Stereo, float, 44.1 kHz: two tones and noise, then half a second of
# silence, where the noise words alone decide the output.
sox -n -r 44100 -c 2 -b 32 -e floating-point tone.wav \
  synth 1.5 sine 220 whitenoise gain -9 pad 0 0.5 2>/dev/null

# voicing index, voicing name, Drive %, Output
while read -r index name drive output; do
  tag=$name-$drive-$output
  "$render" -q tone.wav -o "vst-$tag.wav" --console "$name" --drive "$drive" --output "$output"
  lv2apply -i tone.wav -o "lv2apply-$tag.wav" \
    -c console "$index" -c drive "$drive" -c output "$output" "$uri" 2>/dev/null
  lv2file -i tone.wav -o "lv2file-$tag.wav" \
    -p "console:$index" -p "drive:$drive" -p "output:$output" "$uri" >/dev/null 2>&1
  same_samples "lv2apply $tag" "lv2apply-$tag.wav" "vst-$tag.wav"
  same_samples "lv2file $tag" "lv2file-$tag.wav" "vst-$tag.wav"
done <<'EOF'
0 Neve 0 1
1 API 35 0.8
2 SSL 60 1
3 Teac 120 0.5
4 Mackie 200 1
EOF

# The presets are what the demo plays.
"$render" --demo -o demo >/dev/null
for name in Neve API SSL Teac Mackie; do
  file=$(echo "$name" | tr '[:upper:]' '[:lower:]').wav
  lv2file -i demo/dry.wav -o "preset-$file" --preset="$name" "$uri" >/dev/null 2>&1
  same_samples "lv2file --preset=$name" "preset-$file" "demo/$file"
done

"$install_sh" --uninstall >/dev/null
# The hosts may have left their own settings; what the install put there
# must all be gone, and a HOME that only saw install and uninstall is empty.
left=$(find "$HOME" -mindepth 1 \( -path "$HOME/.lv2*" -o -path "$HOME/.vst*" -o -path "$HOME/.local*" \))
[ -z "$left" ] || fail "uninstall left: $left"
mkdir clean-home
HOME=$scratch/clean-home "$install_sh" --from "$dist" >/dev/null
HOME=$scratch/clean-home "$install_sh" --uninstall >/dev/null
left=$(find clean-home -mindepth 1)
[ -z "$left" ] || fail "install and uninstall left: $left"

if [ "$failures" -ne 0 ]; then
  exit 1
fi
echo "hosts: lv2apply, lv2file and the presets equal quorvane-render bit for bit; uninstall left nothing"
