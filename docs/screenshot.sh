#!/bin/sh
# Regenerates docs/window.png: the main window as it first comes up, on a
# private virtual X display (Xvfb), captured without window decorations.
# Usage: docs/screenshot.sh [build-dir]   (default: build)
set -eu

here=$(cd "$(dirname "$0")" && pwd)
root=$(dirname "$here")
build=${1:-$root/build}
program=$build/modfactura
out=$here/window.png
[ -x "$program" ] || { echo "No program at $program; build it first." >&2; exit 1; }

# A display number nobody uses.
display=99
while [ -e /tmp/.X11-unix/X$display ] || [ -e /tmp/.X$display-lock ]; do
    display=$((display + 1))
done

# An installation of its own: a registry file naming a folder whose
# server list offers the usual entry, so no message box comes first.
setup=$(mktemp -d)
printf 'Windows Registry Editor Version 5.00\r\n\r\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Ovrin\\Valmora2011]\r\n"Directorio"="%s"\r\n' "$setup" >"$setup/registry.reg"
printf 'c:\\valmora\r\n' >"$setup/SERVIDORES.cfg"
export VALMORA_REGISTRY="$setup/registry.reg"

Xvfb :$display -screen 0 1024x768x24 -nolisten tcp -noreset >/dev/null 2>&1 &
xvfb=$!
app=
cleanup() {
    [ -n "$app" ] && kill "$app" 2>/dev/null || true
    kill "$xvfb" 2>/dev/null || true
    rm -rf "$setup"
}
trap cleanup EXIT INT TERM

export DISPLAY=:$display
export QT_QPA_PLATFORM=xcb
tries=0
until xdpyinfo >/dev/null 2>&1; do
    tries=$((tries + 1)); [ $tries -lt 50 ] || { echo "Xvfb did not start" >&2; exit 1; }
    sleep 0.1
done

"$program" &
app=$!
tries=0
until window=$(xdotool search --onlyvisible --name "Cambio de vencimiento/vendedor factura" 2>/dev/null | head -n 1) && [ -n "$window" ]; do
    tries=$((tries + 1)); [ $tries -lt 100 ] || { echo "The window did not appear" >&2; exit 1; }
    sleep 0.1
done
sleep 1 # let it paint
import -window "$window" "$out"
echo "Wrote $out"
