#!/usr/bin/env bash
# Builds the thread-heavy libraries with the thread sanitizer (build-tsan/)
# and runs the tests labelled "threads" under it: the kernel's waits and
# queues, the window queues, drawing threads against window changes, the
# engine's data objects, registry, loaders and timer, the study source and
# the configuration list.
# Not part of CI (it takes a while); run it before submitting work on threads.
#   scripts/tsan.sh [jobs]
set -euo pipefail
cd "$(dirname "$0")/.."
jobs="${1:-$(nproc)}"
launcher=()
if command -v ccache >/dev/null; then
  launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
fi
cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=Tsan "${launcher[@]}" >/dev/null
cmake --build build-tsan -j "$jobs" --target \
  platform_kernel_tests platform_ui_tests platform_ui_thread_tests pictora_tests underlay_tests settlet_tests
# A race report makes the test program fail (exit code 66).
export TSAN_OPTIONS="${TSAN_OPTIONS:-halt_on_error=0 second_deadlock_stack=1}"
# The sanitizer needs the address layout it was built for; without address
# randomisation it also runs on kernels with many random bits.
run=()
if command -v setarch >/dev/null && setarch "$(uname -m)" -R true 2>/dev/null; then
  run=(setarch "$(uname -m)" -R)
fi
cd build-tsan
"${run[@]}" ctest -L threads -j "$jobs" --output-on-failure --timeout 1200
