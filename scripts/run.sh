#!/usr/bin/env bash
# The main job on a fresh machine: installs what is missing, builds, prepares a demo
# folder with sample firmware files, starts the unit simulator serving a few units as
# COM 1 and one more unit as a USB adapter with a stable by-id name, and opens the window
# on those simulated lines. Run as root.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/deps.sh"

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
    echo "No display to show the window on: run it under a virtual one, as in: xvfb-run -a -s '-screen 0 1400x900x24' $0" >&2
    exit 1
fi

"$root/scripts/build.sh" "$root/build"

demo="$root/demo"
mkdir -p "$demo"
cp -f "$root"/samples/*.HEX "$demo"/

# The demo's own port directory: COM 1 is the simulator, and the machine's real
# port directory (/dev/molvex) is left as it is.
export MOLVEX_PORT_DIR="$demo/ports"
portdir="$MOLVEX_PORT_DIR"
mkdir -p "$portdir"
"$root/build/bin/molvex-unitsim" --link "$portdir/COM1" \
    --unit sys=1,serial=100001,type=U4,version=0305 \
    --unit sys=2,serial=100002,type=U4,version=0305 \
    --unit sys=3,serial=100003,type=U4,version=0310 &
sim=$!
# A second line that looks like a USB adapter: its stable name in the demo's own by-id
# folder (the machine's /dev/serial/by-id is left as it is).
export MOLVEX_BY_ID_DIR="$demo/by-id"
"$root/build/bin/molvex-unitsim" --link "$demo/ttyADAPTER" \
    --by-id usb-Molvex_Sim_RS485_SIM0001-if00-port0 \
    --unit sys=5,serial=100005,type=U4,version=0305 &
adapter=$!
trap 'kill $sim $adapter 2>/dev/null || true; wait $sim $adapter 2>/dev/null || true' EXIT
for _ in $(seq 50); do [ -e "$portdir/COM1" ] && [ -e "$demo/ttyADAPTER" ] && break; sleep 0.1; done

if [ -z "${XDG_RUNTIME_DIR:-}" ]; then
    XDG_RUNTIME_DIR="$(mktemp -d)"
    chmod 700 "$XDG_RUNTIME_DIR"
    export XDG_RUNTIME_DIR
fi

cd "$demo"
"$root/build/bin/molvex-download"
