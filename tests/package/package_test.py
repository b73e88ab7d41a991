#!/usr/bin/env python3
"""The package as a user gets it.

package_test.py install  --build DIR --out DIR --cmake CMAKE --cpack CPACK
    A fresh install tree (OUT/install) and archive (OUT/archive: a ZIP, or on
    Linux a tarball) from the build.
package_test.py contents --out DIR --source DIR --module NAME --abi mingw|msvc|x86_64|universal
                         --kind devkit|steam|surface
                         [--without-cli] [--readelf READELF] --archive FILE
    The tree holds exactly what its kind of package holds, the archive
    (named for that kind) holds the same tree, and each binary's debug
    symbols are in a file of their own that belongs to it: a PDB or a split
    .debug file for the module, by the package's ABI, and a .debug file for
    each program, all MinGW programs. Its README is its own, and no page in
    it links to a file it does not hold. The developer kit (devkit) holds
    brenlow-cli, the sample host and the local platform of its width; what
    ships (steam) holds no local platform of either width, nor the sample
    host, and holds brenlow-cli unless --without-cli says the build had none
    to give. A Linux package (x86_64, a .tar.gz) holds in lib/ the module,
    whose soname (read by READELF) is its file's name and whose run path is
    $ORIGIN, and brenlow-cli (unless --without-cli), each with its .debug
    file, and in a developer kit the local platform and its .debug file
    beside them; no import library or version resource.
package_test.py reproduce --build DIR --first DIR --out DIR --cmake CMAKE --cpack CPACK --archive FILE
                          [--copy-sources --epoch SECONDS | --source-zip ZIP]
    The build at --build made again from its sources into OUT/build, with the
    tests off (the module, brenlow-cli and the package) and no
    SOURCE_DATE_EPOCH in the environment, installed and packed as `install`
    does into OUT/package; its install tree and ZIP are compared byte for
    byte with those `install` made in --first, naming the first file that
    differs. --copy-sources builds a copy of the sources in OUT/src (those of
    source_files), given the first build's time stamp; --source-zip builds
    the sources unpacked from that ZIP into OUT/src, given nothing.
package_test.py session --out DIR --archive FILE -- RUN...
    The developer kit that `install` packed, unpacked into an empty folder,
    runs a whole session with its own brenlow-cli under RUN..., over its own
    local platform: nothing of the build's is on the way.
package_test.py archive-rules --out DIR --archive FILE --epoch SECONDS
    The ZIP or tarball `install` made holds its install tree in a folder
    named for it, as cmake/brenlow_archive.py writes it (see check_archive),
    and the .sha256 file beside it is its checksum.
package_test.py archive-owner --out DIR --archive FILE --epoch SECONDS --writer BRENLOW_ARCHIVE_PY
    The tarball's writer, run as another user over files of a third, owns
    every entry by 0 and 0 with no names (see archive_owner). Skips (77)
    unless run as root.
package_test.py source-zip --build DIR --cpack CPACK --out DIR --epoch SECONDS
    The sources' ZIP, made by CPack from the build's CPackSourceConfig.cmake
    into OUT, holds the source files (source_files, tracked ones only) and
    the file SOURCE_DATE_EPOCH holding the time, by the same rules.
package_test.py source-date --build DIR --out DIR --cmake CMAKE
    Copies of the sources, configured as the build was, take their time
    stamp from the caller's SOURCE_DATE_EPOCH, their own repository, their
    SOURCE_DATE_EPOCH file or the fixed time, in that order, and never from
    a repository around them. Skips (77) without git.
package_test.py elf-consumer --out DIR --source DIR --cmake CMAKE --generator GENERATOR --platform SO
                             --decoys FOLDER...
    The Linux CMake snippet of docs/packaging.md built over copies of the
    install tree, with the platform library SO named or not, and run with
    the decoys' folders on LD_LIBRARY_PATH (see elf_consumer).
package_test.py kit-cli --out DIR --archive FILE
    The Linux developer kit's brenlow-cli, unpacked alone, runs --version and
    check with no FOLDER, and prints what it is expected to, whole.
package_test.py kit-snippets --out DIR --source DIR --cmake CMAKE --generator GENERATOR --cc CC
                             --archive FILE --decoys FOLDER...
    The Linux package's README's C and CMake snippets built from the kit
    unpacked alone, and run with the decoys' folders on LD_LIBRARY_PATH.
package_test.py msvc-link --out DIR --clang CLANG --lld-link LLD_LINK --target TRIPLE --module NAME
                          --source DIR --platform DLL -- RUN...
    A host compiled for the MSVC ABI (TRIPLE, i686-pc-windows-msvc by default)
    and linked by lld-link against the installed import library runs, under
    RUN..., against the given platform.
"""
import argparse
import gzip
import hashlib
import os
import posixpath
import re
import shutil
import stat
import struct
import subprocess
import sys
import tarfile
import tempfile
import time
import zipfile
import zlib
from pathlib import Path
from typing import Callable, Dict, List, Tuple

EXPORTS = ["Tarvik_Init", "Tarvik_Shutdown", "Tarvik_IsSteamInited", "Tarvik_GetUserDataFolder",
           "Tarvik_UnlockAchievement", "Tarvik_IsAchievementUnlocked", "Tarvik_IsCloudEnabled",
           "Tarvik_WriteFile", "Tarvik_ReadFile", "Tarvik_DeleteFile", "Tarvik_GetFileSize",
           "Tarvik_GetFileTimestamp"]


# What a host copies of each binding, and the pages someone with the ZIP alone
# needs, by their paths in the sources and in the package.
BINDINGS = ["bindings/csharp/Brenlow.cs", "bindings/csharp/README.md", "bindings/python/brenlow.py",
            "bindings/python/README.md", "bindings/node/index.js", "bindings/node/index.d.ts",
            "bindings/node/package.json", "bindings/node/package-lock.json", "bindings/node/README.md",
            "bindings/lua/brenlow.lua", "bindings/lua/README.md"]
PAGES = ["docs/integrating.md", "docs/packaging.md", "tools/cli/README.md"]
# And those a developer kit holds besides.
DEVKIT_PAGES = ["localsteam/README.md", "docs/shipping.md", "docs/troubleshooting.md", "docs/failure-testing.md"]
LOCAL_PLATFORM = re.compile(r"(^|/)(steam_api(64)?\.dll|libsteam_api\.(so|dylib))$", re.IGNORECASE)
# A universal Mach-O file's header, big-endian as every universal header is.
UNIVERSAL_MAGIC = b"\xca\xfe\xba\xbe"

# The time a build of sources without git or a SOURCE_DATE_EPOCH file takes.
FIXED_EPOCH = 1767225600
EPOCH_FILE = "SOURCE_DATE_EPOCH"


def run(command: List[str], **kwargs) -> None:
    print("+ " + " ".join(str(word) for word in command), flush=True)
    subprocess.run([str(word) for word in command], check=True, **kwargs)


def environment(**changes: str) -> Dict[str, str]:
    """This process's environment without SOURCE_DATE_EPOCH, so that a build
    made here takes its time as a user's would, plus the changes given."""
    values = {name: value for name, value in os.environ.items() if name != "SOURCE_DATE_EPOCH"}
    values.update(changes)
    return values


