"""The commands a person types, behind scripts/setup.sh and scripts/test.sh.
(Interim: release only.)"""

import common


def release_field(arguments):
    value = getattr(common.release(), arguments[0])
    print("1" if value is True else "" if value is False else value)
    return 0


def main(command, arguments):
    if command == "release":
        return release_field(arguments)
    raise SystemExit(f"{command}: not yet")
