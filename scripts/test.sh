#!/usr/bin/env bash
# Builds everything and runs every test: the CTest suite, each fuzz target,
# then the suite again built with AddressSanitizer and UndefinedBehaviorSanitizer.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/build.sh
(cd build && ctest --output-on-failure -j2 --timeout 600)
scripts/fuzz.sh "${QUONK_FUZZ_SECONDS:-60}"
scripts/sanitize.sh
