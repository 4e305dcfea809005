#!/usr/bin/env bash
# Checks the release tooling and its package:
# 1. builds the release twice, each from its own fresh copy of the sources in a
#    different folder, and requires byte-identical Tavo.exe, zip and
#    BUILDINFO.txt, the latter naming the commit, its time and the tools and
#    libraries present at their installed versions;
# 2. unpacks the zip into a fresh folder and checks what a user meets there
#    (scripts/check_package.py), the exe being the one the tests ran
#    (build/win32/bin/Tavo.exe, built from the same tree with the same suffix);
# 3. builds it a third time signed with a throwaway certificate: the signature
#    verifies, the exe without it is the unsigned exe byte for byte, and the
#    key's password shows on no command line and in no output;
# 4. in a throwaway clone, for untagged, tagged, dirty and untracked trees: the
#    package name, and the version resource and readme a plain build makes.
# In both 2 and 4 the numeric version, which Explorer shows as the file
# version, must end in 0 for a release and in the commit count (65535 for a
# changed tree) for anything else.
# Hook for running the unpacked program: when TAVO_PACKAGE_RUNNER is set, it
# is called with the unpacked Tavo.exe's path after the checks.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
fail() { echo "check-release: $*" >&2; exit 1; }

# Configured once, as run.sh does: the 32-bit tests beside this check use the tree.
[ -f build/win32/CMakeCache.txt ] || cmake --preset win32 >/dev/null
cmake --build --preset win32 >/dev/null
tmp=$(mktemp -d /tmp/tavo-check-release.XXXXXX)
trap 'rm -rf "$tmp"' EXIT
trap 'exit 130' INT TERM

unzip_to() { python3 -c 'import sys, zipfile; zipfile.ZipFile(sys.argv[1]).extractall(sys.argv[2])' "$1" "$2"; }
sha256_of() { sha256sum <"$1" | cut -d' ' -f1; }
source_date_epoch=$(git log -1 --format=%ct)
commits=$(git rev-list --count HEAD)

