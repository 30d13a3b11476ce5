#!/usr/bin/env bash
# A battery of hostile inputs for `orvalis info` and `orvalis stitch`: project files made to
# mislead the readers, and files that are not files. Each case ends truthfully when the command
# ends within the time allowed, with a non-zero status and a message on standard error naming
# the input. Prints one line per case and the count of truthful endings.
#
#   tests/hostile/battery.sh build/app/orvalis
set -uo pipefail
orvalis=${1:?usage: battery.sh ORVALIS}
limit=${LIMIT:-10}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

pto_image() { printf 'i w4000 h3000 f3 v180 y%s p0 r0 a0 b0 c0 d0 e0 n"cam%s.mp4"\n' "$1" "${2:-0}"; }
pts_image() { printf '#-imgfile 4000 3000 "cam%s.jpg"\no f3 y%s r0 p0 v180 a0 b0 c0 d0 e0\n' "${2:-0}" "$1"; }
pto_rig() { # yaw of the first image, then two more at 120 and 240
  { echo "p f2 w4096 h2048 v360"; pto_image "$1" 0; pto_image 120 1; pto_image 240 2; } >"$work/$2"
}

pto_rig inf yaw-inf.pto
pto_rig -inf yaw-minus-inf.pto
pto_rig nan yaw-nan.pto
pto_rig 0x10 yaw-hex.pto
pto_rig 12deg yaw-letters.pto
pto_rig 1e999 yaw-overflow.pto
{ echo "p f2 w4096 h2048 v360"; echo 'i w4000 h3000 f0x3 v180 y0'; pto_image 120 1; pto_image 240 2; } >"$work/lens-hex.pto"
{ echo "p f2 w4096 h2048 v360"; echo 'i w4000 h3000 f3 vinf y0'; pto_image 120 1; pto_image 240 2; } >"$work/fov-inf.pto"
{ echo "p f2 w4096 h2048 v360"; printf 'i w4000 h3000 f3 v180 y-1\0002\n'; pto_image 120 1; pto_image 240 2; } >"$work/nul.pto"
{ echo "p f2 w4096 h2048 v360"; printf '#%04100di w4000 h3000 f3 v180 y60\n' 0; pto_image 0 0; pto_image 120 1; pto_image 240 2; } >"$work/long-comment.pto"
{ echo "p f2 w4096 h2048 v360"; for k in 1 2; do pto_image 0 0; pto_image 120 1; pto_image 240 2; done; } >"$work/twice.pto"
{ pts_image inf 0; pts_image 180 1; } >"$work/yaw-inf.pts"
{ pts_image 0x10 0; pts_image 180 1; } >"$work/yaw-hex.pts"
{ for k in 1 2; do pts_image 0 0; pts_image 180 1; done; } >"$work/twice.pts"
{ echo "p f2 w4096 h2048 v360"; for ((k = 0; k < 100000; ++k)); do echo "i w10 h10 f3 v90 y$((k % 360))"; done; } >"$work/many.pto"
mkfifo "$work/fifo.pto"
mkdir "$work/dir.pto"
ln -s /dev/zero "$work/zero.pto"
ln -s /dev/null "$work/null.pto"
truncate -s 8G "$work/sparse.pto"
truncate -s 4G "$work/nuls.pts"
{ echo "p f2 w4096 h2048 v360"; pto_image 0 0; } >"$work/one.pto"
ffmpeg -loglevel error -f lavfi -i testsrc=size=320x240:rate=10 -t 1 -pix_fmt yuv420p "$work/cam.mp4"
mkfifo "$work/fifo.mp4"
ln -s /dev/zero "$work/zero.mp4"

truthful=0 total=0
run_case() { # name, then the command's arguments
  local name=$1 input=$2
  shift 2
  total=$((total + 1))
  local started=$SECONDS status
  timeout -s KILL "$limit" "$orvalis" "$@" >"$work/out" 2>"$work/err" </dev/null
  status=$?
  local took=$((SECONDS - started)) verdict=untruthful
  if [ "$status" = 137 ]; then
    verdict="untruthful (still running after ${limit}s)"
  elif [ "$status" != 0 ] && [ "$status" -lt 128 ] && grep -qF "$(basename "$input")" "$work/err"; then
    verdict=truthful
    truthful=$((truthful + 1))
  elif [ "$status" = 0 ]; then
    verdict="untruthful (exit 0)"
  else
    verdict="untruthful (exit $status)"
  fi
  printf '%-22s %3ss  %s: %s\n' "$name" "$took" "$verdict" "$(head -c 160 "$work/err" | tr '\n' ' ')"
}

for f in yaw-inf.pto yaw-minus-inf.pto yaw-nan.pto yaw-hex.pto yaw-letters.pto yaw-overflow.pto lens-hex.pto \
  fov-inf.pto nul.pto long-comment.pto twice.pto yaw-inf.pts yaw-hex.pts twice.pts many.pto fifo.pto dir.pto \
  zero.pto null.pto sparse.pto nuls.pts; do
  run_case "info $f" "$work/$f" info "$work/$f"
done
run_case "info 300 cameras" "$work/many.pto" info --cameras 300 "$work/many.pto"
run_case "info video fifo.mp4" "$work/fifo.mp4" info "$work/one.pto" "$work/fifo.mp4"
run_case "info video zero.mp4" "$work/zero.mp4" info "$work/one.pto" "$work/zero.mp4"
run_case "info video dir.pto" "$work/dir.pto" info "$work/one.pto" "$work/dir.pto"
for f in fifo.pto zero.pto yaw-inf.pto twice.pto; do
  run_case "stitch $f" "$work/$f" stitch "$work/$f" "$work/cam.mp4" "$work/cam.mp4" "$work/cam.mp4" -o "$work/out.mp4" -y
done
run_case "stitch video fifo.mp4" "$work/fifo.mp4" stitch "$work/one.pto" "$work/fifo.mp4" -o "$work/out.mp4" -y
run_case "stitch video zero.mp4" "$work/zero.mp4" stitch "$work/one.pto" "$work/zero.mp4" -o "$work/out.mp4" -y
echo "truthful endings: $truthful of $total"
