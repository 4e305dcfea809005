"""The cells' decisions: which jobs a selection runs, in what order, how a
step's end is read, and what the table says."""

import os
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import cells  # noqa: E402


class Selection(unittest.TestCase):
    def setUp(self):
        self.jobs = cells.plan(15)

    def names(self, selected):
        return [job.name for job in cells.select(self.jobs, selected)]

    def test_every_cell_by_default_and_what_they_share_first(self):
        names = self.names([])
        self.assertEqual(set(names), set(self.jobs))
        for job in self.jobs.values():
            for need in job.needs:
                self.assertLess(names.index(need), names.index(job.name), job.name)

    def test_a_named_cell_brings_only_what_it_needs(self):
        cases = {
            "native": ["native"],
            "browser": ["build-win64", "browser"],
            "wine10-monitors": ["build-win64", "list-win64", "wine10-monitors"],
            "release": ["build-win32", "release"],
            "wine8-32": ["build-win32", "list-win32"] + [f"wine8-32/{i}of4" for i in range(1, 5)],
            "wine10-64": ["build-win64", "list-win64"] + [f"wine10-64/{i}of4" for i in range(1, 5)]
            + ["wine10-64/firefox"],
        }
        for cell, expected in cases.items():
            self.assertEqual(self.names([cell]), expected, cell)

    def test_the_parts_keep_the_32_bit_programs_apart(self):
        main = [job.name for job in cells.select(self.jobs, [], "main")]
        thirty_two = [job.name for job in cells.select(self.jobs, [], "32-bit")]
        self.assertNotIn("list-win32", main)
        self.assertFalse([name for name in main if name.startswith("wine8-32")])
        self.assertIn("build-win32", main)
        self.assertEqual(thirty_two, ["build-win32", "list-win32"] + [f"wine8-32/{i}of4" for i in range(1, 5)])
        self.assertEqual(set(main) | set(thirty_two), set(self.jobs))
        self.assertEqual([job.name for job in cells.select(self.jobs, ["native"], "32-bit")], [])

    def test_an_unknown_name_is_refused_with_the_cells_there_are(self):
        with self.assertRaises(ValueError) as raised:
            cells.select(self.jobs, ["wine9"])
        self.assertIn("wine9", str(raised.exception))
        self.assertIn("wine8-64", str(raised.exception))

    def test_the_coverage_of_the_cells(self):
        self.assertEqual(
            cells.cells_of(self.jobs),
            ["native", "fuzz", "rig-decisions", "wine8-64", "wine8-monitors", "wine10-64", "wine10-monitors",
             "browser", "release", "wine8-32"],
        )


