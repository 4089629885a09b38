#!/usr/bin/env bash
# Installs every Debian 12 package that building, running and testing quonk needs.
set -euo pipefail
packages=(
    build-essential cmake ninja-build pkg-config clang ccache git
    qt6-base-dev qt6-base-dev-tools qcoro-qt6-dev qtkeychain-qt6-dev qt6-image-formats-plugins
    libvips-dev libvips-tools libheif-examples libx11-dev libxcb1-dev libxcb-keysyms1-dev
    libxcb-shm0-dev libxcb-randr0-dev libxcb-xtest0-dev libsodium-dev libarchive-dev libssl-dev libdeflate-dev
    zlib1g-dev
    libsqlite3-dev sqlite3 libpq-dev postgresql libmicrohttpd-dev libqrencode-dev libcanberra-dev
    libcurl4-openssl-dev libproxy-dev libxml2-dev
    libavcodec-dev libavformat-dev libavfilter-dev libswscale-dev libavutil-dev ffmpeg
    xvfb xdotool x11-xserver-utils x11-utils openbox trayer dunst maim xclip
    imagemagick fonts-dejavu-core dbus dbus-x11 libglib2.0-bin gnome-keyring libsecret-1-0
    libsecret-tools python3-dbusmock curl wrk nginx-light
    qt6-wayland sway grim slurp wl-clipboard wtype xdg-desktop-portal xdg-desktop-portal-wlr
    xdg-desktop-portal-gtk pipewire libwayland-dev
    dconf-service gnome-shell xdg-desktop-portal-gnome
    appstream desktop-file-utils file lintian man-db scdoc systemd
    dconf-gsettings-backend gnome-settings-daemon-common kwin-wayland libglib2.0-dev qtwayland5
    xdg-desktop-portal-kde
)
# Node.js and npm run the S3-compatible server of the storage tests; a machine whose Node.js
# comes with its own npm keeps it.
command -v npm >/dev/null || packages+=(nodejs npm)
missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
    sudo=""
    [ "$(id -u)" -eq 0 ] || sudo=sudo
    $sudo apt-get update
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y --no-install-recommends "${missing[@]}"
fi
"$(dirname "$0")/install-s3rver.sh"
