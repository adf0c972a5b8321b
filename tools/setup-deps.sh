#!/usr/bin/env bash
# Installs the Debian packages the build needs, only those missing.
# Usage: setup-deps.sh run|test
set -euo pipefail
pkgs=(cmake ninja-build g++ pkg-config libsdl2-dev libimgui-dev cc65 libsecret-1-dev libstb-dev curl
      libfontconfig-dev fontconfig fonts-lato fonts-noto-core fonts-ipafont-gothic
      libfreetype-dev libharfbuzz-dev fonts-noto-color-emoji fonts-symbola)
if [ "${1:-run}" = test ]; then
  pkgs+=(ccache libgtest-dev libgmock-dev googletest libbenchmark-dev libstb-dev clang libclang-rt-14-dev python3 iproute2 nftables
         xvfb libgl1-mesa-dri xdotool zenity gnome-keyring dbus fonts-dejavu-core)
fi
missing=()
for p in "${pkgs[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ "${#missing[@]}" -gt 0 ]; then
  sudo_cmd=""
  [ "$(id -u)" -ne 0 ] && sudo_cmd="sudo"
  echo "installing: ${missing[*]}"
  $sudo_cmd apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo_cmd apt-get install -y -qq "${missing[@]}" >/dev/null
fi
