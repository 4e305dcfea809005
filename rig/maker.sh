#!/usr/bin/env bash
# COMMAND as the userlands' maker (rig/identity.py, as_maker).
exec python3 "$(dirname "$0")" maker "$@"
