#!/usr/bin/env bash
# bench-record.sh's steps, inside tests/env/desktop-session.
set -euo pipefail
build=$1 seconds=$2 format=$3
pids=()
cleanup() { for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done; }
trap cleanup EXIT
has_name() {
    dbus-send --session --print-reply --dest=org.freedesktop.DBus / \
        org.freedesktop.DBus.NameHasOwner "string:$1" 2>/dev/null | grep -q 'boolean true'
}
wait_for() { for _ in $(seq 600); do "$@" && return 0; sleep 0.05; done; return 1; }
clipboard() { xclip -o -selection clipboard 2>/dev/null || true; }
mib() { awk -v key="$2:" '$1 == key { printf "%.1f", $2 / 1024 }' "/proc/$1/status"; }
now() { date +%s%N; }

echo -n bench | gnome-keyring-daemon --unlock --components=secrets >/dev/null
wait_for has_name org.freedesktop.secrets
dunst >/dev/null 2>&1 & pids+=($!)

"$build/server/quonk-server" --listen 127.0.0.1:0 --data "$HOME/server" --quota 0=100000 \
    >"$HOME/server.out" 2>"$HOME/server.log" & pids+=($!)
wait_for grep -q 'listening on' "$HOME/server.out"
url=$(sed -n 's/.*listening on //p' "$HOME/server.out")
echo password1 | "$build/server/quonk-server" --data "$HOME/server" user add bench@example.com >/dev/null
mkdir -p "$XDG_CONFIG_HOME/quonk"
formatValue=0
[ "$format" = gif ] && formatValue=1
printf '[General]\napiURL=%s\nwebURL=%s\nplaySound=false\nrecordFormat=%s\nrecordLimit=%s\n' \
    "$url" "$url" "$formatValue" "$((seconds + 60))" >"$XDG_CONFIG_HOME/quonk/quonk.conf"
echo password1 | "$build/quonk-cli/quonk-cli" login bench@example.com >/dev/null

"$build/quonk/quonk" >"$HOME/quonk.log" 2>&1 & quonk=$!; pids+=($quonk)
wait_for has_name in.quonk.Quonk
# FFmpeg's moving test pattern over the whole screen.
ffplay -hide_banner -loglevel error -noborder -left 0 -top 0 \
    -f lavfi "testsrc2=size=1280x720:rate=30" & pids+=($!)
sleep 2
before=$(mib "$quonk" VmRSS)

last=$(clipboard)
"$build/quonk/quonk" --action record-screen
wait_for grep -q 'Recording ' "$HOME/quonk.log"
sleep "$seconds"
stop=$(now)
"$build/quonk/quonk" --action stop-recording
wait_for grep -q 'Recorded ' "$HOME/quonk.log"
recorded=$(mib "$quonk" VmHWM)
if ! wait_for sh -c "xclip -o -selection clipboard 2>/dev/null | grep -v -x -F '$last' | grep -q '^http'"; then
    echo "the recording gave no link; quonk's log:" >&2
    tail -20 "$HOME/quonk.log" >&2
    exit 1
fi
linked=$(now)
line=$(grep 'Recorded ' "$HOME/quonk.log")
echo "$line" | sed 's/^[^:]*: //'
frames=$(echo "$line" | sed -n 's/.*Recorded \([0-9]*\) frames.*/\1/p')
dropped=$(echo "$line" | sed -n 's/.* \([0-9]*\) dropped.*/\1/p')
ready=$(echo "$line" | sed -n 's/.*ready \([0-9]*\) ms.*/\1/p')
rate=30
[ "$format" = gif ] && rate=15
echo "screen 1280x720, ${seconds} s at $rate frames a second as $format, $(nproc) cores"
echo "frames dropped: $dropped of $((frames + dropped)) ($(echo "scale=2; 100 * $dropped / ($frames + $dropped)" | bc)%; target at most 2%)"
echo "stop to clip ready: $ready ms (target at most 2000 ms)"
echo "stop to link on the clipboard: $(( (linked - stop) / 1000000 )) ms"
echo "tray resident memory: $before MiB before, peak $recorded MiB until the clip was ready (target: recording adds at most 150 MiB), $(mib "$quonk" VmHWM) MiB with the upload"
