#!/usr/bin/env bash
# Builds the Debian packages (scripts/package.sh) and checks them: every file where the Filesystem Hierarchy
# Standard puts it and none under /usr/local, no build path inside any file, lintian without errors or warnings,
# the desktop files valid, and the programs, drivers and library working from a tree the packages were extracted to.
# With VLTRA_APT_TEST=1, as root, also installs them with apt-get and removes them again (only when that installs
# nothing else and they were not installed before, so that the machine is left as it was).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
dir=${BUILD_DIR:-$top/build-package}
export QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen}

BUILD_DIR="$dir" "$top/scripts/package.sh" >/dev/null
packages=("$dir"/packages/*.deb)
work=$(mktemp -d /tmp/vltra-package-XXXXXX)
trap 'rm -rf "$work"' EXIT
fail() {
  echo "package-test: $*" >&2
  exit 1
}

echo "-- files"
multiarch=$(dpkg-architecture -qDEB_HOST_MULTIARCH)
allowed="^\./usr/(bin/[^/]+|lib/$multiarch/(libcryptfile\.so[.0-9]*|vltra/[^/]+\.zph|pkgconfig/[^/]+\.pc)"
allowed+="|include/vltra/[^/]+\.h|share/(applications|kio/servicemenus|mime/packages|man/man1|lintian/overrides"
allowed+="|bash-completion/completions|icons/hicolor/scalable/(apps|mimetypes)|doc/[^/]+(/examples)?)/[^/]+"
allowed+="|share/vltra/docs/(images/)?[^/]+)$"
for p in "${packages[@]}"; do
  dpkg-deb -x "$p" "$work/root"
  while read -r path; do
    [[ $path =~ $allowed ]] || fail "$(basename "$p") holds $path, outside the places it belongs"
  done < <(dpkg-deb -c "$p" | awk '$1 !~ /^d/ {print $6}')
done
[ ! -e "$work/root/usr/local" ] || fail "a package installs under /usr/local"
if found=$(grep -rlF -e "$top" -e /usr/local "$work/root"); then
  fail "these files hold the build folder or /usr/local: $found"
fi
for entry in "$work/root/usr/share/applications/vltra.desktop" "$work/root/usr/share/kio/servicemenus/vltra.desktop"; do
  desktop-file-validate "$entry" || fail "$entry is not a valid desktop file"
done

echo "-- lintian"
lintian --fail-on error,warning "${packages[@]}" 2> >(grep -v 'running with root privileges' >&2) ||
  fail "lintian found errors or warnings"

echo "-- the programs from the extracted tree"
bin="$work/root/usr/bin"
home="$work/home"
mkdir -p "$home"
run() { env -u DISPLAY -u WAYLAND_DISPLAY HOME="$home" XDG_CONFIG_HOME= "$@"; }
version=$(sed -n 's/^project(Vaultara VERSION \([0-9.]*\).*/\1/p' "$top/CMakeLists.txt")
run "$bin/vltra-cli" --version | grep -qx "vltra-cli $version" || fail "vltra-cli --version"
run env -u QT_QPA_PLATFORM "$bin/vltra" --version | grep -qx "vltra $version" || fail "vltra --version"
[ "$(run "$bin/vltra-cli" test-drivers | grep -c ': selftest succeeded$')" = 6 ] || fail "the six drivers"
head -c 100000 /dev/urandom >"$work/data.bin"
cp "$work/data.bin" "$work/data.orig"
PW=secret run "$bin/vltra-cli" -q encrypt --password-env PW --wipe-method simple "$work/data.bin"
[ -f "$work/data.bin.vta" ] && [ ! -e "$work/data.bin" ] || fail "encrypt"
PW=secret run "$bin/vltra-cli" -q decrypt --password-env PW "$work/data.bin.vta"
cmp -s "$work/data.bin" "$work/data.orig" || fail "decrypt gave other data"
[ -z "$(ls -A "$bin" | grep -v '^vltra\(-cli\)\?$')" ] || fail "a program wrote into its own folder"

echo "-- the library and its development files"
lib="$work/root/usr/lib/$multiarch"
cc -std=c11 -Wall -Wextra -Werror "$work/root/usr/share/doc/libcryptfile-dev/examples/cryptfile_roundtrip.c" \
  -o "$work/roundtrip" $(PKG_CONFIG_PATH="$lib/pkgconfig" pkg-config --cflags --libs vltra-cryptfile)
LD_LIBRARY_PATH="$lib" "$work/roundtrip" "$lib/vltra/heron.zph" "$work/data.orig" "$work/lib.vta" secret |
  grep -q "100000 bytes encrypted and read back" || fail "the example over the packaged library"

if [ "${VLTRA_APT_TEST:-0}" = 1 ]; then
  echo "-- apt-get install and purge"
  if [ "$(id -u)" -ne 0 ]; then
    echo "skipped: installing needs root"
  elif dpkg-query -W -f='${Status}\n' vaultara 2>/dev/null | grep -q 'install ok installed'; then
    echo "skipped: vaultara is installed on this machine already; it stays as it is"
  else
    ours=$(for p in "${packages[@]}"; do dpkg-deb -f "$p" Package; done)
    others=$(apt-get install -s --no-install-recommends "${packages[@]}" | awk '/^Inst /{print $2}' |
      grep -vxF "$ours" || true)
    if [ -n "$others" ]; then
      echo "skipped: it would also install $(echo $others); the machine is left as it was"
    else
      DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${packages[@]}" >/dev/null
      files=$(dpkg -L $ours | sort -u)
      env -u DISPLAY vltra-cli test-drivers >/dev/null || fail "the installed vltra-cli"
      [ "$(xdg-mime query default application/x-vltra-encrypted 2>/dev/null)" = vltra.desktop ] ||
        fail "the installed file type has another default"
      DEBIAN_FRONTEND=noninteractive apt-get purge -y -qq $ours >/dev/null
      for f in $files; do
        [ -d "$f" ] || [ ! -e "$f" ] || fail "$f is left after the purge"
      done
    fi
  fi
fi
echo "package-test: the packages passed"
