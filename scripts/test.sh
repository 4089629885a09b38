#!/usr/bin/env bash
# Builds everything and runs every test: the CTest suite, each fuzz target,
# then the suite again built with AddressSanitizer and UndefinedBehaviorSanitizer.
# The suite's build is Release (-O3, what packagers build) and the instrumented
# one RelWithDebInfo (-O2), both with warnings as errors: the optimiser's false
# warnings differ between the two levels, and either would stop a user's build.
set -euo pipefail
cd "$(dirname "$0")/.."
phase() { echo "== $1 ($(date -u +%H:%M:%S))"; }
phase "build"
scripts/build.sh -DCMAKE_BUILD_TYPE=Release
phase "test suite"
(cd build && ctest --output-on-failure -j2 --timeout 600)
phase "fuzz targets"
scripts/fuzz.sh "${QUONK_FUZZ_SECONDS:-60}"
phase "sanitizer build and test suite"
scripts/sanitize.sh
phase "all tests passed"
