# shellcheck shell=bash disable=SC2034
# What the rig takes from the host's Debian release (VERSION_CODENAME in
# /etc/os-release), in one table: the Windows tests run under Wine 8 and
# Wine 10, the host's own and the other from a userland of the release that
# has it (rig/second-wine-root.sh). Sets
#   DEBIAN_CODENAME   the host's release, e.g. trixie
#   HOST_WINE         the major version of the host's own Wine
#   SECOND_WINE       the other one, SECOND_SUITE the release that has it
#   HOST_PACKAGES     what the host needs beyond the packages both have
#   SECOND_PACKAGES   the second Wine's userland, SECOND_BACKPORTS the
#                     backports suite some of them come from, if any
#   HOST_WINE_TMPDIR  1 where the host's Wine runs with TMPDIR set: Debian
#                     13's Wine 10 aborts every command then ("double free
#                     or corruption", exit 134), so its runs leave Wine's
#                     folders in /tmp, which is the sandbox's own
# Returns 1 (after saying so) on a release it does not know.

DEBIAN_CODENAME=$(sed -n 's/^VERSION_CODENAME=//p' /etc/os-release | tr -d '"')
# The drag from a real Firefox runs under both Wines (a known failure under
# Wine 8), wherever each is.
DEBIAN_FIREFOX=(firefox-esr xdotool)
case "$DEBIAN_CODENAME" in
  bookworm)
    HOST_WINE=8 SECOND_WINE=10 SECOND_SUITE=trixie HOST_PACKAGES=("${DEBIAN_FIREFOX[@]}") HOST_WINE_TMPDIR=1
    SECOND_BACKPORTS='' SECOND_CMAKE=cmake SECOND_EXTRA=("${DEBIAN_FIREFOX[@]}")
    ;;
  trixie)
    HOST_WINE=10 SECOND_WINE=8 SECOND_SUITE=bookworm HOST_PACKAGES=("${DEBIAN_FIREFOX[@]}") HOST_WINE_TMPDIR=
    # The userland's ctest reads the host's build tree, whose test lists
    # need CMake 3.30 or later: bookworm-backports has trixie's 3.31.
    SECOND_BACKPORTS=bookworm-backports SECOND_CMAKE=cmake/bookworm-backports SECOND_EXTRA=("${DEBIAN_FIREFOX[@]}")
    ;;
  *)
    echo "rig: Debian ${DEBIAN_CODENAME:-(no VERSION_CODENAME)} is not known here; Debian 12 (bookworm) and 13 (trixie) are" >&2
    return 1
    ;;
esac
SECOND_PACKAGES=(wine wine64 libwine fonts-wine fonts-ipafont-gothic fonts-liberation
  locales xvfb xauth x11-utils x11-xserver-utils python3 "$SECOND_CMAKE" "${SECOND_EXTRA[@]}" procps)

# The URI of the host's Debian archive, or with "security" of its security
# archive, from the host's apt sources, whatever release they name.
debian_mirror() {
  python3 "$(dirname "${BASH_SOURCE[0]}")/debian_sources.py" "$1"
}
