#!/usr/bin/env bash
# Prints what follows the version in the name of what a source tree builds,
# so that nothing but a release claims to be one:
#   (nothing)         clean work tree, HEAD tagged v<VERSION>: a release
#   -g<hash>          clean work tree, HEAD not tagged v<VERSION>
#   -g<hash>-dirty    changed or untracked files (not ignored)
#   scripts/version-suffix.sh VERSION [SOURCE_DIR]
# With --number, prints instead the fourth number of the version resource's
# numeric version, the one Explorer shows as the file version (1.0.0.N):
#   0       a release
#   N       clean, not a release: the commits in HEAD's history
#           (git rev-list --count HEAD; at most 65534; a shallow clone counts
#           the commits it holds)
#   65535   changed or untracked files
#   scripts/version-suffix.sh --number VERSION [SOURCE_DIR]
# Both come from the commit, never the folder or the time, so one commit
# gives one name and one number wherever it is built.
set -euo pipefail
print_number=false
if [ "${1:-}" = "--number" ]; then
  print_number=true
  shift
fi
version=$1
cd "${2:-.}"
git rev-parse --is-inside-work-tree >/dev/null 2>&1 || {
  echo "version-suffix: $(pwd) is not a git work tree; give the suffix (empty for a release)" >&2
  exit 1
}
# No optional locks: a build running this must not contend with the user's git.
if [ -n "$(git --no-optional-locks status --porcelain --untracked-files=normal)" ]; then
  state=dirty
elif ! git tag --points-at HEAD | grep -qx "v$version"; then
  state=commit
else
  state=release
fi
if $print_number; then
  case $state in
    release) echo 0 ;;
    commit) count=$(git rev-list --count HEAD) && echo $((count < 65534 ? count : 65534)) ;;
    dirty) echo 65535 ;;
  esac
else
  case $state in
    release) ;;
    commit) echo "-g$(git rev-parse --short=7 HEAD)" ;;
    dirty) echo "-g$(git rev-parse --short=7 HEAD)-dirty" ;;
  esac
fi
