"""How 32-bit code runs: the probe's decision over a table of its outcomes,
the handlers of a binfmt_misc folder laid out as the kernel shows it, the
probe run on real files, the test command's parts and the registration."""

import os
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import common  # noqa: E402
import i386  # noqa: E402

QEMU10 = "qemu-i386 version 10.0.2 (Debian 1:10.0.2+ds-1~bpo12+1)"

# handlers, status, error, version, flags -> decision (None: refused)
DECISIONS = [
    (0, 42, "", "", "", "native"),
    (0, 126, "Exec format error", "", "", "emulate"),
    (1, 42, "", QEMU10, "F", "existing"),
    (1, 42, "", QEMU10, "POCF", "existing"),
    (1, 42, "", "qemu-i386 version 11.1.0", "F", "existing"),
    (1, 42, "", "qemu-i386 version 7.2.19 (Debian 1:7.2+dfsg-7+deb12u16)", "OCF", "emulate"),
    (1, 42, "", "qemu-i386 version 9.2.0", "F", "emulate"),
    (1, 42, "", "qemu-i386 version 10.0.2", "OC", "emulate"),
    (1, 126, "No such file or directory", "qemu-i386 version 10.0.2", "F", "emulate"),
    (1, 42, "", "box86 v0.3.6", "F", "emulate"),
    (1, 42, "", "", "F", "emulate"),
    (2, 42, "", "qemu-i386 version 10.0.2", "F", "emulate"),
    (0, 126, "Permission denied", "", "", None),
    (0, 139, "", "", "", None),
    (0, 0, "", "", "", None),
]

# decision, own binfmt_misc, root, machine's binfmt_misc -> mode (None: cannot run)
MODES = [
    ("native", False, False, False, "native"),
    ("existing", False, True, True, "existing"),
    ("emulate", True, False, False, "private"),
    ("emulate", True, True, True, "private"),
    ("emulate", False, True, True, "machine"),
    ("emulate", False, False, True, None),
    ("emulate", False, True, False, None),
]

I386_MAGIC = "7f454c4601010100000000000000000002000300"
ENTRIES = {
    "qemu-i386": "enabled\ninterpreter /usr/libexec/qemu-binfmt/i386-binfmt-P\nflags: POCF\noffset 0\n"
                 f"magic {I386_MAGIC}\nmask fffffffffffefe00fffffffffffffffffeffffff\n",
    "off-i386": f"disabled\ninterpreter /x\nflags: \noffset 0\nmagic {I386_MAGIC}\n",
    "qemu-aarch64": "enabled\ninterpreter /x\nflags: F\noffset 0\nmagic 7f454c460101010000000000000000000200b700\n"
                    "mask ffffffffffffff00fffffffffffffffffeffffff\n",
    # Past the program's end: no match.
    "far": "enabled\ninterpreter /x\nflags: \noffset 4096\nmagic 00\n",
    "wine-ext": "enabled\ninterpreter /x\nflags: \nextension .exe\n",
    "status": "enabled\n",
}


def foreign(probe):
    """The probe for a machine no one has (e_machine 0xffff)."""
    return probe[:18] + b"\xff\xff" + probe[20:]


class Decision(unittest.TestCase):
    def check(self, function, rows, refusal):
        for *inputs, expected in rows:
            with self.subTest(inputs=inputs):
                if expected is None:
                    self.assertRaises(refusal, function, *inputs)
                else:
                    self.assertEqual(function(*inputs), expected)

    def test_the_probes_outcomes(self):
        self.check(i386.decide, DECISIONS, common.Refused)

    def test_how_the_emulator_comes(self):
        self.check(i386.mode, MODES, common.CannotRun)

    def test_the_test_commands_parts(self):
        for mode in ("native", "existing", "private"):
            self.assertEqual(i386.parts(mode), ["all"], mode)
        # A machine-wide emulator only around the 32-bit part, after all else.
        self.assertEqual(i386.parts("machine"), ["main", "register", "32-bit", "release"])


class Handlers(unittest.TestCase):
    def test_the_enabled_handlers_whose_magic_takes_an_i386_program(self):
        with tempfile.TemporaryDirectory() as folder:
            for name, text in ENTRIES.items():
                with open(os.path.join(folder, name), "w", encoding="ascii") as file:
                    file.write(text)
            self.assertEqual(i386.handlers_for(folder, i386.PROBE), ["qemu-i386"])
            self.assertEqual(i386.handlers_for(folder, foreign(i386.PROBE)), [])

    def test_the_registration_takes_i386_programs_alone(self):
        line = i386.registration("tavo-i386-7", "/var/cache/tavo/qemu/usr/bin/qemu-i386")
        self.assertEqual(
            line,
            ":tavo-i386-7:M::\\x7f\\x45\\x4c\\x46\\x01\\x01\\x01\\x00\\x00\\x00\\x00\\x00\\x00\\x00\\x00\\x00"
            "\\x02\\x00\\x03\\x00:\\xff\\xff\\xff\\xff\\xff\\xfe\\xfe\\x00\\xff\\xff\\xff\\xff\\xff\\xff\\xff\\xff"
            "\\xfe\\xff\\xff\\xff:/var/cache/tavo/qemu/usr/bin/qemu-i386:F",
        )
        magic, mask = (bytes.fromhex(field.replace("\\x", "")) for field in line.split(":")[4:6])
        with tempfile.TemporaryDirectory() as folder:
            with open(os.path.join(folder, "tavo"), "w", encoding="ascii") as file:
                file.write(f"enabled\ninterpreter /q\nflags: F\noffset 0\nmagic {magic.hex()}\nmask {mask.hex()}\n")
            x86_64 = i386.PROBE[:4] + b"\x02" + i386.PROBE[5:18] + b"\x3e" + i386.PROBE[19:]
            self.assertEqual([i386.handlers_for(folder, program) for program in (i386.PROBE, x86_64)], [["tavo"], []])


class Probe(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.mkdtemp()
        self.addCleanup(os.rmdir, self.folder)

    def program(self, name, content):
        path = os.path.join(self.folder, name)
        with open(os.open(path, os.O_WRONLY | os.O_CREAT, 0o700), "wb") as file:
            file.write(content)
        self.addCleanup(os.unlink, path)
        return path

    def test_a_programs_status_and_the_kernels_refusal(self):
        self.assertEqual(i386.run_probe(self.program("runs", b"#!/bin/sh\nexit 42\n")), (42, ""))
        refused = i386.run_probe(self.program("foreign", foreign(i386.PROBE)))
        self.assertEqual(refused, (126, "Exec format error"))
        self.assertEqual(i386.decide(0, *refused, "", ""), "emulate")

    def test_the_probe_here(self):
        status, error = i386.run_probe(self.program("probe", i386.PROBE))
        self.assertIn((status, error), [(42, ""), (126, "Exec format error")])
        # The machine's handlers (the sandbox shows none) decide the rest.
        handlers = os.path.exists(os.path.join(i386.BINFMT, "register")) and i386.handlers_for(i386.BINFMT, i386.PROBE)
        if not handlers:
            self.assertEqual(i386.probe(self.folder), "native" if status == 42 else "emulate")
            self.assertEqual(os.listdir(self.folder), ["probe"], "the probe's own folder is left")


if __name__ == "__main__":
    unittest.main()
