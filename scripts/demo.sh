#!/usr/bin/env bash
# quonk's main job end to end: builds everything, starts the reference server
# with its demo account on the built-in address, and uploads a picture with
# the terminal front end, printing the link and the account's history.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/build.sh >/dev/null
server=build/server/quonk-server
cli=build/quonk-cli/quonk-cli
data=${QUONK_DEMO_DATA:-${XDG_DATA_HOME:-$HOME/.local/share}/quonk-server}
api=http://127.0.0.1:8917

if ! curl -s -o /dev/null "$api/dl/quonk-mac.txt"; then
    "$server" --demo --data "$data" >/tmp/quonk-demo-server.log 2>&1 &
    server_pid=$!
    trap 'kill $server_pid 2>/dev/null' EXIT
    for _ in $(seq 50); do grep -q 'listening on' /tmp/quonk-demo-server.log && break; sleep 0.1; done
fi
grep -h 'demo account' /tmp/quonk-demo-server.log 2>/dev/null || true

picture=$(mktemp --suffix=.png)
trap 'rm -f "$picture"; [ -n "${server_pid:-}" ] && kill $server_pid 2>/dev/null' EXIT
/usr/bin/convert -size 640x360 gradient:'#2a6f97-#a9d6e5' -gravity center -pointsize 42 \
    -fill white -annotate 0 "quonk $(date +%H:%M:%S)" "$picture"

# The demo key goes to the front end through the environment, never an argument.
QUONK_API_KEY=$("$server" --data "$data" user show-key demo@quonk.example)
export QUONK_API_KEY
echo "Uploading $picture to $api ..."
"$cli" --api "$api" up "$picture"
echo "Latest uploads (id, date, views, size, link, name):"
"$cli" --api "$api" history