def install(options) -> int:
    shutil.rmtree(options.out, ignore_errors=True)
    run([options.cmake, "--install", options.build, "--prefix", options.out / "install"], env=environment())
    run([options.cpack, "--config", options.build / "CPackConfig.cmake", "-B", options.out / "archive"],
        env=environment())
    return 0


def cache_values(build: Path) -> Dict[str, str]:
    values = {}
    for line in (build / "CMakeCache.txt").read_text().splitlines():
        match = re.match(r"([A-Za-z_0-9]+):[A-Z]+=(.*)", line)
        if match:
            values[match[1]] = match[2]
    return values


def git(*arguments, **kwargs) -> subprocess.CompletedProcess:
    return subprocess.run(["git", *[str(word) for word in arguments]], capture_output=True, **kwargs)


def own_repository(source: Path) -> bool:
    """Whether git is there and the sources are the top of a repository."""
    try:
        top = git("-C", source, "rev-parse", "--show-toplevel")
    except FileNotFoundError:
        return False
    return top.returncode == 0 and Path(top.stdout.decode().strip()).resolve() == source.resolve()


def source_files(source: Path, untracked: bool) -> List[str]:
    """The source files: in a repository, those git tracks (and, if asked,
    those not yet added); else every file but the build folders in build/
    and a .git."""
    if own_repository(source):
        listing = git("-C", source, "ls-files", "-z", "--cached",
                      *(["--others", "--exclude-standard"] if untracked else []), check=True)
        names = set(listing.stdout.decode().split("\0")) - {""}
        return sorted(name for name in names if (source / name).exists() or (source / name).is_symlink())
    names = []
    for folder, folders, files in os.walk(source):
        if Path(folder) == source:
            # Not even looked into: build trees change while other tests run.
            folders[:] = [name for name in folders if name not in ("build", ".git")]
            files = [name for name in files if name != ".git"]
        names.extend(str((Path(folder) / name).relative_to(source)) for name in files)
    return sorted(names)


def copy_sources(source: Path, copy: Path) -> None:
    """The sources as they are, tracked or not yet added."""
    for name in source_files(source, untracked=True):
        (copy / name).parent.mkdir(parents=True, exist_ok=True)
        shutil.copy2(source / name, copy / name, follow_symlinks=False)


def is_tarball(archive: Path) -> bool:
    return archive.name.endswith(".tar.gz")


def archive_top(archive: Path) -> str:
    """The folder an archive holds everything in: its name without suffix."""
    return archive.name[:-len(".tar.gz" if is_tarball(archive) else ".zip")]


def unpack(archive: Path, folder: Path) -> Path:
    """The archive unpacked into folder, modes as it records them; the
    folder at its top."""
    if is_tarball(archive):
        with tarfile.open(archive) as package:
            # Extraction filters came with Python 3.11.4, and Debian 12's is
            # 3.11.2: without them this archive, the build's own, is unpacked
            # as it is.
            if hasattr(tarfile, "tar_filter"):
                package.extractall(folder, filter="tar")
            else:
                package.extractall(folder)
        return folder / archive_top(archive)
    with zipfile.ZipFile(archive) as package:
        package.extractall(folder)
        for info in package.infolist():
            if not info.is_dir():
                (folder / info.filename).chmod(info.external_attr >> 16 & 0o777)
        return folder / package.infolist()[0].filename


# An entry of an archive: its name (a folder's ending in /), its Unix mode
# with the file type, its bytes (None for a folder).
Entry = Tuple[str, int, object]


def zip_entries(archive: Path, epoch: int) -> Tuple[List[Entry], List[str]]:
    """A ZIP's entries, and what breaks its own rules: each stamped with the
    time given in UTC (to the even second, from 1980 on), made on Unix (3)
    with no extra fields."""
    stamp = list(time.gmtime(max(epoch, 315532800))[:6])
    stamp[5] -= stamp[5] % 2
    entries, problems = [], []
    with zipfile.ZipFile(archive) as package:
        for entry in package.infolist():
            if list(entry.date_time) != stamp:
                problems.append(f"{entry.filename} is stamped {entry.date_time}, not {tuple(stamp)}")
            if entry.create_system != 3 or entry.extra:
                problems.append(f"{entry.filename} is not a plain Unix entry (system {entry.create_system}, "
                                f"extra {entry.extra!r})")
            entries.append((entry.filename, entry.external_attr >> 16,
                            None if entry.is_dir() else package.read(entry)))
    return entries, problems


def tarball_entries(archive: Path, epoch: int) -> Tuple[List[Entry], List[str]]:
    """A tarball's entries, and what breaks its own rules: a gzip header with
    no file name and no time, POSIX ustar entries of folders and plain files
    alone, each stamped with the time given, owned by uid and gid 0 with no
    user or group name."""
    data = archive.read_bytes()
    flags, mtime = data[3], struct.unpack_from("<I", data, 4)[0]
    problems = [] if data[:2] == b"\x1f\x8b" and flags == 0 and mtime == 0 else [
        f"{archive.name}'s gzip header has flags {flags:#x} (a name?) and time {mtime}, not 0 and 0"]
    entries = []
    with tarfile.open(archive) as package:
        for entry in package.getmembers():
            name = entry.name + "/" if entry.isdir() else entry.name
            if entry.mtime != epoch:
                problems.append(f"{name} is stamped {entry.mtime}, not {epoch}")
            if (entry.uid, entry.gid, entry.uname, entry.gname) != (0, 0, "", ""):
                problems.append(f"{name} is owned by {entry.uid} {entry.uname!r}, {entry.gid} {entry.gname!r}")
            if entry.pax_headers or not (entry.isdir() or entry.isreg()):
                problems.append(f"{name} is not a plain ustar folder or file ({entry.type!r}, {entry.pax_headers})")
            kind = stat.S_IFDIR if entry.isdir() else stat.S_IFREG
            entries.append((name, kind | entry.mode,
                            package.extractfile(entry).read() if entry.isreg() else None))
        tar = gzip.decompress(data)
        magics = {tar[entry.offset + 257:entry.offset + 265] for entry in package.getmembers()}
    if magics != {b"ustar\x0000"}:
        problems.append(f"{archive.name}'s entries are not all POSIX ustar ones: {sorted(magics)}")
    return entries, problems


def is_binary(path: Path) -> bool:
    """Whether a package's file is a shared library or a program, by what it
    holds: an ELF, PE or Mach-O file (thin or universal) that is not a split
    debug file (.debug, .pdb)."""
    with open(path, "rb") as data:
        magic = data.read(4)
    return (magic in (b"\x7fELF", b"\xcf\xfa\xed\xfe", b"\xca\xfe\xba\xbe") or magic[:2] == b"MZ") \
        and path.suffix not in (".debug", ".pdb")


def has_execute_bit(path: Path) -> bool:
    return bool(path.stat().st_mode & 0o111)


