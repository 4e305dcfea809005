#!/usr/bin/env bash
# COMMAND in the sandbox, as an ordinary user (rig/sandbox.py).
exec python3 "$(dirname "$0")" sandbox "$@"
