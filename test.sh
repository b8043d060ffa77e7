#!/bin/bash
# Installs what is missing, builds Rastrel with its tests and benchmarks, runs
# every test (those that build the Debian packages and the Python wheel after
# the others), then runs the tests once more under AddressSanitizer and UBSan,
# and the tests that use threads under ThreadSanitizer.
set -euo pipefail
RASTREL_ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
source "$RASTREL_ROOT/scripts/setup.sh"

rastrel_install_packages

if command -v clang-format >/dev/null; then
    echo "== Formatting"
    (cd "$RASTREL_ROOT" && git ls-files '*.cpp' '*.h' | xargs clang-format --dry-run --Werror)
fi

echo "== Layering check"
"$RASTREL_ROOT/scripts/check_layers.sh"

echo "== Release build and tests"
rastrel_build build-test -DCMAKE_BUILD_TYPE=Release -DRASTREL_BUILD_TESTS=ON \
    -DRASTREL_BUILD_BENCH=ON -DRASTREL_WERROR=ON -DRASTREL_PACKAGING_TESTS=ON
(cd "$RASTREL_ROOT/build-test" && ctest --output-on-failure -j "$(rastrel_jobs)" -LE packaging)

echo "== Packages: the Debian build with lintian, the Python wheel with pip"
# The two tests build at once, each on half of the cores.
(cd "$RASTREL_ROOT/build-test" &&
    CMAKE_BUILD_PARALLEL_LEVEL=$(( ($(rastrel_jobs) + 1) / 2 )) \
    ctest --output-on-failure -j 2 -L packaging)

echo "== AddressSanitizer + UBSan build and tests"
# -O1 with line tables only keeps this build short; warnings are already
# errors in the Release build above.
rastrel_build build-asan -DCMAKE_BUILD_TYPE=None -DCMAKE_CXX_FLAGS="-O1 -g1" \
    -DCMAKE_C_FLAGS="-O1 -g1" -DRASTREL_BUILD_TESTS=ON -DRASTREL_SANITIZE=ON
(cd "$RASTREL_ROOT/build-asan" &&
    ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
    LSAN_OPTIONS="suppressions=$RASTREL_ROOT/scripts/lsan.supp:print_suppressions=0" \
    ctest --output-on-failure -j "$(rastrel_jobs)")

echo "== ThreadSanitizer build and the tests that use threads"
# Only the tests that run work on several threads, in a build of their own
# (-O1 without debug information keeps its build short).
cmake -S "$RASTREL_ROOT" -B "$RASTREL_ROOT/build-tsan" -G Ninja -DCMAKE_BUILD_TYPE=None \
    -DCMAKE_CXX_FLAGS="-O1" -DCMAKE_C_FLAGS="-O1" \
    -DRASTREL_BUILD_TESTS=ON -DRASTREL_BUILD_GUI=OFF -DRASTREL_BUILD_BENCH=OFF \
    -DRASTREL_TSAN=ON >/dev/null
cmake --build "$RASTREL_ROOT/build-tsan" -j "$(rastrel_jobs)" --target parallel_tests
TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" \
    "$RASTREL_ROOT/build-tsan/tests/parallel/parallel_tests"

if [ -x "$RASTREL_ROOT/scripts/fuzz_smoke.sh" ] && command -v clang++ >/dev/null; then
    echo "== Short fuzz runs"
    "$RASTREL_ROOT/scripts/fuzz_smoke.sh" 30
    # Whole documents and the image decoders, 20 seconds each; the per-input
    # limit is generous here so that a loaded machine does not fail the run
    # (scripts/fuzz_long.sh keeps the strict one).
    FUZZ_TIMEOUT=25 "$RASTREL_ROOT/scripts/fuzz_targets.sh" 20
fi
echo "== All tests passed"
