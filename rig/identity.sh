# shellcheck shell=bash disable=SC2034
# Sourced by the scripts that start a sandbox: the ordinary user the work runs
# as. Started by root, that is the user who called sudo (SUDO_UID), else the
# system user _tavo, made once by scripts/setup.sh --tests with no login and
# no home (as apt has _apt); started by anyone else, that user.
#   identity_by_sudo         whether root was started by sudo for a user
#   identity_resolve         sets RUN_USER, RUN_UID, RUN_GID
#   identity_give_build DIR  gives DIR/build to that user
#   identity_maker           sets MAKER_USER, MAKER_UID, MAKER_GID, MAKER_CACHE
#   identity_make            makes _tavo, with subordinate ids (setup)
#   identity_own_folder DIR  makes DIR the caller's, written by it alone
#   identity_first_closed_folder, identity_open_way
#                            make a work tree in a closed folder reachable
#   identity_kept_environment
#                            what of the caller's environment the work keeps
#   identity_in_sandbox      whether this runs in the sandbox (rig/sandbox.sh)
#
# The userlands the Windows tests run in are made by an ordinary user with
# subordinate ids (mmdebstrap's unshare mode) and kept in that user's cache:
# _tavo's, /var/cache/tavo/userlands, when root starts the work (with sudo or
# not; readable by the user the work runs as, written by _tavo alone), else
# the caller's own.

TAVO_SYSTEM_USER=_tavo

# The sandbox maps one id alone, its user's, to root of its user namespace
# (and so do the namespaces made inside it); root of the machine has them all,
# or a container's range. TAVO_SANDBOX=1 alone proves nothing: anyone may set
# it.
identity_in_sandbox() {
  local inner outer count rest
  [ "${TAVO_SANDBOX:-}" = 1 ] || return 1
  { read -r inner outer count && ! read -r rest; } </proc/self/uid_map || return 1
  [ "$inner" = 0 ] && [ "$count" = 1 ]
}

identity_by_sudo() {
  [ "$(id -u)" -eq 0 ] && [ -n "${SUDO_UID:-}" ] && [ "$SUDO_UID" != 0 ]
}

identity_resolve() {
  if [ "$(id -u)" -ne 0 ]; then
    RUN_USER=$(id -un) RUN_UID=$(id -u) RUN_GID=$(id -g)
  elif identity_by_sudo; then
    RUN_USER=${SUDO_USER:-$SUDO_UID} RUN_UID=$SUDO_UID RUN_GID=${SUDO_GID:-$SUDO_UID}
  else
    local entry
    entry=$(getent passwd "$TAVO_SYSTEM_USER") || {
      echo "identity: no user $TAVO_SYSTEM_USER to run as (the test command's set-up makes it: scripts/setup.sh --tests)" >&2
      return 1
    }
    RUN_USER=$TAVO_SYSTEM_USER
    RUN_UID=$(cut -d: -f3 <<<"$entry") RUN_GID=$(cut -d: -f4 <<<"$entry")
  fi
  if [ "$RUN_UID" = 0 ]; then
    echo "identity: refusing to run the work as root" >&2
    return 1
  fi
}

# Hands the work tree's build folder (made if missing) to RUN_UID, when any
# of it is someone else's (an earlier run as root).
identity_give_build() {
  local build=$1/build
  mkdir -p "$build"
  if [ -n "$(find "$build" \( ! -user "$RUN_UID" -o ! -group "$RUN_GID" \) -print -quit)" ]; then
    chown -R --no-dereference "$RUN_UID:$RUN_GID" "$build"
  fi
}

TAVO_SYSTEM_CACHE=/var/cache/tavo/userlands

identity_maker() {
  if [ "$(id -u)" -ne 0 ]; then
    MAKER_USER=$(id -un) MAKER_UID=$(id -u) MAKER_GID=$(id -g)
    MAKER_CACHE=${XDG_CACHE_HOME:-$HOME/.cache}/tavo
    return 0
  fi
  local entry
  entry=$(getent passwd "$TAVO_SYSTEM_USER") || {
    echo "identity: no user $TAVO_SYSTEM_USER to make the userlands (the test command's set-up makes it: scripts/setup.sh --tests)" >&2
    return 1
  }
  MAKER_USER=$TAVO_SYSTEM_USER MAKER_CACHE=$TAVO_SYSTEM_CACHE
  MAKER_UID=$(cut -d: -f3 <<<"$entry") MAKER_GID=$(cut -d: -f4 <<<"$entry")
}

