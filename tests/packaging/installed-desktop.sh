#!/usr/bin/env bash
# installed-desktop.sh ROOT API EMAIL: run by tst_Packages inside a session bus
# whose only service file is the installed quonk's. With the installed programs
# only: quonk-cli logs in and uploads, gapplication lists quonk's actions and
# has the bus start quonk for capture-desktop, whose upload then shows in the
# history, and a custom uploader file opened with the desktop's own opener is
# imported by the running quonk. The password comes on stdin.
set -euo pipefail
root=$1 api=$2 email=$3
bin=$root/usr/bin
# GLib takes a desktop entry only when its Exec program is on the PATH.
export PATH=$bin:$PATH XDG_DATA_DIRS=$root/usr/share
# What the bus gives the programs it starts.
dbus-update-activation-environment DBUS_SESSION_BUS_ADDRESS DISPLAY HOME XDG_RUNTIME_DIR \
    XDG_CONFIG_HOME XDG_DATA_HOME XDG_CACHE_HOME XDG_DATA_DIRS QT_QPA_PLATFORM PATH

owner() {
    gdbus call --session --dest org.freedesktop.DBus --object-path /org/freedesktop/DBus \
        --method org.freedesktop.DBus.GetConnectionUnixProcessID "$1" 2>/dev/null |
        sed -n 's/^(uint32 \([0-9]*\),)$/\1/p'
}
keyring=
cleanup() {
    local quonk
    quonk=$(owner in.quonk.Quonk || true)
    [ -z "$quonk" ] || kill "$quonk"
    [ -z "$keyring" ] || kill "$keyring"
}
trap cleanup EXIT

read -r password
echo -n pass | gnome-keyring-daemon --foreground --unlock --components=secrets >/dev/null &
keyring=$!
for _ in $(seq 100); do [ -n "$(owner org.freedesktop.secrets)" ] && break; sleep 0.1; done

mkdir -p "$XDG_CONFIG_HOME/quonk"
printf '[General]\napiURL=%s\nplaySound=false\n' "$api" >"$XDG_CONFIG_HOME/quonk/quonk.conf"
echo "$password" | "$bin/quonk-cli" login "$email"
printf 'hello\n' >"$HOME/hello.txt"
echo "uploaded: $("$bin/quonk-cli" up "$HOME/hello.txt")"

actions=$(gapplication list-actions in.quonk.Quonk)
echo "actions: $(echo "$actions" | tr '\n' ' ')"
gapplication action in.quonk.Quonk capture-desktop
for _ in $(seq 120); do
    [ "$("$bin/quonk-cli" history | wc -l)" -ge 2 ] && break
    sleep 0.5
done
echo "history:"
"$bin/quonk-cli" history
# Activate: the running quonk answers (it opens its settings window).
gapplication launch in.quonk.Quonk
echo "launched"

# The installed MIME type names .sxcu files, quonk is their handler, and
# opening one has the running quonk import it. The databases are made as the
# package system's triggers make them.
update-mime-database "$root/usr/share/mime"
update-desktop-database "$root/usr/share/applications"
printf '{"Name":"Opened","DestinationType":"ImageUploader","RequestURL":"%s/x","Body":"Binary"}\n' \
    "$api" >"$HOME/opened.sxcu"
echo "type: $(gio info -a standard::content-type "$HOME/opened.sxcu" |
    sed -n 's/^ *standard::content-type: //p')"
echo "handler: $(gio mime application/x-sharex-custom-uploader | head -n 1)"
gio open "$HOME/opened.sxcu"
for _ in $(seq 60); do
    "$bin/quonk-cli" uploaders list | grep -q '^Opened' && break
    sleep 0.5
done
echo "uploaders: $("$bin/quonk-cli" uploaders list | cut -f 1 | tr '\n' ' ')"
