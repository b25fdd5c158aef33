#!/usr/bin/env bash
# Builds the Debian packages vaultara, libcryptfile<N> and libcryptfile-dev into build-package/packages/ (or
# BUILD_DIR/packages/): a release build configured with the prefix /usr and Debian's hardening flags, without tests
# and benchmarks, then cpack -G DEB. Prints the packages' paths. Needs dpkg-dev (scripts/setup.sh installs it).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
dir=${BUILD_DIR:-$top/build-package}
# The flags Debian builds its packages with: all hardening, no build path in the objects.
cd "$top"
export DEB_BUILD_MAINT_OPTIONS=hardening=+all
CFLAGS="$(dpkg-buildflags --get CFLAGS) $(dpkg-buildflags --get CPPFLAGS)"
CXXFLAGS="$(dpkg-buildflags --get CXXFLAGS) $(dpkg-buildflags --get CPPFLAGS)"
LDFLAGS="$(dpkg-buildflags --get LDFLAGS)"
export CFLAGS CXXFLAGS LDFLAGS
BUILD_DIR="$dir" "$top/scripts/build.sh" -DCMAKE_INSTALL_PREFIX=/usr -DVLTRA_DEBIAN_PACKAGE=ON -DVLTRA_TESTS=OFF \
  -DVLTRA_BENCH=OFF "$@"
rm -rf "$dir/packages"
(cd "$dir" && cpack -G DEB >"$dir/cpack.log" 2>&1) || { cat "$dir/cpack.log"; exit 1; }
ls "$dir"/packages/*.deb
