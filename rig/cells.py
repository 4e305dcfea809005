"""The test command's cells, run in the sandbox (sandbox.py).

Each cell is one part of the coverage (a platform, a word size, a display) that runs alone by name, beside the
others up to the machine's cores, and does not stop the others when it fails. The builds and test lists the cells
share are jobs of their own, made once, before the cells that need them. A cell whose tests can run at once in
sessions of their own (each its own X display, Wine prefix and namespaces) is split into shards. The command ends
with one table: each cell, passed, failed or skipped with the reason, and its time.

    python3 rig cells list
    python3 rig cells run [CELL...] [CTEST ARGUMENTS...]

The first argument of run that begins with "-", and all after it, go to ctest in the Windows test cells (e.g. -R
Make). "rig" names every cell: the rig's check from outside (scripts/test.sh) watches a whole run.
"""

import argparse
import os
import subprocess
import sys
import threading
import time
from dataclasses import dataclass

import common

LOGS = os.path.join("build", "cells")
SESSION = ("python3", "rig", "session")
WINE32 = SESSION + ("--wine", "32")
# Each job sees X sockets of its own: display numbers stay apart through the lock files in the shared /tmp, and a
# check that a display's socket is gone finds no other job's display that took the number after it.
PRIVATE_X_SOCKETS = ("unshare", "--mount", "--propagation", "private", "--", "sh", "-c",
                     'mkdir -p /tmp/.X11-unix && mount -t tmpfs -o mode=1777 tmpfs /tmp/.X11-unix && exec "$@"', "sh")


@dataclass(frozen=True)
class Job:
    name: str
    commands: tuple  # argument vectors, run one after another
    needs: tuple = ()
    cell: str = ""  # the cell it is part of; empty for what cells share
    nice: int = 0  # what no other job waits for yields the cores to what they do


