#!/usr/bin/env bash
# A recording of the whole 1280×720 screen at 30 frames a second while a test
# pattern moves on it, uploaded: frames dropped, the time from the stop to the
# clip being ready and to its link, and the tray's resident memory.
# Usage: bench/record/bench-record.sh [seconds] [mp4|gif]   (defaults 30 and mp4)
set -euo pipefail
cd "$(dirname "$0")/../.."
build=$(realpath "${QUONK_BUILD:-build}")
export QUONK_SCREEN=${QUONK_SCREEN:-1280x720x24}
exec tests/env/desktop-session bench/record/record-desktop.sh "$build" "${1:-30}" "${2:-mp4}"
