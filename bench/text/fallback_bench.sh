#!/usr/bin/env bash
# 2,000 glyphs in four scripts (Latin, Arabic, Chinese, emoji) set in one
# family, so that all but the Latin ones are found through per-character
# fallback, converted at 1024 px by rastrel-cli; prints the best of N runs.
# Run it with two builds to compare them.
#
#   bench/text/fallback_bench.sh [-b BUILD_DIR] [-n RUNS] [-g GLYPHS]
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
BUILD="$ROOT/build"
RUNS=5
GLYPHS=2000
while getopts "b:n:g:" opt; do
    case "$opt" in
        b) BUILD="$OPTARG" ;;
        n) RUNS="$OPTARG" ;;
        g) GLYPHS="$OPTARG" ;;
        *) exit 2 ;;
    esac
done
. "$ROOT/bench/lib.sh"
bench_setup "$BUILD"

# Lines of 40 characters, the scripts taking turns line by line.
python3 - "$GLYPHS" > "$WORK/page.svg" <<'PY'
import sys
glyphs = int(sys.argv[1])
scripts = [
    "The quick brown fox jumps over the lazy dog ",
    "\u0627\u0644\u0633\u0644\u0627\u0645 \u0639\u0644\u064a\u0643\u0645 \u0648\u0631\u062d\u0645\u0629 ",
    "\u4e2d\u6587\u5b57\u4f53\u6d4b\u8bd5\u6587\u672c\u7684\u6e32\u67d3\u901f\u5ea6",
    "\U0001F600\U0001F680\U0001F34E\U0001F308\U0001F431\u2764\U0001F389\U0001F30D",
]
per_line = 40
lines = (glyphs + per_line - 1) // per_line
out = ['<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 800 %d" font-size="16" '
       'font-family="Liberation Sans">' % (lines * 20 + 10)]
n = 0
for i in range(lines):
    src = scripts[i % 4]
    count = min(per_line, glyphs - n)
    text = "".join(src[(n + k) % len(src)] for k in range(count))
    n += count
    out.append('<text x="5" y="%d">%s</text>' % (i * 20 + 20, text))
out.append("</svg>")
print("\n".join(out))
PY

ours=$(best_ms "$RUNS" "$CLI" -s 1024 -o "$WORK/out" "$WORK/page.svg")
echo "glyphs: $GLYPHS in four scripts, best of $RUNS at 1024 px"
echo "rastrel-cli: $ours ms"
