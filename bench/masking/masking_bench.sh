#!/usr/bin/env bash
# Clip paths and masks end to end: rastrel-cli against rsvg-convert (a
# benchmark-only yardstick) converting the same two files to 1024-pixel PNGs
# in the same run.
#   clips.svg  500 shapes, each with a clip path of its own (circle, rotated
#              rectangle or star), 1024 x 1024
#   mask.svg   a 1024 x 1024 picture (PNG data URL) under a luminance mask of a
#              radial gradient and a few shapes
#
#   bench/masking/masking_bench.sh [-b BUILD_DIR] [-r RUNS]
#
# Prints the best of RUNS wall-clock times per tool and file, and the ratio.
# Needs rsvg-convert (librsvg2-bin) and ImageMagick's convert for the picture.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
BUILD="$ROOT/build"
RUNS=5
while getopts "b:r:" opt; do
    case "$opt" in
        b) BUILD="$OPTARG" ;;
        r) RUNS="$OPTARG" ;;
        *) exit 2 ;;
    esac
done
. "$ROOT/bench/lib.sh"
bench_setup "$BUILD" rsvg-convert convert base64

# --- clips.svg: deterministic positions from a linear congruential sequence
{
    echo '<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 1024 1024">'
    seed=12345
    next() { seed=$(( (seed * 1103515245 + 12345) % 2147483648 )); n=$(( seed % $1 )); }
    for ((i = 0; i < 500; i++)); do
        next 960; x=$n; next 960; y=$n; next 40; r=$(( n + 12 )); next 90; a=$n
        next 16777215; c=$(printf '#%06x' "$n")
        case $(( i % 3 )) in
            0) clip="<circle cx=\"$((x + 32))\" cy=\"$((y + 32))\" r=\"$r\"/>" ;;
            1) clip="<rect x=\"$x\" y=\"$y\" width=\"48\" height=\"24\" transform=\"rotate($a $((x + 24)) $((y + 12)))\"/>" ;;
            *) clip="<path clip-rule=\"evenodd\" d=\"M$((x + 32)) $y l19 58 -50 -36h62l-50 36z\"/>" ;;
        esac
        echo "<clipPath id=\"c$i\">$clip</clipPath>"
        echo "<rect x=\"$x\" y=\"$y\" width=\"64\" height=\"64\" fill=\"$c\" stroke=\"black\" stroke-width=\"3\" clip-path=\"url(#c$i)\"/>"
    done
    echo '</svg>'
} > "$WORK/clips.svg"

# --- mask.svg: a plasma picture under a luminance mask
convert -seed 7 -size 1024x1024 plasma:fractal "$WORK/pic.png"
{
    echo '<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 1024 1024">'
    echo '<radialGradient id="g"><stop offset="0" stop-color="white"/><stop offset="1" stop-color="black"/></radialGradient>'
    echo '<mask id="m" maskUnits="userSpaceOnUse" x="0" y="0" width="1024" height="1024">'
    echo '<rect width="1024" height="1024" fill="url(#g)"/>'
    echo '<circle cx="200" cy="200" r="120" fill="white"/><rect x="700" y="650" width="260" height="300" fill="#808080"/>'
    echo '</mask>'
    printf '<image width="1024" height="1024" mask="url(#m)" href="data:image/png;base64,'
    base64 -w0 "$WORK/pic.png"
    echo '"/></svg>'
} > "$WORK/mask.svg"

printf '%-10s %12s %12s %8s\n' file rastrel-ms rsvg-ms ratio
for f in clips mask; do
    ours=$(best_ms "$RUNS" "$CLI" -s 1024 -f width -o "$WORK/out" "$WORK/$f.svg")
    theirs=$(best_ms "$RUNS" rsvg-convert -w 1024 -h 1024 -o "$WORK/$f-rsvg.png" "$WORK/$f.svg")
    ratio=$(awk -v a="$ours" -v b="$theirs" 'BEGIN { printf "%.2f", (b > 0 ? a / b : 0) }')
    printf '%-10s %12s %12s %8s\n' "$f" "$ours" "$theirs" "$ratio"
done
