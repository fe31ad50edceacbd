#!/usr/bin/env python3
"""Runs one GoogleTest suite of the Windows build under Wine as one process, not one per case.

Every Wine process pays Wine's start-up, which is most of a short case's time, so ctest runs each
suite executable through this script once (tests/CMakeLists.txt). It reads GoogleTest's console
output case by case and:
  - prints the whole output of each case that failed, under its name, and one line per case that
    was skipped, with GoogleTest's reason;
  - when the process ends or hangs in the middle of a case (a crash, a case past its timeout),
    names that case as failed and runs the cases after it in a new process;
  - runs each failed case again on its own, up to --tries runs in all, as ctest's
    --repeat until-pass did for one test a case; a case that passes on a later run counts as
    passed, and the report says on which run;
  - writes one line per case to --report (status, name, runs, reason; tab-separated), which
    scripts/windows-test's closing note adds up, and keeps the whole output beside it (.log).
Exits 0 when every case passed or was skipped.
"""

import argparse
import os
import queue
import re
import subprocess
import sys
import threading
import time

RUN = "[ RUN      ] "
ENDS = {"[       OK ] ": "passed", "[  FAILED  ] ": "failed", "[  SKIPPED ] ": "skipped"}
# A Windows command line holds 32,767 characters; the cases left after a crash go in batches.
FILTER_LIMIT = 24000


class Case:
    def __init__(self, name):
        self.name = name
        self.status = None
        self.output = []
        self.runs = 0
        self.reason = ""


def Reason(output):
    """GoogleTest's line after "file:line: Skipped": the reason the case gave."""
    for i, line in enumerate(output):
        if line.rstrip().endswith(": Skipped"):
            return output[i + 1].strip() if i + 1 < len(output) else ""
    return ""


