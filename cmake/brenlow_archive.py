#!/usr/bin/env python3
"""brenlow_archive.py TREE TOP ARCHIVE EPOCH

Writes ARCHIVE, a ZIP (.zip) or a gzip-compressed tarball (.tar.gz), holding
the files and folders under TREE, in a folder named TOP, so that the same
files give the same bytes wherever and whenever it is made: the entries in
sorted order, each folder before what it holds, each stamped with EPOCH
(seconds since 1970, UTC), with Unix modes 755 (folders, and files with an
execute bit) or 644 and no owner, file system times or other extra fields.
A tarball's entries are POSIX ustar ones owned by uid and gid 0 with no user
or group names; its gzip header holds no file name and no time.
"""
import gzip
import io
import os
import stat
import sys
import tarfile
import time
import zipfile
from typing import List, Optional, Tuple


def entries(tree: str, top: str) -> List[Tuple[str, Optional[str]]]:
    """Each entry's name in the archive and the file it holds (None for a
    folder), in sorted order."""
    found = []
    for folder, _, files in os.walk(tree):
        relative = os.path.relpath(folder, tree)
        prefix = top if relative == "." else f"{top}/{relative.replace(os.sep, '/')}"
        found.append((prefix + "/", None))
        found.extend((f"{prefix}/{name}", os.path.join(folder, name)) for name in files)
    return sorted(found)


def mode(path: str) -> int:
    return 0o755 if os.stat(path).st_mode & 0o111 else 0o644


def write_zip(archive: str, listing: List[Tuple[str, Optional[str]]], epoch: int) -> None:
    # ZIP times are local date and time fields from 1980 on: UTC is used.
    stamp = time.gmtime(max(epoch, 315532800))[:6]
    with zipfile.ZipFile(archive, "w") as package:
        for name, path in listing:
            info = zipfile.ZipInfo(name, date_time=stamp)
            info.create_system = 3
            if path is None:
                info.external_attr = (stat.S_IFDIR | 0o755) << 16 | 0x10
                package.writestr(info, b"")
                continue
            info.external_attr = (stat.S_IFREG | mode(path)) << 16
            info.compress_type = zipfile.ZIP_DEFLATED
            with open(path, "rb") as data:
                package.writestr(info, data.read())


def write_tarball(archive: str, listing: List[Tuple[str, Optional[str]]], epoch: int) -> None:
    tarball = io.BytesIO()
    with tarfile.open(fileobj=tarball, mode="w", format=tarfile.USTAR_FORMAT) as package:
        for name, path in listing:
            info = tarfile.TarInfo(name.rstrip("/"))
            info.mtime, info.uid, info.gid, info.uname, info.gname = epoch, 0, 0, "", ""
            if path is None:
                info.type, info.mode = tarfile.DIRTYPE, 0o755
                package.addfile(info)
                continue
            if os.path.islink(path) or not os.path.isfile(path):
                raise SystemExit(f"{path}: only plain files go into a tarball here")
            info.mode = mode(path)
            with open(path, "rb") as data:
                content = data.read()
            info.size = len(content)
            package.addfile(info, io.BytesIO(content))
    with open(archive, "wb") as out, \
            gzip.GzipFile(filename="", mode="wb", fileobj=out, mtime=0, compresslevel=9) as packed:
        packed.write(tarball.getvalue())


def main() -> int:
    tree, top, archive, epoch = sys.argv[1], sys.argv[2], sys.argv[3], int(sys.argv[4])
    listing = entries(tree, top)
    if archive.endswith(".tar.gz"):
        write_tarball(archive, listing, epoch)
    else:
        write_zip(archive, listing, epoch)
    return 0


if __name__ == "__main__":
    sys.exit(main())
