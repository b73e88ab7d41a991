#!/usr/bin/env python3
"""write_through_trace.py WINE_RUN PREFIX HOST PLATFORM_DLL

Fails unless the Windows build of the local platform writes its files through
before it answers true, as Wine's relay log of saves_host shows: on an empty
data folder it begins its session (which writes the default localsteam.ini
and achievements.txt), writes top.sav and deletes it, writes
deep/deeper/save.sav, which makes the folders deep/ and deep/deeper/, writes it
again over itself, deletes it, which leaves both folders empty, and unlocks an
achievement (which stores unlocked.txt), and marks each call and each answer
with KERNEL32.OutputDebugStringA. Between a call's mark and its answer's:

- a file replaced: its temporary file flushed, then renamed over it, then its
  folder flushed;
- a write: that, with the running total's busy record in remote.lock flushed
  before the rename, and after it each folder a folder the write made was
  made in flushed; and only then the answer;
- a delete: the busy record flushed, then the save's name removed, then its
  folder flushed; each folder the delete left empty removed, innermost first,
  then the folder it was in flushed; and only then the answer.

A flush is a KERNEL32.FlushFileBuffers that answered true around an
ntdll.NtFlushBuffersFile that succeeded; a rename or a removal, an
ntdll.NtSetInformationFile of FileRenameInformation or
FileDispositionInformation that succeeded. Each counts only on a handle the
platform library (PLATFORM_DLL, a file beside HOST) opened itself, by a
KERNEL32.CreateFileW whose path the log shows or a KERNEL32.ReOpenFile of such
a handle: the host says where the library was loaded, and the calls' return
addresses tell whose they are.

The log comes from a Wine prefix of the test's own, PREFIX, made by WINE_RUN
(cmake/wine-run.sh) when missing, whose registry (RelayInclude and
RelayFromInclude under HKCU\\Software\\Wine\\Debug) keeps it to those calls
and the host's marks: a few hundred lines, where the whole log of the run is
half a million. A start that Wine refuses is tried again; a trace that fails
the check never is. It prints the trace as the steps it read.
"""
import os
import re
import struct
import subprocess
import sys
import tempfile
import time
from pathlib import Path

WATCHED = [
    "KERNEL32.CreateFileW",
    "KERNEL32.ReOpenFile",
    "KERNEL32.CloseHandle",
    "KERNEL32.FlushFileBuffers",
    "ntdll.NtFlushBuffersFile",
    "ntdll.NtSetInformationFile",
    "KERNEL32.OutputDebugStringA",
]
INFORMATION = {10: "rename", 13: "remove"}  # FileRenameInformation, FileDispositionInformation
INVALID = (0xFFFFFFFF, 0xFFFFFFFFFFFFFFFF)  # INVALID_HANDLE_VALUE, 32 and 64 bits
MARK = "saves_host: "
START_RETRY = Path(__file__).resolve().parents[2] / "cmake" / "start-retry.sh"


def run_wine(wine_run, prefix, command, debug="-all", env=None):
    """Runs a Windows program in prefix, in the environment wine-run.sh gives
    Wine but for its debug channels; tries again only a start Wine refused, as
    often and as far apart as cmake/start-retry.sh says for wine-run.sh."""
    retry = dict(re.findall(r"^start_(tries|pause)=(\d+)$", START_RETRY.read_text(), re.MULTILINE))
    tries, pause = int(retry["tries"]), int(retry["pause"])
    wine_environment = subprocess.run(["sh", wine_run, prefix, "--environment"], capture_output=True, text=True,
                                      check=True).stdout
    env = {**os.environ, **(env or {}), **dict(line.split("=", 1) for line in wine_environment.splitlines()),
           "WINEDEBUG": debug}
    for attempt in range(1, tries + 1):
        done = subprocess.run(["wine"] + command, env=env, capture_output=True, text=True, errors="replace")
        refused = done.returncode == 1 and "ShellExecuteEx failed" in done.stdout + done.stderr
        if not refused or attempt == tries:
            return done
        print(f"write_through_trace.py: Wine could not start {command[0]}; trying again in {pause} s",
              file=sys.stderr)
        time.sleep(pause)


def image_size(dll):
    with open(dll, "rb") as file:
        data = file.read(4096)
    header = struct.unpack_from("<I", data, 0x3C)[0]
    return struct.unpack_from("<I", data, header + 24 + 56)[0]  # the optional header's SizeOfImage


def wine_string(text):
    """A string as Wine's debugstr_w and debugstr_a write it."""
    def unescaped(found):
        code = found.group(1)
        if len(code) > 1:
            return chr(int(code[1:], 16))
        return {"n": "\n", "r": "\r", "t": "\t"}.get(code, code)
    return re.sub(r"\\(x[0-9a-fA-F]{2}|u[0-9a-fA-F]{4}|.)", unescaped, text)


LINE = re.compile(r"^([0-9a-f]+):(Call|Ret)\s+(\w+\.\w+)\((.*)\)(?: retval=([0-9a-f]+))? ret=([0-9a-f]+)$")
STRING = re.compile(r'L?"((?:[^"\\]|\\.)*)"')