class Suite:
    def __init__(self, args):
        self.args = args
        self.log = open(args.report + ".log", "w", encoding="utf-8", errors="replace")

    def Run(self, extra):
        """One process of the suite: the cases it ran, in order, what ended it badly (None when
        nothing did), and whether that was inside a case."""
        command = ([self.args.runner] if self.args.runner else []) + [
            self.args.executable, "--gtest_color=no"] + extra
        self.log.write("$ " + " ".join(command) + "\n")
        process = subprocess.Popen(command, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                                   stdin=subprocess.DEVNULL)
        lines = queue.Queue()

        def Read():
            for raw in process.stdout:
                lines.put(raw.decode("utf-8", errors="replace").rstrip("\r\n"))
            lines.put(None)

        threading.Thread(target=Read, daemon=True).start()
        cases = []
        current = None
        started = time.monotonic()
        ending = None
        ended = None
        while True:
            try:
                line = lines.get(timeout=0.2)
            except queue.Empty:
                # Wine's own services, which the first program of a prefix starts, keep its output
                # open until the last program of the prefix ends: the suite's end is its process's
                # end, and what it wrote before has come within a moment of it.
                if process.poll() is not None:
                    ended = ended or time.monotonic()
                    if time.monotonic() - ended > 1:
                        break
                    continue
                if time.monotonic() - started > self.args.case_timeout:
                    # The process alone: the Wine services it may have started serve the other suites.
                    process.kill()
                    ending = "it ran past its timeout of %d s" % self.args.case_timeout
                    break
                continue
            if line is None or (ended is not None and time.monotonic() - ended > 1):
                break
            self.log.write(line + "\n")
            if line.startswith(RUN):
                current = Case(line[len(RUN):].strip())
                cases.append(current)
                started = time.monotonic()
                continue
            if current is None:
                continue
            tag = line[:13]
            if tag in ENDS and line[13:].startswith(current.name):
                current.status = ENDS[tag]
                if current.status == "skipped":
                    current.reason = Reason(current.output) or "(no reason given)"
                current = None
                started = time.monotonic()
                continue
            current.output.append(line)
        status = process.wait()
        self.log.flush()
        if ending is None and status != 0 and (current is not None or not any(
                case.status == "failed" for case in cases)):
            ending = "the process ended with status %d" % status
        inside = current is not None
        if inside:
            current.status = "failed"
            current.output.append("(%s during this case)" % (ending or "the process ended"))
        return cases, ending, inside

    def Listing(self):
        """The suite's case names in the order it runs them."""
        command = ([self.args.runner] if self.args.runner else []) + [
            self.args.executable, "--gtest_list_tests"]
        text = subprocess.run(command, stdout=subprocess.PIPE, stdin=subprocess.DEVNULL,
                              timeout=self.args.case_timeout, check=False).stdout
        names = []
        group = ""
        for line in text.decode("utf-8", errors="replace").splitlines():
            if not line.strip():
                continue
            if not line.startswith(" "):
                group = line.split("#")[0].strip()
            else:
                names.append(group + line.split("#")[0].strip())
        return names

    def Main(self):
        cases, ending, inside = self.Run([])
        problems = []
        if inside:
            # The process ended inside a case: the cases after it get a process of their own.
            listing = self.Listing()
            seen = {case.name for case in cases}
            left = [name for name in listing if name not in seen]
            while left:
                batch = []
                while len(batch) < len(left) and (sum(len(n) + 1 for n in batch) +
                                                  len(left[len(batch)]) < FILTER_LIMIT):
                    batch.append(left[len(batch)])
                more, ending, inside = self.Run(["--gtest_filter=" + ":".join(batch)])
                cases += more
                seen.update(case.name for case in more)
                left = [name for name in listing if name not in seen]
                if ending is not None and not inside:
                    problems.append(ending)
                    break
        elif ending is not None:
            problems.append(ending)
        if not cases:
            problems.append("no case ran")
        for case in cases:
            case.runs = 1
            while case.status == "failed" and case.runs < self.args.tries:
                print("%s failed on run %d of %d; once more on its own:" %
                      (case.name, case.runs, self.args.tries))
                print("\n".join("    " + line for line in case.output))
                again, _, _ = self.Run(["--gtest_filter=" + case.name])
                case.runs += 1
                if again:
                    case.status, case.output, case.reason = (again[0].status, again[0].output,
                                                             again[0].reason)
        with open(self.args.report, "w", encoding="utf-8") as report:
            for case in cases:
                report.write("%s\t%s\t%d\t%s\n" % (case.status, case.name, case.runs,
                                                    case.reason))
            for problem in problems:
                report.write("failed\t%s\t1\t%s\n" % (os.path.basename(self.args.executable),
                                                      problem))
        counts = {status: sum(1 for c in cases if c.status == status)
                  for status in ("passed", "skipped", "failed")}
        for case in cases:
            if case.status == "skipped":
                print("[  SKIPPED ] %s: %s" % (case.name, case.reason))
            elif case.status == "failed":
                print("[  FAILED  ] %s (%d runs)" % (case.name, case.runs))
                print("\n".join("    " + line for line in case.output))
            elif case.runs > 1:
                print("[       OK ] %s on run %d" % (case.name, case.runs))
        for problem in problems:
            print("[  FAILED  ] %s: %s" % (os.path.basename(self.args.executable), problem))
        print("%s: %d cases, %d passed, %d skipped, %d failed" % (
            os.path.basename(self.args.executable), len(cases), counts["passed"],
            counts["skipped"], counts["failed"]))
        return 0 if counts["failed"] == 0 and not problems else 1


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--runner", default="", help="the program that runs a Windows one")
    parser.add_argument("--report", required=True)
    parser.add_argument("--case-timeout", type=int, default=300)
    parser.add_argument("--tries", type=int, default=3)
    parser.add_argument("executable")
    args = parser.parse_args()
    os.makedirs(os.path.dirname(os.path.abspath(args.report)), exist_ok=True)
    sys.stdout.reconfigure(line_buffering=True)
    return Suite(args).Main()


if __name__ == "__main__":
    sys.exit(main())
