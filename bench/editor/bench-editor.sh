#!/usr/bin/env bash
# Time to open the editor on a 3840x2160 capture (to its first frame on the
# screen) and the frame time while a rectangle is dragged over it, on an Xvfb
# screen of that size. Usage: bench/editor/bench-editor.sh [runs]
set -euo pipefail
cd "$(dirname "$0")/../.."
build=${QUONK_BUILD:-build}
export QUONK_SCREEN=3840x2160x24
exec tests/env/desktop-session "$build/bench/editor/bench_editor" "${1:-5}"
