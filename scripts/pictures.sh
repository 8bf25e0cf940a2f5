#!/usr/bin/env bash
# Renders the window on the demo's simulated line into pictures, on the offscreen
# platform (no display needed): one of each page and one of the download page after a
# download. Builds first. The pictures go to <build>/pictures; with --update they are
# copied over the ones in docs/pictures as well (what the README shows). Fails when the
# run fails or a picture is missing, empty or not of the window's size.
#
#   scripts/pictures.sh [--update] [BUILD_DIR]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
update=0
if [ "${1:-}" = "--update" ]; then
    update=1
    shift
fi
build="$(mkdir -p "${1:-$root/build}" && cd "${1:-$root/build}" && pwd)"
"$root/scripts/build.sh" "$build" >/dev/null

out="$build/pictures"
demo="$build/pictures-demo"
rm -rf "$out" "$demo"
mkdir -p "$out" "$demo/ports" "$demo/by-id"
cp -f "$root"/samples/*.HEX "$demo"/

# The demo's line, as scripts/run.sh sets it up: three units on COM 1 of the demo's
# own port directory and one more behind a USB adapter's stable name.
export MOLVEX_PORT_DIR="$demo/ports"
export MOLVEX_BY_ID_DIR="$demo/by-id"
"$build/bin/molvex-unitsim" --link "$demo/ports/COM1" \
    --unit sys=1,serial=100001,type=U4,version=0305 \
    --unit sys=2,serial=100002,type=U4,version=0305 \
    --unit sys=3,serial=100003,type=U4,version=0310 &
sim=$!
"$build/bin/molvex-unitsim" --link "$demo/ttyADAPTER" \
    --by-id usb-Molvex_Sim_RS485_SIM0001-if00-port0 \
    --unit sys=5,serial=100005,type=U4,version=0305 &
adapter=$!
trap 'kill $sim $adapter 2>/dev/null || true; wait $sim $adapter 2>/dev/null || true' EXIT
for _ in $(seq 50); do [ -e "$demo/ports/COM1" ] && [ -e "$demo/ttyADAPTER" ] && break; sleep 0.1; done

# A screen the designed window fits on; the window's own settings file and runtime
# folder, so that nothing of the developer's shows.
cat >"$demo/screen.json" <<'JSON'
{"screens": [{"name": "pictures", "x": 0, "y": 0, "width": 1400, "height": 900,
              "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1}]}
JSON
export QT_QPA_PLATFORM="offscreen:configfile=$demo/screen.json"
export MOLVEX_SETTINGS_FILE="$demo/settings.ini"
export XDG_RUNTIME_DIR="$demo/runtime"
mkdir -p "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"

# The identity page reads the one unit behind the adapter.
(cd "$demo" && timeout 180 "$build/tools/molvex-window-pictures" "$out" usb-Molvex_Sim_RS485_SIM0001-if00-port0)

# Each picture a PNG of the designed window: 1264 wide, the client area's 756 and the
# menu bar high.
names=(download unit-information advanced-settings calendar download-after-run)
for name in "${names[@]}"; do
    picture="$out/$name.png"
    if [ ! -s "$picture" ]; then
        echo "pictures: $picture is missing or empty" >&2
        exit 1
    fi
    size="$(file -b "$picture" | sed -n 's/^PNG image data, \([0-9]*\) x \([0-9]*\),.*/\1 \2/p')"
    read -r width height <<<"${size:-0 0}"
    if [ "$width" -ne 1264 ] || [ "$height" -le 756 ] || [ "$height" -gt 820 ]; then
        echo "pictures: $picture is ${width}x${height}, not the window's 1264 x (756 + menu bar)" >&2
        exit 1
    fi
done
echo "pictures: ${#names[@]} pictures in $out"

if [ "$update" = 1 ]; then
    mkdir -p "$root/docs/pictures"
    for name in "${names[@]}"; do
        cp -f "$out/$name.png" "$root/docs/pictures/$name.png"
    done
    echo "pictures: copied to $root/docs/pictures"
fi
