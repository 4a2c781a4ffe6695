#!/usr/bin/env bash
# The test command: installs what is missing, configures the sanitizer build,
# builds and runs every test with one job more than there are cores (links
# and the tests' waits leave a core idle otherwise).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Asan >/dev/null
jobs=$(( $(nproc) + 1 ))
cmake --build build-asan -j "$jobs"
cd build-asan
ctest -j "$jobs" --output-on-failure --timeout 300
