#!/usr/bin/env bash
# Wall time and peak memory of rastrel-cli over small hostile documents
# (entity expansion, use fan-out, pictures drawn many times, nested layers,
# huge outputs, style selectors that backtrack), written by make_inputs.py.
# Each run is stopped after LIMIT seconds and may take at most MEM megabytes
# of address space (so that a file the limits miss cannot take the machine
# down); the table shows the exit status and the first log line.
#
#   bench/hostile/hostile_bench.sh [-b BUILD_DIR | -c CLI] [-t LIMIT_SECONDS] [-m MEM_MB] [-o OUT] [NAME...]
#
# Needs GNU time. The numbers are only comparable on an otherwise idle machine.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
BUILD="$ROOT/build"
LIMIT=120
MEM=2500
CLI=
OUT=$(mktemp -d /tmp/rastrel-hostile-XXXXXX)
while getopts "b:c:t:m:o:" opt; do
    case "$opt" in
        b) BUILD="$OPTARG" ;;
        c) CLI="$OPTARG" ;;
        m) MEM="$OPTARG" ;;
        t) LIMIT="$OPTARG" ;;
        o) OUT="$OPTARG" ;;
        *) exit 2 ;;
    esac
done
shift $((OPTIND - 1))
[ -n "$CLI" ] || CLI="$BUILD/cli/rastrel-cli"
[ -x "$CLI" ] || { echo "no $CLI (build it first)" >&2; exit 2; }
[ -x /usr/bin/time ] || { echo "missing GNU time" >&2; exit 2; }
mkdir -p "$OUT/png"
python3 "$ROOT/bench/hostile/make_inputs.py" "$OUT"
printf '%-16s %6s %10s %10s  %s\n' input size "wall s" "peak MB" "result"
while read -r name file size; do
    if [ $# -gt 0 ] && ! printf '%s\n' "$@" | grep -qx "$name"; then
        continue
    fi
    log="$OUT/$name.log"
    set +e
    (
        ulimit -v $((MEM * 1024))
        exec /usr/bin/time -f "%e %M" -o "$OUT/$name.time" timeout "$LIMIT" \
            "$CLI" -j 1 -s "$size" --output-file "$OUT/png/$name.png" "$OUT/$file"
    ) >"$log" 2>&1
    rc=$?
    set -e
    read -r wall kb < <(tail -n 1 "$OUT/$name.time" 2>/dev/null) || { wall=">$LIMIT"; kb=0; }
    [ "$rc" = 124 ] && wall=">$LIMIT"
    # The reason of a failure, else the end of the first line ("Done").
    first=$( (grep -m 1 "^  \*\*\* " "$log" || grep -v "^$" "$log" || true) | head -n 1 |
        sed 's/.* -> //; s/^  \*\*\* //' | cut -c1-100)
    printf '%-16s %6s %10s %10s  rc=%s %s\n' "$name" "$size" "$wall" "$((kb / 1024))" "$rc" "$first"
done <"$OUT/cases.txt"
echo "inputs, logs and pictures: $OUT"
