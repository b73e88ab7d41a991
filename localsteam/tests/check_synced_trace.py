"""Runs saves_host under strace and reads the order of its system calls.

The host writes deep/save.sav, which makes the folder deep/, writes it again
over itself, and deletes it, which leaves deep/ empty; it marks each call and
each answer with a write(2) of its own on standard error.

A true write must have flushed its temporary file, renamed it over the
target, and synced the target's folder, and the folder the write made it in,
before the answer; the lock file's busy record flushed before the rename, and
the idle one written only once the folders are synced. A true delete must
have removed the name and synced its folder, and synced the folder it removed
the emptied folder from, before the answer.

Then again with every fsync failing (strace's fault injection): the writes
and the delete must answer false, and leave the lock file's record busy.

Usage: check_synced_trace.py STRACE SAVES_HOST
Exits 77 (skipped) where strace cannot trace (ptrace refused).
"""

import os
import re
import subprocess
import sys
import tempfile

SKIPPED = 77
FLUSHES = ("fsync", "fdatasync")
RENAMES = ("rename", "renameat", "renameat2")
WRITES = ("write", "pwrite64", "writev", "pwritev", "pwritev2")

CALL = re.compile(r"^(\w+)\((.*)\)\s+=\s+(-?\w+)")
FIRST_HANDLE = re.compile(r"^(?:\d+|AT_FDCWD)<([^>]*)>")
TEXT = re.compile(r'"((?:[^"\\]|\\.)*)"')
MARK = "saves_host: "
SAVE = ("deep", "save.sav")  # the folder the host's saves make, and the save's name in it


class Call:
    def __init__(self, index, name, arguments, result, line):
        self.index, self.name, self.arguments, self.result, self.line = index, name, arguments, result, line
        self.texts = TEXT.findall(arguments)
        first = FIRST_HANDLE.match(arguments)
        self.first = first.group(1) if first else None  # the path of the handle it is called on

    def ok(self):
        return self.result == "0" or (self.name in WRITES and self.result.isdigit())


def read_trace(text):
    """The calls of every process in the order they began, with a call
    interrupted by another process's joined to its resumption."""
    calls, begun = [], {}
    for line in text.splitlines():
        pid, _, rest = line.partition(" ")
        rest = rest.strip()
        if rest.endswith("<unfinished ...>"):
            begun[pid] = (len(calls), rest[: -len("<unfinished ...>")])
            calls.append(None)
            continue
        resumed = re.match(r"^<\.\.\. \w+ resumed>(.*)$", rest)
        if resumed and pid in begun:
            at, start = begun.pop(pid)
            whole = start + resumed.group(1)
        else:
            at, whole = len(calls), rest
            calls.append(None)
        found = CALL.match(whole)
        if found:
            calls[at] = Call(at, found.group(1), found.group(2), found.group(3), whole)
    return [call for call in calls if call is not None]


def marks(calls):
    """The host's marks, (call index, text), in their order."""
    return [(call.index, text[len(MARK):-len("\\n")]) for call in calls
            if call.name == "write" and call.arguments.startswith("2<")
            for text in call.texts if text.startswith(MARK) and text.endswith("\\n")]


def expected_marks(answer):
    """The marks of the host's saves, a call's and its answer's, when every
    call answers answer ("true" or "false")."""
    name = "/".join(SAVE)
    return [text for change in ("write", "write", "delete") for text in (f"{change} {name}", f"{change} {name}: {answer}")]


class Order:
    """Finds calls one after another in the trace, and says which step was
    missing or out of place."""

    def __init__(self, calls, what):
        self.calls, self.what, self.failures = calls, what, []

    def find(self, after, before, description, test):
        if after is None:
            return None
        for call in self.calls:
            if after < call.index < before and test(call):
                return call.index
        self.failures.append(f"{self.what}: no {description} after call {after} and before call {before}")
        return None

    def absent(self, after, before, description, test):
        if after is None or before is None:
            return
        for call in self.calls:
            if after < call.index < before and test(call):
                self.failures.append(f"{self.what}: {description} too early: {call.line}")


