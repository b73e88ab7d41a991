"""Runs saves_host under strace and reads the order of its system calls.

The host begins its session on an empty data folder, which writes the default
localsteam.ini and achievements.txt; writes top.sav at the top of the cloud
folder and deletes it; writes deep/deeper/save.sav, which makes the folders
deep/ and deep/deeper/, writes it again over itself, and deletes it, which
leaves both folders empty; and unlocks an achievement, which stores
unlocked.txt. It marks each call and each answer with a write(2) of its own on
standard error.

A file replaced (a cloud write, a default file, the stored achievements)
must have had its temporary file flushed (fdatasync or fsync), renamed over
it, and its folder synced, before the answer; a cloud write also every folder
it made, and the folder the first of them was made in. A true delete must have
removed the name and synced its folder, and for each folder it emptied,
removed it and synced the folder it was in, before the answer. For both, the
lock file's busy record flushed before the rename or removal, and the idle one
written only once every folder is synced.

Then again with syncs failing (strace's fault injection): with every fsync
failing, each cloud change answers false, and one that renamed or removed its
file leaves the lock file's record busy; with only the cloud folder's own
fsync failing (strace -P), the changes that sync it answer false, among them
the delete whose emptied folder was removed from it, and that delete, the
last change, leaves the record busy.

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
EITHER = "true or false"  # an answer not judged

TOP, DEEP = "top.sav", "deep/deeper/save.sav"
# The host's steps in its order, and what each answers in each run below:
# with every sync made, with every fsync failing, and with the cloud folder's
# own fsync failing (None: either answer).
STEPS = (
    ("init", "true", "true", "true"),
    (f"write {TOP}", "true", "false", "false"),
    (f"delete {TOP}", "true", "false", "false"),
    (f"write {DEEP}", "true", "false", "false"),  # deep/ is made in the cloud folder
    (f"write {DEEP}", "true", "false", "true"),  # syncs deep/deeper/ alone
    (f"delete {DEEP}", "true", "false", "false"),  # deep/ is removed from the cloud folder
    # The module answers the set, not the store: true once the default list
    # of achievements is written, which a flush by fsync keeps from happening.
    ("unlock ACH_FIRST_STEPS", "true", None, "true"),
)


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


def folder_of(path):
    return os.path.dirname(path)


def check_replace(calls, folder, name, start, answer, order):
    """The file name in folder replaced: a temporary file beside it written,
    flushed, renamed over it, and then folder synced, before the answer.
    Answers the indexes of the rename and of the folder's sync."""
    renamed = order.find(start, answer, f"rename of a temporary file in {folder} to {name}",
                         lambda c: c.name in RENAMES and c.ok() and c.first == folder
                         and c.texts[1:2] == [name] and c.texts[0].startswith(".localsteam-"))
    if renamed is None:
        return None, None
    temporary = f"{folder}/{next(c for c in calls if c.index == renamed).texts[0]}"
    written = order.find(start, renamed, f"write of {temporary}",
                         lambda c: c.name in WRITES and c.ok() and c.first == temporary)
    order.find(written, renamed, f"flush of {temporary} before its rename",
               lambda c: c.name in FLUSHES and c.ok() and c.first == temporary)
    synced = order.find(renamed, answer, f"fsync of {folder} after the rename",
                        lambda c: c.name in FLUSHES and c.ok() and c.first == folder)
    return renamed, synced


def check_busy_record(calls, lock, start, change, order, what):
    """The busy record written to lock, and flushed, before the change."""
    busy = None
    for call in calls:
        if start < call.index < change and call.name in WRITES and call.first == lock:
            busy = call
    if busy is None or not any(" busy\\n" in text for text in busy.texts):
        order.failures.append(f"{order.what}: no busy record written to {lock} before the {what}")
    else:
        order.find(busy.index, change, f"flush of {lock} (the busy record) before the {what}",
                   lambda c: c.name in FLUSHES and c.ok() and c.first == lock)


def no_record_before(calls, lock, after, syncs, order):
    """No record written to lock after the change until every sync is made."""
    if after is not None and None not in syncs:
        order.absent(after, max(syncs, default=after), f"a record written to {lock}",
                     lambda c: c.name in WRITES and c.first == lock)


def check_write(calls, cloud, start, answer, order, name, made):
    """A cloud write of name that makes the folders made (outermost first)."""
    lock = f"{folder_of(cloud)}/remote.lock"
    folder = folder_of(f"{cloud}/{name}")
    mkdirs = [order.find(start, answer, f"mkdirat of {cloud}/{path}",
                         lambda c, path=path: c.name == "mkdirat" and c.first == folder_of(f"{cloud}/{path}")
                         and c.texts[:1] == [os.path.basename(path)])
              for path in made]
    renamed, synced = check_replace(calls, folder, os.path.basename(name), start, answer, order)
    check_busy_record(calls, lock, start, renamed or answer, order, "rename")
    # Then each folder a made folder was made in, the outermost's parent too.
    syncs = [synced] + [order.find(mkdir, answer, f"fsync of {folder_of(f'{cloud}/{path}')}, that "
                                   f"{cloud}/{path} was made in",
                                   lambda c, path=path: c.name in FLUSHES and c.ok()
                                   and c.first == folder_of(f"{cloud}/{path}"))
                        for path, mkdir in zip(made, mkdirs)]
    no_record_before(calls, lock, renamed, syncs, order)