class Call:
    def __init__(self, function, arguments, caller):
        self.name = function.split(".")[1]
        self.caller = caller
        self.text = [wine_string(s) for s in STRING.findall(arguments)]
        # Every argument is written in hex, a string after its address.
        self.numbers = [int(a, 16) for a in STRING.sub("", arguments).split(",") if re.fullmatch(r"[0-9a-f]+", a.strip())]
        self.result = None
        self.inner = []  # the watched calls made inside this one


def calls_of_marking_thread(log):
    """The outermost watched calls of the one thread that marked answers, in order."""
    threads = {}
    for line in log.splitlines():
        found = LINE.match(line.strip())
        if not found:
            continue
        thread, kind, function, arguments, result, caller = found.groups()
        outer, open_calls = threads.setdefault(thread, ([], []))
        if kind == "Call":
            call = Call(function, arguments, int(caller, 16))
            (open_calls[-1].inner if open_calls else outer).append(call)
            open_calls.append(call)
        elif open_calls and open_calls[-1].name == function.split(".")[1]:
            open_calls.pop().result = int(result or "0", 16)
    marking = [outer for outer, _ in threads.values()
               if any(call.name == "OutputDebugStringA" and call.text[:1] and call.text[0].startswith(MARK)
                      for call in outer)]
    if len(marking) != 1:
        sys.exit(f"write_through_trace.py: {len(marking)} threads marked answers, not one:\n{log[-4000:]}")
    return marking[0]


def normal(path):
    for prefix in ("\\\\?\\", "\\??\\"):
        if path.startswith(prefix):
            path = path[len(prefix):]
    return path.lower()


def steps_of(calls, platform):
    """The trace as steps: (what, path) for the flushes, renames, removals and
    closes of the handles the platform library opened, ("mark", text) for the
    host's marks."""
    paths, steps = {}, []
    for call in calls:
        handle = call.numbers[0] if call.numbers else None
        by_platform = platform[0] <= call.caller < platform[1]
        if call.name == "OutputDebugStringA" and call.text[:1] and call.text[0].startswith(MARK):
            steps.append(("mark", call.text[0][len(MARK):]))
        elif call.name == "CreateFileW" and by_platform and call.result not in INVALID:
            paths[call.result] = normal(call.text[0])
        elif call.name == "ReOpenFile" and by_platform and call.result not in INVALID and handle in paths:
            paths[call.result] = paths[handle]
        elif call.name == "FlushFileBuffers" and by_platform and handle in paths and call.result == 1:
            if any(inner.name == "NtFlushBuffersFile" and inner.result == 0 and inner.numbers[:1] == [handle]
                   for inner in call.inner):
                steps.append(("flush", paths[handle]))
        elif call.name == "CloseHandle" and by_platform and handle in paths:
            steps.append(("close", paths.pop(handle)))
        elif call.name == "NtSetInformationFile" and handle in paths and call.result == 0:
            if len(call.numbers) == 5 and call.numbers[4] in INFORMATION:
                steps.append((INFORMATION[call.numbers[4]], paths[handle]))
    return steps


def parent(path):
    return path.rsplit("\\", 1)[0]


def first(steps, start, end, step):
    return next((i for i in range(start, end) if steps[i] == step), None)


def check_replaced(steps, start, end, folder, files):
    """What is wrong with steps[start:end] as files replaced in folder: as
    many temporary files there each flushed, then renamed, then folder
    flushed before the next rename or the answer. Answers the problems and
    the renames."""
    renames = [i for i in range(start, end) if steps[i][0] == "rename" and parent(steps[i][1]) == folder
               and steps[i][1].endswith(".tmp") and "\\.localsteam-" in steps[i][1]]
    if len(renames) < files:
        return [f"{len(renames)} temporary files were renamed in {folder}, not {files}"], renames
    problems = [f"the temporary file {steps[i][1]} was not flushed before its rename"
                for i in renames if first(steps, start, i, ("flush", steps[i][1])) is None]
    for i, until in zip(renames, renames[1:] + [end]):
        if first(steps, i + 1, until, ("flush", folder)) is None:
            problems.append(f"the folder {folder} was not flushed after the rename of {steps[i][1]}")
    return problems, renames


def check_stored(steps, start, end, record, folder, names):
    """What is wrong with steps[start:end] as the files names in folder
    written (the record is not changed)."""
    return check_replaced(steps, start, end, folder, len(names))[0]


def check_write(steps, start, end, record, folder, made):
    """What is wrong with steps[start:end] as a write into folder that made
    the folders made, its running total kept in record."""
    problems, renames = check_replaced(steps, start, end, folder, 1)
    if not renames:
        return problems
    renamed = renames[-1]
    if first(steps, start, renamed, ("flush", record)) is None:
        problems.append("the busy record was not flushed before the rename")
    for synced in [parent(m) for m in made]:
        if first(steps, renamed + 1, end, ("flush", synced)) is None:
            problems.append(f"the folder {synced} was not flushed between the rename and the answer")
    return problems