def shard_count(cores, ctest_args):
    """How many sessions a sharded cell runs in at once; one for a selection of tests, which may leave a shard
    without any (ctest refuses that)."""
    return 1 if ctest_args else max(2, min(4, cores // 3))


def sharded(cell, needs, count, command):
    """The shards of a cell: command(index, count) gives each one's argv."""
    return [Job(f"{cell}/{index}of{count}", (command(index, count),), needs, cell) for index in range(1, count + 1)]


def timeout_scale(cores, environ):
    """On few cores the sessions side by side wait on one another: their tests' waits are stretched (a wait that
    is met ends as soon), unless the caller chose a scale."""
    return 1 if environ.get("TAVO_TIMEOUT_SCALE") or cores >= 4 else 2


def plan(cores, ctest_args=(), host_wine=8, scale=1):
    """Every job of the test command, cells and what they share, in order. host_wine: the major version of the
    host's own Wine (8 or 10); the other one runs from its userland. scale: the 64-bit sessions' timeout scale."""
    ctest_args = tuple(ctest_args)
    shards = shard_count(cores, ctest_args)

    def ctest(session, preset, index=1, count=1):
        return session + ("ctest", "--preset", preset) + (("-I", f"{index},,{count}") if count > 1 else ()) + ctest_args

    def wine_cells(wine):
        session = SESSION if wine == host_wine else SESSION + ("--wine", "second")
        if scale > 1:
            session = ("env", f"TAVO_TIMEOUT_SCALE={scale}") + session
        # The drag from a real Firefox, without Wine's virtual desktop, as on a user's Linux desktop.
        firefox = session + ("--desktop", "none", "ctest", "--preset", "win64-firefox")
        return [
            *sharded(f"wine{wine}-64", ("list-win64",), shards, lambda i, n: ctest(session, "win64", i, n)),
            Job(f"wine{wine}-64/firefox", (firefox + (("--no-tests=ignore",) + ctest_args if ctest_args else ()),),
                ("list-win64",), f"wine{wine}-64"),
            Job(f"wine{wine}-monitors", (session + ("--x", "xorg", "ctest", "--preset", "win64-twomonitors"),),
                ("list-win64",), f"wine{wine}-monitors"),
        ]

    # Test lists are made when ctest first reads them (gtest's discovery), which sessions side by side must not
    # do at once.
    list_win64 = " && ".join(f"ctest --preset {preset} -N >/dev/null"
                             for preset in ("win64", "win64-twomonitors", "win64-firefox"))
    exe = ("--exe", "build/win32/bin/Tavo.exe")
    jobs = [
        Job("native", (("cmake", "--workflow", "--preset", "native"),), cell="native", nice=5),
        Job("fuzz", (("bash", "scripts/fuzz.sh"),), cell="fuzz"),
        Job("rig-decisions", (("python3", "-m", "unittest", "discover", "-s", "rig", "-p", "test_*.py"),),
            cell="rig-decisions"),
        Job("build-win64", (("cmake", "--workflow", "--preset", "win64"),)),
        Job("list-win64", (SESSION + ("bash", "-c", list_win64),), ("build-win64",)),
        *wine_cells(8),
        *wine_cells(10),
        Job("browser", (("python3", "rig/check_browser_run.py"),), ("build-win64",), "browser"),
        Job("build-win32", (("cmake", "--workflow", "--preset", "win32"),
                            ("bash", "scripts/check-exe.sh", "build/win32/bin/Tavo.exe"))),
        Job("release", (("bash", "scripts/check-release.sh"),), ("build-win32",), "release", nice=10),
        Job("list-win32", (("cmake", "--preset", "win32-tests"), ("cmake", "--build", "--preset", "win32-tests"),
                           WINE32 + ("ctest", "--preset", "win32-tests", "-N")), ("build-win32",)),
        *sharded("wine8-32", ("list-win32",), shards, lambda i, n: ctest(WINE32 + exe, "win32-tests", i, n)),
    ]
    return {job.name: job for job in jobs}


def cells_of(jobs):
    """The cells' names, in plan order."""
    return list(dict.fromkeys(job.cell for job in jobs.values() if job.cell))


def runs_32_bit_code(job):
    """Whether a job runs the 32-bit userland's programs, which run apart on a kernel that needs the emulator
    registered for the whole machine."""
    return job.cell == "wine8-32" or job.name == "list-win32"


def select(jobs, cells, part="all"):
    """The jobs that the named cells need, in plan order; all with no names. part "main" leaves out what runs
    32-bit code, "32-bit" keeps only that (and what it needs)."""
    unknown = [name for name in cells if name not in cells_of(jobs)]
    if unknown:
        raise ValueError(f"no such cell: {', '.join(unknown)} (cells: {', '.join(cells_of(jobs))})")
    wanted = set()
    chosen = [job.name for job in jobs.values()
              if (not cells or job.cell in cells) and (part != "32-bit" or runs_32_bit_code(job))]
    while chosen:
        name = chosen.pop()
        if name not in wanted:
            wanted.add(name)
            chosen += jobs[name].needs
    return [job for job in jobs.values() if job.name in wanted and not (part == "main" and runs_32_bit_code(job))]


@dataclass
class Outcome:
    status: str  # passed, failed, skipped
    seconds: float = 0.0
    reason: str = ""
    started: float = 0.0
    ended: float = 0.0


def outcome_of(returncode, log_text):
    """A step's result from its exit status and the reason it gave for not running, if any."""
    lines = [line.strip() for line in log_text.splitlines() if line.strip()]
    reason = next((line.split(common.SKIP_MARK, 1)[1].strip() for line in reversed(lines) if common.SKIP_MARK in line),
                  "")
    if returncode == common.EXIT_CANNOT_RUN:
        return Outcome("skipped", reason=reason or (lines[-1] if lines else "this machine cannot run it"))
    if returncode:
        return Outcome("failed", reason=f"exit status {returncode}")
    return Outcome("skipped", reason=reason) if reason else Outcome("passed")


def combine(outcomes):
    """A cell's result from its shards' (or a job's alone)."""
    started, ended = min(o.started for o in outcomes), max(o.ended for o in outcomes)
    for status in ("failed", "skipped"):
        if reasons := [o.reason for o in outcomes if o.status == status]:
            return Outcome(status, ended - started, "; ".join(dict.fromkeys(reasons)), started, ended)
    return Outcome("passed", ended - started, "", started, ended)


def rows(jobs, outcomes):
    """(row, outcome) for each cell and each shared job, in plan order."""
    grouped = {}
    for job in jobs:
        if job.name in outcomes:
            grouped.setdefault(job.cell or job.name, []).append(outcomes[job.name])
    return [(row, combine(found)) for row, found in grouped.items()]


def minutes(seconds):
    seconds = int(round(seconds))
    return f"{seconds // 60} min {seconds % 60:02d} s"


def table(rows_, total_seconds):
    width = max([len("cell")] + [len(row) for row, _ in rows_])
    lines = [f"{'cell'.ljust(width)}  {'result':8}  {'time':>12}  reason"]
    for row, outcome in rows_:
        time_text = minutes(outcome.seconds)
        lines.append(f"{row.ljust(width)}  {outcome.status:8}  {time_text:>12}  {outcome.reason}".rstrip())
    count = {status: sum(1 for _, o in rows_ if o.status == status) for status in ("passed", "failed", "skipped")}
    lines.append(f"cells: {count['passed']} passed, {count['failed']} failed, {count['skipped']} skipped"
                 f" in {minutes(total_seconds)}")
    return "\n".join(lines)


class Runner:
    """Runs jobs as their needs allow, at most slots at a time, each command after the prefix."""

    def __init__(self, jobs, slots, say=print, prefix=()):
        self.jobs, self.slots, self.say, self.prefix = jobs, slots, say, prefix
        self.outcomes = {}
        self.lock = threading.Condition()
        self.running = 0

    def blocked_by(self, job):
        """None while a need is unsettled; then the first need that did not pass, or "" when all passed."""
        if any(need not in self.outcomes for need in job.needs):
            return None
        return next((need for need in job.needs if self.outcomes[need].status != "passed"), "")

    def run(self):
        pending = list(self.jobs)
        threads = []
        with self.lock:
            while pending:
                progressed = False
                for job in list(pending):
                    blocker = self.blocked_by(job)
                    if blocker is None or (not blocker and self.running >= self.slots):
                        continue
                    pending.remove(job)
                    progressed = True
                    if blocker:
                        now, need = time.monotonic(), self.outcomes[blocker]
                        why = need.reason if need.status == "skipped" else f"needs {blocker}, which failed"
                        self.outcomes[job.name] = Outcome("skipped", 0, why, now, now)
                        self.say(f"-- {job.name}: skipped ({why})")
                        continue
                    self.running += 1
                    threads.append(threading.Thread(target=self.run_job, args=(job,)))
                    threads[-1].start()
                if pending and not progressed:
                    self.lock.wait()
        for thread in threads:
            thread.join()
        return self.outcomes

    def run_job(self, job):
        started = time.monotonic()
        self.say(f"-- {job.name}: started")
        log_path = os.path.join(LOGS, job.name.replace("/", "-") + ".log")
        returncode = 0
        with open(log_path, "w", encoding="utf-8", errors="replace") as log:
            for command in job.commands:
                log.write(f"$ {' '.join(command)}\n")
                log.flush()
                nice = ("nice", "-n", str(job.nice)) if job.nice else ()
                argv = self.prefix + nice + tuple(command)
                returncode = subprocess.run(argv, stdin=subprocess.DEVNULL, stdout=log, stderr=log).returncode
                if returncode:
                    break
        with open(log_path, encoding="utf-8", errors="replace") as log:
            text = log.read()
        outcome = outcome_of(returncode, text)
        outcome.started, outcome.ended = started, time.monotonic()
        outcome.seconds = outcome.ended - started
        report = f"-- {job.name}: {outcome.status} in {minutes(outcome.seconds)}"
        report += f" ({outcome.reason})" if outcome.reason else ""
        if outcome.status == "failed":
            tail = "\n".join(text.splitlines()[-80:])
            report += f"; the end of {log_path}:\n{tail}\n-- (end of {job.name})"
        with self.lock:
            self.say(report)
            self.outcomes[job.name] = outcome
            self.running -= 1
            self.lock.notify_all()


def split_arguments(arguments):
    """(cells, ctest arguments) from run's arguments; "rig" names them all."""
    dash = next((index for index, argument in enumerate(arguments) if argument.startswith("-")), len(arguments))
    cells = list(arguments[:dash])
    return ([] if "rig" in cells else cells), list(arguments[dash:])


def main(command, argv):
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    commands = parser.add_subparsers(dest="command", required=True)
    commands.add_parser("list", help="the cells, one a line")
    run = commands.add_parser("run", help="run the named cells (all without names)")
    run.add_argument("--part", choices=("all", "main", "32-bit"), default="all", help="only the jobs of this part")
    run.add_argument("--host-wine", type=int, choices=(8, 10), default=8, help="the major version of the host's Wine")
    run.add_argument("arguments", nargs=argparse.REMAINDER, help="cells, then ctest arguments")
    arguments = parser.parse_args(argv)
    cores = len(os.sched_getaffinity(0))
    os.chdir(common.ROOT)
    if arguments.command == "list":
        print("\n".join(cells_of(plan(cores))))
        return 0
    cells, ctest_args = split_arguments(arguments.arguments)
    jobs = plan(cores, ctest_args, arguments.host_wine, timeout_scale(cores, os.environ))
    try:
        chosen = select(jobs, cells, arguments.part)
    except ValueError as error:
        print(f"cells: {error}", file=sys.stderr)
        return 2
    os.makedirs(LOGS, exist_ok=True)
    # Sessions wait on their programs more than they compute: more of them than cores keeps the cores busy.
    slots = max(6, 2 * cores)
    print(f"-- {len(chosen)} jobs on {cores} cores, up to {slots} at a time; logs in {LOGS}/", flush=True)
    start = time.monotonic()
    outcomes = Runner(chosen, slots, lambda text: print(text, flush=True), PRIVATE_X_SOCKETS).run()
    found = rows(chosen, outcomes)
    print(table(found, time.monotonic() - start), flush=True)
    return 1 if any(o.status == "failed" for _, o in found) else 0
