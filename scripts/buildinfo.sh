#!/usr/bin/env bash
# Writes BUILDINFO.txt for a release to standard output: what the zip was built
# from and with, the exact version of every tool and library whose bytes or
# behaviour reach the exe or the zip, and how to build it again.
#   scripts/buildinfo.sh NAME SOURCE_DATE_EPOCH UNSIGNED_EXE_SHA256 OUT_DIR
# Nothing in it depends on the folders used, so two builds of one commit with
# the same tools write the same text.
set -euo pipefail
name=$1 epoch=$2 unsigned_sha256=$3 out=$4
cd "$(dirname "$0")/.."

gxx=i686-w64-mingw32-g++-posix
gcc=i686-w64-mingw32-gcc-posix
triplet=i686-w64-mingw32

# The files that make the exe: compiler, its passes and libraries, the
# assembler, linker and resource compiler (with the preprocessor it runs), the
# Windows headers and import libraries, the C++ headers.
toolchain_files() {
  command -v "$gxx" "$gcc" "$triplet-as" "$triplet-ld" "$triplet-windres" "$triplet-gcc" cmake ninja
  "$gxx" -print-prog-name=cc1plus
  "$gcc" -print-prog-name=cc1
  "$gxx" -print-prog-name=collect2
  local file
  for file in libstdc++.a libgcc.a libgcc_eh.a crt2.o libmingw32.a libmingwex.a libmsvcrt.a libkernel32.a libuser32.a; do
    "$gxx" -print-file-name="$file"
  done
  echo '#include <windows.h>
#include <string>' | "$gxx" -x c++ -E -M - | tr ' ' '\n' | grep '^/' | sed -n '/windows\.h$/p; /\/string$/p'
  [ -z "${TAVO_SIGN_CERT:-}" ] || command -v osslsigncode
}

# "package version" for each Debian package that owns one of the files.
packages() {
  local file
  toolchain_files | while read -r file; do
    dpkg-query -S "$(readlink -f "$file")" 2>/dev/null | cut -d: -f1 | tr ',' '\n' | sed 's/^ *//'
  done | sort -u | while read -r package; do
    dpkg-query -W -f='${Package} ${Version} (${Architecture})\n' "$package"
  done
}

python_origin() {
  local path
  path=$(python3 -c 'import sys; print(sys.executable)')
  dpkg-query -S "$(readlink -f "$path")" 2>/dev/null | cut -d: -f1 | while read -r package; do
    dpkg-query -W -f='Debian package ${Package} ${Version}' "$package"
  done | grep . || echo "not from a Debian package"
}

commit=$(git rev-parse HEAD)
if [ -n "$(git status --porcelain --untracked-files=normal)" ]; then
  tree="changed or untracked files: built as they were, not rebuildable from the commit alone"
else
  tree="clean"
fi
zip_sha256=$(cut -d' ' -f1 "$out/SHA256SUMS")
if [ -n "${TAVO_SIGN_CERT:-}" ]; then
  signed="yes, Authenticode SHA-256 by $(osslsigncode --version 2>&1 | head -1); without its signature it is the unsigned exe above"
else
  signed="no"
fi

cat <<INFO
$name.zip: what it was built from and with, and how to build it again.

Zip SHA-256:            $zip_sha256
Tavo.exe SHA-256:       $unsigned_sha256 (unsigned)
Tavo.exe signed:        $signed
Commit:                 $commit
Work tree:              $tree
SOURCE_DATE_EPOCH:      $epoch ($(date -u -d "@$epoch" '+%Y-%m-%d %H:%M:%S') UTC, the commit's time)
Zip entry times:        $(date -u -d "@$((epoch + 9 * 3600))" '+%Y-%m-%d %H:%M:%S') (the commit's time in Japan, UTC+9)
Zip entries:            stored, not compressed (no compressor library involved)

Tools, as they name themselves:
  $("$gxx" --version | head -1)
  $("$triplet-ld" --version | head -1)
  $("$triplet-windres" --version | head -1)
  $(cmake --version | head -1)
  ninja $(ninja --version)
  $(python3 --version 2>&1) ($(python_origin)), writes the zip (zipfile)
INFO
[ -z "${TAVO_SIGN_CERT:-}" ] || echo "  $(osslsigncode --version 2>&1 | head -1)"
cat <<INFO

Debian packages of those tools and of the libraries and headers that go into Tavo.exe:
$(packages | sed 's/^/  /')

To build it again ($(sed -n 's/^PRETTY_NAME=//p' /etc/os-release | tr -d '"') with the packages above, at these versions):
  apt-get install --no-install-recommends $(packages | cut -d' ' -f1,2 | tr ' ' '=' | tr '\n' ' ')
  git clone <the Tavo repository> tavo && cd tavo
  git checkout $commit
  bash scripts/setup.sh
  bash scripts/release.sh /tmp/tavo-rebuild
  sha256sum /tmp/tavo-rebuild/*.zip    # the zip SHA-256 above, for an unsigned release
For a signed release, compare Tavo.exe without its signature:
  osslsigncode remove-signature -in Tavo.exe -out Tavo-unsigned.exe
  sha256sum Tavo-unsigned.exe          # the Tavo.exe SHA-256 above
INFO