def check_delete(calls, cloud, start, answer, order, name, emptied):
    """A cloud delete of name that empties the folders emptied (innermost
    first)."""
    lock = f"{folder_of(cloud)}/remote.lock"
    folder = folder_of(f"{cloud}/{name}")
    removed = order.find(start, answer, f"unlinkat of {os.path.basename(name)} in {folder}",
                         lambda c: c.name == "unlinkat" and c.ok() and c.first == folder
                         and c.texts[:1] == [os.path.basename(name)])
    check_busy_record(calls, lock, start, removed or answer, order, "unlink")
    syncs = [order.find(removed, answer, f"fsync of {folder} after the unlink",
                        lambda c: c.name in FLUSHES and c.ok() and c.first == folder)]
    after = removed
    for path in emptied:
        parent = folder_of(f"{cloud}/{path}")
        after = order.find(after, answer, f"unlinkat of the emptied {cloud}/{path}",
                           lambda c, path=path, parent=parent: c.name == "unlinkat" and c.ok()
                           and c.first == parent and c.texts[:1] == [os.path.basename(path)]
                           and "AT_REMOVEDIR" in c.arguments)
        syncs.append(order.find(after, answer, f"fsync of {parent} after the removal of {cloud}/{path}",
                                lambda c, parent=parent: c.name in FLUSHES and c.ok() and c.first == parent))
    no_record_before(calls, lock, removed, syncs, order)


def check_stored(calls, folder, names, start, answer, order):
    """Each of names in folder replaced, and folder synced, before the answer."""
    for name in names:
        check_replace(calls, folder, name, start, answer, order)


def step_checks(cloud):
    """How each of the host's steps, in the order of STEPS, is checked when
    every sync is made: each a function of (calls, start, answer, order)."""
    home, user = folder_of(folder_of(folder_of(cloud))), folder_of(cloud)
    deep = ["deep", "deep/deeper"]
    return (
        lambda *at: check_stored(at[0], home, ["localsteam.ini", "achievements.txt"], *at[1:]),
        lambda *at: check_write(at[0], cloud, *at[1:], TOP, []),
        lambda *at: check_delete(at[0], cloud, *at[1:], TOP, []),
        lambda *at: check_write(at[0], cloud, *at[1:], DEEP, deep),
        lambda *at: check_write(at[0], cloud, *at[1:], DEEP, []),
        lambda *at: check_delete(at[0], cloud, *at[1:], DEEP, deep[::-1]),
        lambda *at: check_stored(at[0], user, ["unlocked.txt"], *at[1:]),
    )


def check_synced(calls, cloud, steps, record):
    failures = []
    for (start, answer, step), check in zip(steps, step_checks(cloud)):
        order = Order(calls, step)
        check(calls, start, answer, order)
        failures += order.failures
    return failures


def changed(calls, start, answer, step):
    """Whether the cloud change step renamed its file or removed it."""
    change, name = step.split(" ", 1)
    base = os.path.basename(name)
    return any(start < c.index < answer and c.ok()
               and (c.texts[1:2] == [base] if change == "write" and c.name in RENAMES
                    else c.name == "unlinkat" and c.texts[:1] == [base] and "AT_REMOVEDIR" not in c.arguments)
               for c in calls if c.name in RENAMES or c.name == "unlinkat")


def check_failed_syncs(calls, cloud, steps, record):
    """With every fsync failing: no idle record after a cloud change that
    renamed or removed its file, so that whatever a power cut leaves is
    counted again. (A flush that failed first stops the change: then nothing
    changed, and the record may say so.)"""
    lock = f"{folder_of(cloud)}/remote.lock"
    failures = []
    for start, answer, step in steps:
        if step.split(" ")[0] not in ("write", "delete"):
            continue
        records = [c for c in calls if start < c.index < answer and c.name in WRITES and c.first == lock]
        # A change may first count again after the one before, and say so
        # with an idle record; its own change begins with the busy one.
        busy = [at for at, c in enumerate(records) if any(" busy\\n" in text for text in c.texts)]
        if not changed(calls, start, answer, step):
            continue
        if not busy:
            failures.append(f"{step}: no busy record written")
        elif busy[-1] + 1 < len(records):
            failures.append(f"{step}: a record written after the busy one though its folder was not "
                            f"synced: {records[-1].line}")
    return failures


