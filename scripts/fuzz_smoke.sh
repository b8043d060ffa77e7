#!/bin/bash
# Builds the SVG syntax fuzz target with clang (libFuzzer, AddressSanitizer,
# UBSan) and runs it for a bounded time over the starting corpora. Exits non-zero
# when the fuzzer reports a crash, a hang, a leak or a sanitizer finding; the
# input that caused it is left in build-fuzz/artifacts/.
#
# Usage: scripts/fuzz_smoke.sh [seconds] [extra libFuzzer options...]
#        (default 60 seconds; FUZZ_SECONDS works too)
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
SECONDS_TO_RUN="${1:-${FUZZ_SECONDS:-60}}"
shift || true
OUT="${FUZZ_OUT:-$ROOT/build-fuzz}"
CXX="${FUZZ_CXX:-clang++}"
mkdir -p "$OUT/obj" "$OUT/corpus" "$OUT/artifacts"

# The syntax layer (with the linked-file resolver that @import goes through)
# and the raster routines it calls (curve flattening, arcs).
SOURCES=("$ROOT"/svg/vexa_svg_core*.cpp "$ROOT/svg/vexa_svg_names.cpp" "$ROOT/svg/vexa_svg_links.cpp" "$ROOT/svg/vexa_svg_path.cpp"
         "$ROOT/raster/vexa_vector.cpp" "$ROOT/raster/vexa_transform.cpp" "$ROOT/raster/vexa_limits.cpp"
         "$ROOT/tests/fuzz/fuzz_svg_syntax.cpp")
HEADERS=("$ROOT"/svg/vexa_svg_core.h "$ROOT/svg/vexa_svg_names.h" "$ROOT/svg/vexa_svg_links.h" "$ROOT/svg/vexa_svg_path.h" "$ROOT"/raster/vexa_types.h
         "$ROOT/raster/vexa_vector.h" "$ROOT/raster/vexa_transform.h" "$ROOT/raster/vexa_limits.h"
         "$ROOT/tests/fuzz/svg_syntax_exercise.h")

FLAGS=(-std=c++20 -O1 -g -fno-omit-frame-pointer -I"$ROOT"
       -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined)

# Each source compiles into its own object, again only when it or a header changed.
OBJS=()
for src in "${SOURCES[@]}"; do
    obj="$OUT/obj/$(echo "${src#"$ROOT"/}" | tr '/' '_').o"
    stale=0
    if [ ! -f "$obj" ] || [ "$src" -nt "$obj" ]; then
        stale=1
    else
        for h in "${HEADERS[@]}"; do
            if [ "$h" -nt "$obj" ]; then stale=1; break; fi
        done
    fi
    if [ "$stale" = 1 ]; then
        "$CXX" "${FLAGS[@]}" -c "$src" -o "$obj.tmp"
        mv "$obj.tmp" "$obj"
    fi
    OBJS+=("$obj")
done
"$CXX" "${FLAGS[@]}" "${OBJS[@]}" -o "$OUT/fuzz_svg_syntax.tmp"
mv "$OUT/fuzz_svg_syntax.tmp" "$OUT/fuzz_svg_syntax"

START_DIRS=("$ROOT/tests/fuzz/corpus")
[ -d "$ROOT/examples" ] && START_DIRS+=("$ROOT/examples")
[ -d "$ROOT/../shared/refsuite/tests" ] && START_DIRS+=("$ROOT/../shared/refsuite/tests")
[ -d "$ROOT/tests/svg/data/fuzz_regressions" ] && START_DIRS+=("$ROOT/tests/svg/data/fuzz_regressions")

export ASAN_OPTIONS="detect_leaks=1:allocator_may_return_null=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
"$OUT/fuzz_svg_syntax" "$OUT/corpus" "${START_DIRS[@]}" \
    -max_total_time="$SECONDS_TO_RUN" -timeout=10 -rss_limit_mb=2048 -max_len=65536 \
    -artifact_prefix="$OUT/artifacts/" -print_final_stats=1 \
    -dict="$ROOT/tests/fuzz/svg.dict" "$@"
