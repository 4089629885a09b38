#!/usr/bin/env bash
# In a headless GNOME Shell: what quonk's capture through the Screenshot
# portal adds to the portal's own answer (read, delete, cut out, encode).
# Usage: bench/capture/bench-portal-capture.sh [runs]   (QUONK_SCREEN=WxH to change)
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=$(cd "${QUONK_BUILD:-$root/build}" && pwd)
runs=${1:-9}
if [ -z "${WAYLAND_DISPLAY:-}" ]; then
    QUONK_SCREEN=${QUONK_SCREEN:-1920x1080} exec "$root/tests/env/gnome-session" "$0" "$runs"
fi
# As if the user had allowed screenshots once.
gdbus call --session --dest org.freedesktop.impl.portal.PermissionStore \
    --object-path /org/freedesktop/impl/portal/PermissionStore \
    --method org.freedesktop.impl.portal.PermissionStore.SetPermission \
    screenshot true screenshot '' "['yes']" > /dev/null
"$build/bench/capture/bench_portal_capture" "$runs"
