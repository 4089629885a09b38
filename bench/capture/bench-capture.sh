#!/usr/bin/env bash
# Key press to link on the clipboard for a full-desktop capture of a 3840x2160
# screen, and release to link for an area, uploaded to quonk-server on
# loopback, against maim, md5sum, curl and xclip doing the same in the same
# run; on a desktop with a photo and on an ordinary one (a flat background
# with two windows of text). Usage: bench/capture/bench-capture.sh [runs]
set -euo pipefail
cd "$(dirname "$0")/../.."
build=${QUONK_BUILD:-build}
export QUONK_SCREEN=3840x2160x24
exec tests/env/desktop-session "$build/bench/capture/bench_capture" "${1:-9}"
