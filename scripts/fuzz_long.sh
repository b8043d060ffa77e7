#!/bin/bash
# Runs the document and image-decoder fuzz targets for hours, at the lowest
# priority and one process at a time, in rounds of an hour each, so that the
# corpus in build-fuzz/corpus/ grows and a finding stops the run.
#
# Usage: scripts/fuzz_long.sh [hours, default 8] [target...]
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
HOURS="${1:-8}"
shift || true
TARGETS=("$@")
[ ${#TARGETS[@]} -eq 0 ] && TARGETS=(fuzz_svg_document fuzz_image_decoders)
end=$(( $(date +%s) + HOURS * 3600 ))
round=0
while [ "$(date +%s)" -lt "$end" ]; do
    round=$((round + 1))
    for target in "${TARGETS[@]}"; do
        left=$(( end - $(date +%s) ))
        [ "$left" -le 0 ] && break
        slice=$(( left < 3600 ? left : 3600 ))
        echo "== round $round: $target for ${slice}s ($(date -u +%H:%M) UTC)"
        FUZZ_FULL_CORPUS=1 nice -n 19 "$ROOT/scripts/fuzz_targets.sh" "$slice" "$target"
    done
done
