#!/usr/bin/env bash
# A page of 5000 words in three fonts (sans, serif, monospace) converted at
# 1024 px by rastrel-cli and by rsvg-convert (a yardstick only) in the same
# run; prints the best of N runs of each and their ratio.
#
#   bench/text/text_bench.sh [-b BUILD_DIR] [-n RUNS] [-w WORDS]
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
BUILD="$ROOT/build"
RUNS=5
WORDS=5000
while getopts "b:n:w:" opt; do
    case "$opt" in
        b) BUILD="$OPTARG" ;;
        n) RUNS="$OPTARG" ;;
        w) WORDS="$OPTARG" ;;
        *) exit 2 ;;
    esac
done
. "$ROOT/bench/lib.sh"
bench_setup "$BUILD" rsvg-convert

# 100 lines of 50 words, the fonts taking turns line by line.
python3 - "$WORDS" > "$WORK/page.svg" <<'PY'
import sys
words = int(sys.argv[1])
vocab = ("lorem ipsum dolor sit amet consectetur adipiscing elit sed do eiusmod "
         "tempor incididunt ut labore et dolore magna aliqua enim minim veniam quis "
         "nostrud exercitation ullamco laboris nisi aliquip commodo consequat").split()
per_line = 50
lines = (words + per_line - 1) // per_line
fonts = ["Liberation Sans", "Liberation Serif", "Liberation Mono"]
out = ['<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 2400 %d" font-size="8">'
       % (lines * 10 + 10)]
n = 0
for i in range(lines):
    count = min(per_line, words - n)
    text = " ".join(vocab[(n + k) % len(vocab)] for k in range(count))
    n += count
    out.append('<text x="5" y="%d" font-family="%s">%s</text>' % (i * 10 + 10, fonts[i % 3], text))
out.append("</svg>")
print("\n".join(out))
PY

ours=$(best_ms "$RUNS" "$CLI" -s 1024 -o "$WORK/out" "$WORK/page.svg")
theirs=$(best_ms "$RUNS" rsvg-convert -w 1024 -o "$WORK/rsvg.png" "$WORK/page.svg")
echo "words: $WORDS, best of $RUNS at 1024 px"
echo "rastrel-cli:  $ours ms"
echo "rsvg-convert: $theirs ms"
echo "ratio (rastrel / rsvg): $(echo "scale=2; $ours / $theirs" | bc)"
