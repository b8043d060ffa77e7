#!/bin/bash
# Installs what is missing, builds Rastrel in Release and runs the command-line
# converter. Without arguments it converts examples/ into out/.
# ./run.sh --install [PREFIX] installs the programs, the library and the Python
# module into PREFIX (default /usr/local) instead.
set -euo pipefail
RASTREL_ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
source "$RASTREL_ROOT/scripts/setup.sh"

rastrel_install_packages

if [ "${1:-}" = "--install" ]; then
    prefix="$(realpath -m "${2:-/usr/local}")"
    rastrel_build build -DCMAKE_BUILD_TYPE=Release -DRASTREL_BUILD_TESTS=OFF \
        -DCMAKE_INSTALL_PREFIX="$prefix"
    sudo=""
    mkdir -p "$prefix" 2>/dev/null || true
    if [ ! -w "$prefix" ] && [ "$(id -u)" -ne 0 ]; then
        sudo="sudo"
    fi
    $sudo cmake --install "$RASTREL_ROOT/build" --prefix "$prefix"
    # The loader's cache learns of the new library (system prefixes).
    if command -v ldconfig >/dev/null && { [ -n "$sudo" ] || [ "$(id -u)" -eq 0 ]; }; then
        $sudo ldconfig || true
    fi
    echo "Installed into $prefix: $prefix/bin/rastrel-cli --version"
    exit 0
fi

rastrel_build build -DCMAKE_BUILD_TYPE=Release -DRASTREL_BUILD_TESTS=OFF

if [ $# -eq 0 ]; then
    set -- --output "$RASTREL_ROOT/out" "$RASTREL_ROOT/examples"
fi
exec "$RASTREL_ROOT/build/cli/rastrel-cli" "$@"
