#!/usr/bin/env python3
"""consumer_test.py CMAKE OBJDUMP BUILD SCRATCH TOOLCHAIN SYSTEM_STUB ARCH...

Installs the macOS build BUILD into SCRATCH, links the consumer project
against that package for each ARCH, lays each program out in a bundle
(Contents/MacOS/, the module in Contents/Frameworks/) and checks from the
program's load commands that it needs @rpath/libBrenlow.dylib and libSystem
alone and that one of its LC_RPATHs, resolved in the bundle, holds the
module. Nothing here can run the program.
"""
import re
import shutil
import subprocess
import sys
from pathlib import Path

cmake, objdump, build, scratch, toolchain, system_stub, *architectures = sys.argv[1:]
scratch = Path(scratch)
shutil.rmtree(scratch, ignore_errors=True)
prefix = scratch / "package"
subprocess.run([cmake, "--install", build, "--prefix", prefix], check=True, stdout=subprocess.DEVNULL)
consumer = scratch / "consumer"
# As every consumer test configures it: find_package looks in the package alone.
isolation = Path(__file__).parent.parent / "package" / "find_isolation.cmake"
subprocess.run([cmake, "-S", Path(__file__).parent / "consumer", "-B", consumer, "-G", "Ninja",
                "--toolchain", toolchain, f"-DCMAKE_PREFIX_PATH={prefix}", f"-DCMAKE_PROJECT_INCLUDE={isolation}",
                f"-DSYSTEM_STUB={system_stub}", "-DARCHITECTURES=" + ";".join(architectures)],
               check=True, stdout=subprocess.DEVNULL)
subprocess.run([cmake, "--build", consumer], check=True, stdout=subprocess.DEVNULL)

failures = 0
for arch in architectures:
    contents = scratch / f"Game-{arch}.app" / "Contents"
    (contents / "MacOS").mkdir(parents=True)
    (contents / "Frameworks").mkdir()
    program = contents / "MacOS" / "Game"
    shutil.copy(consumer / f"consumer_{arch}", program)
    shutil.copy(prefix / "lib" / "libBrenlow.dylib", contents / "Frameworks")
    headers = subprocess.run([objdump, "--macho", "--private-headers", program],
                             check=True, capture_output=True, text=True).stdout
    kind = re.search(r"^MH_MAGIC_64\s+(\S+)\s+\S+\s+\S+\s+(\S+)", headers, re.M)
    needed = sorted(re.findall(r"cmd LC_LOAD_DYLIB\n.*\n\s+name (\S+)", headers))
    paths = re.findall(r"cmd LC_RPATH\n.*\n\s+path (\S+)", headers)
    reached = [path for path in paths
               if (Path(path.replace("@executable_path", str(program.parent))) / "libBrenlow.dylib").is_file()]
    problems = []
    if not kind or kind.groups() != ({"x86_64": "X86_64", "arm64": "ARM64"}[arch], "EXECUTE"):
        problems.append("not an %s program: %s" % (arch, kind.groups() if kind else "no Mach-O header"))
    if needed != ["/usr/lib/libSystem.B.dylib", "@rpath/libBrenlow.dylib"]:
        problems.append("needs %s, not @rpath/libBrenlow.dylib and libSystem" % needed)
    if not reached:
        problems.append("no LC_RPATH of %s reaches Contents/Frameworks/libBrenlow.dylib" % paths)
    for problem in problems:
        print("FAIL: %s: %s" % (arch, problem))
    if not problems:
        print("ok:   %s: needs %s, finds the module through %s" % (arch, " and ".join(needed), reached[0]))
    failures += len(problems)
sys.exit(1 if failures else 0)
