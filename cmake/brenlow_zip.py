#!/usr/bin/env python3
"""brenlow_zip.py TREE TOP ZIP EPOCH

Writes ZIP holding the files and folders under TREE, in a folder named TOP,
so that the same files give the same bytes wherever and whenever it is made:
the entries in sorted order, each stamped with EPOCH (seconds since 1970,
UTC), with Unix modes 755 (executable) or 644 and no owner, file system
times or other extra fields.
"""
import os
import stat
import sys
import time
import zipfile


def main() -> int:
    tree, top, archive, epoch = sys.argv[1], sys.argv[2], sys.argv[3], int(sys.argv[4])
    # ZIP times are local date and time fields from 1980 on: UTC is used.
    stamp = time.gmtime(max(epoch, 315532800))[:6]
    entries = []
    for folder, folders, files in os.walk(tree):
        relative = os.path.relpath(folder, tree)
        prefix = top if relative == "." else f"{top}/{relative.replace(os.sep, '/')}"
        entries.append((prefix + "/", None))
        entries.extend((f"{prefix}/{name}", os.path.join(folder, name)) for name in files)
    with zipfile.ZipFile(archive, "w") as package:
        for name, path in sorted(entries):
            info = zipfile.ZipInfo(name, date_time=stamp)
            info.create_system = 3
            if path is None:
                info.external_attr = (stat.S_IFDIR | 0o755) << 16 | 0x10
                package.writestr(info, b"")
                continue
            executable = os.stat(path).st_mode & 0o111
            info.external_attr = (stat.S_IFREG | (0o755 if executable else 0o644)) << 16
            info.compress_type = zipfile.ZIP_DEFLATED
            with open(path, "rb") as data:
                package.writestr(info, data.read())
    return 0


if __name__ == "__main__":
    sys.exit(main())
