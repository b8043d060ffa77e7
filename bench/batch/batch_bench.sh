#!/usr/bin/env bash
# Batch conversion speed, peak memory and the bytes of the PNG files:
# rastrel-cli with one job and with -c jobs, resvg (@resvg/resvg-js driven
# from one Node process over the whole batch, one thread and -c worker
# threads) and rsvg-convert (one process per file, as it works), over the sets
#   realicons: 400 icons of Debian's icon themes, at 64 and 256 px;
#   mixed:     100 real files (clip art, maps, flags, Inkscape's examples with
#              filters and text, large icons), at 256 and 1024 px;
#   heavy:     the 40 largest drawings of Openclipart and Inkscape's examples,
#              at 512 and 2048 px;
#   icons:     N synthetic icons written by make_icons.py (default 2000);
#   suite:     every SVG of the shared reference suite;
# (the last two at 64, 256 and 1024 px), the longest side at the size, the
# tools alternating within each round. The real files are picked at bench time
# by pick_real.sh from Debian packages. Prints files per second, peak memory
# (largest process), the bytes of the PNG files and the ratios of our time and
# bytes to resvg's (and our bytes to the smallest of the others'); the CSV of
# every measurement goes to OUT/results.csv.
#
#   bench/batch/batch_bench.sh [-b BUILD_DIR] [-n ICONS] [-r ROUNDS] [-s "64 256"]
#                              [-t "realicons mixed heavy icons suite"] [-o OUT]
#                              [-m RESVG_DIR] [-c CORES] [-x "rastrel-cli options"]
#
# -s sets the sizes of every set. Needs rsvg-convert (librsvg2-bin), GNU time,
# Node.js with npm; resvg-js is installed with npm into RESVG_DIR (default
# ~/.cache/rastrel-bench/resvg) when it is not there. The numbers are only
# comparable on an otherwise idle machine.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
BUILD="$ROOT/build"
ICONS=2000
ROUNDS=1
SIZES=""
SETS="realicons mixed heavy"
CORES=4
EXTRA=""
OUT=$(mktemp -d /tmp/rastrel-batch-XXXXXX)
RESVG_DIR="${HOME:-/tmp}/.cache/rastrel-bench/resvg"
RESVG_VERSION=2.6.2
SUITE="${RASTREL_REFSUITE:-$ROOT/../shared/refsuite}"
while getopts "b:n:r:s:t:o:m:c:x:" opt; do
    case "$opt" in
        b) BUILD="$OPTARG" ;;
        n) ICONS="$OPTARG" ;;
        r) ROUNDS="$OPTARG" ;;
        s) SIZES="$OPTARG" ;;
        t) SETS="$OPTARG" ;;
        o) OUT="$OPTARG" ;;
        m) RESVG_DIR="$OPTARG" ;;
        c) CORES="$OPTARG" ;;
        x) EXTRA="$OPTARG" ;;
        *) exit 2 ;;
    esac
done
CLI="$BUILD/cli/rastrel-cli"
[ -x "$CLI" ] || { echo "no $CLI (build it first)" >&2; exit 2; }
command -v rsvg-convert >/dev/null || { echo "missing rsvg-convert" >&2; exit 2; }
command -v node >/dev/null && command -v npm >/dev/null || { echo "missing node or npm" >&2; exit 2; }
[ -x /usr/bin/time ] || { echo "missing GNU time" >&2; exit 2; }
mkdir -p "$OUT"
OUT="$(cd "$OUT" && pwd)"

if [ ! -d "$RESVG_DIR/node_modules/@resvg/resvg-js" ]; then
    echo "installing @resvg/resvg-js@$RESVG_VERSION into $RESVG_DIR" >&2
    mkdir -p "$RESVG_DIR"
    (cd "$RESVG_DIR" && { [ -f package.json ] || npm init -y >/dev/null; } &&
        npm install --no-audit --no-fund "@resvg/resvg-js@$RESVG_VERSION" >/dev/null)
fi

# sizes_of <set>: the sizes a set is measured at.
sizes_of() {
    if [ -n "$SIZES" ]; then
        echo "$SIZES"
    else
        case "$1" in
            realicons) echo "64 256" ;;
            mixed) echo "256 1024" ;;
            heavy) echo "512 2048" ;;
            *) echo "64 256 1024" ;;
        esac
    fi
}

# The inputs: one directory per set, its files listed once for the
# converters that take one file at a time.
declare -A SRC
for set in $SETS; do
    case "$set" in
        icons)
            SRC[$set]="$OUT/icons"
            rm -rf "$OUT/icons"
            /usr/bin/python3 "$ROOT/bench/batch/make_icons.py" "$OUT/icons" "$ICONS" ;;
        suite)
            [ -d "$SUITE/tests" ] || { echo "no reference suite at $SUITE" >&2; exit 2; }
            SRC[$set]="$SUITE/tests" ;;
        realicons | mixed | heavy)
            SRC[$set]="$OUT/$set"
            [ -d "$OUT/realicons" ] && [ -d "$OUT/mixed" ] && [ -d "$OUT/heavy" ] ||
                "$ROOT/bench/batch/pick_real.sh" "$OUT/realicons" 400 "$OUT/mixed" 100 \
                    "$OUT/heavy" 40 ;;
        *) echo "unknown set $set" >&2; exit 2 ;;
    esac
    find "${SRC[$set]}" -name '*.svg' | sort >"$OUT/$set.list"
done

