#!/usr/bin/env bash
# Start-up to a docked tray icon, and the idle tray process's resident memory.
# Run by hand: tests/env/desktop-session bench/upload/bench-tray.sh build-dir/quonk/quonk
# Logged in (key in a fresh gnome-keyring, server address unreachable) so no
# settings window opens.
set -euo pipefail
quonk=${1:?path to the quonk program}
runs=${RUNS:-7}

echo -n pass | gnome-keyring-daemon --foreground --unlock --components=secrets >/dev/null 2>&1 &
keyring=$!
trap 'kill $keyring' EXIT
until gdbus call --session --dest org.freedesktop.DBus --object-path /org/freedesktop/DBus \
    --method org.freedesktop.DBus.NameHasOwner org.freedesktop.secrets 2>/dev/null | grep -q true; do
    sleep 0.1
done
echo -n bench-key | secret-tool store --label="quonk API key" xdg:schema org.qt.keychain \
    server in.quonk.mac user apikey type plaintext
mkdir -p "$XDG_CONFIG_HOME/quonk"
printf '[General]\nemail=bench@example.com\napiURL=http://127.0.0.1:9\n' > "$XDG_CONFIG_HOME/quonk/quonk.conf"

# The icon is docked once a quonk window sits inside trayer's panel.
docked() {
    xwininfo -root -tree | awk '/"panel"/ { inside = 1; next } inside && /\("quonk" "quonk"\)/ { found = 1 } END { exit !found }'
}

times=()
for _ in $(seq "$runs"); do
    start=$(date +%s%N)
    "$quonk" 2>/dev/null & pid=$!
    until docked; do sleep 0.002; done
    end=$(date +%s%N)
    times+=($(( (end - start) / 1000000 )))
    kill "$pid"; wait "$pid" 2>/dev/null || true
    while docked; do sleep 0.01; done
done
sorted=($(printf '%s\n' "${times[@]}" | sort -n))
echo "start-up to docked icon (ms): ${times[*]}; median ${sorted[$((runs / 2))]}"

"$quonk" 2>/dev/null & pid=$!
until docked; do sleep 0.01; done
sleep 5
echo "idle resident memory after 5 s: $(awk '/VmRSS/ { printf "%.1f MiB", $2 / 1024 }' /proc/$pid/status)"
kill "$pid"; wait "$pid" 2>/dev/null || true