def check_write(calls, cloud, start, answer, order, makes_folder):
    """A write of the save, that makes its folder when makes_folder."""
    folder = f"{cloud}/{SAVE[0]}"
    lock = f"{os.path.dirname(cloud)}/remote.lock"
    made = None
    if makes_folder:
        made = order.find(start, answer, f"mkdirat of {folder}",
                          lambda c: c.name == "mkdirat" and c.first == cloud and c.texts[:1] == [SAVE[0]])
    # The temporary file: written, flushed, renamed over the target.
    temporary = order.find(start, answer, f"write of a temporary file in {folder}",
                           lambda c: c.name in WRITES and c.ok() and c.first
                           and os.path.dirname(c.first) == folder
                           and os.path.basename(c.first).startswith(".localsteam-"))
    if temporary is None:
        return
    temporary_path = next(c for c in calls if c.index == temporary).first
    temporary_name = os.path.basename(temporary_path)
    flushed = order.find(temporary, answer, f"flush of {temporary_path}",
                         lambda c: c.name in FLUSHES and c.ok() and c.first == temporary_path)
    renamed = order.find(flushed, answer, f"rename of {temporary_name} to {SAVE[1]}",
                         lambda c: c.name in RENAMES and c.ok() and c.texts[:2] == [temporary_name, SAVE[1]])
    # The busy record flushed before the rename.
    busy = None
    for call in calls:
        if start < call.index < (renamed or answer) and call.name in WRITES and call.first == lock:
            busy = call
    if busy is None or not any(" busy\\n" in text for text in busy.texts):
        order.failures.append(f"{order.what}: no busy record written to {lock} before the rename")
    else:
        order.find(busy.index, renamed or answer, f"flush of {lock} (the busy record) before the rename",
                   lambda c: c.name in FLUSHES and c.ok() and c.first == lock)
    # Then the folders: the target's, and the one the write made it in.
    synced = order.find(renamed, answer, f"fsync of {folder} after the rename",
                        lambda c: c.name in FLUSHES and c.ok() and c.first == folder)
    parent = None
    if makes_folder:
        parent = order.find(made, answer,
                            f"fsync of {cloud}, that {folder} was made in",
                            lambda c: c.name in FLUSHES and c.ok() and c.first == cloud)
    # No idle record before every folder is synced.
    if synced is not None and (parent is not None or not makes_folder):
        order.absent(renamed, max(synced, parent or synced), f"a record written to {lock}",
                     lambda c: c.name in WRITES and c.first == lock)


def check_delete(calls, cloud, start, answer, order):
    """A delete of the save, that leaves its folder empty."""
    folder = f"{cloud}/{SAVE[0]}"
    lock = f"{os.path.dirname(cloud)}/remote.lock"
    busy = order.find(start, answer, f"busy record written to {lock}",
                      lambda c: c.name in WRITES and c.first == lock and any(" busy\\n" in t for t in c.texts))
    removed = order.find(start, answer, f"unlinkat of {SAVE[1]} in {folder}",
                         lambda c: c.name == "unlinkat" and c.ok() and c.first == folder
                         and c.texts[:1] == [SAVE[1]])
    if busy is not None and removed is not None:
        order.find(busy, removed, f"flush of {lock} (the busy record) before the unlink",
                   lambda c: c.name in FLUSHES and c.ok() and c.first == lock)
    synced = order.find(removed, answer, f"fsync of {folder} after the unlink",
                        lambda c: c.name in FLUSHES and c.ok() and c.first == folder)
    emptied = order.find(removed, answer, f"unlinkat of the emptied {folder}",
                         lambda c: c.name == "unlinkat" and c.ok() and c.first == cloud
                         and c.texts[:1] == [SAVE[0]] and "AT_REMOVEDIR" in c.arguments)
    order.find(emptied, answer, f"fsync of {cloud} after the emptied folder's removal",
               lambda c: c.name in FLUSHES and c.ok() and c.first == cloud)
    if synced is not None:
        order.absent(removed, synced, f"a record written to {lock}",
                     lambda c: c.name in WRITES and c.first == lock)


