#!/usr/bin/env bash
# Builds everything with AddressSanitizer and UndefinedBehaviorSanitizer into
# ./build-asan and runs the whole CTest suite there; any report fails the test
# that caused it. Tests labelled no-sanitize measure what the instrumentation
# itself changes and are left out (each says why where it is added).
set -euo pipefail
cd "$(dirname "$0")/.."
launcher=()
command -v ccache >/dev/null && launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
cmake -S . -B build-asan -G Ninja -DQUONK_SANITIZE=ON -DQUONK_WERROR=ON "${launcher[@]}" >/dev/null
cmake --build build-asan
scripts/install-s3rver.sh build-asan
cd build-asan
ctest --output-on-failure -j2 -LE no-sanitize
