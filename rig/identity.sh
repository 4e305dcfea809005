# shellcheck shell=bash disable=SC2034
# Sourced by the scripts that start a sandbox: the ordinary user the work runs
# as. Started by root, that is the user who called sudo (SUDO_UID), else the
# system user _tavo, made once by scripts/setup.sh with no login and no home
# (as apt has _apt); started by anyone else, that user.
#   identity_by_sudo         whether root was started by sudo for a user
#   identity_resolve         sets RUN_USER, RUN_UID, RUN_GID
#   identity_give_build DIR  gives DIR/build to that user
#   identity_make            makes _tavo when root needs it (setup)

TAVO_SYSTEM_USER=_tavo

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
      echo "identity: no user $TAVO_SYSTEM_USER to run as (scripts/setup.sh makes it)" >&2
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

identity_make() {
  if [ "$(id -u)" -ne 0 ] || identity_by_sudo; then return 0; fi
  getent passwd "$TAVO_SYSTEM_USER" >/dev/null && return 0
  echo "identity: making the system user $TAVO_SYSTEM_USER, which Tavo's builds and tests run as when root starts them" >&2
  useradd --system --user-group --no-create-home --home-dir /nonexistent --shell /usr/sbin/nologin \
    --comment "Tavo's builds and tests" "$TAVO_SYSTEM_USER"
}