def check_archive(archive: Path, files: Dict[str, Path], epoch: int,
                  executable: Callable[[Path], bool] = is_binary) -> List[str]:
    """A ZIP or tarball as cmake/brenlow_archive.py writes it, holding the
    files given (each name inside its top folder, and the file it must be)
    and nothing else: a top folder named for the archive, every folder's
    entry before what it holds, the entries in sorted order, each by the
    rules of its format (zip_entries, tarball_entries), folders mode 755,
    files 755 if they are executable (a package's shared libraries and
    programs, by default: whatever mode the install gave them) and 644 if
    not, and the file's bytes. The .sha256 file beside it names it and its
    SHA-256, as sha256sum -c reads it."""
    top = archive_top(archive)
    entries, problems = (tarball_entries if is_tarball(archive) else zip_entries)(archive, epoch)
    names = [name for name, _, _ in entries]
    if names != sorted(names) or len(set(names)) != len(names):
        problems.append(f"{archive.name}'s entries are not in sorted order: {names[:6]}...")
    folders = {f"{top}/"} | {f"{top}/{'/'.join(Path(name).parts[:depth])}/"
                             for name in files for depth in range(1, len(Path(name).parts))}
    expected = sorted(folders | {f"{top}/{name}" for name in files})
    if sorted(names) != expected:
        problems.append(f"{archive.name} holds {sorted(set(names) - set(expected))} more and "
                        f"{sorted(set(expected) - set(names))} less than expected")
    seen = set()
    for name, mode, data in entries:
        parent = name.rstrip("/").rpartition("/")[0] + "/"
        if name != f"{top}/" and parent not in seen:
            problems.append(f"{name} comes before its folder's entry {parent}")
        seen.add(name)
        inside = name[len(top) + 1:]
        if data is None:
            wanted = 0o40755
        elif inside in files:
            wanted = 0o100755 if executable(files[inside]) else 0o100644
            if data != files[inside].read_bytes():
                problems.append(f"{name} is not the bytes of {files[inside]}")
        else:
            continue
        if mode != wanted:
            problems.append(f"{name} has mode {mode:o}, not {wanted:o}")
    checksum = archive.with_name(archive.name + ".sha256")
    line = f"{hashlib.sha256(archive.read_bytes()).hexdigest()}  {archive.name}\n"
    if not checksum.is_file() or checksum.read_text() != line:
        problems.append(f"{checksum.name} is not {line!r}: "
                        f"{checksum.read_text() if checksum.is_file() else 'there is none'!r}")
    return problems


def report(problems: List[str], success: str) -> int:
    for problem in problems:
        print("FAIL: " + problem)
    if not problems:
        print(success)
    return 1 if problems else 0


def archive_rules(options) -> int:
    archive, tree = options.out / "archive" / options.archive, options.out / "install"
    files = {str(path.relative_to(tree)): path for path in tree.rglob("*") if path.is_file()}
    return report(check_archive(archive, files, int(options.epoch)),
                  f"{archive.name} holds the {len(files)} files of {tree} as the rules say")


# Who writes the tarball in archive-owner, and who owns the files it packs:
# neither is root, nor each other.
WRITER_ID, FILES_ID = 65534, 4242


def archive_owner(options) -> int:
    """cmake/brenlow_archive.py, run as another user (WRITER_ID, by setpriv)
    over a copy of the install tree owned by a third (FILES_ID), in a folder
    under the system's temporary folder, writes every entry owned by 0 and 0
    with no names: it takes the owner neither from the files nor from its
    process. Only root can run it as another user: it skips (77) otherwise."""
    if os.geteuid() != 0 or shutil.which("setpriv") is None:
        print("not root, or no setpriv: the writer cannot be run as another user")
        return 77
    scratch = Path(tempfile.mkdtemp(prefix="brenlow-owner-"))
    try:
        scratch.chmod(0o755)
        tree, written = scratch / "tree", scratch / "written"
        shutil.copytree(options.out / "install", tree)
        writer = Path(shutil.copy(options.writer, scratch))
        for path in [tree, *tree.rglob("*")]:
            os.chown(path, FILES_ID, FILES_ID, follow_symlinks=False)
        written.mkdir()
        os.chown(written, WRITER_ID, WRITER_ID)
        archive = written / options.archive
        run(["setpriv", f"--reuid={WRITER_ID}", f"--regid={WRITER_ID}", "--clear-groups", "/usr/bin/python3",
             writer, tree, archive_top(archive), archive, options.epoch])
        entries, problems = tarball_entries(archive, int(options.epoch))
        return report(problems if entries else ["the tarball holds nothing"],
                      f"the {len(entries)} entries written by uid {WRITER_ID} over files of uid {FILES_ID} "
                      "are owned by 0 and 0, with no names")
    finally:
        shutil.rmtree(scratch, ignore_errors=True)


def source_zip(options) -> int:
    build = cache_values(options.build)
    source = Path(build["CMAKE_HOME_DIRECTORY"])
    shutil.rmtree(options.out, ignore_errors=True)
    run([options.cpack, "--config", options.build / "CPackSourceConfig.cmake", "-B", options.out])
    archives = sorted(options.out.glob("*.zip"))
    if len(archives) != 1 or list(options.out.glob("*.7z")):
        return report([f"CPack made {sorted(p.name for p in options.out.iterdir())}, not one ZIP"], "")
    stamp = options.out / EPOCH_FILE
    stamp.write_text(f"{options.epoch}\n")
    files = {name: source / name for name in source_files(source, untracked=False) if name != EPOCH_FILE}
    files[EPOCH_FILE] = stamp
    return report(check_archive(archives[0], files, int(options.epoch), has_execute_bit),
                  f"{archives[0].name} holds the {len(files) - 1} source files and the time, as the rules say")


def first_difference(a: bytes, b: bytes) -> str:
    at = next((i for i, (x, y) in enumerate(zip(a, b)) if x != y), min(len(a), len(b)))
    return f"from byte {at:#x} on ({len(a)} and {len(b)} bytes)"


def configure_arguments(first: Dict[str, str], source: Path, again_source: Path) -> List[str]:
    """How the first build was configured (its cache), for a copy of its
    sources in again_source."""
    def moved(value: str) -> str:
        return str(again_source / Path(value).relative_to(source)) if Path(value).is_relative_to(source) else value

    return ["-G", first["CMAKE_GENERATOR"]] + [
        f"-D{name}={moved(first[name])}"
        for name in ("CMAKE_TOOLCHAIN_FILE", "CMAKE_BUILD_TYPE", "BRENLOW_TEST_PROGRAMS_TOOLCHAIN")
        if first.get(name)]