# Whether USER has ranges of subordinate user and group ids.
identity_has_subids() {
  cut -d: -f1 /etc/subuid 2>/dev/null | grep -qxF "$1" && cut -d: -f1 /etc/subgid 2>/dev/null | grep -qxF "$1"
}

# The first free range of subordinate ids in FILE, as FIRST-LAST (the same
# bounds as useradd's own choice).
identity_free_range() {
  awk -F: -v min=100000 -v count=65536 '
    { end = $2 + $3; if (end > top) top = end }
    END { first = (top > min ? top : min); print first "-" first + count - 1 }' "$1"
}

identity_make() {
  [ "$(id -u)" -eq 0 ] || return 0
  if ! getent passwd "$TAVO_SYSTEM_USER" >/dev/null; then
    echo "identity: making the system user $TAVO_SYSTEM_USER, which makes the userlands the Windows tests run in," \
      "and runs the builds and tests when root starts them without sudo" >&2
    touch /etc/subuid /etc/subgid
    useradd --system --add-subids-for-system --user-group --no-create-home --home-dir /nonexistent \
      --shell /usr/sbin/nologin --comment "Tavo's builds and tests" "$TAVO_SYSTEM_USER"
  fi
  # Made by an earlier version without them.
  if ! identity_has_subids "$TAVO_SYSTEM_USER"; then
    echo "identity: giving $TAVO_SYSTEM_USER subordinate ids, for mmdebstrap's unshare mode" >&2
    touch /etc/subuid /etc/subgid
    cut -d: -f1 /etc/subuid | grep -qxF "$TAVO_SYSTEM_USER" ||
      usermod --add-subuids "$(identity_free_range /etc/subuid)" "$TAVO_SYSTEM_USER"
    cut -d: -f1 /etc/subgid | grep -qxF "$TAVO_SYSTEM_USER" ||
      usermod --add-subgids "$(identity_free_range /etc/subgid)" "$TAVO_SYSTEM_USER"
  fi
  identity_has_subids "$TAVO_SYSTEM_USER"
}

# The topmost folder on the way to the work tree TREE that UID:GID may not
# enter; nothing when it may enter them all.
identity_first_closed_folder() {
  local tree=$1 uid=$2 gid=$3 path=/ part
  local -a parts
  IFS=/ read -r -a parts <<<"${tree#/}"
  for part in "${parts[@]}"; do
    path=${path%/}/$part
    if ! setpriv --reuid="$uid" --regid="$gid" --clear-groups test -x "$path"; then
      echo "$path"
      return
    fi
  done
}

# In root's own mount namespace: hides the closed folder CLOSED under an empty
# one and puts the work tree TREE back at its own path, so that the user
# reaches it and nothing else that was there.
identity_open_way() {
  local closed=$1 tree=$2 stash=/dev/shm
  case "$tree/" in /dev/shm/*) echo "identity: cannot open the way to a work tree in /dev/shm" >&2; return 1 ;; esac
  # Seen by this namespace alone, like every mount below.
  mount -t tmpfs -o mode=0700,size=64k tavo-stash "$stash"
  mkdir "$stash/tree"
  mount --rbind "$tree" "$stash/tree"
  mount -t tmpfs -o mode=0755,size=64k tavo-way "$closed"
  mkdir -p "$tree"
  mount --move "$stash/tree" "$tree"
}

# The environment the work keeps: the settings of this project's scripts and
# of CI, the terminal and the language. Nothing else of the caller's.
identity_kept_environment() {
  local name
  for name in $(compgen -e); do
    case $name in
      TAVO_* | CI | TERM | LANG | LC_* | CTEST_* | NO_COLOR) printf '%s=%s\0' "$name" "${!name}" ;;
    esac
  done
}

# A folder of the caller's that no one else may write into, or open a lock
# file in (and so hold the lock and stall every run). It may be read: the
# sandboxed runs (rig/sandbox.sh) use the userland and the emulator from
# there, as an ordinary user, another one's where root started the work.
identity_own_folder() {
  local folder=$1 owner mode
  mkdir -p "$folder"
  owner=$(stat -c %u "$folder")
  mode=$(stat -c %a "$folder")
  if [ "$owner" != "$(id -u)" ] || [ -L "$folder" ] || [ $((8#$mode & 8#022)) -ne 0 ]; then
    echo "identity: $folder must belong to $(id -un) and be writable by it alone (uid $owner, mode $mode)" >&2
    return 1
  fi
  [ "$mode" = 755 ] || chmod 0755 "$folder"
}
