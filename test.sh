#!/bin/bash
# Installs what is missing, builds Rastrel with its tests and benchmarks, runs
# every test, then runs the tests once more under AddressSanitizer and UBSan.
set -euo pipefail
RASTREL_ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
source "$RASTREL_ROOT/scripts/setup.sh"

rastrel_install_packages

echo "== Layering check"
"$RASTREL_ROOT/scripts/check_layers.sh"

echo "== Release build and tests"
rastrel_build build-test -DCMAKE_BUILD_TYPE=Release -DRASTREL_BUILD_TESTS=ON \
    -DRASTREL_BUILD_BENCH=ON -DRASTREL_WERROR=ON
(cd "$RASTREL_ROOT/build-test" && ctest --output-on-failure -j "$(rastrel_jobs)")

echo "== AddressSanitizer + UBSan build and tests"
rastrel_build build-asan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DRASTREL_BUILD_TESTS=ON \
    -DRASTREL_SANITIZE=ON -DRASTREL_WERROR=ON
(cd "$RASTREL_ROOT/build-asan" &&
    ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
    LSAN_OPTIONS="suppressions=$RASTREL_ROOT/scripts/lsan.supp" \
    ctest --output-on-failure -j "$(rastrel_jobs)")

if [ -x "$RASTREL_ROOT/scripts/fuzz_smoke.sh" ] && command -v clang++ >/dev/null; then
    echo "== Short fuzz runs"
    "$RASTREL_ROOT/scripts/fuzz_smoke.sh" 30
fi
echo "== All tests passed"
