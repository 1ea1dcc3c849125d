#!/usr/bin/env bash
# Sets everything up, builds Ombrin and starts it. Until the desktop application lands this
# runs the command-line probe on a sample GIF.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
cmake -S . -B build/release -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build/release -j "$(nproc)"
if [ -x build/release/app/ombrin ]; then
  exec build/release/app/ombrin "$@"
fi
sample=${1:-tests/data/sample.gif}
if [ -x build/release/bench/gifprobe ] && [ -f "$sample" ]; then
  build/release/bench/gifprobe info "$sample"
else
  echo "built; the desktop application and the probe are not there yet"
fi
