#!/usr/bin/env bash
# The rig's check from outside (rig/checks.py): watch DIR PID | report DIR | scenarios [NAME...]
exec python3 "$(dirname "$0")/../rig" check "$@"