class Arguments(unittest.TestCase):
    def test_cells_then_ctest_arguments(self):
        cases = [
            ([], ([], [])),
            (["wine8-64"], (["wine8-64"], [])),
            (["-R", "Make"], ([], ["-R", "Make"])),
            (["wine8-64", "wine10-64", "-R", "Make"], (["wine8-64", "wine10-64"], ["-R", "Make"])),
            (["rig"], ([], [])),
            (["native", "rig"], ([], [])),
            (["rig", "-R", "Make"], ([], ["-R", "Make"])),
        ]
        for arguments, expected in cases:
            self.assertEqual(cells.split_arguments(arguments), expected, arguments)

    def test_shards_by_cores_and_one_for_a_selection_of_tests(self):
        cases = [((1, ()), 2), ((2, ()), 2), ((6, ()), 2), ((9, ()), 3), ((15, ()), 4), ((64, ()), 4),
                 ((15, ("-R", "Make")), 1)]
        for (count, ctest), expected in cases:
            self.assertEqual(cells.shard_count(count, ctest), expected, (count, ctest))

    def test_the_firefox_drag_runs_beside_the_shards_and_takes_a_selection_that_may_match_nothing(self):
        jobs = cells.plan(15)
        self.assertEqual(jobs["wine8-64/firefox"].commands[0][:5], ("python3", "rig", "session", "--desktop", "none"))
        self.assertEqual(jobs["wine8-64/firefox"].commands[0][-2:], ("--preset", "win64-firefox"))
        selected = cells.plan(15, ["-R", "Make"])["wine10-64/firefox"].commands[0]
        self.assertEqual(selected[-3:], ("--no-tests=ignore", "-R", "Make"))
        self.assertEqual(selected[3:5], ("--wine", "second"))

    def test_each_wine_runs_in_the_hosts_sessions_or_in_its_userland(self):
        def sessions(host_wine):
            jobs = cells.plan(15, (), host_wine)
            return {name: " ".join(jobs[name].commands[0][3:jobs[name].commands[0].index("ctest")])
                    for name in ("wine8-64/1of4", "wine8-64/firefox", "wine8-monitors", "wine10-64/4of4",
                                 "wine10-64/firefox", "wine10-monitors")}
        self.assertEqual(sessions(8), {
            "wine8-64/1of4": "", "wine8-64/firefox": "--desktop none", "wine8-monitors": "--x xorg",
            "wine10-64/4of4": "--wine second", "wine10-64/firefox": "--wine second --desktop none",
            "wine10-monitors": "--wine second --x xorg"})
        self.assertEqual(sessions(10), {
            "wine8-64/1of4": "--wine second", "wine8-64/firefox": "--wine second --desktop none",
            "wine8-monitors": "--wine second --x xorg", "wine10-64/4of4": "", "wine10-64/firefox": "--desktop none",
            "wine10-monitors": "--x xorg"})

    def test_on_few_cores_the_64_bit_sessions_wait_longer_unless_the_caller_chose(self):
        for cores, environ, expected in ((2, {}, 2), (3, {}, 2), (4, {}, 1), (15, {}, 1),
                                         (2, {"TAVO_TIMEOUT_SCALE": "5"}, 1)):
            self.assertEqual(cells.timeout_scale(cores, environ), expected, (cores, environ))
        jobs = cells.plan(2, scale=2)
        for name in ("wine8-64/1of2", "wine10-64/firefox", "wine8-monitors"):
            self.assertEqual(jobs[name].commands[0][:2], ("env", "TAVO_TIMEOUT_SCALE=2"), name)
        self.assertNotIn("TAVO_TIMEOUT_SCALE=2", jobs["wine8-32/1of2"].commands[0])
        self.assertNotIn("env", cells.plan(2)["wine8-64/1of2"].commands[0])

    def test_shards_split_the_tests_by_stride_and_carry_the_selection(self):
        jobs = cells.plan(15, ["-R", "Make"])
        self.assertEqual(jobs["wine8-64/1of1"].commands[0][-2:], ("-R", "Make"))
        self.assertNotIn("-I", jobs["wine8-64/1of1"].commands[0])
        jobs = cells.plan(9)
        self.assertEqual(jobs["wine10-64/2of3"].commands[0][-2:], ("-I", "2,,3"))
        self.assertEqual(jobs["wine8-32/3of3"].commands[0][3:5], ("--wine", "32"))
        self.assertEqual(jobs["wine8-32/3of3"].commands[0][-2:], ("-I", "3,,3"))


class Outcomes(unittest.TestCase):
    def test_a_step_is_read_from_its_status_and_its_words(self):
        cases = [
            (0, "all good\n", ("passed", "")),
            (1, "boom\n", ("failed", "exit status 1")),
            (3, "[wine10-root] the userland is not made\n", ("skipped", "[wine10-root] the userland is not made")),
            (0, "!! SKIPPED: the 32-bit Tavo.exe was NOT tested: TAVO_SKIP_32=1\n",
             ("skipped", "the 32-bit Tavo.exe was NOT tested: TAVO_SKIP_32=1")),
            (2, "!! SKIPPED: no\n", ("failed", "exit status 2")),
        ]
        for status, text, expected in cases:
            outcome = cells.outcome_of(status, text)
            self.assertEqual((outcome.status, outcome.reason), expected, (status, text))

    def test_a_cell_fails_with_any_shard_and_lasts_from_first_start_to_last_end(self):
        outcomes = [cells.Outcome("passed", 5, "", 10, 15), cells.Outcome("failed", 3, "exit status 1", 11, 14),
                    cells.Outcome("passed", 8, "", 12, 20)]
        combined = cells.combine(outcomes)
        self.assertEqual((combined.status, combined.reason, combined.seconds), ("failed", "exit status 1", 10))


