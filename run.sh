#!/bin/bash
# Installs what is missing, builds Rastrel in Release and runs the command-line
# converter. Without arguments it converts examples/ into out/.
set -euo pipefail
RASTREL_ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
source "$RASTREL_ROOT/scripts/setup.sh"

rastrel_install_packages
rastrel_build build -DCMAKE_BUILD_TYPE=Release -DRASTREL_BUILD_TESTS=OFF

if [ $# -eq 0 ]; then
    set -- --output "$RASTREL_ROOT/out" "$RASTREL_ROOT/examples"
fi
exec "$RASTREL_ROOT/build/cli/rastrel-cli" "$@"