echo "== release built twice in different folders"
bash scripts/release.sh "$tmp/first"
bash scripts/release.sh "$tmp/second"
zip_path=$(ls "$tmp"/first/*.zip)
zip_name=$(basename "$zip_path")
[ "$(ls "$tmp/first")" = "$(printf '%s\n' BUILDINFO.txt SHA256SUMS "$zip_name")" ] ||
  fail "the output folder holds $(ls "$tmp/first")"
(cd "$tmp/first" && sha256sum --quiet -c SHA256SUMS) || fail "SHA256SUMS does not match the zip"
unzip_to "$zip_path" "$tmp/unpacked"
unzip_to "$tmp/second/$zip_name" "$tmp/unpacked-second"
exe_sha256=$(sha256_of "$tmp/unpacked/Tavo.exe")
echo "  Tavo.exe  $exe_sha256 / $(sha256_of "$tmp/unpacked-second/Tavo.exe")"
echo "  zip       $(sha256_of "$zip_path") / $(sha256_of "$tmp/second/$zip_name") ($(stat -c %s "$zip_path") bytes)"
cmp -s "$tmp/unpacked/Tavo.exe" "$tmp/unpacked-second/Tavo.exe" || fail "the two builds gave different Tavo.exe"
cmp -s "$zip_path" "$tmp/second/$zip_name" || fail "the two builds gave different zips"

echo "== BUILDINFO.txt: the second build's, and the tools present"
diff "$tmp/first/BUILDINFO.txt" "$tmp/second/BUILDINFO.txt" >&2 || fail "the two builds wrote different BUILDINFO.txt"
info=$tmp/first/BUILDINFO.txt
expect_info() {
  grep -qxF -- "$1" "$info" || fail "BUILDINFO.txt has no line: $1"
}
expect_info "Zip SHA-256:            $(sha256_of "$tmp/second/$zip_name")"
expect_info "Tavo.exe SHA-256:       $(sha256_of "$tmp/unpacked-second/Tavo.exe") (unsigned)"
expect_info "Tavo.exe signed:        no"
expect_info "Commit:                 $(git rev-parse HEAD)"
expect_info "SOURCE_DATE_EPOCH:      $source_date_epoch ($(date -u -d "@$source_date_epoch" '+%Y-%m-%d %H:%M:%S') UTC, the commit's time)"
expect_info "  $(i686-w64-mingw32-g++-posix --version | head -1)"
expect_info "  $(i686-w64-mingw32-ld --version | head -1)"
expect_info "  $(i686-w64-mingw32-windres --version | head -1)"
expect_info "  $(cmake --version | head -1)"
expect_info "  ninja $(ninja --version)"
grep -q "^  $(python3 --version 2>&1) (" "$info" || fail "BUILDINFO.txt does not name $(python3 --version 2>&1)"
# Compiler, its runtime and libraries, binutils, the MinGW-w64 headers and
# import libraries, and the build tools, at the versions installed now.
for package in g++-mingw-w64-i686-posix gcc-mingw-w64-i686-posix binutils-mingw-w64-i686 \
  mingw-w64-i686-dev mingw-w64-common cmake ninja-build; do
  expect_info "  $(dpkg-query -W -f='${Package} ${Version} (${Architecture})' "$package")"
done
expect_info "  git checkout $(git rev-parse HEAD)"
sed -n '/^Tools/,/^$/p' "$info"

echo "== the unpacked package"
python3 scripts/check_package.py "$zip_path" "$tmp/unpacked" build/win32/bin/Tavo.exe package/readme.txt.in \
  "$source_date_epoch" "$commits"

echo "== signed with a throwaway certificate"
keys=$tmp/keys
mkdir -m 700 "$keys"
openssl rand -hex 24 >"$keys/password"
openssl req -x509 -newkey rsa:2048 -nodes -sha256 -days 2 -subj "/CN=Tavo throwaway test CA" \
  -addext "basicConstraints=critical,CA:TRUE" -addext "keyUsage=critical,keyCertSign,cRLSign" \
  -keyout "$keys/ca.key" -out "$keys/ca.crt" 2>/dev/null
openssl req -newkey rsa:2048 -subj "/CN=Tavo throwaway test signer" -passout "file:$keys/password" \
  -keyout "$keys/signer.key" -out "$keys/signer.csr" 2>/dev/null
printf '%s\n' "basicConstraints=CA:FALSE" "keyUsage=critical,digitalSignature" "extendedKeyUsage=codeSigning" \
  >"$keys/signer.ext"
openssl x509 -req -sha256 -days 2 -in "$keys/signer.csr" -CA "$keys/ca.crt" -CAkey "$keys/ca.key" \
  -set_serial 1 -extfile "$keys/signer.ext" -out "$keys/signer.crt" 2>/dev/null
# osslsigncode as release.sh calls it, its command lines noted.
mkdir "$tmp/observed"
printf '#!/bin/sh\nprintf "%%s\\n" "$*" >>"%s"\nexec "%s" "$@"\n' "$tmp/osslsigncode-commands" "$(command -v osslsigncode)" \
  >"$tmp/observed/osslsigncode"
chmod 700 "$tmp/observed/osslsigncode"
PATH="$tmp/observed:$PATH" TAVO_SIGN_CERT="$keys/signer.crt" TAVO_SIGN_KEY="$keys/signer.key" \
  TAVO_SIGN_PASS_FILE="$keys/password" bash scripts/release.sh "$tmp/signed" >"$tmp/signed.log" 2>&1 ||
  { cat "$tmp/signed.log" >&2; fail "the signed release failed"; }
grep -q '^sign ' "$tmp/osslsigncode-commands" || fail "release.sh did not run osslsigncode sign"
password=$(cat "$keys/password")
! grep -qF "$password" "$tmp/osslsigncode-commands" || fail "the key's password is on osslsigncode's command line"
! grep -rqF "$password" "$tmp/signed.log" "$tmp/signed" || fail "the key's password is in the output"
(cd "$tmp/signed" && sha256sum --quiet -c SHA256SUMS) || fail "SHA256SUMS does not match the signed zip"
[ "$(ls "$tmp/signed")" = "$(printf '%s\n' BUILDINFO.txt SHA256SUMS "$zip_name")" ] ||
  fail "the signed output folder holds $(ls "$tmp/signed")"
unzip_to "$tmp/signed/$zip_name" "$tmp/unpacked-signed"
osslsigncode verify -CAfile "$keys/ca.crt" -in "$tmp/unpacked-signed/Tavo.exe" >"$tmp/verify.log" 2>&1 ||
  { cat "$tmp/verify.log" >&2; fail "the signature does not verify"; }
grep -q "Tavo throwaway test signer" "$tmp/verify.log" || fail "the signature is not the throwaway signer's"
osslsigncode remove-signature -in "$tmp/unpacked-signed/Tavo.exe" -out "$tmp/unsigned-again.exe" >/dev/null
echo "  signed    $(sha256_of "$tmp/unpacked-signed/Tavo.exe") ($(stat -c %s "$tmp/unpacked-signed/Tavo.exe") bytes)"
echo "  stripped  $(sha256_of "$tmp/unsigned-again.exe")"
cmp "$tmp/unsigned-again.exe" "$tmp/unpacked/Tavo.exe" || fail "without its signature the exe is not the unsigned build"
for file in readme.txt LICENSE.txt; do
  cmp -s "$tmp/unpacked-signed/$file" "$tmp/unpacked/$file" || fail "the signed zip's $file differs"
done
info=$tmp/signed/BUILDINFO.txt
expect_info "Tavo.exe SHA-256:       $exe_sha256 (unsigned)"
grep -q "^Tavo.exe signed:        yes, Authenticode SHA-256 by $(osslsigncode --version 2>&1 | head -1);" "$info" ||
  fail "the signed BUILDINFO.txt does not say it is signed, and with what"
expect_info "  $(osslsigncode --version 2>&1 | head -1)"
rm -rf "$keys"

echo "== names, version resources and readmes for clean, tagged, dirty and untracked trees"
git clone -q "$root" "$tmp/clone"
version=$(sed -n 's/^project(Tavo VERSION \([0-9][0-9.]*\).*/\1/p' "$tmp/clone/CMakeLists.txt")
hash=$(git -C "$tmp/clone" rev-parse --short=7 HEAD)
(cd "$tmp/clone" && cmake --preset win32 >/dev/null)
# The name release.sh gives, and what a plain build of the tree as it is now
# (configured once, before) writes into the version resource and the readme.
expect_name() {
  local case=$1 wanted=$2 got title
  got=$(cd "$tmp/clone" && bash scripts/release.sh --print-name)
  [ "$got" = "$wanted" ] || fail "$case: package named $got, expected $wanted"
  (cd "$tmp/clone" && cmake --build --preset win32 --target CMakeFiles/Tavo.dir/app/Tavo.rc.res) >"$tmp/clone.log" 2>&1 ||
    { cat "$tmp/clone.log" >&2; fail "$case: the version resource did not build"; }
  python3 scripts/check_package.py --resource "$tmp/clone/build/win32/CMakeFiles/Tavo.dir/app/Tavo.rc.res" \
    "${wanted#Tavo-}" "$commits" >/dev/null || fail "$case: the version resource does not say ${wanted#Tavo-}"
  title=$(head -1 "$tmp/clone/build/win32/package/readme.txt" | sed 's/^\xef\xbb\xbf//; s/\r$//')
  [ "$title" = "Tavo ${wanted#Tavo-}" ] || fail "$case: the readme's title is $title"
  echo "  $case: $got"
}
git -C "$tmp/clone" tag -d "v$version" >/dev/null 2>&1 || true
expect_name "no tag" "Tavo-$version-g$hash"
git -C "$tmp/clone" tag "v$version-rc1"
expect_name "another tag" "Tavo-$version-g$hash"
git -C "$tmp/clone" tag "v$version"
expect_name "tag v$version" "Tavo-$version"
echo "// changed" >>"$tmp/clone/app/Tavo_win.cpp"
expect_name "changed file" "Tavo-$version-g$hash-dirty"
git -C "$tmp/clone" checkout -q -- app/Tavo_win.cpp
expect_name "changed back" "Tavo-$version"
touch "$tmp/clone/app/New_win.cpp"
expect_name "untracked file" "Tavo-$version-g$hash-dirty"

if [ -n "${TAVO_PACKAGE_RUNNER:-}" ]; then
  echo "== the unpacked Tavo.exe under $TAVO_PACKAGE_RUNNER"
  $TAVO_PACKAGE_RUNNER "$tmp/unpacked/Tavo.exe"
fi
echo "check-release: ok ($zip_name)"
