#!/usr/bin/env bash
# Installs the built programs into a scratch folder and builds the Debian package from
# the build folder given as $1 (default build/); fails when an installed file is missing
# or the package would depend on a development package. Prints the package's path.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
dir="$(cd "${1:-$root/build}" && pwd)"
stage="$(mktemp -d)"
trap 'rm -rf "$stage"' EXIT
cmake --install "$dir" --prefix "$stage/usr" >/dev/null

for f in bin/molvex-download bin/molvex-cli bin/molvex-unitsim \
         share/applications/molvex-download.desktop \
         share/icons/hicolor/scalable/apps/molvex-download.svg; do
    [ -e "$stage/usr/$f" ] || { echo "package: $f not installed" >&2; exit 1; }
done
(cd "$dir" && cpack -G DEB >"$stage/cpack.log" 2>&1) || { cat "$stage/cpack.log" >&2; exit 1; }
deb="$(ls -t "$dir"/molvex-download_*.deb | head -1)"
depends="$(dpkg-deb -f "$deb" Depends)"
echo "package: $deb"
echo "depends: $depends"
if grep -q -- '-dev' <<<"$depends"; then
    echo "package: depends on a development package" >&2
    exit 1
fi
