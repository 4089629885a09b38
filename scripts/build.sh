#!/usr/bin/env bash
# Configures and builds quonk into ./build (after installing what it needs).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
launcher=()
command -v ccache >/dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
cmake -S . -B build -G Ninja -DQUONK_WERROR=ON "${launcher[@]}" "$@"
cmake --build build
