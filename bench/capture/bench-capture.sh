#!/usr/bin/env bash
# Key press to link on the clipboard for a full-desktop capture of a 3840x2160
# screen, uploaded to quonk-server on loopback, against maim and curl doing
# the same in the same run. Usage: bench/capture/bench-capture.sh [runs]
set -euo pipefail
cd "$(dirname "$0")/../.."
build=${QUONK_BUILD:-build}
export QUONK_SCREEN=3840x2160x24
exec tests/env/desktop-session "$build/bench/capture/bench_capture" "${1:-9}"
