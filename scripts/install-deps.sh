#!/usr/bin/env bash
# Installs the Debian packages that Bowmeter needs and that are missing; quiet and quick when all are there.
# Usage: scripts/install-deps.sh [--test|--bench]   (--test adds what the test suite and the fuzzers need;
# --bench adds OpenCV, for the end-to-end comparison of bench/opencv_compare.sh)
set -euo pipefail

packages=(cmake ninja-build g++ pkg-config libspng-dev libdeflate-dev zlib1g-dev
          libjpeg62-turbo-dev libturbojpeg0-dev libtiff-dev libwebp-dev libgif-dev
          qt6-base-dev fonts-dejavu-core libgtest-dev libgmock-dev libbenchmark-dev)
if [[ "${1:-}" == "--test" ]]; then
    packages+=(clang clang-format libclang-rt-14-dev appstream-util appstream desktop-file-utils groff-base chromium
              xvfb xauth xdotool imagemagick)
elif [[ "${1:-}" == "--bench" ]]; then
    packages+=(libopencv-dev)
fi

missing=()
for package in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
        missing+=("$package")
    fi
done
[[ ${#missing[@]} -eq 0 ]] && exit 0

echo "Installing missing packages: ${missing[*]}"
as_root=()
if [[ $(id -u) -ne 0 ]]; then
    command -v sudo >/dev/null || { echo "Need root or sudo to install: ${missing[*]}" >&2; exit 1; }
    as_root=(sudo)
fi
"${as_root[@]}" apt-get update -qq
DEBIAN_FRONTEND=noninteractive "${as_root[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
