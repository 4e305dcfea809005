#!/usr/bin/env bash
# Builds the package a Windows user downloads, from this repository's sources
# in a fresh folder, with the win32 preset (the same build as build/win32):
#   scripts/release.sh [OUT_DIR]     default OUT_DIR: build/release
# OUT_DIR then holds Tavo-<name>.zip (Tavo.exe, readme.txt, LICENSE.txt) and
# SHA256SUMS. OUT_DIR must be empty or missing (build/release is emptied).
#   scripts/release.sh --print-name  prints the package name only
#
# The name says what was built (version from project() in CMakeLists.txt):
#   Tavo-1.0.0                clean work tree, HEAD tagged v1.0.0
#   Tavo-1.0.0-g<hash>        clean work tree, HEAD not tagged v1.0.0
#   Tavo-1.0.0-g<hash>-dirty  uncommitted or untracked files (built as they are)
# Zip entry times are the commit's time, so one commit gives the same bytes.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

project_version() {
  sed -n 's/^project(Tavo VERSION \([0-9][0-9.]*\).*/\1/p' CMakeLists.txt
}

work_tree_is_dirty() {
  [ -n "$(git status --porcelain --untracked-files=normal)" ]
}

package_name() {
  local version name
  version=$(project_version)
  [ -n "$version" ] || { echo "release: no version in CMakeLists.txt" >&2; return 1; }
  name="Tavo-$version"
  if work_tree_is_dirty; then
    name+="-g$(git rev-parse --short=7 HEAD)-dirty"
  elif ! git tag --points-at HEAD | grep -qx "v$version"; then
    name+="-g$(git rev-parse --short=7 HEAD)"
  fi
  echo "$name"
}

# Copies the sources to build into DIR: the commit itself when the tree is
# clean, otherwise the files as they are now (tracked and untracked, not ignored).
export_sources() {
  local dir=$1
  mkdir -p "$dir"
  if work_tree_is_dirty; then
    git ls-files -z --cached --others --exclude-standard |
      while IFS= read -r -d '' file; do [ -e "$file" ] && printf '%s\0' "$file"; done |
      tar --null -T - -cf - | tar -xf - -C "$dir"
  else
    git archive HEAD | tar -xf - -C "$dir"
  fi
}

if [ "${1:-}" = "--print-name" ]; then
  package_name
  exit 0
fi

out=${1:-$root/build/release}
[ "$out" = "$root/build/release" ] && rm -rf "$out"
mkdir -p "$out"
out=$(cd "$out" && pwd)
[ -z "$(ls -A "$out")" ] || { echo "release: $out is not empty" >&2; exit 1; }

name=$(package_name)
work=$(mktemp -d "${TMPDIR:-/tmp}/tavo-release.XXXXXX")
trap 'rm -rf "$work"' EXIT
export_sources "$work/src"
(cd "$work/src" && cmake --preset win32 >/dev/null && cmake --build --preset win32 --target Tavo >/dev/null)

built="$work/src/build/win32"
python3 scripts/package.py --name "$name" --mtime "$(git log -1 --format=%ct)" --out "$out" \
  "$built/bin/Tavo.exe" "$built/package/readme.txt" "$built/package/LICENSE.txt"
echo "release: $out/$name.zip"
