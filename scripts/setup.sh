#!/usr/bin/env bash
# Installs the Debian packages that building, testing and benchmarking need; installs only what is missing.
set -euo pipefail

packages=(
  build-essential binutils cmake ninja-build pkg-config git
  qt6-base-dev qt6-base-dev-tools qt6-l10n-tools libgl-dev libx11-dev
  libmd-dev libssl-dev openssl zlib1g-dev libargon2-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  clang libclang-rt-14-dev
  xvfb xauth fonts-dejavu-core
  libqt6svg6 shared-mime-info desktop-file-utils xdg-utils libfile-mimeinfo-perl
  groff-base
  dpkg-dev lintian file
  util-linux mount e2fsprogs btrfs-progs coreutils findutils procps bc wamerican
  acl attr
  time tar ccrypt age
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=()
if [ "$(id -u)" -ne 0 ]; then
  sudo=(sudo)
fi
echo "setup: installing ${missing[*]}"
"${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update -qq
"${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
