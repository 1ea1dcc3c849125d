#!/usr/bin/env bash
# Installs the Debian packages Ombrin needs to build, test and run; only what is missing.
set -euo pipefail
packages=(
  build-essential cmake pkg-config git python3
  clang libclang-rt-14-dev
  libjpeg62-turbo-dev libpng-dev libfontconfig-dev libfreetype-dev fonts-dejavu-core
  libgtest-dev libgmock-dev libbenchmark-dev
  libgif-dev gifsicle imagemagick
  qt6-base-dev xvfb xauth xdotool fonts-liberation2 x11-utils
)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