def check_failed_syncs(calls, cloud, steps, what):
    """With every fsync failing (the folders' syncs; the files' flushes are
    fdatasync): each answer false, and no idle record written after the
    change, so that whatever a power cut leaves is counted again."""
    lock = f"{os.path.dirname(cloud)}/remote.lock"
    failures = []
    for start, answer, change in changes(steps):
        records = [c for c in calls if start < c.index < answer and c.name in WRITES and c.first == lock]
        # A change may first count again after the one before, and say so
        # with an idle record; its own change begins with the busy one.
        busy = [at for at, c in enumerate(records) if any(" busy\\n" in text for text in c.texts)]
        if not busy:
            failures.append(f"{what}: the {change} wrote no busy record")
        elif busy[-1] + 1 < len(records):
            failures.append(f"{what}: the {change} wrote a record after its busy one though its folder was "
                            f"not synced: {records[-1].line}")
    return failures


def changes(steps):
    """The host's changes as (call mark, answer mark, what it is): the first
    write, which makes the save's folder, the one over it, and the delete."""
    return ((steps[0], steps[1], "the first write"), (steps[2], steps[3], "the second write"),
            (steps[4], steps[5], "the delete"))


def trace(strace, host, options):
    """The host's calls under strace with options, on a data folder of its
    own, the cloud folder there, and the host's exit status and standard
    error."""
    with tempfile.TemporaryDirectory() as folder:
        trace_file = os.path.join(folder, "trace")
        home = os.path.join(os.path.realpath(folder), "home")  # as strace -y shows it
        os.mkdir(home)
        # LeakSanitizer stops the process with ptrace, which a traced one
        # cannot take; the other tests of a sanitizer build check the same
        # code for leaks.
        environment = dict(os.environ)
        environment["ASAN_OPTIONS"] = ":".join(filter(None, [environment.get("ASAN_OPTIONS"), "detect_leaks=0"]))
        environment["LOCALSTEAM_HOME"] = home
        run = subprocess.run([strace, "-f", "-y", "-s", "4096", *options, "-o", trace_file, host],
                             capture_output=True, text=True, env=environment)
        with open(trace_file, encoding="utf-8", errors="replace") as file:
            text = file.read()
    return read_trace(text), os.path.join(home, "users", "player", "remote"), run.returncode, run.stderr


def report(failures, calls, steps):
    print("check_synced_trace: " + "\n".join(failures), file=sys.stderr)
    print("the trace from the first write on:", file=sys.stderr)
    for call in calls:
        if steps and call.index >= steps[0] and call.name not in ("mmap", "munmap", "mprotect"):
            print(f"  {call.index}: {call.line}", file=sys.stderr)
            if len(steps) == 6 and call.index >= steps[5]:
                break


def main():
    strace, host = sys.argv[1], sys.argv[2]
    if not strace or not os.path.exists(strace):
        print("check_synced_trace: strace is not installed (scripts/setup.sh installs it)", file=sys.stderr)
        return 1
    probe = subprocess.run([strace, "-o", os.devnull, "true"], capture_output=True, text=True)
    if probe.returncode != 0:
        print(f"check_synced_trace: skipped, strace cannot trace here: {probe.stderr.strip()}", file=sys.stderr)
        return SKIPPED

    runs = (("synced", [], "true", lambda calls, cloud, steps: check_synced(calls, cloud, steps)),
            ("every fsync failing", ["-e", "inject=fsync:error=EIO"], "false",
             lambda calls, cloud, steps: check_failed_syncs(calls, cloud, steps, "every fsync failing")))
    for what, options, answer, check in runs:
        calls, cloud, status, errors = trace(strace, host, options)
        if status != 0:
            print(f"check_synced_trace: the traced host failed ({status}) with {what}:\n{errors}", file=sys.stderr)
            return 1
        found, expected = marks(calls), expected_marks(answer)
        steps = [at for at, _ in found]
        failures = [f"{what}: the host's marks were {[text for _, text in found]}, not {expected}"] \
            if [text for _, text in found] != expected else check(calls, cloud, steps)
        if failures:
            report(failures, calls, steps)
            return 1
    print("check_synced_trace: every step of each write and of the delete came before its true answer, "
          "and with the folders' syncs failing each answered false")
    return 0


def check_synced(calls, cloud, steps):
    failures = []
    checks = (lambda *step: check_write(*step, makes_folder=True),
              lambda *step: check_write(*step, makes_folder=False), check_delete)
    for (start, answer, change), check in zip(changes(steps), checks):
        order = Order(calls, change)
        check(calls, cloud, start, answer, order)
        failures += order.failures
    return failures


if __name__ == "__main__":
    sys.exit(main())