def reproduce(options) -> int:
    first = cache_values(options.build)
    source = Path(first["CMAKE_HOME_DIRECTORY"])
    shutil.rmtree(options.out, ignore_errors=True)
    again_source, arguments = source, []
    if options.copy_sources:
        again_source = options.out / "src"
        copy_sources(source, again_source)
        arguments.append(f"-DBRENLOW_SOURCE_DATE_EPOCH={options.epoch}")
    elif options.source_zip:
        again_source = unpack(options.source_zip, options.out / "src")
    again = options.out / "build"
    run([options.cmake, "-S", again_source, "-B", again, "-DBRENLOW_TESTS=OFF"]
        + configure_arguments(first, source, again_source) + arguments, env=environment())
    run([options.cmake, "--build", again, "--parallel", "4"], env=environment())
    install(argparse.Namespace(out=options.out / "package", build=again, cmake=options.cmake, cpack=options.cpack))

    shipped = sorted(str(p.relative_to(options.first / "install")) for p in (options.first / "install").rglob("*")
                     if p.is_file())
    files = [(name, options.first / "install" / name, options.out / "package/install" / name) for name in shipped]
    files.append((options.archive, options.first / "archive" / options.archive,
                  options.out / "package/archive" / options.archive))
    again_shipped = sorted(str(p.relative_to(options.out / "package/install"))
                           for p in (options.out / "package/install").rglob("*") if p.is_file())
    problems = [f"the second build's install tree holds {again_shipped}, the first's {shipped}"] \
        if again_shipped != shipped else []
    for name, one, other in files:
        if not other.is_file():
            problems.append(f"{name}: the second build has none ({other})")
        elif one.read_bytes() != other.read_bytes():
            problems.append(f"{name} differs {first_difference(one.read_bytes(), other.read_bytes())}: "
                            f"{one} and {other}")
    for problem in problems:
        print("FAIL: " + problem)
    if not problems:
        print(f"the {len(files)} files shipped (the install tree and {options.archive}) are the same bytes "
              f"built again from {again_source} in {again}")
    return 1 if problems else 0


# Times of the scratch repositories' commits, and the other times the cases
# set, all different from each other and from the fixed time. Each commit is
# authored at another time (AUTHORED) than it is committed, as a rebased or
# amended commit is: the time stamped in is the commit's.
OUTER_COMMIT, OWN_COMMIT, IN_FILE, FROM_CALLER, AUTHORED = 1000000000, 1100000000, 1200000000, 1300000000, 900000000

# Each case: its name; whether the copy is a repository of its own, sits in
# another repository or in neither; whether it holds a SOURCE_DATE_EPOCH
# file; what else configure is given (the caller's SOURCE_DATE_EPOCH, git
# hidden, the folder reached through a symbolic link); the time it takes.
SOURCE_DATE_CASES = [
    ("outside any repository", "none", False, {}, FIXED_EPOCH),
    ("the file, outside any repository", "none", True, {}, IN_FILE),
    ("inside another repository", "outer", False, {}, FIXED_EPOCH),
    ("the file, inside another repository", "outer", True, {}, IN_FILE),
    ("its own repository over the file", "own", True, {}, OWN_COMMIT),
    ("its own repository reached through a symbolic link", "own", False, {"symlink": True}, OWN_COMMIT),
    ("the caller's SOURCE_DATE_EPOCH over its own repository", "own", True, {"caller": FROM_CALLER}, FROM_CALLER),
    ("no git found: the file", "own", True, {"no_git": True}, IN_FILE),
    ("no git found, no file", "own", False, {"no_git": True}, FIXED_EPOCH),
]


def commit_all(folder: Path, epoch: int) -> None:
    dated = environment(GIT_AUTHOR_DATE=f"@{AUTHORED} +0000", GIT_COMMITTER_DATE=f"@{epoch} +0000")
    for command in (["init", "-q"], ["add", "-A"], ["-c", "user.name=test", "-c", "user.email=test@localhost",
                                                    "commit", "-q", "--allow-empty", "-m", "sources"]):
        git("-C", folder, *command, check=True, env=dated)


def source_date(options) -> int:
    if shutil.which("git") is None:
        print("no git: the cases need repositories of their own to tell their times apart")
        return 77
    first = cache_values(options.build)
    source = Path(first["CMAKE_HOME_DIRECTORY"])
    shutil.rmtree(options.out, ignore_errors=True)
    problems = []
    for number, (name, repository, epoch_file, given, expected) in enumerate(SOURCE_DATE_CASES):
        case = options.out / str(number)
        copy = case / "outer/brenlow" if repository == "outer" else case / "brenlow"
        copy_sources(source, copy)
        if repository == "own":
            commit_all(copy, OWN_COMMIT)
        if repository == "outer":
            commit_all(case / "outer", OUTER_COMMIT)
        if epoch_file:
            (copy / EPOCH_FILE).write_text(f"{IN_FILE}\n")
        configured = copy
        if given.get("symlink"):
            configured = case / "link"
            configured.symlink_to(copy, target_is_directory=True)
        # Git looks no further up than the case's folder: no repository
        # around the build's own takes part.
        env = environment(GIT_CEILING_DIRECTORIES=str(case.resolve().parent))
        if "caller" in given:
            env["SOURCE_DATE_EPOCH"] = str(given["caller"])
        hide_git = ["-DCMAKE_DISABLE_FIND_PACKAGE_Git=ON"] if given.get("no_git") else []
        print(f"+ {name}: cmake -S {configured}", flush=True)
        result = subprocess.run(
            [options.cmake, "-S", configured, "-B", case / "build", "-DBRENLOW_TESTS=OFF", *hide_git]
            + configure_arguments(first, source, configured), env=env, capture_output=True, text=True)
        taken = re.search(r"Time stamped into the package: (\d+) \((.*)\)", result.stdout)
        if result.returncode != 0 or not taken:
            problems.append(f"{name}: configure failed ({result.returncode}):\n{result.stdout}{result.stderr}")
        elif int(taken[1]) != expected:
            problems.append(f"{name}: took {taken[1]} ({taken[2]}), not {expected}")
        else:
            print(f"{name}: {taken[1]} ({taken[2]})")
    return report(problems, f"the {len(SOURCE_DATE_CASES)} copies of the sources took the times expected")


def pe_sections(image: bytes) -> Dict[str, dict]:
    """The section table of a PE file, long names resolved."""
    pe = struct.unpack_from("<I", image, 0x3C)[0]
    assert image[pe:pe + 4] == b"PE\0\0", "not a PE file"
    count, = struct.unpack_from("<H", image, pe + 6)
    symbols, symbol_count, optional_size = struct.unpack_from("<IIH", image, pe + 12)
    strings = symbols + 18 * symbol_count
    sections = {}
    for i in range(count):
        header = pe + 24 + optional_size + 40 * i
        name = image[header:header + 8].rstrip(b"\0").decode()
        if name.startswith("/"):
            start = strings + int(name[1:])
            name = image[start:image.index(b"\0", start)].decode()
        virtual_size, address, raw_size, raw_pointer = struct.unpack_from("<IIII", image, header + 8)
        sections[name] = {"address": address, "size": virtual_size,
                          "data": image[raw_pointer:raw_pointer + min(raw_size, virtual_size or raw_size)]}
    return sections


