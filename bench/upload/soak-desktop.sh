#!/usr/bin/env bash
# bench-soak.sh's steps, inside tests/env/desktop-session.
set -euo pipefail
build=$1 captures=$2 warmup=$3
pids=()
cleanup() { for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done; }
trap cleanup EXIT
has_name() {
    dbus-send --session --print-reply --dest=org.freedesktop.DBus / \
        org.freedesktop.DBus.NameHasOwner "string:$1" 2>/dev/null | grep -q 'boolean true'
}
wait_for() { for _ in $(seq 600); do "$@" && return 0; sleep 0.05; done; return 1; }
clipboard() { xclip -o -selection clipboard 2>/dev/null || true; }
# Read at rest, a second after the link: not in the middle of a capture's last steps.
rss() { sleep 1; awk '/VmRSS/ { printf "%.1f", $2 / 1024 }' "/proc/$1/status"; }

echo -n soak | gnome-keyring-daemon --unlock --components=secrets >/dev/null
wait_for has_name org.freedesktop.secrets
dunst >/dev/null 2>&1 & pids+=($!)

"$build/server/quonk-server" --listen 127.0.0.1:0 --data "$HOME/server" --quota 0=100000 \
    >"$HOME/server.out" 2>"$HOME/server.log" & pids+=($!)
wait_for grep -q 'listening on' "$HOME/server.out"
url=$(sed -n 's/.*listening on //p' "$HOME/server.out")
echo password1 | "$build/server/quonk-server" --data "$HOME/server" user add soak@example.com >/dev/null
mkdir -p "$XDG_CONFIG_HOME/quonk"
printf '[General]\napiURL=%s\nwebURL=%s\n' "$url" "$url" >"$XDG_CONFIG_HOME/quonk/quonk.conf"
echo password1 | "$build/quonk-cli/quonk-cli" login soak@example.com >/dev/null

"$build/quonk/quonk" >"$HOME/quonk.log" 2>&1 & quonk=$!; pids+=($quonk)
wait_for has_name in.quonk.Quonk
# An ordinary desktop to capture: a window of text on a flat background.
ls -l /usr/bin | sed -n 1,60p >"$HOME/page.txt"
xmessage -geometry 1200x900+100+100 -file "$HOME/page.txt" & pids+=($!)
sleep 1

last=$(clipboard)
for i in $(seq "$captures"); do
    "$build/quonk/quonk" --action capture-desktop
    if ! wait_for sh -c "xclip -o -selection clipboard 2>/dev/null | grep -v -x -F '$last' | grep -q '^http'"; then
        echo "capture $i gave no link; quonk's log:" >&2
        tail -20 "$HOME/quonk.log" >&2
        exit 1
    fi
    last=$(clipboard)
    [ "$i" -eq "$warmup" ] && warm=$(rss "$quonk") && echo "after $i captures: $warm MiB"
    [ $((i % 100)) -eq 0 ] && [ "$i" -ne "$warmup" ] && echo "after $i captures: $(rss "$quonk") MiB"
done
end=$(rss "$quonk")
echo "growth over captures $warmup..$captures: $(echo "$end - $warm" | bc) MiB (target at most 1 MiB)"
