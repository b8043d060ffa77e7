#!/usr/bin/env bash
# The window end to end under Xvfb: how long the program takes from start to
# a shown window over a folder of N SVG files (the list reads every file's
# size through the document object), and how long a conversion of all of
# them takes when started from the window (log and progress repainted after
# every file), next to rastrel-cli converting the same folder in one process.
#
#   bench/convert_bench.sh [-b BUILD_DIR] [-n FILES] [-s SIZE] [SVG_DIR]
#
# Without SVG_DIR the files are copies of examples/*.svg. Needs xvfb, xdotool.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD="$ROOT/build"
COUNT=200
SIZE=256
while getopts "b:n:s:" opt; do
    case "$opt" in
        b) BUILD="$OPTARG" ;;
        n) COUNT="$OPTARG" ;;
        s) SIZE="$OPTARG" ;;
        *) exit 2 ;;
    esac
done
shift $((OPTIND - 1))
SRC="${1:-$ROOT/examples}"
EXE="$BUILD/app/gui/rastrel"
CLI="$BUILD/cli/rastrel-cli"
for tool in Xvfb xdotool; do
    command -v "$tool" >/dev/null || { echo "missing $tool (apt-get install xvfb xdotool)" >&2; exit 2; }
done
[ -x "$EXE" ] || { echo "no $EXE" >&2; exit 2; }

WORK=$(mktemp -d)
DISPLAY_NUM=:$((140 + RANDOM % 50))
XVFB_PID=
APP_PID=
cleanup() {
    [ -n "$APP_PID" ] && kill "$APP_PID" 2>/dev/null || true
    [ -n "$XVFB_PID" ] && kill "$XVFB_PID" 2>/dev/null || true
    rm -rf "$WORK"
}
trap cleanup EXIT

mapfile -t sources < <(find "$SRC" -maxdepth 1 -name '*.svg' | sort)
[ ${#sources[@]} -gt 0 ] || { echo "no SVG files in $SRC" >&2; exit 2; }
mkdir -p "$WORK/img"
for ((i = 0; i < COUNT; i++)); do
    cp "${sources[$((i % ${#sources[@]}))]}" "$WORK/img/$(printf 'f%05d' "$i").svg"
done

export HOME="$WORK/home" XDG_CONFIG_HOME="$WORK/home/.config" LANG=C.UTF-8
mkdir -p "$XDG_CONFIG_HOME/Velmora" "$HOME/Documents"
cat > "$XDG_CONFIG_HOME/Velmora/Rastrel.ini" <<INI
[Config]
Top=0
Left=0
LastDir=$WORK/img
LastDest=png
PngSize=$SIZE
PngFormat=2
INI

Xvfb "$DISPLAY_NUM" -screen 0 1024x768x24 -nolisten tcp >/dev/null 2>&1 &
XVFB_PID=$!
export DISPLAY=$DISPLAY_NUM QT_QPA_PLATFORM=xcb
for _ in $(seq 50); do xdotool getdisplaygeometry >/dev/null 2>&1 && break; sleep 0.1; done

now() { date +%s.%N; }
t0=$(now)
"$EXE" >/dev/null 2>&1 &
APP_PID=$!
win=
for _ in $(seq 6000); do
    win=$(xdotool search --onlyvisible --name "SVG" 2>/dev/null | head -1 || true)
    [ -n "$win" ] && break
    sleep 0.01
done
t1=$(now)
[ -n "$win" ] || { echo "window did not show" >&2; exit 1; }
sleep 0.5
xdotool mousemove --window "$win" 25 355 click 1   # select all
sleep 0.2
t2=$(now)
xdotool mousemove --window "$win" 430 383 click 1  # convert
for _ in $(seq 60000); do
    n=$(find "$WORK/img/png" -name '*.png' 2>/dev/null | wc -l)
    [ "$n" -ge "$COUNT" ] && break
    sleep 0.01
done
t3=$(now)
kill "$APP_PID" 2>/dev/null || true
wait "$APP_PID" 2>/dev/null || true
APP_PID=

printf 'files: %d, side %d, longest side fixed\n' "$COUNT" "$SIZE"
awk -v a="$t0" -v b="$t1" -v n="$COUNT" 'BEGIN { printf "window start with listing: %.2f s (%.1f ms per file)\n", b - a, (b - a) * 1000 / n }'
awk -v a="$t2" -v b="$t3" -v n="$COUNT" 'BEGIN { printf "window conversion:         %.2f s (%.1f files/s)\n", b - a, n / (b - a) }'
if [ -x "$CLI" ]; then
    rm -rf "$WORK/img/png"
    c0=$(now)
    "$CLI" -s "$SIZE" -f longest "$WORK/img" >/dev/null || true
    c1=$(now)
    awk -v a="$c0" -v b="$c1" -v n="$COUNT" 'BEGIN { printf "rastrel-cli conversion:    %.2f s (%.1f files/s)\n", b - a, n / (b - a) }'
fi