def check_split_debug(binary: Path, is_module: bool, problems: List[str]) -> None:
    """A MinGW or ELF binary and its <binary>.debug: the binary keeps no debug
    sections (nor, for ELF, a symbol table) and names the file and its CRC in
    a .gnu_debuglink; the debug file is of the same link (the same layout of
    .text in PE, the same build id in ELF), and for the module describes its
    exports."""
    elf = binary.read_bytes()[:4] == b"\x7fELF"
    read = elf_sections if elf else pe_sections
    sections = read(binary.read_bytes())
    inside = [name for name in sections if name.startswith((".debug", ".zdebug", ".stab", ".symtab"))]
    if inside:
        problems.append(f"{binary.name} carries debug sections: {inside}")
    link = sections.get(".gnu_debuglink")
    if link is None:
        problems.append(f"{binary.name} has no .gnu_debuglink")
        return
    name = link["data"][:link["data"].index(b"\0")].decode()
    crc, = struct.unpack_from("<I", link["data"], (len(name) + 4) & ~3)
    debug = binary.with_name(name)
    if name != binary.name + ".debug" or not debug.is_file():
        problems.append(f"{binary.name} links to {name!r}, which is not beside it")
        return
    if zlib.crc32(debug.read_bytes()) != crc:
        problems.append(f"{debug.name} is not the file {binary.name} was linked with (checksum)")
    debug_sections = read(debug.read_bytes())
    if elf:
        kept = ".note.gnu.build-id"
        build_id = sections.get(kept, {"data": b""})["data"]
        matches = bool(build_id) and debug_sections.get(kept, {"data": b""})["data"] == build_id
    else:
        kept = ".text"
        matches = all(debug_sections.get(kept, {}).get(key) == sections[kept][key] for key in ("address", "size"))
    if ".debug_info" not in debug_sections:
        problems.append(f"{debug.name} has no .debug_info")
    elif not matches:
        problems.append(f"{debug.name} describes another link than {binary.name}'s (its {kept})")
    if is_module and b"Tarvik_Init" not in debug_sections.get(".debug_str", {"data": b""})["data"] \
            and b"Tarvik_Init" not in debug_sections.get(".debug_info", {"data": b""})["data"]:
        problems.append(f"{debug.name} does not describe Tarvik_Init")


def pe_debug_directory(image: bytes) -> List[Tuple[int, bytes]]:
    """The debug directory of a PE file: each entry's type and data."""
    pe = struct.unpack_from("<I", image, 0x3C)[0]
    optional = pe + 24
    directories = optional + (96 if struct.unpack_from("<H", image, optional)[0] == 0x10B else 112)
    address, size = struct.unpack_from("<II", image, directories + 8 * 6)
    if size == 0:
        return []
    section = next(s for s in pe_sections(image).values() if s["address"] <= address < s["address"] + s["size"])
    table = section["data"][address - section["address"]:][:size]
    entries = []
    for at in range(0, size, 28):
        kind, data_size, _, data_offset = struct.unpack_from("<IIII", table, at + 12)
        entries.append((kind, image[data_offset:data_offset + data_size]))
    return entries


