#!/usr/bin/env bash
# The test command: installs what is missing, configures the sanitizer build,
# builds with every core and runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Asan >/dev/null
cmake --build build-asan -j "$(nproc)"
cd build-asan
ctest -j "$(nproc)" --output-on-failure --timeout 300
