#!/usr/bin/env bash
# Checks the release tooling and its package:
# 1. builds the release twice, each from its own fresh copy of the sources in a
#    different folder, and requires byte-identical Tavo.exe and zip;
# 2. unpacks the zip into a fresh folder and checks what a user meets there
#    (scripts/check_package.py), the exe being the one the tests ran
#    (build/win32/bin/Tavo.exe);
# 3. names in a throwaway clone: untagged, tagged, dirty and untracked trees.
# Hook for running the unpacked program: when TAVO_PACKAGE_RUNNER is set, it
# is called with the unpacked Tavo.exe's path after the checks.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
fail() { echo "check-release: $*" >&2; exit 1; }

cmake --preset win32 >/dev/null && cmake --build --preset win32 >/dev/null
tmp=$(mktemp -d /tmp/tavo-check-release.XXXXXX)
trap 'rm -rf "$tmp"' EXIT

echo "== release built twice in different folders"
bash scripts/release.sh "$tmp/first"
bash scripts/release.sh "$tmp/second"
zip_path=$(ls "$tmp"/first/*.zip)
zip_name=$(basename "$zip_path")
[ "$(ls "$tmp/first")" = "$(printf '%s\n' SHA256SUMS "$zip_name")" ] || fail "the output folder holds $(ls "$tmp/first")"
(cd "$tmp/first" && sha256sum --quiet -c SHA256SUMS) || fail "SHA256SUMS does not match the zip"
mkdir "$tmp/unpacked" "$tmp/unpacked-second"
python3 -c 'import sys, zipfile; zipfile.ZipFile(sys.argv[1]).extractall(sys.argv[2])' "$zip_path" "$tmp/unpacked"
python3 -c 'import sys, zipfile; zipfile.ZipFile(sys.argv[1]).extractall(sys.argv[2])' "$tmp/second/$zip_name" "$tmp/unpacked-second"
exe_first=$(sha256sum <"$tmp/unpacked/Tavo.exe" | cut -d' ' -f1)
exe_second=$(sha256sum <"$tmp/unpacked-second/Tavo.exe" | cut -d' ' -f1)
zip_second=$(sha256sum <"$tmp/second/$zip_name" | cut -d' ' -f1)
echo "  Tavo.exe  $exe_first / $exe_second"
echo "  zip       $(cut -d' ' -f1 "$tmp/first/SHA256SUMS") / $zip_second"
[ "$exe_first" = "$exe_second" ] || fail "the two builds gave different Tavo.exe"
cmp -s "$zip_path" "$tmp/second/$zip_name" || fail "the two builds gave different zips"

echo "== the unpacked package"
python3 scripts/check_package.py "$tmp/unpacked" "$zip_name" build/win32/bin/Tavo.exe package/readme.txt.in

echo "== package names for clean, tagged, dirty and untracked trees"
git clone -q "$root" "$tmp/clone"
version=$(sed -n 's/^project(Tavo VERSION \([0-9][0-9.]*\).*/\1/p' "$tmp/clone/CMakeLists.txt")
hash=$(git -C "$tmp/clone" rev-parse --short=7 HEAD)
expect_name() {
  local case=$1 wanted=$2 got
  got=$(cd "$tmp/clone" && bash scripts/release.sh --print-name)
  [ "$got" = "$wanted" ] || fail "$case: package named $got, expected $wanted"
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
touch "$tmp/clone/app/New_win.cpp"
expect_name "untracked file" "Tavo-$version-g$hash-dirty"

if [ -n "${TAVO_PACKAGE_RUNNER:-}" ]; then
  echo "== the unpacked Tavo.exe under $TAVO_PACKAGE_RUNNER"
  $TAVO_PACKAGE_RUNNER "$tmp/unpacked/Tavo.exe"
fi
echo "check-release: ok ($zip_name)"
