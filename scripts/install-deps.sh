#!/usr/bin/env bash
# Installs every Debian package the build, the tests and the programs need.
# Safe to run again: packages already present are left alone.
set -euo pipefail

packages=(
  # build and tests
  g++ cmake ninja-build pkg-config libgtest-dev libgmock-dev libbenchmark-dev
  clang libclang-rt-14-dev
  # a faster linker for the many large test programs
  lld
  # text
  libfreetype-dev libfontconfig-dev fonts-dejavu-core
  # X11 display, and a virtual screen for its tests
  libx11-dev libxext-dev libxrandr-dev xvfb xauth libxtst-dev
  # a window manager for the X11 tests of moves and sizes it takes over
  openbox
  # images
  libpng-dev
  # the stand-in print server's PDF and PNG pages
  libcairo2-dev
  # a DICOM storage service for the stand-in send server's tests
  dcmtk
  # DICOM and codecs
  libgdcm-dev libjpeg62-turbo-dev libopenjp2-7-dev
  # page host
  liblitehtml-dev libgumbo-dev duktape-dev
  # real DICOM test files (data only)
  python3-pydicom
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  echo "install-deps: all packages present"
  exit 0
fi

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
echo "install-deps: installing ${missing[*]}"
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
echo "install-deps: done"
