#!/bin/bash
# Builds the libFuzzer targets of tests/fuzz/ with one command (clang,
# AddressSanitizer and UBSan over every library, in build-fuzz/) and runs the
# document target and the image-decoder target, each for a bounded time.
# Exits non-zero when a run reports a crash, a timeout (one input took longer
# than the per-input limit), a leak, an allocation beyond the limit or a
# sanitizer finding; the input is left in build-fuzz/artifacts/<target>/.
# A finding, once mended, becomes a reproducer in
# tests/svg/data/document_fuzz_regressions/ (documents) or
# tests/raster/data/image_fuzz_regressions/ (image bytes), which the
# ordinary tests replay.
#
# Usage: scripts/fuzz_targets.sh [seconds per target] [target...] [-- libFuzzer options]
#   targets: fuzz_svg_document (default and first), fuzz_image_decoders
#   0 seconds only builds. Environment:
#   FUZZ_OUT       build folder (default build-fuzz)
#   FUZZ_NO_BUILD  1: run what is built (for several runs side by side)
#   FUZZ_TIMEOUT   seconds one input may take (default 5)
#   FUZZ_MAX_LEN   longest input (documents 4096 bytes, images 65536)
#   FUZZ_FULL_CORPUS=1  also seed from the shared reference suite's SVG files
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
SECONDS_TO_RUN="${1:-${FUZZ_SECONDS:-60}}"
shift || true
TARGETS=()
while [ $# -gt 0 ] && [ "$1" != "--" ]; do TARGETS+=("$1"); shift; done
[ "${1:-}" = "--" ] && shift
[ ${#TARGETS[@]} -eq 0 ] && TARGETS=(fuzz_svg_document fuzz_image_decoders)
OUT="${FUZZ_OUT:-$ROOT/build-fuzz}"
TIMEOUT="${FUZZ_TIMEOUT:-5}"
DICT="$OUT/svg_document.dict"

if [ "${FUZZ_NO_BUILD:-0}" != 1 ]; then
    LAUNCHER=()
    command -v ccache >/dev/null &&
        LAUNCHER=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
    # -O2 with line tables: fast to fuzz, still readable stacks.
    cmake -S "$ROOT" -B "$OUT" -G Ninja -DCMAKE_BUILD_TYPE=None \
        -DCMAKE_C_FLAGS="-O2 -gline-tables-only" -DCMAKE_CXX_FLAGS="-O2 -gline-tables-only" \
        -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ "${LAUNCHER[@]}" \
        -DRASTREL_FUZZ=ON -DRASTREL_BUILD_TESTS=OFF -DRASTREL_BUILD_GUI=OFF \
        -DRASTREL_BUILD_BENCH=OFF >/dev/null
    cmake --build "$OUT" -j "${FUZZ_JOBS:-$(nproc 2>/dev/null || echo 2)}" --target "${TARGETS[@]}"

    # The dictionary: fixed tokens plus every element, attribute and keyword
    # name of the tables the reader dispatches on (so it grows with them).
    {
        cat "$ROOT/tests/fuzz/svg_document.dict"
        echo "# names from the element and attribute tables"
        grep -ho 'GetHash("[A-Za-z:-]*")' "$ROOT"/svg/*.cpp | sed 's/GetHash("\(.*\)")/"<\1 "/' | sort -u
        grep -ho '\bH("[A-Za-z:-]*")' "$ROOT"/svg/*.cpp | sed 's/H("\(.*\)")/\1/' | sort -u |
            while read -r name; do printf '"%s"\n"%s=\\""\n' "$name" "$name"; done
    } > "$DICT"
fi
[ "$SECONDS_TO_RUN" = 0 ] && exit 0

# A short allocation history and a small quarantine keep the runs quick;
# fontconfig's process-wide caches are not leaks.
export ASAN_OPTIONS="detect_leaks=1:allocator_may_return_null=1:malloc_context_size=5:quarantine_size_mb=16"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
export LSAN_OPTIONS="suppressions=$ROOT/scripts/lsan.supp:print_suppressions=0"
SUITE="$ROOT/../shared/refsuite/tests"
status=0
for target in "${TARGETS[@]}"; do
    corpus="$OUT/corpus/$target"
    artifacts="$OUT/artifacts/$target"
    mkdir -p "$corpus" "$artifacts"
    seeds=()
    opts=(-max_total_time="$SECONDS_TO_RUN" -timeout="$TIMEOUT" -rss_limit_mb=2048
          -malloc_limit_mb=1024 -artifact_prefix="$artifacts/" -print_final_stats=1)
    case "$target" in
    fuzz_svg_document)
        seeds=("$ROOT/tests/fuzz/corpus_document" "$ROOT/examples"
               "$ROOT/tests/svg/data/document_fuzz_regressions")
        [ "${FUZZ_FULL_CORPUS:-0}" = 1 ] && [ -d "$SUITE" ] && seeds+=("$SUITE"/*/)
        # Short documents keep the executions quick; the corpus still holds
        # every kind of element, and the entropic scheduler's bookkeeping
        # costs more than it brings at this speed.
        opts+=(-max_len="${FUZZ_MAX_LEN:-4096}" -entropic=0 -dict="$DICT")
        ;;
    fuzz_image_decoders)
        seeds=("$ROOT/tests/fuzz/corpus_images" "$ROOT/tests/raster/data/image_fuzz_regressions")
        opts+=(-max_len="${FUZZ_MAX_LEN:-65536}")
        ;;
    *)
        echo "unknown target $target" >&2
        exit 2
        ;;
    esac
    existing=()
    for s in "${seeds[@]}"; do [ -d "$s" ] && existing+=("$s"); done
    echo "== $target for ${SECONDS_TO_RUN}s"
    if ! "$OUT/tests/fuzz/$target" "$corpus" "${existing[@]}" "${opts[@]}" "$@"; then
        echo "== $target: finding in $artifacts" >&2
        status=1
    fi
done
exit $status