# run <tool> <set> <size>: prints "seconds peak_kb cpu_seconds png_bytes"
run() {
    local tool="$1" set="$2" size="$3" dest="$OUT/png-$1"
    rm -rf "$dest"
    mkdir -p "$dest"
    local src="${SRC[$set]}" list="$OUT/$set.list"
    local tf="$OUT/time.txt"
    local timed=(/usr/bin/time -f "%e %M %U %S" -o "$tf")
    case "$tool" in
        j1 | jall)
            local jobs=1
            [ "$tool" = jall ] && jobs=$CORES
            # shellcheck disable=SC2086
            "${timed[@]}" "$CLI" -q -r -j "$jobs" -s "$size" $EXTRA -o "$dest" "$src" \
                >/dev/null 2>&1 || true ;;
        resvg1 | resvgall)
            local jobs=1
            [ "$tool" = resvgall ] && jobs=$CORES
            "${timed[@]}" node "$ROOT/bench/batch/resvg_batch.js" "$RESVG_DIR" "$list" "$dest" \
                "$size" "$jobs" >/dev/null 2>"$OUT/resvg-$set-$size.log" || true ;;
        rsvg)
            "${timed[@]}" bash -c '
                  size=$1; dest=$2; list=$3; i=0
                  while IFS= read -r f; do
                      i=$((i + 1))
                      rsvg-convert -w "$size" -h "$size" -a -o "$dest/$i.png" "$f" 2>/dev/null || true
                  done <"$list"' _ "$size" "$dest" "$list" >/dev/null 2>&1 || true ;;
    esac
    local secs kb user sys bytes
    read -r secs kb user sys < <(tail -1 "$tf")
    bytes=$(find "$dest" -name '*.png' -printf '%s\n' | awk '{ n += $1 } END { print n + 0 }')
    rm -rf "$dest"
    echo "$secs $kb $(awk -v u="$user" -v s="$sys" 'BEGIN { printf "%.2f", u + s }') $bytes"
}

echo "tool,set,size,round,files,seconds,files_per_second,peak_kb,cpu_seconds,png_bytes" \
    >"$OUT/results.csv"
for round in $(seq 1 "$ROUNDS"); do
    for set in $SETS; do
        files=$(wc -l <"$OUT/$set.list")
        for size in $(sizes_of "$set"); do
            for tool in j1 resvg1 jall resvgall rsvg; do
                read -r secs kb cpu bytes < <(run "$tool" "$set" "$size")
                fps=$(awk -v n="$files" -v s="$secs" 'BEGIN { printf "%.1f", (s > 0) ? n / s : 0 }')
                echo "$tool,$set,$size,$round,$files,$secs,$fps,$kb,$cpu,$bytes" >>"$OUT/results.csv"
                printf '%-8s %-9s %5s px  round %s: %7s files/s  (%s s, %s s CPU, peak %s MB, %s PNG bytes)\n' \
                    "$tool" "$set" "$size" "$round" "$fps" "$secs" "$cpu" "$((kb / 1024))" "$bytes"
            done
        done
    done
done

# Summary: best round of each tool, and the ratios of our time to resvg's
# (below 1: faster). On one core the ratio is of processor time (user and
# system), which other load on the machine disturbs less than the elapsed
# time; on -c cores it is of the elapsed time. The bytes are those of our
# PNG files against resvg's and against the smallest of resvg's and
# rsvg-convert's.
echo
/usr/bin/python3 - "$OUT/results.csv" "$CORES" <<'PY'
import csv, sys
rows = list(csv.DictReader(open(sys.argv[1])))
cores = sys.argv[2]
best = {}
for r in rows:
    key = (r["set"], int(r["size"]), r["tool"])
    m = (float(r["seconds"]), float(r["cpu_seconds"]), int(r["peak_kb"]), int(r["files"]),
         int(r["png_bytes"]))
    if key not in best or m[0] < best[key][0]:
        best[key] = m
tools = ("j1", "jall", "resvg1", "resvgall", "rsvg")
print("files/s (elapsed): ours -j1, -j%s; resvg 1 thread, %s threads; rsvg-convert" % (cores, cores))
print("%-9s %5s %7s %7s %7s %7s %7s | %-22s | %-15s | %-13s | %s" %
      ("set", "size", "-j1", "-j" + cores, "resvg1", "resvg" + cores, "rsvg",
       "ours/resvg 1 core, " + cores, "peak MB -j1/-j" + cores, "resvg 1/" + cores + ", rsvg",
       "PNG MB ours, resvg, rsvg; ours/resvg, ours/smallest"))
for (s, size) in sorted({(k[0], k[1]) for k in best}):
    j1, ja, r1, ra, rv = (best.get((s, size, t), (0, 0, 0, 0, 0)) for t in tools)
    fps = lambda m: m[3] / m[0] if m[0] else 0
    ratio = lambda a, b: "%.2f" % (a / b) if b else "-"
    peers = [b for b in (r1[4], rv[4]) if b]
    print("%-9s %5d %7.1f %7.1f %7.1f %7.1f %7.1f | %9s %12s | %6d / %6d | %d / %d, %d | "
          "%.2f, %.2f, %.2f; %s, %s" %
          (s, size, fps(j1), fps(ja), fps(r1), fps(ra), fps(rv), ratio(j1[1], r1[1]),
           ratio(ja[0], ra[0]), j1[2] // 1024, ja[2] // 1024, r1[2] // 1024, ra[2] // 1024,
           rv[2] // 1024, j1[4] / 1e6, r1[4] / 1e6, rv[4] / 1e6, ratio(j1[4], r1[4]),
           ratio(j1[4], min(peers) if peers else 0)))
PY
echo "(results in $OUT/results.csv)"
