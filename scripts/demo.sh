#!/usr/bin/env bash
# quonk's main job end to end on a private desktop (its own Xvfb display, tray,
# notification daemon, keyring and home folder, so nothing of yours is touched):
# the reference server with its demo account, a login, the tray app, a file
# handed to it and a full-desktop capture by hot key, each link read back from
# the clipboard.
set -euo pipefail
cd "$(dirname "$0")/.."
echo "Building quonk (a first run takes several minutes)..." >&2
scripts/build.sh >&2
exec tests/env/desktop-session scripts/demo-desktop.sh "$PWD/build"
