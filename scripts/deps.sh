#!/usr/bin/env bash
# Installs the Debian packages the build, the tests and the window need, skipping
# the install when everything is already present. Run as root.
set -euo pipefail

packages=(qt6-base-dev qt6-serialport-dev cmake g++ make dpkg-dev file fonts-dejavu-core fonts-liberation xvfb xauth clang libclang-rt-14-dev ser2net)
missing=()
for p in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
        missing+=("$p")
    fi
done
if ((${#missing[@]})); then
    echo "Installing: ${missing[*]}"
    if [ "$(id -u)" -ne 0 ]; then
        echo "Missing packages and not root: run this command as root (or: sudo apt-get install ${missing[*]})" >&2
        exit 1
    fi
    export DEBIAN_FRONTEND=noninteractive
    apt-get update -qq
    apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