def check_delete(steps, start, end, record, save, emptied):
    """What is wrong with steps[start:end] as a delete of save that left the
    folders emptied empty, its running total kept in record."""
    gone = min((i for i in (first(steps, start, end, ("rename", save)), first(steps, start, end, ("remove", save)))
                if i is not None), default=None)
    if gone is None:
        return ["the save " + save + " was not removed"]
    problems = []
    if first(steps, start, gone, ("flush", record)) is None:
        problems.append("the busy record was not flushed before the removal")
    if first(steps, gone + 1, end, ("flush", parent(save))) is None:
        problems.append(f"the folder {parent(save)} was not flushed between the removal and the answer")
    for folder in emptied:
        # Marked for removal, and removed when that handle is closed.
        marked = first(steps, gone + 1, end, ("remove", folder))
        closed = None if marked is None else first(steps, marked + 1, end, ("close", folder))
        if closed is None:
            problems.append("the emptied folder " + folder + " was not removed")
        elif first(steps, closed + 1, end, ("flush", parent(folder))) is None:
            problems.append(f"the folder {parent(folder)} was not flushed between the removal of {folder} "
                            "and the answer")
    return problems


def main():
    wine_run, prefix, host, platform_dll = sys.argv[1:5]
    started = time.monotonic()
    if subprocess.run(["sh", wine_run, prefix, "--start"]).returncode != 0:
        sys.exit("write_through_trace.py: Wine did not start in " + prefix)
    try:
        program = os.path.splitext(os.path.basename(host))[0]
        for value, modules in [("RelayInclude", WATCHED),
                               ("RelayFromInclude", [program, os.path.splitext(platform_dll)[0], "kernelbase"])]:
            done = run_wine(wine_run, prefix, ["reg", "add", "HKCU\\Software\\Wine\\Debug", "/v", value,
                                               "/t", "REG_SZ", "/d", ";".join(modules), "/f"])
            if done.returncode != 0:
                sys.exit(f"write_through_trace.py: cannot set {value}: {done.stdout}{done.stderr}")
        with tempfile.TemporaryDirectory() as home:
            windows_home = "Z:" + home.replace("/", "\\")
            done = run_wine(wine_run, prefix, [host], debug="+relay", env={"LOCALSTEAM_HOME": windows_home})
    finally:
        subprocess.run(["sh", wine_run, prefix, "--stop"])

    calls = calls_of_marking_thread(done.stderr)
    said = "".join(text for what, text in steps_of(calls, (0, 0)) if what == "mark")
    loaded = re.search(re.escape(platform_dll) + r" at ([0-9a-f]+)", said)
    if not loaded:
        sys.exit(f"write_through_trace.py: the host did not say where {platform_dll} was loaded:\n{done.stderr[-4000:]}")
    base = int(loaded.group(1), 16)
    steps = steps_of(calls, (base, base + image_size(os.path.join(os.path.dirname(host), platform_dll))))

    home = normal(windows_home)
    remote = home + "\\users\\player\\remote"
    deep, deeper = remote + "\\deep", remote + "\\deep\\deeper"
    record = parent(remote) + "\\remote.lock"
    print(f"The trace, as steps of {platform_dll} (<remote> is {remote}):")
    for what, text in steps:
        shown = text if what == "mark" else re.sub("^" + re.escape(remote) + r"(?=\\|$)", "<remote>", text)
        print(f"  {what:6} {shown}")
    save = "deep/deeper/save.sav"
    expected = [  # each step of the host, what it writes or deletes, and the folders it makes or empties
        ("init", check_stored, home, ["localsteam.ini", "achievements.txt"]),  # the defaults
        ("write top.sav", check_write, remote, []),
        ("delete top.sav", check_delete, remote + "\\top.sav", []),
        (f"write {save}", check_write, deeper, [deep, deeper]),
        (f"write {save}", check_write, deeper, []),  # over itself
        (f"delete {save}", check_delete, deeper + "\\save.sav", [deeper, deep]),
        ("unlock ACH_FIRST_STEPS", check_stored, parent(remote), ["unlocked.txt"]),
    ]
    said_marks = [call + suffix for call, *_ in expected for suffix in ("", ": true")]
    marks = [i for i, (what, text) in enumerate(steps) if what == "mark" and not text.startswith(platform_dll)]
    answers = [steps[i][1] for i in marks]
    problems = []
    if answers != said_marks:
        problems.append(f"the marks were {answers}, not {said_marks}")
    else:
        for (start, answer), (step, check, path, folders) in zip(zip(marks[::2], marks[1::2]), expected):
            problems += [f"{step}: {problem}" for problem in check(steps, start + 1, answer, record, path, folders)]
    if done.returncode != 0:
        problems.append(f"saves_host exited {done.returncode}: {done.stdout}")
    print(f"write_through_trace.py: {len(done.stderr.splitlines())} lines of relay log, "
          f"{time.monotonic() - started:.1f} s in all")
    for problem in problems:
        print("FAILED:", problem)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
