#!/bin/bash
# Shared set-up for run.sh and test.sh: installs the Debian packages the build
# needs when any is missing, then configures and builds a build directory.
# Usage (sourced): rastrel_install_packages; rastrel_build <dir> <cmake args...>
# A library the build links, or a package the tests need, goes into the
# Build-Depends of debian/control as well (the tests' with <!nocheck>).
set -euo pipefail

RASTREL_PACKAGES=(
    build-essential cmake ninja-build pkg-config
    zlib1g-dev libfontconfig-dev fontconfig libharfbuzz-dev libicu-dev
    libpng-dev libjpeg-dev libgif-dev libwebp-dev
    libdeflate-dev
    libgtest-dev libgmock-dev googletest libbenchmark-dev
    qt6-base-dev qt6-translations-l10n gettext
    fonts-liberation fonts-dejavu-core fonts-cantarell fonts-wqy-microhei
    fonts-inter-variable fonts-noto-color-emoji
    clang libclang-rt-14-dev
    libcairo2-dev libxml2-dev
    python3 python3-pil python3-numpy
    desktop-file-utils appstream dpkg-dev file python3-dask python3-distributed
    debhelper dh-python lintian
    python3-build python3-venv python3-setuptools python3-wheel python3-wheel-whl python3-mypy
)

rastrel_install_packages() {
    local missing=()
    local p
    for p in "${RASTREL_PACKAGES[@]}"; do
        if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
            missing+=("$p")
        fi
    done
    if [ ${#missing[@]} -eq 0 ]; then
        return 0
    fi
    echo "Installing missing packages: ${missing[*]}"
    local sudo=""
    if [ "$(id -u)" -ne 0 ]; then
        sudo="sudo"
    fi
    export DEBIAN_FRONTEND=noninteractive
    $sudo apt-get update -q
    $sudo apt-get install -y -q --no-install-recommends "${missing[@]}"
}

rastrel_jobs() {
    nproc 2>/dev/null || echo 2
}

# rastrel_build <build dir> [cmake options...]
rastrel_build() {
    local dir="$1"
    shift
    cmake -S "$RASTREL_ROOT" -B "$RASTREL_ROOT/$dir" -G Ninja "$@" >/dev/null
    cmake --build "$RASTREL_ROOT/$dir" -j "$(rastrel_jobs)"
}
