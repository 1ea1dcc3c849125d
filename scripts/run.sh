#!/usr/bin/env bash
# Sets everything up, builds Ombrin and starts the desktop application. Where no display can be
# reached it says so and shows how to run it on a virtual X server instead.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
cmake -S . -B build/release -DCMAKE_BUILD_TYPE=RelWithDebInfo -DOMBRIN_APP=ON >/dev/null
cmake --build build/release -j "${OMBRIN_JOBS:-$(nproc)}"
app=build/release/app/ombrin
if [ ! -x "$app" ]; then
  echo "run.sh: the build has no $app" >&2
  exit 1
fi

display_reachable() {
  case "${QT_QPA_PLATFORM:-}" in
    offscreen*|minimal*|vnc*) return 0 ;;
    wayland*) [ -n "${WAYLAND_DISPLAY:-}" ] && return 0 ;;
  esac
  [ -n "${WAYLAND_DISPLAY:-}" ] && [ -z "${QT_QPA_PLATFORM:-}" ] && return 0
  [ -n "${DISPLAY:-}" ] || return 1
  if command -v xdpyinfo >/dev/null 2>&1; then
    timeout 5 xdpyinfo >/dev/null 2>&1
  else
    return 0
  fi
}

if ! display_reachable; then
  cat >&2 <<MSG
run.sh: no display can be reached (DISPLAY='${DISPLAY:-}', WAYLAND_DISPLAY='${WAYLAND_DISPLAY:-}'),
so Ombrin's window has nowhere to appear. To run it on a virtual X server (number 99 here):

    xvfb-run -n 99 -s "-screen 0 1280x1024x24" env QT_QPA_PLATFORM=xcb $app

and to see it, take a screenshot from another shell:

    DISPLAY=:99 import -window root ombrin.png

or run scripts/e2e.sh, which drives the program there and keeps its screenshots in build/e2e.
MSG
  exit 2
fi
exec "$app" "$@"
