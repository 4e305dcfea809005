#!/usr/bin/env bash
# Builds the package a Windows user downloads, from this repository's sources
# in a fresh folder, with the win32 preset (the same build as build/win32):
#   scripts/release.sh [OUT_DIR]     default OUT_DIR: build/release
# OUT_DIR then holds Tavo-<name>.zip (Tavo.exe, readme.txt, LICENSE.txt),
# SHA256SUMS, and BUILDINFO.txt (what it was built from and with, and how to
# build it again). OUT_DIR must be empty or missing (build/release is emptied).
#   scripts/release.sh --print-name  prints the package name only
#
# The name says what was built (version from project() in CMakeLists.txt, the
# suffix from scripts/version-suffix.sh), and the exe's version resource and
# the readme say the same; the numeric version (1.0.0.N, Explorer's file
# version) ends in 0 only for a release:
#   Tavo-1.0.0                clean work tree, HEAD tagged v1.0.0
#   Tavo-1.0.0-g<hash>        clean work tree, HEAD not tagged v1.0.0
#   Tavo-1.0.0-g<hash>-dirty  uncommitted or untracked files (built as they are)
#
# Signing (Authenticode, SHA-256, with osslsigncode), when both are set:
#   TAVO_SIGN_CERT       the certificate (PEM or DER; a chain file may follow it)
#   TAVO_SIGN_KEY        its private key
#   TAVO_SIGN_PASS_FILE  optional: a file holding the key's password
#   TAVO_SIGN_TIMESTAMP_URL  optional: an RFC 3161 time-stamping server
# Without them Tavo.exe stays unsigned.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

project_version() {
  sed -n 's/^project(Tavo VERSION \([0-9][0-9.]*\).*/\1/p' CMakeLists.txt
}

work_tree_is_dirty() {
  [ -n "$(git status --porcelain --untracked-files=normal)" ]
}

# Copies the sources to build into DIR: the commit itself when the tree is
# clean, otherwise the files as they are now (tracked and untracked, not ignored).
export_sources() {
  local dir=$1
  mkdir -p "$dir"
  if work_tree_is_dirty; then
    git ls-files -z --cached --others --exclude-standard |
      while IFS= read -r -d '' file; do [ -e "$file" ] && printf '%s\0' "$file"; done |
      tar --null -T - -cf - | tar --no-same-owner -xf - -C "$dir"
  else
    git archive HEAD | tar --no-same-owner -xf - -C "$dir"
  fi
}

signing_asked() {
  [ -n "${TAVO_SIGN_CERT:-}" ] || [ -n "${TAVO_SIGN_KEY:-}" ]
}

# Signs EXE in place. The password goes by file (-readpass), never on a
# command line; osslsigncode's own output is kept out of the log.
sign_exe() {
  local exe=$1 signed=$1.signed
  local args=(sign -certs "$TAVO_SIGN_CERT" -key "$TAVO_SIGN_KEY" -h sha256 -n Tavo)
  [ -z "${TAVO_SIGN_PASS_FILE:-}" ] || args+=(-readpass "$TAVO_SIGN_PASS_FILE")
  [ -z "${TAVO_SIGN_TIMESTAMP_URL:-}" ] || args+=(-ts "$TAVO_SIGN_TIMESTAMP_URL")
  if ! osslsigncode "${args[@]}" -in "$exe" -out "$signed" >"$work/sign.log" 2>&1; then
    echo "release: signing failed:" >&2
    cat "$work/sign.log" >&2
    exit 1
  fi
  mv "$signed" "$exe"
}

version=$(project_version)
[ -n "$version" ] || { echo "release: no version in CMakeLists.txt" >&2; exit 1; }
suffix=$(bash scripts/version-suffix.sh "$version" "$root")
build_number=$(bash scripts/version-suffix.sh --number "$version" "$root")
name="Tavo-$version$suffix"

if [ "${1:-}" = "--print-name" ]; then
  echo "$name"
  exit 0
fi

if signing_asked; then
  [ -n "${TAVO_SIGN_CERT:-}" ] && [ -n "${TAVO_SIGN_KEY:-}" ] ||
    { echo "release: TAVO_SIGN_CERT and TAVO_SIGN_KEY go together" >&2; exit 1; }
  command -v osslsigncode >/dev/null || { echo "release: signing needs osslsigncode" >&2; exit 1; }
fi

out=${1:-$root/build/release}
[ "$out" = "$root/build/release" ] && rm -rf "$out"
mkdir -p "$out"
out=$(cd "$out" && pwd)
[ -z "$(ls -A "$out")" ] || { echo "release: $out is not empty" >&2; exit 1; }

work=$(mktemp -d "${TMPDIR:-/tmp}/tavo-release.XXXXXX")
trap 'rm -rf "$work"' EXIT
export_sources "$work/src"
# The copy has no .git: it is told its suffix, which names the commit, and
# the fourth number of its version.
(cd "$work/src" && cmake --preset win32 -DTAVO_VERSION_SUFFIX="$suffix" -DTAVO_VERSION_BUILD="$build_number" >/dev/null &&
  cmake --build --preset win32 --target Tavo >/dev/null)

built="$work/src/build/win32"
mkdir "$work/package"
cp "$built/bin/Tavo.exe" "$built/package/readme.txt" "$built/package/LICENSE.txt" "$work/package/"
unsigned_sha256=$(sha256sum <"$work/package/Tavo.exe" | cut -d' ' -f1)
if signing_asked; then sign_exe "$work/package/Tavo.exe"; fi

source_date_epoch=$(git log -1 --format=%ct)
python3 scripts/package.py --name "$name" --mtime "$source_date_epoch" --out "$out" \
  "$work/package/Tavo.exe" "$work/package/readme.txt" "$work/package/LICENSE.txt"
bash scripts/buildinfo.sh "$name" "$source_date_epoch" "$unsigned_sha256" "$out" >"$out/BUILDINFO.txt"
echo "release: $out/$name.zip"
