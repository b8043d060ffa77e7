#!/usr/bin/env bash
# Batch conversion speed: rastrel-cli with one job, rastrel-cli on all cores,
# and rsvg-convert (one process per file, as it works), over
#   icons: N small SVG icons written by make_icons.py (default 2000), and
#   suite: every SVG of the shared reference suite,
# at 64, 256 and 1024 px (longest side), the tools alternating within each
# round. Prints files per second, peak memory (largest process) and the
# ratios; the CSV of every measurement goes to OUT/results.csv.
#
#   bench/batch/batch_bench.sh [-b BUILD_DIR] [-n ICONS] [-r ROUNDS] [-s "64 256 1024"]
#                              [-t "icons suite"] [-o OUT]
#
# Needs rsvg-convert (librsvg2-bin) and GNU time. The numbers are only
# comparable on an otherwise idle machine.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
BUILD="$ROOT/build"
ICONS=2000
ROUNDS=1
SIZES="64 256 1024"
SETS="icons suite"
OUT=$(mktemp -d /tmp/rastrel-batch-XXXXXX)
SUITE="${RASTREL_REFSUITE:-$ROOT/../shared/refsuite}"
while getopts "b:n:r:s:t:o:" opt; do
    case "$opt" in
        b) BUILD="$OPTARG" ;;
        n) ICONS="$OPTARG" ;;
        r) ROUNDS="$OPTARG" ;;
        s) SIZES="$OPTARG" ;;
        t) SETS="$OPTARG" ;;
        o) OUT="$OPTARG" ;;
        *) exit 2 ;;
    esac
done
CLI="$BUILD/cli/rastrel-cli"
[ -x "$CLI" ] || { echo "no $CLI (build it first)" >&2; exit 2; }
command -v rsvg-convert >/dev/null || { echo "missing rsvg-convert" >&2; exit 2; }
[ -x /usr/bin/time ] || { echo "missing GNU time" >&2; exit 2; }
CORES=$(nproc)
mkdir -p "$OUT"

# The inputs: one directory per set, the files listed once for rsvg-convert.
if [[ " $SETS " == *" icons "* ]]; then
    rm -rf "$OUT/icons"
    /usr/bin/python3 "$ROOT/bench/batch/make_icons.py" "$OUT/icons" "$ICONS"
    find "$OUT/icons" -name '*.svg' | sort >"$OUT/icons.list"
fi
if [[ " $SETS " == *" suite "* ]]; then
    [ -d "$SUITE/tests" ] || { echo "no reference suite at $SUITE" >&2; exit 2; }
    find "$SUITE/tests" -name '*.svg' | sort >"$OUT/suite.list"
fi

# run <tool> <set> <size>: prints "seconds peak_kb"
run() {
    local tool="$1" set="$2" size="$3" dest="$OUT/png-$1"
    rm -rf "$dest"
    mkdir -p "$dest"
    local src="$OUT/icons"
    [ "$set" = suite ] && src="$SUITE/tests"
    local tf="$OUT/time.txt"
    case "$tool" in
        j1) /usr/bin/time -f "%e %M" -o "$tf" "$CLI" -q -r -j 1 -s "$size" -o "$dest" "$src" \
                >/dev/null 2>&1 || true ;;
        jall) /usr/bin/time -f "%e %M" -o "$tf" "$CLI" -q -r -j "$CORES" -s "$size" -o "$dest" \
                  "$src" >/dev/null 2>&1 || true ;;
        rsvg) /usr/bin/time -f "%e %M" -o "$tf" bash -c '
                  size=$1; dest=$2; list=$3; i=0
                  while IFS= read -r f; do
                      i=$((i + 1))
                      rsvg-convert -w "$size" -h "$size" -a -o "$dest/$i.png" "$f" 2>/dev/null || true
                  done <"$list"' _ "$size" "$dest" "$OUT/$set.list" >/dev/null 2>&1 || true ;;
    esac
    local t
    t=$(tail -1 "$tf")
    rm -rf "$dest"
    echo "$t"
}

echo "tool,set,size,round,files,seconds,files_per_second,peak_kb" >"$OUT/results.csv"
for round in $(seq 1 "$ROUNDS"); do
    for set in $SETS; do
        files=$(wc -l <"$OUT/$set.list")
        for size in $SIZES; do
            for tool in j1 jall rsvg; do
                read -r secs kb < <(run "$tool" "$set" "$size")
                fps=$(awk -v n="$files" -v s="$secs" 'BEGIN { printf "%.1f", (s > 0) ? n / s : 0 }')
                echo "$tool,$set,$size,$round,$files,$secs,$fps,$kb" >>"$OUT/results.csv"
                printf '%-5s %-6s %5s px  round %s: %6s files/s  (%s s, peak %s MB)\n' \
                    "$tool" "$set" "$size" "$round" "$fps" "$secs" "$((kb / 1024))"
            done
        done
    done
done

# Summary: best round of each tool, and the ratios.
echo
/usr/bin/python3 - "$OUT/results.csv" "$CORES" <<'EOF'
import csv, sys
rows = list(csv.DictReader(open(sys.argv[1])))
best = {}
for r in rows:
    key = (r["set"], int(r["size"]), r["tool"])
    fps = float(r["files_per_second"])
    if key not in best or fps > best[key][0]:
        best[key] = (fps, int(r["peak_kb"]))
print("set     size   -j 1 f/s  -j %s f/s   rsvg f/s   peak MB (-j1/-j%s/rsvg)   -j1/rsvg   -j%s/-j1"
      % (sys.argv[2], sys.argv[2], sys.argv[2]))
for (s, size) in sorted({(k[0], k[1]) for k in best}):
    j1, ja, rv = (best.get((s, size, t), (0, 0)) for t in ("j1", "jall", "rsvg"))
    ratio = lambda a, b: "%.2f" % (a / b) if b else "-"
    print("%-6s %5d   %8.1f  %9.1f  %9.1f   %5d / %5d / %5d        %6s     %6s"
          % (s, size, j1[0], ja[0], rv[0], j1[1] // 1024, ja[1] // 1024, rv[1] // 1024,
             ratio(j1[0], rv[0]), ratio(ja[0], j1[0])))
EOF
echo "(results in $OUT/results.csv)"
