#!/usr/bin/env bash
# Builds the programs, writes the sample disc beside them and starts the
# viewer from the disc as its launcher does, with the CT study (private id
# 1001). On an X display the viewer stays until its window is closed; without
# one the viewer runs on the headless display, its screen is written to
# build/run-screenshot.png once it has stayed unchanged for 2 s (at most
# 60 s), the viewer is closed and the picture's path is printed.
set -euo pipefail

cd "$(dirname "$0")/.."
root=$PWD
build=$root/build
disc=$build/sample-disc
stamp=$build/sample-disc.stamp
screenshot=$build/run-screenshot.png
study=1001

bash scripts/install-deps.sh

cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" --target programs MakeSampleDisc

# The disc links the programs; a rebuild leaves its links stale.
if [[ ! -f $stamp || ! -d $disc/Viewer || -n $(find "$build/bin" -newer "$stamp" -print -quit) ]]; then
  "$build/bin/MakeSampleDisc" --output "$disc" --size full --force --programs "$build/bin"
  touch "$stamp"
fi

viewer=$disc/Viewer
headless=0
if [[ ${QOR_DISPLAY:-} == headless || -z ${DISPLAY:-} ]]; then
  headless=1
  export QOR_DISPLAY=headless
fi

rm -f "$screenshot"
export QOR_HEADLESS_SCREENSHOT=$screenshot
"$viewer/Launchpin" "$viewer" "$study"

if ((headless == 0)); then
  echo "The viewer runs on $DISPLAY; close its window to end."
  while pgrep -f "^$viewer/Lumiscope" >/dev/null; do sleep 1; done
  exit 0
fi

# Waits until the picture stayed the same for 2 s, 60 s at most.
last="" still=0
for ((tick = 0; tick < 600; tick++)); do
  sleep 0.1
  now=$(cksum "$screenshot" 2>/dev/null || true)
  if [[ -n $now && $now == "$last" ]]; then
    still=$((still + 1))
    ((still >= 20)) && break
  else
    still=0
    last=$now
  fi
done
"$viewer/Launchpin" "$viewer" WM_CLOSE

if [[ -s $screenshot && $still -ge 20 ]]; then
  echo "$screenshot"
else
  echo "run.sh: the viewer wrote no steady picture of its screen" >&2
  exit 1
fi
