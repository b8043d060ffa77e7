#!/bin/bash
# Scores rastrel-cli against the shared reference suite.
#
#   scripts/refsuite.sh [-c CLI] [-o OUT] [-j JOBS] [-- extra score.py run args]
#
# CLI defaults to build-doc/cli/rastrel-cli, OUT to /tmp/rastrel-refsuite.
# RASTREL_CLI_ARGS adds options to every conversion (e.g. "--antialias full"
# for the window's edge rule; the command line draws exact edges by default).
# Every test is converted at the reference's width; a conversion that fails
# prints its error line and leaves no PNG. Anything a sanitizer build writes
# to stderr (crash or leak reports) is kept in OUT/stderr/ so that failures
# can be told apart from crashes; refsuite_asan_report lists them. The tests
# link pictures of the suite's shared resources folder, above their own
# folders: the whole suite is a trusted folder (--allow-files).
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
SUITE="${RASTREL_REFSUITE:-$ROOT/../shared/refsuite}"
CLI="$ROOT/build-doc/cli/rastrel-cli"
OUT=/tmp/rastrel-refsuite
JOBS=2
while [ $# -gt 0 ]; do
    case "$1" in
        -c) CLI="$(cd "$(dirname "$2")" && pwd)/$(basename "$2")"; shift 2 ;;
        -o) OUT="$2"; shift 2 ;;
        -j) JOBS="$2"; shift 2 ;;
        --) shift; break ;;
        *) echo "unknown option $1" >&2; exit 2 ;;
    esac
done
mkdir -p "$OUT/stderr"
export RASTREL_CLI="$CLI" RASTREL_STDERR_DIR="$OUT/stderr" RASTREL_CLI_ARGS="${RASTREL_CLI_ARGS:-}"
RASTREL_SUITE_DIR="$(cd "$SUITE" && pwd)"
export RASTREL_SUITE_DIR

# One conversion: a private output directory, then the PNG moved to {out}.
# shellcheck disable=SC2016
CMD='d=$(mktemp -d); b=$(basename {in} .svg); '
CMD+='"$RASTREL_CLI" $RASTREL_CLI_ARGS --allow-files "$RASTREL_SUITE_DIR" -s {width} -f width -o "$d" {in} >"$d/log" 2>"$d/err"; rc=$?; '
CMD+='[ -s "$d/err" ] && cp "$d/err" "$RASTREL_STDERR_DIR/$b.txt"; '
CMD+='[ -f "$d/$b.png" ] && mv "$d/$b.png" {out}; rm -rf "$d"; exit $rc'

/usr/bin/python3 "$SUITE/score.py" run --suite "$SUITE" --cmd "$CMD" --out "$OUT" \
    --timeout 10 --jobs "$JOBS" "$@"
echo "stderr reports: $(ls "$OUT/stderr" | wc -l) (in $OUT/stderr)"