def pdb_identity(pdb: bytes) -> Tuple[bytes, int]:
    """A PDB's GUID and age, from its info stream (stream 1) inside the MSF
    container: what a binary linked with it names in its CodeView record."""
    block_size, _, _, directory_size, _, map_block = struct.unpack_from("<6I", pdb, 32)

    def read(blocks, size):
        return b"".join(pdb[block * block_size:(block + 1) * block_size] for block in blocks)[:size]

    def block_count(size):
        return 0 if size == 0xFFFFFFFF else -(-size // block_size)

    directory = read(struct.unpack_from(f"<{block_count(directory_size)}I", pdb, map_block * block_size),
                     directory_size)
    count, = struct.unpack_from("<I", directory, 0)
    sizes = struct.unpack_from(f"<{count}I", directory, 4)
    at = 4 + 4 * count + 4 * block_count(sizes[0])
    info = read(struct.unpack_from(f"<{block_count(sizes[1])}I", directory, at), sizes[1])
    _, _, age = struct.unpack_from("<III", info, 0)
    return info[12:28], age


def check_pdb(binary: Path, is_module: bool, problems: List[str]) -> None:
    """An MSVC-ABI binary and its PDB: the binary's one debug directory entry
    names the PDB without a path, and the PDB is the one it was linked with."""
    pdb = binary.with_suffix(".pdb")
    entries = pe_debug_directory(binary.read_bytes())
    record = entries[0][1] if len(entries) == 1 and entries[0][0] == 2 else b""
    if not record.startswith(b"RSDS"):
        problems.append(f"{binary.name}'s debug directory is not one CodeView record: {entries}")
        return
    named = record[24:record.index(b"\0", 24)].decode()
    if named != pdb.name:
        problems.append(f"{binary.name} names its PDB {named!r}, not {pdb.name!r}")
    data = pdb.read_bytes() if pdb.is_file() else b""
    if not data.startswith(b"Microsoft C/C++ MSF 7.00\r\n\x1aDS\0\0\0"):
        problems.append(f"{pdb.name} is missing or not a PDB")
        return
    if pdb_identity(data) != (record[4:20], struct.unpack_from("<I", record, 20)[0]):
        problems.append(f"{pdb.name} is not the PDB {binary.name} was linked with (GUID and age)")
    if is_module and b"Tarvik_Init" not in data:
        problems.append(f"{pdb.name} does not describe Tarvik_Init")


def markdown_links(text: str) -> List[str]:
    """The targets of a page's inline links, leaving out code, where a
    bracket and a parenthesis are no link."""
    text = re.sub(r"^```.*?^```", "", text, flags=re.MULTILINE | re.DOTALL)
    text = re.sub(r"`[^`\n]*`", "", text)
    return re.findall(r"\]\(([^)\s]+)[^)]*\)", text)


def check_links(files: Dict[str, bytes], problems: List[str]) -> None:
    """Every relative link of every page in the package leads to a file in it
    (or a folder holding one): a page names what it does not hold in plain
    text."""
    for page in sorted(name for name in files if name.endswith(".md")):
        for target in markdown_links(files[page].decode()):
            if re.match(r"[a-z][a-z0-9+.-]*:|#", target):
                continue
            path = posixpath.normpath(posixpath.join(posixpath.dirname(page), target.split("#")[0]))
            if path not in files and not any(name.startswith(path + "/") for name in files):
                problems.append(f"{page} links to {target}, which the package does not hold")


def elf_sections(image: bytes) -> Dict[str, dict]:
    """The section table of a 64-bit little-endian ELF file, by name."""
    assert image[:6] == b"\x7fELF\x02\x01", "not a 64-bit little-endian ELF file"
    table, = struct.unpack_from("<Q", image, 0x28)
    entry_size, count, names = struct.unpack_from("<HHH", image, 0x3A)
    headers = [struct.unpack_from("<IIQQQQ", image, table + entry_size * i) for i in range(count)]
    strings = headers[names][4]
    sections = {}
    for name, kind, _, address, offset, size in headers:
        title = image[strings + name:image.index(b"\0", strings + name)].decode()
        # SHT_NOBITS (8) sections take no room in the file.
        sections[title] = {"address": address, "size": size, "data": b"" if kind == 8 else image[offset:offset + size]}
    return sections


def check_elf_module(readelf: str, module: Path, problems: List[str]) -> None:
    """The module is found by its file's name (its soname) and finds the
    platform library beside itself before LD_LIBRARY_PATH: a DT_RPATH of
    $ORIGIN and no DT_RUNPATH (which the loader searches after it)."""
    dynamic = subprocess.run([readelf, "-d", str(module)], capture_output=True, text=True, check=True).stdout
    soname = re.findall(r"\(SONAME\)\s+Library soname: \[(.*)\]", dynamic)
    search = re.findall(r"\((RUNPATH|RPATH)\)\s+Library r(?:un)?path: \[(.*)\]", dynamic)
    if soname != [module.name] or search != [("RPATH", "$ORIGIN")]:
        problems.append(f"{module.name} has soname {soname} and run paths {search}, "
                        "not its name and a DT_RPATH of $ORIGIN alone")


def archive_files(archive: Path) -> Tuple[Dict[str, bytes], List[str]]:
    """The files an archive holds, by their names in its top folder, and the
    names of those it holds elsewhere."""
    entries, _ = (tarball_entries if is_tarball(archive) else zip_entries)(archive, 0)
    top = archive_top(archive) + "/"
    files = {name[len(top):]: data for name, _, data in entries if data is not None and name.startswith(top)}
    return files, [name for name, _, data in entries if data is not None and not name.startswith(top)]


def contents(options) -> int:
    module, abi, devkit = options.module, options.abi, options.kind == "devkit"
    elf, macho = abi == "x86_64", abi == "universal"
    shipped_alone = []
    if elf:
        # The module, brenlow-cli and the platform library side by side in lib/.
        module_file, suffix = f"lib/lib{module}.so", ".tar.gz"
        platform = "lib/libsteam_api.so"
        programs = ["lib/brenlow-cli"] if not options.without_cli else []
        binaries = {binary: f"{binary}.debug" for binary in [module_file, *programs] + ([platform] if devkit else [])}
        libraries = []
    elif macho:
        # The universal module alone: no debug file, no brenlow-cli (there is
        # no macOS build of it), no local platform, and nothing to link.
        module_file, suffix = f"lib/lib{module}.dylib", ".tar.gz"
        platform = "lib/libsteam_api.dylib"
        binaries, libraries, shipped_alone = {}, [], [module_file]
    else:
        module_file, suffix = f"bin/{module}.dll", ".zip"
        platform = "bin/steam_api64.dll" if module.endswith("64") else "bin/steam_api.dll"
        # The module is built in the package's ABI; the programs are MinGW
        # programs in either package.
        module_debug = f"bin/{module}.dll.debug" if abi == "mingw" else f"bin/{module}.pdb"
        programs = ["bin/brenlow-cli.exe"] if devkit or not options.without_cli else []
        if devkit:
            programs += ["bin/sample_host.exe", platform]
        binaries = {module_file: module_debug, **{p: f"{p}.debug" for p in programs}}
        libraries = [f"lib/lib{module}.dll.a", f"lib/{module}.lib"]
    expected = sorted(list(binaries) + list(binaries.values()) + shipped_alone + BINDINGS + PAGES + libraries + [
        "include/brenlow.h", "lib/cmake/Brenlow/BrenlowConfig.cmake", "lib/cmake/Brenlow/BrenlowConfigVersion.cmake",
        "README.md", "LICENSE"] + (DEVKIT_PAGES if devkit else []))
    tree = options.out / "install"
    found = sorted(str(p.relative_to(tree)) for p in tree.rglob("*") if p.is_file())
    problems = []
    if found != expected:
        problems.append(f"the install tree holds {found}, expected {expected}")
    for name in found:
        if LOCAL_PLATFORM.search(name) and not (devkit and name == platform):
            problems.append(f"a local platform's {name} is in the {options.kind} package")

    packages = sorted(p.name for p in (options.out / "archive").glob(f"*{suffix}"))
    if not options.archive.endswith(f"-{abi}-{options.kind}{suffix}") or packages != [options.archive]:
        problems.append(f"the package is {packages}, not the one {suffix} {options.archive} named for its ABI and kind")
    archive = options.out / "archive" / options.archive
    if not archive.is_file():
        problems.append(f"no {archive.name} among {sorted(p.name for p in archive.parent.glob('*'))}")
    else:
        files, elsewhere = archive_files(archive)
        if sorted(files) != found or elsewhere:
            problems.append(f"{archive.name} holds {sorted(files)} and {elsewhere}, not the install tree "
                            f"under {archive_top(archive)}/")
        for name in set(files) & set(found):
            if files[name] != (tree / name).read_bytes():
                problems.append(f"{name} in {archive.name} differs from the install tree's")
        check_links(files, problems)

    for page in BINDINGS + PAGES + (DEVKIT_PAGES if devkit else []):
        if (tree / page).is_file() and (tree / page).read_bytes() != (options.source / page).read_bytes():
            problems.append(f"{page} is not the sources' {page}")
    if (tree / "README.md").is_file():
        readme = (tree / "README.md").read_text()
        first_line = readme.splitlines()[0] if readme else ""
        if readme == (options.source / "README.md").read_text():
            problems.append("README.md is the repository's, not the package's own")
        if ("for development only, never shipped" in first_line) != devkit:
            problems.append(f"README.md begins {first_line!r}: only a developer kit's says it is for development only")
        if f"`{module_file}`" not in readme:
            problems.append(f"README.md does not name {module_file}")
        unlinked = [page for page in DEVKIT_PAGES if devkit and f"]({page})" not in readme]
        if unlinked:
            problems.append(f"README.md does not link to {unlinked}")

    if (tree / "LICENSE").is_file():
        license_text = (tree / "LICENSE").read_text()
        if (options.source / "LICENSE").read_text() != license_text or "MIT License" not in license_text \
                or "Copyright (c) 2026 the Brenlow authors" not in license_text:
            problems.append("LICENSE is not the repository's MIT license of the Brenlow authors")
    for library in libraries:
        if (tree / library).is_file():
            data = (tree / library).read_bytes()
            missing = [name for name in EXPORTS if not re.search(rb"__imp__?" + name.encode() + rb"\0", data)]
            if not data.startswith(b"!<arch>\n") or missing:
                problems.append(f"{library} is not an import library of all twelve exports (missing {missing})")
    for binary, debug in binaries.items():
        if (tree / binary).is_file():
            (check_pdb if debug.endswith(".pdb") else check_split_debug)(tree / binary, binary == module_file, problems)
    if elf and (tree / module_file).is_file():
        check_elf_module(options.readelf, tree / module_file, problems)
    if macho and (tree / module_file).is_file() and not (tree / module_file).read_bytes().startswith(UNIVERSAL_MAGIC):
        problems.append(f"{module_file} is not a universal Mach-O file")

    return report(problems, f"the install tree and {options.archive} hold the {len(expected)} files shipped")


def session(options) -> int:
    folder = options.out / "session"
    shutil.rmtree(folder, ignore_errors=True)
    folder.mkdir(parents=True)
    kit = unpack(options.out / "archive" / options.archive, folder)
    data = b"level=3;gold=120\0\xff"
    (folder / "slot1.sav").write_bytes(data)
    # Its own local platform's data folder, beside it: none named elsewhere.
    without_home = {name: value for name, value in os.environ.items() if name != "LOCALSTEAM_HOME"}
    command = options.run + [kit / "bin/brenlow-cli.exe", "init", "unlock", "ACH_FIRST_STEPS",
                             "write", "saves/slot1.sav", "slot1.sav", "read", "saves/slot1.sav", "copy.sav",
                             "delete", "saves/slot1.sav", "shutdown"]
    print("+ " + " ".join(str(word) for word in command), flush=True)
    status = subprocess.run([str(word) for word in command], cwd=folder, env=without_home).returncode
    user = kit / "bin/localsteam-data/users/player"
    problems = [] if status == 0 else [f"brenlow-cli answered {status}"]
    if not (folder / "copy.sav").is_file() or (folder / "copy.sav").read_bytes() != data:
        problems.append("the file read back is not the one written")
    if not (user / "unlocked.txt").is_file() or "ACH_FIRST_STEPS" not in (user / "unlocked.txt").read_text():
        problems.append(f"the kit's own local platform stored no ACH_FIRST_STEPS in {user}")
    if (user / "remote/saves/slot1.sav").exists():
        problems.append("saves/slot1.sav is still in the kit's cloud folder after its delete")
    for problem in problems:
        print("FAIL: " + problem)
    if not problems:
        print(f"a whole session ran from {options.archive} unpacked alone into {folder}")
    return 1 if problems else 0


def msvc_link(options) -> int:
    tree, work = options.out / "install", options.out / "msvc"
    shutil.rmtree(work, ignore_errors=True)
    work.mkdir(parents=True)
    run([options.clang, f"--target={options.target}", "-ffreestanding", "-O2", "-Wall", "-Werror",
         "-I", tree / "include", "-c", options.source / "tests/package/msvc_host.c", "-o", work / "msvc_host.obj"])
    run([options.lld_link, "/nologo", "/entry:host_main", "/subsystem:console", "/nodefaultlib",
         f"/out:{work / 'msvc_host.exe'}", work / "msvc_host.obj", tree / f"lib/{options.module}.lib"])
    shutil.copy(tree / f"bin/{options.module}.dll", work)
    shutil.copy(options.platform, work)
    status = subprocess.run(options.run + [str(work / "msvc_host.exe")]).returncode
    print("the MSVC-ABI host " + ("ran through" if status == 0 else f"failed at step {status}"))
    return 0 if status == 0 else 1


def snippet(page: str, section: str, language: str) -> str:
    """The first snippet in `language` after a page's heading `section`."""
    after = page[page.index(f"\n{section}\n"):]
    fence = f"```{language}\n"
    return after[after.index(fence) + len(fence):after.index("\n```\n", after.index(fence))]


def snippet_project(folder: Path, cmake_text: str, source: Path) -> None:
    """A game's project made of a CMake snippet as a page has it: an
    executable `game` of tests/package/consumer/consumer.c, then the snippet."""
    shutil.rmtree(folder, ignore_errors=True)
    folder.mkdir(parents=True)
    shutil.copy(source / "tests/package/consumer/consumer.c", folder / "game.c")
    (folder / "CMakeLists.txt").write_text(
        "cmake_minimum_required(VERSION 3.25)\nproject(Game LANGUAGES C)\nadd_executable(game game.c)\n"
        + cmake_text + "\n")


def configure_game(options, project: Path, build: Path, package: Path, *given: str) -> subprocess.CompletedProcess:
    """A game's project configured over the package alone: find_isolation.cmake
    keeps find_package from the system's prefixes and the registries, where
    an earlier install may have left a Brenlow."""
    return subprocess.run(
        [options.cmake, "-S", project, "-B", build, "-G", options.generator, f"-DCMAKE_PREFIX_PATH={package}",
         *given, f"-DCMAKE_PROJECT_INCLUDE={options.source / 'tests/package/find_isolation.cmake'}"],
        capture_output=True, text=True)


def run_away_from_the_build(program: Path, scratch: Path, decoys: List[Path],
                            *arguments: str) -> subprocess.CompletedProcess:
    """The program run from an empty working folder of its own, with the
    decoys' folders on LD_LIBRARY_PATH: a loader that searched there before
    the program's and the module's own folder would take them."""
    shutil.rmtree(scratch, ignore_errors=True)
    scratch.mkdir(parents=True)
    env = {key: value for key, value in os.environ.items() if key != "LOCALSTEAM_HOME"}
    env["LD_LIBRARY_PATH"] = os.pathsep.join(str(decoy) for decoy in decoys)
    print(f"+ cd {scratch} && LD_LIBRARY_PATH={env['LD_LIBRARY_PATH']} {program} {' '.join(arguments)}", flush=True)
    return subprocess.run([str(program), *arguments], cwd=scratch, env=env, capture_output=True, text=True)


def one_line(text: str) -> str:
    """CMake's message, which it wraps at any space, on one line."""
    return " ".join(text.split())


REFUSAL = "libBrenlow.so needs the libsteam_api.so it was built for: set BRENLOW_PLATFORM_LIBRARY to that file"
MISSING_PLATFORM = "/nowhere/libsteam_api.so"

# Each case of a Linux consumer: its name; whether the package keeps the
# developer kit's own platform library (else it is taken out, as a package
# that ships holds none); the platform library the game names (None: none,
# "build": this build's); the refusal find_package gives, whole, as the end
# of CMake's message (None: it takes the package).
CONSUMER_CASES = [
    ("a developer kit, its own platform library", True, None, None),
    ("a package without one, the platform library named", False, "build", None),
    ("a package without one, none named", False, None, f"Reason given by package: {REFUSAL}"),
    ("a package without one, a file named that is not there", False, MISSING_PLATFORM,
     f'Reason given by package: {REFUSAL} ("{MISSING_PLATFORM}" is none)'),
]


def elf_consumer(options) -> int:
    """The Linux CMake snippet of docs/packaging.md, as it is there, built
    over the installed package in each of CONSUMER_CASES: it configures,
    links and runs away from its build (run_away_from_the_build) with the
    package moved away, or find_package refuses the package, by the whole
    message expected."""
    page_snippet = snippet((options.source / "docs/packaging.md").read_text(), "## Linux", "cmake")
    problems = []
    for number, (name, keep_platform, named, refusal) in enumerate(CONSUMER_CASES):
        case = options.out / f"consumer-{number}"
        shutil.rmtree(case, ignore_errors=True)
        shutil.copytree(options.out / "install", case / "package", symlinks=True)
        if not keep_platform:
            for library in (case / "package/lib").glob("libsteam_api.so*"):
                library.unlink()
        snippet_project(case / "game", page_snippet, options.source)
        platform = str(options.platform) if named == "build" else named
        given = [f"-DGAME_STEAM_API={platform}"] if platform else []
        print(f"+ {name}", flush=True)
        configure = configure_game(options, case / "game", case / "build", case / "package", *given)
        if refusal is not None:
            if configure.returncode == 0 or not one_line(configure.stderr).endswith(refusal):
                problems.append(f"{name}: configure answered {configure.returncode}, not the refusal "
                                f"{refusal!r}:\n{configure.stderr}")
            continue
        build = subprocess.run([options.cmake, "--build", case / "build"], capture_output=True, text=True) \
            if configure.returncode == 0 else configure
        if build.returncode != 0:
            problems.append(f"{name}: the snippet did not build:\n{build.stdout}{build.stderr}")
            continue
        (case / "package").rename(case / "package-moved-away")
        ran = run_away_from_the_build(case / "build/game", case / "scratch", options.decoys)
        print(ran.stdout, end="")
        if ran.returncode != 0:
            problems.append(f"{name}: the game answered {ran.returncode}: {ran.stdout}{ran.stderr}")
    return report(problems, f"the page's snippet took the package as expected in the {len(CONSUMER_CASES)} cases")


def unpacked_alone(options, name: str) -> Path:
    """The archive `install` packed, unpacked into an empty folder of its own."""
    folder = options.out / name
    shutil.rmtree(folder, ignore_errors=True)
    folder.mkdir(parents=True)
    return unpack(options.out / "archive" / options.archive, folder)


# What the developer kit's brenlow-cli prints with no FOLDER, whole: its own
# folder, lib/, read ({folder}: its full path).
KIT_CLI_OUTPUT = {
    "--version": """brenlow-cli {version}
libBrenlow.so {version} (64-bit x86-64), built to surface header steam_surface.h
""",
    "check": """ok      files: {folder}: libBrenlow.so (64-bit x86-64), libsteam_api.so (64-bit x86-64)
ok      module: libBrenlow.so (64-bit x86-64), version {version}
ok      platform: libsteam_api.so (64-bit x86-64) beside libBrenlow.so
ok      imports: libBrenlow.so imports the five names of the contract from libsteam_api.so
ok      exports: libBrenlow.so exports the twelve Tarvik_ names, undecorated
ok      platform exports: libsteam_api.so exports the five names libBrenlow.so imports
warning pair: libBrenlow.so was built to our surface header steam_surface.h; libsteam_api.so is the local \
platform: the right pair for development; fix: never ship the local platform: ship the SDK build of libBrenlow.so \
(preset native) beside the SDK's libsteam_api.so
ok      steam_appid.txt: no steam_appid.txt: needed only when the game is started outside the client during \
development
""",
}


def kit_cli(options) -> int:
    """The Linux developer kit's own lib/brenlow-cli, unpacked alone and run
    from another working folder with no FOLDER, prints KIT_CLI_OUTPUT and
    exits with 0."""
    kit = unpacked_alone(options, "kit-cli")
    folder = kit / "lib"
    version = archive_top(Path(options.archive)).split("-")[1]
    problems = []
    for command, expected in KIT_CLI_OUTPUT.items():
        expected = expected.format(version=version, folder=folder)
        ran = run_away_from_the_build(folder / "brenlow-cli", options.out / "kit-cli-scratch", [], command)
        if ran.returncode != 0 or ran.stdout != expected or ran.stderr:
            problems.append(f"brenlow-cli {command} answered {ran.returncode} and printed:\n{ran.stdout}"
                            f"{ran.stderr}\nnot:\n{expected}")
    return report(problems, f"the kit's brenlow-cli printed what was expected for {', '.join(KIT_CLI_OUTPUT)}")


def kit_snippets(options) -> int:
    """The Linux package's README's C and CMake snippets, from the kit
    unpacked alone: the C one compiled as the README says, into lib/ beside
    the module, and the CMake one built over the kit as it is, each run away
    from its build with the decoys on LD_LIBRARY_PATH."""
    kit = unpacked_alone(options, "kit-snippets")
    readme = (kit / "README.md").read_text()
    (kit / "game.c").write_text(snippet(readme, "## Loading it", "c") + "\n")
    problems = []
    compiled = subprocess.run([options.cc, "-Wall", "-Wextra", "-Werror", "-I", "include", "game.c", "-o", "lib/game"],
                              cwd=kit, capture_output=True, text=True)
    programs = []
    if compiled.returncode != 0:
        problems.append(f"the README's C snippet did not compile:\n{compiled.stderr}")
    else:
        programs.append(("the C snippet", kit / "lib/game", "ACH_FIRST_STEPS unlocked\n"))
    project = options.out / "kit-snippets-cmake"
    snippet_project(project, snippet(readme, "## Loading it", "cmake"), options.source)
    built = configure_game(options, project, project / "build", kit)
    if built.returncode == 0:
        built = subprocess.run([options.cmake, "--build", project / "build"], capture_output=True, text=True)
    if built.returncode != 0:
        problems.append(f"the README's CMake snippet did not build:\n{built.stdout}{built.stderr}")
    else:
        programs.append(("the CMake snippet", project / "build/game", "consumer: every call answered as expected\n"))
    for name, program, expected in programs:
        ran = run_away_from_the_build(program, options.out / "kit-snippets-scratch", options.decoys)
        if ran.returncode != 0 or ran.stdout != expected:
            problems.append(f"{name}'s program answered {ran.returncode}: {ran.stdout}{ran.stderr}")
    return report(problems, "the README's C and CMake snippets built from the kit alone and ran")


def main() -> int:
    parser = argparse.ArgumentParser()
    parser.add_argument("step", choices=["install", "contents", "reproduce", "session", "msvc-link",
                                         "archive-rules", "archive-owner", "source-zip", "source-date",
                                         "elf-consumer", "kit-cli", "kit-snippets"])
    parser.add_argument("--out", type=Path, required=True)
    parser.add_argument("--build", type=Path)
    parser.add_argument("--source", type=Path)
    parser.add_argument("--cmake")
    parser.add_argument("--cpack")
    parser.add_argument("--module", default="Brenlow")
    parser.add_argument("--abi", choices=["mingw", "msvc", "x86_64", "universal"])
    parser.add_argument("--kind", choices=["devkit", "steam", "surface"])
    parser.add_argument("--without-cli", action="store_true")
    parser.add_argument("--archive")
    parser.add_argument("--readelf", default="readelf")
    parser.add_argument("--generator")
    parser.add_argument("--cc", default="cc")
    parser.add_argument("--clang")
    parser.add_argument("--lld-link")
    parser.add_argument("--target", default="i686-pc-windows-msvc")
    parser.add_argument("--platform", type=Path)
    parser.add_argument("--first", type=Path)
    parser.add_argument("--copy-sources", action="store_true")
    parser.add_argument("--epoch")
    parser.add_argument("--source-zip", type=Path)
    parser.add_argument("--writer", type=Path)
    parser.add_argument("--decoys", type=Path, nargs="*", default=[])
    arguments = sys.argv[1:]
    split = arguments.index("--") if "--" in arguments else len(arguments)
    options = parser.parse_args(arguments[:split])
    options.run = arguments[split + 1:]
    return {"install": install, "contents": contents, "reproduce": reproduce, "session": session,
            "msvc-link": msvc_link, "archive-rules": archive_rules, "archive-owner": archive_owner,
            "source-zip": source_zip,
            "source-date": source_date, "elf-consumer": elf_consumer, "kit-cli": kit_cli,
            "kit-snippets": kit_snippets}[options.step](options)


if __name__ == "__main__":
    sys.exit(main())
