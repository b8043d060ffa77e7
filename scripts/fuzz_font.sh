#!/bin/bash
# Builds the font reader fuzz target with clang (libFuzzer, AddressSanitizer,
# UBSan) directly over the sources it needs, and runs it for a bounded time.
# Exits non-zero when the fuzzer reports a crash, a hang, a leak or a
# sanitizer finding; reproducers land in the artifacts folder and belong in
# tests/text/data/fuzz_regressions/ once fixed.
#
# Usage: scripts/fuzz_font.sh [seconds] [extra libFuzzer args...]
#        (default 60 seconds; FUZZ_SECONDS also works)
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
SECONDS_TO_RUN="${1:-${FUZZ_SECONDS:-60}}"
shift || true
OUT="${FUZZ_FONT_OUT:-$ROOT/build-text/fuzz_font}"
CXX="${FUZZ_CXX:-clang++}"
mkdir -p "$OUT/obj" "$OUT/corpus" "$OUT/artifacts"

SOURCES=("$ROOT"/text/*.cpp "$ROOT"/raster/*.cpp "$ROOT/platform/font_files.cpp"
         "$ROOT/tests/fuzz/fuzz_font_reader.cpp")

FLAGS=(-std=c++20 -O1 -g -fno-omit-frame-pointer -I"$ROOT"
       -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined)

# Compile each source once into its own object, only when it or a header of
# the folders it uses changed.
OBJS=()
for src in "${SOURCES[@]}"; do
    obj="$OUT/obj/$(echo "${src#"$ROOT"/}" | tr '/' '_').o"
    if [ ! -f "$obj" ] || [ "$src" -nt "$obj" ] || \
       [ -n "$(find "$ROOT/text" "$ROOT/raster" "$ROOT/platform" -name '*.h' -newer "$obj" \
               2>/dev/null | head -1)" ]; then
        "$CXX" "${FLAGS[@]}" -c "$src" -o "$obj"
    fi
    OBJS+=("$obj")
done
"$CXX" "${FLAGS[@]}" "${OBJS[@]}" -lfontconfig -o "$OUT/fuzz_font_reader"

START_DIRS=()
for d in "$ROOT/tests/text/data/font_seeds" "$ROOT/tests/text/data/fuzz_regressions"; do
    [ -d "$d" ] && START_DIRS+=("$d")
done
if [ -d "$ROOT/../shared/refsuite/fonts" ]; then
    mkdir -p "$OUT/start_fonts"
    find "$ROOT/../shared/refsuite/fonts" -name '*.ttf' -size -64k -exec cp -n {} "$OUT/start_fonts/" \;
    START_DIRS+=("$OUT/start_fonts")
fi

# With -jobs=N libFuzzer writes fuzz-<n>.log into the working directory.
cd "$OUT"
export ASAN_OPTIONS="detect_leaks=1:allocator_may_return_null=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
"$OUT/fuzz_font_reader" "$OUT/corpus" "${START_DIRS[@]}" \
    -max_total_time="$SECONDS_TO_RUN" -timeout=10 -rss_limit_mb=2048 -max_len=${FUZZ_MAX_LEN:-16384} \
    -artifact_prefix="$OUT/artifacts/" -print_final_stats=1 "$@"
