#!/bin/bash
# Runs one fuzz target for hours: one worker per core (FUZZ_WORKERS), at low
# priority, over one shared corpus in build-fuzz/corpus/<target>. A finding
# ends that worker's round (the input stays in build-fuzz/artifacts/<target>/)
# and the worker starts the next one, so the run goes on to the end. The
# rounds' logs go to build-fuzz/logs/; at the end the script prints the
# executions of all rounds and lists the findings, and exits non-zero if
# there were any.
#
# Usage: scripts/fuzz_long.sh [hours, default 8] [target, default fuzz_svg_document]
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
HOURS="${1:-8}"
TARGET="${2:-fuzz_svg_document}"
WORKERS="${FUZZ_WORKERS:-$(nproc 2>/dev/null || echo 2)}"
OUT="${FUZZ_OUT:-$ROOT/build-fuzz}"
LOGS="$OUT/logs"
mkdir -p "$LOGS"
"$ROOT/scripts/fuzz_targets.sh" 0 "$TARGET"
start=$(date +%s)
end=$(( start + $(awk -v h="$HOURS" 'BEGIN { printf "%d", h * 3600 }') ))
stamp=$(date -u +%Y%m%d-%H%M)

worker() {
    local w=$1 round=0 left
    while left=$(( end - $(date +%s) )) && [ "$left" -gt 0 ]; do
        round=$((round + 1))
        FUZZ_NO_BUILD=1 FUZZ_FULL_CORPUS=1 nice -n 15 "$ROOT/scripts/fuzz_targets.sh" "$left" \
            "$TARGET" -- -seed=$((w * 100000 + round)) \
            >"$LOGS/$TARGET-$stamp-w$w-r$round.log" 2>&1 || true
    done
}
for w in $(seq 1 "$WORKERS"); do worker "$w" & done
wait

runs=$(cat "$LOGS/$TARGET-$stamp"-*.log | awk '/^stat::number_of_executed_units:/ { n += $2 } END { print n + 0 }')
echo "== $TARGET: $runs executions in $(( ($(date +%s) - start) / 60 )) minutes, $WORKERS workers"
findings=$(find "$OUT/artifacts/$TARGET" -type f -newermt "@$start" | sort)
if [ -n "$findings" ]; then
    echo "== findings:"
    echo "$findings"
    exit 1
fi
echo "== no findings"
