#!/usr/bin/env bash
# Screenshots of the main window (English and German), of its settings
# dialog and of the directory dialog, taken under Xvfb. Needs xvfb, xdotool and imagemagick (import).
# Usage: tools/screenshots.sh [build dir] [output dir]
set -euo pipefail

here=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$here/build}
out=${2:-$here/build/screenshots}
exe=$build/app/gui/rastrel
[ -x "$exe" ] || { echo "no program at $exe (build the target rastrel first)" >&2; exit 1; }
for tool in Xvfb xdotool import; do
    command -v "$tool" >/dev/null || { echo "missing $tool (apt-get install xvfb xdotool imagemagick)" >&2; exit 1; }
done
mkdir -p "$out"

work=$(mktemp -d)
display=:$((90 + RANDOM % 50))
xvfb_pid=
app_pid=
cleanup() {
    [ -n "$app_pid" ] && kill "$app_pid" 2>/dev/null || true
    [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

# A home of its own: settings, documents and a folder of sample images.
export HOME=$work/home XDG_CONFIG_HOME=$work/home/.config
mkdir -p "$HOME/Documents" "$HOME/Desktop" "$XDG_CONFIG_HOME/Velmora" "$HOME/Documents/icons/png"
samples=$HOME/Documents/icons
cp "$here"/app/gui/icons/*.svg "$samples/"
cat > "$samples/badge.svg" <<'SVG'
<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 64 48" width="128" height="96">
  <rect x="2" y="2" width="60" height="44" rx="8" fill="#3b7dd8"/>
  <circle cx="32" cy="24" r="14" fill="#ffffff"/>
  <path d="M24 24 L30 30 L41 17" fill="none" stroke="#2f7d32" stroke-width="4"/>
</svg>
SVG
# A subfolder (listed with "Include subfolders") and a picture with
# transparent parts, which the preview shows over its checkerboard.
mkdir -p "$samples/extra"
cat > "$samples/extra/ring.svg" <<'SVG'
<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 48 48">
  <circle cx="24" cy="24" r="17" fill="none" stroke="#d84a1b" stroke-width="8" stroke-opacity="0.8"/>
  <circle cx="24" cy="24" r="6" fill="#3b7dd8" fill-opacity="0.6"/>
</svg>
SVG
unset LANGUAGE LC_ALL LC_MESSAGES
export LANG=C.UTF-8

Xvfb "$display" -screen 0 1024x768x24 -nolisten tcp >/dev/null 2>&1 &
xvfb_pid=$!
export DISPLAY=$display QT_QPA_PLATFORM=xcb
for _ in $(seq 50); do xdotool getdisplaygeometry >/dev/null 2>&1 && break; sleep 0.1; done

# The id of the first visible window whose name matches $1, waiting up to
# ten seconds for it (empty when none shows).
wait_window() {
    local id=
    for _ in $(seq 100); do
        id=$(xdotool search --onlyvisible --name "$1" 2>/dev/null | head -1 || true)
        [ -n "$id" ] && break
        sleep 0.1
    done
    echo "$id"
}

start_window() {  # $1 = extra argument (language)
    cat > "$XDG_CONFIG_HOME/Velmora/Rastrel.ini" <<INI
[Config]
Top=20
Left=20
LastDir=$samples
LastDest=png
PngSize=64
Subfolders=1
OtherSizes=16, 32, 48, 256
[AllowFiles]
Dir0=$HOME/Documents/artwork
[FontDirs]
Dir0=$HOME/.fonts
INI
    "$exe" "$@" >>"$out/rastrel.log" 2>&1 &
    app_pid=$!
    win=$(wait_window "SVG")
    sleep 1.5
}

stop_window() {
    kill "$app_pid" 2>/dev/null || true
    wait "$app_pid" 2>/dev/null || true
    app_pid=
}

# The main window, then its settings dialog (the button between Info and Exit).
settings_shot() {  # $1 = language
    # The button keeps its distance to the right edge (German texts widen the window).
    eval "$(xdotool getwindowgeometry --shell "$win")"
    xdotool mousemove --window "$win" $((WIDTH - 31)) 372 click 1
    dlg=$(wait_window "^(Settings|Einstellungen)$")
    sleep 0.8
    import -window "${dlg:-root}" "$out/settings_$1.png"
    xdotool key Escape || true  # to the dialog, which has the focus
    sleep 0.5
}

start_window /lang:en
xdotool mousemove --window "$win" 400 157 click 1  # select the ring in the subfolder (fourth row)
sleep 0.5
import -window "$win" "$out/main_en.png"
settings_shot en
# The directory dialog from the image directory's button.
xdotool mousemove --window "$win" 510 33 click 1
dlg=$(wait_window "Directory with SVG images")
sleep 1.5  # the folder tree is read in the background
import -window "${dlg:-root}" "$out/dirdialog_en.png" || echo "no picture of the directory dialog" >&2
xdotool key --window "${dlg:-$win}" Escape || true
sleep 0.5
stop_window

start_window /lang:de
xdotool mousemove --window "$win" 400 157 click 1
sleep 0.5
import -window "$win" "$out/main_de.png"
settings_shot de
stop_window

# A run with failures, during and after, in both languages: slow files
# (a large blur at 512 and 1024 px) so that the run is still going at the
# first picture, a missing size, a truncated file and a folder a PNG file
# cannot replace, the failures first so that the progress bar counts them.
runs=$HOME/Documents/runs
mkdir -p "$runs/png/blocked-512.png"
for i in $(seq -w 1 60); do
    cat > "$runs/slow$i.svg" <<'SVG'
<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 100 100">
  <filter id="b"><feGaussianBlur stdDeviation="12"/><feOffset dx="3" dy="3"/></filter>
  <circle cx="50" cy="50" r="35" fill="#d84" filter="url(#b)"/>
</svg>
SVG
done
printf '<svg xmlns="http://www.w3.org/2000/svg"><rect width="5" height="5"/></svg>' > "$runs/nosize.svg"
printf '<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 10 10">\n<rect width="5"' > "$runs/damaged.svg"
printf '<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 10 10"><circle cx="5" cy="5" r="4" fill="#3b7dd8" fill-opacity="0.7"/></svg>' > "$runs/blocked.svg"
for lang in en de; do
    start_window /lang:$lang
    # Two lengths of each file (name-512.png, name-1024.png), over white.
    sed -i "s|^LastDir=.*|LastDir=$runs|; s|^PngSize=.*|PngSize=1024|; s|^Subfolders=.*|Subfolders=0|; s|^OtherSizes=.*|OtherSizes=512, 1024|; s|^\[Config\]$|[Config]\nUseOtherSizes=1\nBackground=#ffffff|" "$XDG_CONFIG_HOME/Velmora/Rastrel.ini"
    stop_window
    "$exe" /lang:$lang >>"$out/rastrel.log" 2>&1 &
    app_pid=$!
    win=$(wait_window "SVG")
    sleep 1.5
    xdotool mousemove --window "$win" 25 335 click 1  # "select all" below the list
    sleep 0.3
    # The convert button has the focus after the start.
    xdotool mousemove --window "$win" 5 5
    xdotool key --window "$win" space
    sleep 1.5
    import -window "$win" "$out/run_during_$lang.png"
    sleep 20
    import -window "$win" "$out/run_after_$lang.png"
    stop_window
done

echo "screenshots in $out:"
ls -1 "$out"
