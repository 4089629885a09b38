#!/usr/bin/env bash
# The tray's resident memory over many whole-desktop captures, each uploaded:
# it must stay flat once the first ones have warmed up caches and pools.
# Usage: bench/upload/bench-soak.sh [captures] [warm-up]   (defaults 600 and 100)
set -euo pipefail
cd "$(dirname "$0")/../.."
build=$(realpath "${QUONK_BUILD:-build}")
export QUONK_SCREEN=${QUONK_SCREEN:-1920x1080x24}
exec tests/env/desktop-session bench/upload/soak-desktop.sh "$build" "${1:-600}" "${2:-100}"
