#!/usr/bin/env bash
# The demo's steps, run by scripts/demo.sh inside tests/env/desktop-session.
set -euo pipefail
build=$1
pids=()
cleanup() { for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done; }
trap cleanup EXIT

has_name() {
    dbus-send --session --print-reply --dest=org.freedesktop.DBus / \
        org.freedesktop.DBus.NameHasOwner "string:$1" 2>/dev/null | grep -q 'boolean true'
}
wait_for() { for _ in $(seq 300); do "$@" && return 0; sleep 0.1; done; return 1; }
clipboard() { xclip -o -selection clipboard 2>/dev/null || true; }

echo -n demo | gnome-keyring-daemon --unlock --components=secrets >/dev/null
wait_for has_name org.freedesktop.secrets
dunst >/dev/null 2>&1 & pids+=($!)

if curl -s -o /dev/null http://127.0.0.1:8917/; then
    echo "Something already listens on 127.0.0.1:8917, quonk's built-in server address; stop it first." >&2
    exit 1
fi
"$build/server/quonk-server" --demo --data "$HOME/server" >"$HOME/server.out" 2>"$HOME/server.log" &
pids+=($!)
wait_for grep -q 'listening on' "$HOME/server.out"
read -r _ _ email _ password < <(grep 'demo account' "$HOME/server.out")
echo "Reference server at http://127.0.0.1:8917, demo account $email"

echo "Logging in as $email (the key goes to the keyring)"
printf '%s\n' "$password" | "$build/quonk-cli/quonk-cli" login "$email"

"$build/quonk/quonk" >"$HOME/quonk.log" 2>&1 & pids+=($!)
wait_for has_name in.quonk.Quonk
echo "quonk is running in the tray"

picture=$HOME/picture.png
/usr/bin/convert -size 640x360 gradient:'#2a6f97-#a9d6e5' -gravity center -pointsize 42 \
    -fill white -annotate 0 "quonk $(date +%H:%M:%S)" "$picture"
"$build/quonk/quonk" "$picture"
wait_for sh -c 'xclip -o -selection clipboard 2>/dev/null | grep -q "^http://127.0.0.1:8917/"'
first=$(clipboard)
echo "Uploaded $picture, link on the clipboard: $first"

# The hot keys are grabbed while quonk starts up: give it a moment.
sleep 1
xdotool key super+alt+shift+3
wait_for sh -c "xclip -o -selection clipboard 2>/dev/null | grep -v -x -F '$first' | grep -q '^http'"
echo "Captured the whole desktop with Super+Alt+Shift+3, link on the clipboard: $(clipboard)"

echo "The account's latest uploads (id, date, views, size, link, name):"
"$build/quonk-cli/quonk-cli" history