class Running(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.TemporaryDirectory()
        self.logs = cells.LOGS
        cells.LOGS = self.folder.name
        self.said = []

    def tearDown(self):
        cells.LOGS = self.logs
        self.folder.cleanup()

    def run_jobs(self, jobs, slots=4):
        return cells.Runner(jobs, slots, say=self.said.append).run()

    def test_a_failure_stops_what_needs_it_and_nothing_else(self):
        jobs = [
            cells.Job("build", (("sh", "-c", "echo building; exit 1"),)),
            cells.Job("uses-build", (("true",),), ("build",), "a"),
            cells.Job("alone", (("sh", "-c", "echo fine"),), (), "b"),
            cells.Job("cannot", (("sh", "-c", "echo no userland here; exit 3"),), (), "c"),
            cells.Job("after-cannot", (("true",),), ("cannot",), "d"),
        ]
        outcomes = self.run_jobs(jobs)
        summary = {name: (o.status, o.reason) for name, o in outcomes.items()}
        self.assertEqual(summary, {
            "build": ("failed", "exit status 1"),
            "uses-build": ("skipped", "needs build, which failed"),
            "alone": ("passed", ""),
            "cannot": ("skipped", "no userland here"),
            "after-cannot": ("skipped", "no userland here"),
        })
        self.assertTrue(any("building" in line and "failed" in line for line in self.said), self.said)

    def test_jobs_run_side_by_side_up_to_the_slots(self):
        # Each job waits until all three have started: only side by side can
        # they all end; one at a time, the first would wait for good.
        folder = self.folder.name
        wait_all = (f'touch "{folder}/$0"; for i in $(seq 100); do'
                    f' [ "$(ls {folder}/*.started | wc -l)" -ge 3 ] && exit 0; sleep 0.1; done; exit 1')
        jobs = [cells.Job(f"j{i}", (("sh", "-c", wait_all, f"j{i}.started"),), (), f"c{i}") for i in range(3)]
        outcomes = self.run_jobs(jobs, slots=3)
        self.assertEqual({o.status for o in outcomes.values()}, {"passed"})

    def test_the_second_of_a_chain_starts_after_the_first_has_ended(self):
        marker = os.path.join(self.folder.name, "first-done")
        jobs = [
            cells.Job("first", (("sh", "-c", f"sleep 0.2; touch {marker}"),)),
            cells.Job("second", (("test", "-e", marker),), ("first",), "x"),
        ]
        self.assertEqual(self.run_jobs(jobs)["second"].status, "passed")

    def test_the_table_has_a_row_for_each_cell_and_the_counts(self):
        jobs = cells.plan(9)
        outcomes = {
            "native": cells.Outcome("passed", 75, "", 0, 75),
            "wine8-64/1of3": cells.Outcome("passed", 60, "", 10, 70),
            "wine8-64/2of3": cells.Outcome("failed", 50, "exit status 8", 10, 60),
            "wine8-64/3of3": cells.Outcome("passed", 65, "", 11, 76),
        }
        text = cells.table(cells.rows(list(jobs.values()), outcomes), 200)
        lines = text.splitlines()
        self.assertTrue(lines[1].startswith("native"))
        self.assertIn("passed", lines[1])
        self.assertIn("1 min 15 s", lines[1])
        self.assertTrue(lines[2].startswith("wine8-64"))
        self.assertIn("failed", lines[2])
        self.assertIn("1 min 06 s", lines[2])
        self.assertEqual(lines[-1], "cells: 1 passed, 1 failed, 0 skipped in 3 min 20 s")


if __name__ == "__main__":
    unittest.main()
