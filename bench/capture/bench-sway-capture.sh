#!/usr/bin/env bash
# On a headless sway at 3840x2160 showing an ordinary desktop (a flat
# background with two windows of text) as its background:
# `quonk --action capture-desktop` to the link
# readable with wl-paste, against grim, curl -F and wl-copy doing the same in
# the same run, both uploading to quonk-server on loopback; then where
# quonk's time goes, step by step (bench_sway_capture).
# Usage: bench/capture/bench-sway-capture.sh [runs]
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=$(cd "${QUONK_BUILD:-$root/build}" && pwd)
runs=${1:-9}
if [ -z "${WAYLAND_DISPLAY:-}" ]; then
    QUONK_SCREEN=3840x2160 exec "$root/tests/env/wayland-session" "$0" "$runs"
fi
work=$(mktemp -d)
pids=()
cleanup() { for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done; rm -rf "$work"; }
trap cleanup EXIT
ms() { echo $(( ($(date +%s%N) - $1) / 1000000 )); }
median() { printf '%s\n' "$@" | sort -n | sed -n "$(( ($# + 1) / 2 ))p"; }

"$build/bench/capture/bench_sway_capture" --desktop "$work/desktop.png"
swaymsg output '*' bg "$work/desktop.png" stretch > /dev/null
until grim -g '100,100 1x1' -t ppm - | tail -c 3 | od -An -tu1 | grep -q '58 *110 *140'; do
    sleep 0.1
done

server=$build/server/quonk-server
"$server" --listen 127.0.0.1:0 --data "$work/data" --max-upload-mb 200 > "$work/server.out" 2>&1 &
pids+=($!)
until url=$(grep -o 'listening on http://[^ ]*' "$work/server.out" | cut -d' ' -f3); [ -n "$url" ]; do
    sleep 0.05
done
echo password1 | "$server" --data "$work/data" user add bench@example.com > /dev/null
key=$("$server" --data "$work/data" user show-key bench@example.com)

echo -n pass | gnome-keyring-daemon --foreground --unlock --components=secrets > /dev/null 2>&1 &
pids+=($!)
until gdbus call --session --dest org.freedesktop.DBus --object-path /org/freedesktop/DBus \
    --method org.freedesktop.DBus.NameHasOwner org.freedesktop.secrets 2> /dev/null | grep -q true; do
    sleep 0.1
done
echo -n "$key" | secret-tool store --label="quonk API key" xdg:schema org.qt.keychain \
    server in.quonk.mac user apikey type plaintext
mkdir -p "$XDG_CONFIG_HOME/quonk"
printf '[General]\nemail=bench@example.com\napiURL=%s\nplaySound=false\n' "$url" \
    > "$XDG_CONFIG_HOME/quonk/quonk.conf"
"$build/quonk/quonk" 2> "$work/quonk.log" &
pids+=($!)
until gdbus call --session --dest org.freedesktop.DBus --object-path /org/freedesktop/DBus \
    --method org.freedesktop.DBus.NameHasOwner in.quonk.Quonk 2> /dev/null | grep -q true; do
    sleep 0.05
done
sleep 1

# Each new clipboard content arrives as a line, without polling that would
# take the cores the capture needs.
mkfifo "$work/clips"
wl-paste --no-newline --watch sh -c 'cat; echo' > "$work/clips" &
pids+=($!)
exec 3< "$work/clips"

# Both sides stop the clock when the watcher reads their link; wl-copy exits
# before that, and the ratio to its exit is printed as well.
tools=() copied=() quonk=() before=
for _ in $(seq "$runs"); do
    start=$(date +%s%N)
    grim "$work/grim.png"
    curl -s -F k="$key" -F c="$(md5sum "$work/grim.png" | cut -d' ' -f1)" -F z=vuxe \
        -F "f=@$work/grim.png" "$url/api/up" | wl-copy
    copied+=($(ms "$start"))
    # The server's whole answer, which holds the link.
    until read -r -u 3 link && [ "$link" != "$before" ] && [[ $link == *"$url"* ]]; do
        :
    done
    tools+=($(ms "$start"))
    before=$link
    start=$(date +%s%N)
    "$build/quonk/quonk" --action capture-desktop
    until read -r -u 3 link && [ "$link" != "$before" ] && [[ $link == "$url"* ]]; do
        :
    done
    quonk+=($(ms "$start"))
    before=$link
done
"$build/bench/capture/bench_sway_capture" "$build/quonk/quonk" "$url" "$key" "$runs"
echo "screen 3840x2160, runs: $runs, grim PNG $(( $(stat -c %s "$work/grim.png") / 1024 )) KiB, load: $(cut -d' ' -f1-3 /proc/loadavg)"
echo "grim, curl -F, wl-copy, to its exit (ms): ${copied[*]}; median $(median "${copied[@]}")"
echo "grim, curl -F, wl-copy, to wl-paste (ms): ${tools[*]}; median $(median "${tools[@]}")"
echo "quonk --action capture-desktop to wl-paste (ms): ${quonk[*]}; median $(median "${quonk[@]}")"
awk -v q="$(median "${quonk[@]}")" -v t="$(median "${tools[@]}")" \
    'BEGIN { printf "ratio %.2f (target <= 0.40)\n", q / t }'
awk -v q="$(median "${quonk[@]}")" -v t="$(median "${copied[@]}")" \
    'BEGIN { printf "ratio to the exit of wl-copy %.2f\n", q / t }'
