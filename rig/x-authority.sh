# shellcheck shell=bash
# Sourced by the scripts that start an X server. Without an authority file an
# X server lets every local user connect, and so type into this run's Wine
# (root's, in the test command) or read its screen.
#   x_authority DIR   writes DIR/xauthority, readable by its owner alone, with
#                     a fresh cookie for whatever display number the server
#                     picks; exports XAUTHORITY. Start the server with
#                     -auth "$XAUTHORITY".
x_authority() {
  export XAUTHORITY="$1/xauthority"
  # One entry of family "wild" with an empty display number: the X library
  # takes it for any display, so it can be written before the server has
  # chosen its number (-displayfd).
  python3 - "$XAUTHORITY" <<'PYTHON'
import os, struct, sys
def field(data): return struct.pack(">H", len(data)) + data
entry = struct.pack(">H", 0xFFFF) + field(b"") + field(b"") + field(b"MIT-MAGIC-COOKIE-1") + field(os.urandom(16))
descriptor = os.open(sys.argv[1], os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o600)
os.write(descriptor, entry)
os.close(descriptor)
PYTHON
}
