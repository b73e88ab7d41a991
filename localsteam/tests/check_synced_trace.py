"""Runs traced_host under strace and reads the order of its system calls.

A true write must have flushed its temporary file, renamed it over the
target, and synced the target's folder, and the folder the write made it in,
before the answer; the lock file's busy record flushed before the rename, and
the idle one written only once the folder is synced. A true delete must have
removed the name and synced its folder, and synced the folder it removed the
emptied folder from, before the answer.

Then again with every fsync failing (strace's fault injection): the write
and the delete must answer false, and leave the lock file's record busy.

Usage: check_synced_trace.py STRACE TRACED_HOST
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


def marker(calls, text):
    for call in calls:
        if call.name == "write" and call.arguments.startswith("2<") and text + "\\n" in call.texts:
            return call.index
    return None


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


def check_write(calls, cloud, start, answer, order):
    folder = f"{cloud}/traced"
    lock = f"{os.path.dirname(cloud)}/remote.lock"
    made = order.find(start, answer, f"mkdirat of {folder}",
                      lambda c: c.name == "mkdirat" and c.first == cloud and c.texts[:1] == ["traced"])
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
    renamed = order.find(flushed, answer, f"rename of {temporary_name} to slot.sav",
                         lambda c: c.name in RENAMES and c.ok() and c.texts[:2] == [temporary_name, "slot.sav"])
    # The busy record flushed before the rename.
    busy = None
    for call in calls:
        if start < call.index < (renamed or answer) and call.name in WRITES and call.first == lock:
            busy = call
    if busy is None or not any(" busy\\n" in text for text in busy.texts):
        order.failures.append(f"write: no busy record written to {lock} before the rename")
    else:
        order.find(busy.index, renamed or answer, f"flush of {lock} (the busy record) before the rename",
                   lambda c: c.name in FLUSHES and c.ok() and c.first == lock)
    # Then the folders: the target's, and the one the write made it in.
    synced = order.find(renamed, answer, f"fsync of {folder} after the rename",
                        lambda c: c.name in FLUSHES and c.ok() and c.first == folder)
    parent = order.find(made, answer,
                        f"fsync of {cloud}, that {folder} was made in",
                        lambda c: c.name in FLUSHES and c.ok() and c.first == cloud)
    # No idle record before every folder is synced.
    if synced is not None and parent is not None:
        order.absent(renamed, max(synced, parent), f"a record written to {lock}",
                     lambda c: c.name in WRITES and c.first == lock)


def check_delete(calls, cloud, start, answer, order):
    folder = f"{cloud}/traced"
    lock = f"{os.path.dirname(cloud)}/remote.lock"
    busy = order.find(start, answer, f"busy record written to {lock}",
                      lambda c: c.name in WRITES and c.first == lock and any(" busy\\n" in t for t in c.texts))
    removed = order.find(start, answer, f"unlinkat of slot.sav in {folder}",
                         lambda c: c.name == "unlinkat" and c.ok() and c.first == folder
                         and c.texts[:1] == ["slot.sav"])
    if busy is not None and removed is not None:
        order.find(busy, removed, f"flush of {lock} (the busy record) before the unlink",
                   lambda c: c.name in FLUSHES and c.ok() and c.first == lock)
    synced = order.find(removed, answer, f"fsync of {folder} after the unlink",
                        lambda c: c.name in FLUSHES and c.ok() and c.first == folder)
    emptied = order.find(removed, answer, f"unlinkat of the emptied {folder}",
                         lambda c: c.name == "unlinkat" and c.ok() and c.first == cloud
                         and c.texts[:1] == ["traced"] and "AT_REMOVEDIR" in c.arguments)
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
    for start, answer, change in ((steps[0], steps[1], "write"), (steps[2], steps[3], "delete")):
        records = [c for c in calls if start < c.index < answer and c.name in WRITES and c.first == lock]
        # The delete may first count again after the write, and say so with
        # an idle record; its own change begins with the busy one.
        busy = [at for at, c in enumerate(records) if any(" busy\\n" in text for text in c.texts)]
        if not busy:
            failures.append(f"{what}: the {change} wrote no busy record")
        elif busy[-1] + 1 < len(records):
            failures.append(f"{what}: the {change} wrote a record after its busy one though its folder was "
                            f"not synced: {records[-1].line}")
    return failures


def trace(strace, host, options):
    """The host's calls under strace with options, the cloud folder it
    printed, and its exit status and standard error."""
    with tempfile.TemporaryDirectory() as folder:
        trace_file = os.path.join(folder, "trace")
        # LeakSanitizer stops the process with ptrace, which a traced one
        # cannot take; the other tests of a sanitizer build check the same
        # code for leaks.
        environment = dict(os.environ)
        environment["ASAN_OPTIONS"] = ":".join(filter(None, [environment.get("ASAN_OPTIONS"), "detect_leaks=0"]))
        run = subprocess.run([strace, "-f", "-y", "-s", "4096", *options, "-o", trace_file, host],
                             capture_output=True, text=True, env=environment)
        with open(trace_file, encoding="utf-8", errors="replace") as file:
            text = file.read()
    return read_trace(text), run.stdout.strip(), run.returncode, run.stderr


def report(failures, calls, steps):
    print("check_synced_trace: " + "\n".join(failures), file=sys.stderr)
    print("the trace from the write on:", file=sys.stderr)
    for call in calls:
        if steps[0] is not None and call.index >= steps[0] and call.name not in ("mmap", "munmap", "mprotect"):
            print(f"  {call.index}: {call.line}", file=sys.stderr)
            if steps[3] is not None and call.index >= steps[3]:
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

    runs = (("synced", [], "1", lambda calls, cloud, steps: check_synced(calls, cloud, steps)),
            ("every fsync failing", ["-e", "inject=fsync:error=EIO"], "0",
             lambda calls, cloud, steps: check_failed_syncs(calls, cloud, steps, "every fsync failing")))
    for what, options, answer, check in runs:
        calls, cloud, status, errors = trace(strace, host, options)
        if status != 0:
            print(f"check_synced_trace: the traced host failed ({status}) with {what}:\n{errors}", file=sys.stderr)
            return 1
        marks = ("call write", f"answer write {answer}", "call delete", f"answer delete {answer}")
        steps = [marker(calls, text) for text in marks]
        failures = [f"{what}: the host's marks {marks} are not all in the trace: {steps}"] if None in steps \
            else check(calls, cloud, steps)
        if failures:
            report(failures, calls, steps)
            return 1
    print("check_synced_trace: every step of the write and of the delete came before its true answer, "
          "and with the folders' syncs failing each answered false")
    return 0


def check_synced(calls, cloud, steps):
    failures = []
    for change, start, answer, check in (("write", steps[0], steps[1], check_write),
                                         ("delete", steps[2], steps[3], check_delete)):
        order = Order(calls, change)
        check(calls, cloud, start, answer, order)
        failures += order.failures
    return failures


if __name__ == "__main__":
    sys.exit(main())