def check_cloud_folder_failing(calls, cloud, steps, record):
    """With the cloud folder's own fsync failing: the record left busy by the
    last change, the delete that removed deep/ from the cloud folder."""
    failures = []
    if not any(c.name in FLUSHES and c.first == cloud and "(INJECTED)" in c.line for c in calls):
        failures.append(f"no fsync of {cloud} was made to fail")
    if record[20:] != " busy\n":
        failures.append(f"the delete of {DEEP}, whose emptied deep/ could not be synced, left the record "
                        f"{record!r}, not busy")
    return failures


# How the host is traced: with every sync made, with every fsync failing, and
# with the cloud folder's alone failing (strace traces, and so fails, only
# the calls on the paths -P names).
RUNS = (
    ("every sync made", [], 1, check_synced),
    ("every fsync failing", ["-e", "inject=fsync:error=EIO"], 2, check_failed_syncs),
    ("the cloud folder's fsync failing", ["-P", "{cloud}", "-e", "inject=fsync:error=EIO"], 3,
     check_cloud_folder_failing),
)


def trace(strace, host, options):
    """The host's calls under strace with options ("{cloud}" in them stands
    for the cloud folder), on a data folder of its own; the cloud folder
    there, the lock file's record once the host is done, and the host's exit
    status and standard error."""
    with tempfile.TemporaryDirectory() as folder:
        trace_file = os.path.join(folder, "trace")
        home = os.path.join(os.path.realpath(folder), "home")  # as strace -y shows it
        cloud = os.path.join(home, "users", "player", "remote")
        os.mkdir(home)
        # LeakSanitizer stops the process with ptrace, which a traced one
        # cannot take; the other tests of a sanitizer build check the same
        # code for leaks.
        environment = dict(os.environ)
        environment["ASAN_OPTIONS"] = ":".join(filter(None, [environment.get("ASAN_OPTIONS"), "detect_leaks=0"]))
        environment["LOCALSTEAM_HOME"] = home
        options = [option.replace("{cloud}", cloud) for option in options]
        run = subprocess.run([strace, "-f", "-y", "-s", "4096", *options, "-o", trace_file, host],
                             capture_output=True, text=True, env=environment)
        with open(trace_file, encoding="utf-8", errors="replace") as file:
            text = file.read()
        record = ""
        if os.path.exists(os.path.join(home, "users", "player", "remote.lock")):
            with open(os.path.join(home, "users", "player", "remote.lock"), encoding="utf-8",
                      errors="replace") as file:
                record = file.read()
    return read_trace(text), cloud, record, run.returncode, run.stderr


def report(failures, calls, steps):
    print("check_synced_trace: " + "\n".join(failures), file=sys.stderr)
    print("the trace from the first step on:", file=sys.stderr)
    for call in calls:
        if steps and call.index >= steps[0][0] and call.name not in ("mmap", "munmap", "mprotect"):
            print(f"  {call.index}: {call.line}", file=sys.stderr)
            if call.index >= steps[-1][1]:
                break


def same_marks(said, expected):
    """Whether the marks said are those expected, where an answer EITHER may
    be true or false."""
    def allowed(wanted):
        if not wanted.endswith(EITHER):
            return [wanted]
        return [wanted[:-len(EITHER)] + answer for answer in ("true", "false")]
    return len(said) == len(expected) and all(text in allowed(wanted) for text, wanted in zip(said, expected))


def main():
    strace, host = sys.argv[1], sys.argv[2]
    if not strace or not os.path.exists(strace):
        print("check_synced_trace: strace is not installed (scripts/setup.sh installs it)", file=sys.stderr)
        return 1
    probe = subprocess.run([strace, "-o", os.devnull, "true"], capture_output=True, text=True)
    if probe.returncode != 0:
        print(f"check_synced_trace: skipped, strace cannot trace here: {probe.stderr.strip()}", file=sys.stderr)
        return SKIPPED

    for what, options, column, check in RUNS:
        calls, cloud, record, status, errors = trace(strace, host, options)
        if status != 0:
            print(f"check_synced_trace: the traced host failed ({status}) with {what}:\n{errors}", file=sys.stderr)
            return 1
        # The answers as the host said them; where the trace has the marks
        # too, the steps between them.
        said = [line[len(MARK):] for line in errors.splitlines() if line.startswith(MARK)]
        expected = [text for step in STEPS for text in (step[0], f"{step[0]}: {step[column] or EITHER}")]
        found = marks(calls)
        steps = [(start, answer, step[0]) for (start, _), (answer, _), step in zip(found[::2], found[1::2], STEPS)]
        if not same_marks(said, expected):
            failures = [f"{what}: the host's marks were {said}, not {expected}"]
        elif found and [text for _, text in found] != said:
            failures = [f"{what}: the trace's marks were {[text for _, text in found]}, not {said}"]
        else:
            failures = [f"{what}: {failure}" for failure in check(calls, cloud, steps, record)]
        if failures:
            report(failures, calls, steps)
            return 1
    print("check_synced_trace: every step of each change came before its true answer, and with the "
          "folders' syncs failing each change that could not be synced answered false and left the record busy")
    return 0


if __name__ == "__main__":
    sys.exit(main())
