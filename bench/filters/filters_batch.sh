#!/usr/bin/env bash
# Filter-heavy files converted by rastrel-cli and by rsvg-convert (a
# yardstick only) in the same run; prints both times and their ratio.
#
#   bench/filters/filters_batch.sh [-b BUILD_DIR] [-s SIZE] [-r ROUNDS] [SVG_DIR]
#
# Without SVG_DIR the files are the filter tests of the shared reference
# suite (../shared/refsuite/tests/filters) that use no external files.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
BUILD="$ROOT/build"
SIZE=512
ROUNDS=3
while getopts "b:s:r:" opt; do
    case "$opt" in
        b) BUILD="$OPTARG" ;;
        s) SIZE="$OPTARG" ;;
        r) ROUNDS="$OPTARG" ;;
        *) exit 2 ;;
    esac
done
shift $((OPTIND - 1))
SRC="${1:-${RASTREL_REFSUITE:-$ROOT/../shared/refsuite}/tests/filters}"
. "$ROOT/bench/lib.sh"
bench_setup "$BUILD" rsvg-convert
mkdir -p "$WORK/svg" "$WORK/ours" "$WORK/rsvg"
n=0
while IFS= read -r f; do
    grep -q 'href="[^#]' "$f" && continue # external files
    cp "$f" "$WORK/svg/$(printf 'f%04d' "$n").svg"
    n=$((n + 1))
done < <(find "$SRC" -name '*.svg' | sort)
[ "$n" -gt 0 ] || { echo "no SVG files in $SRC" >&2; exit 2; }

now() { date +%s.%N; }
ours=0
theirs=0
for ((r = 0; r < ROUNDS; r++)); do
    t0=$(now)
    "$CLI" -s "$SIZE" -f width -o "$WORK/ours" "$WORK/svg" >/dev/null 2>&1 || true
    t1=$(now)
    for f in "$WORK"/svg/*.svg; do
        rsvg-convert -w "$SIZE" -o "$WORK/rsvg/$(basename "$f" .svg).png" "$f" 2>/dev/null || true
    done
    t2=$(now)
    ours=$(echo "$ours + $t1 - $t0" | bc -l)
    theirs=$(echo "$theirs + $t2 - $t1" | bc -l)
done
printf 'files: %d at %d px, %d rounds\n' "$n" "$SIZE" "$ROUNDS"
printf 'rastrel-cli (one process):    %.2f s per round\n' "$(echo "$ours / $ROUNDS" | bc -l)"
printf 'rsvg-convert (one per file):  %.2f s per round\n' "$(echo "$theirs / $ROUNDS" | bc -l)"
printf 'ratio rastrel / rsvg:         %.2f\n' "$(echo "$ours / $theirs" | bc -l)"
