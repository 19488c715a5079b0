#!/usr/bin/env bash
# Downloads the sound server that Debian 12's desktop runs (PipeWire, its session manager, its ALSA
# plugin and its pulse server) and unpacks it into a folder of the tests' own: the tests run it
# privately. Installing pipewire-pulse or pipewire-alsa instead would remove pulseaudio and send
# the machine's ALSA default elsewhere. Its libraries libpipewire-0.3-0 and libspa-0.2-modules come
# installed with weston (scripts/packages.txt). Without the network the tests that need it skip.
set -euo pipefail
dest="${1:?usage: fetch_pipewire.sh <folder>}"
# The server's own packages at the version of the library installed beside them.
version="$(dpkg-query -W -f='${Version}' libpipewire-0.3-0 2>/dev/null || true)"
if [ -z "$version" ]; then
  echo "fetch_pipewire: libpipewire-0.3-0 is not installed; the PipeWire tests skip" >&2
  exit 0
fi
packages=(pipewire="$version" pipewire-bin="$version" libpipewire-0.3-modules="$version" pipewire-alsa="$version"
          pipewire-pulse="$version" wireplumber libwireplumber-0.4-0 liblua5.3-0)
stamp="$dest/.fetched"
[ -f "$stamp" ] && [ "$(cat "$stamp")" = "$version" ] && exit 0
rm -rf "$dest/debs" "$dest/root" "$stamp"
mkdir -p "$dest/debs" "$dest/root"
# apt-get download writes into the current folder (as root it warns that _apt cannot reach it).
if ! (cd "$dest/debs" && apt-get download -q "${packages[@]}" > ../download.log 2>&1); then
  echo "fetch_pipewire: the packages could not be downloaded ($(tail -1 "$dest/download.log")); the PipeWire tests skip" >&2
  rm -rf "$dest/debs" "$dest/root"
  exit 0
fi
for deb in "$dest"/debs/*.deb; do dpkg -x "$deb" "$dest/root"; done
echo "$version" > "$stamp"
