"""brenlow -- the Brenlow module for Python, through ctypes alone.

Which file it loads: Brenlow.dll is a 32-bit Windows module and loads only
into a 32-bit Python. A 64-bit Python on Windows loads the 64-bit companion
Brenlow64.dll instead, macOS libBrenlow.dylib and any other system
libBrenlow.so. A Windows module built for the other width is refused with an
error that says so.

Where: Module() looks for that file in SEARCH_FOLDERS, fixed when this file
is imported: beside this file (unless it sits inside an archive), then beside
the program (and in a macOS bundle's Contents/Frameworks), and raises
BrenlowError naming each path tried when none holds it. It never asks the
system's search. Module(path) loads the file named: a path is made absolute,
a bare name goes to the system's search as it is.

Text: the module passes 8-bit text through untouched. Names given as bytes go
as they are; names given as str are encoded as UTF-8. The user data folder
comes back as the module's bytes, or decoded as UTF-8.

    steam = brenlow.Module()
    with steam.session():
        steam.write_file("saves/slot1.sav", b"level=3")
        data = steam.read_file("saves/slot1.sav")
"""

import contextlib
import ctypes
import os
import struct
import sys

ENCODING = "utf-8"
FOLDER_BUFFER_BYTES = 512

# Each export's result and arguments exactly as the module declares them.
# Booleans are one byte, except the 32-bit Tarvik_IsSteamInited. The folder
# is a pointer into the module's own buffer and is read from there.
EXPORTS = {
    "Tarvik_Init": (ctypes.c_bool, ()),
    "Tarvik_Shutdown": (None, ()),
    "Tarvik_IsSteamInited": (ctypes.c_int32, ()),
    "Tarvik_GetUserDataFolder": (ctypes.c_void_p, ()),
    "Tarvik_UnlockAchievement": (ctypes.c_bool, (ctypes.c_char_p,)),
    "Tarvik_IsAchievementUnlocked": (ctypes.c_bool, (ctypes.c_char_p, ctypes.POINTER(ctypes.c_bool))),
    "Tarvik_IsCloudEnabled": (ctypes.c_bool, ()),
    "Tarvik_WriteFile": (ctypes.c_bool, (ctypes.c_char_p, ctypes.c_void_p, ctypes.c_int32)),
    "Tarvik_ReadFile": (ctypes.c_int32, (ctypes.c_char_p, ctypes.c_void_p, ctypes.c_int32)),
    "Tarvik_DeleteFile": (ctypes.c_bool, (ctypes.c_char_p,)),
    "Tarvik_GetFileSize": (ctypes.c_int32, (ctypes.c_char_p,)),
    "Tarvik_GetFileTimestamp": (ctypes.c_int64, (ctypes.c_char_p,)),
}


class BrenlowError(Exception):
    """The module cannot be used as asked."""


# LoadLibraryExW's flag: the DLLs a module needs are looked for in the
# module's own folder first (it takes a full path only).
LOAD_WITH_ALTERED_SEARCH_PATH = 0x00000008


def file_name():
    """The file this interpreter loads."""
    if sys.platform == "win32":
        return "Brenlow.dll" if struct.calcsize("P") == 4 else "Brenlow64.dll"
    return "libBrenlow.dylib" if sys.platform == "darwin" else "libBrenlow.so"


def _binding_path():
    """This file's full path. Ren'Py's importer names it relative to the
    game's folder, whatever the working folder; other relative names are
    relative to the working folder now, at import."""
    path = __file__
    if not os.path.isabs(path):
        loader = globals().get("__loader__")
        if type(loader).__module__ == "renpy.loader":
            import renpy  # pylint: disable=import-outside-toplevel
            path = os.path.join(renpy.config.gamedir, path)
    return os.path.abspath(path)


def _program_folders():
    """The program's folder and, for a program anywhere inside a macOS
    bundle, the bundle's Contents/Frameworks: Ren'Py's Python is in
    Contents/MacOS/lib/py3-mac-universal/, not in Contents/MacOS itself."""
    if not sys.executable:
        return []
    folder = os.path.dirname(os.path.abspath(sys.executable))
    folders = [folder]
    if sys.platform == "darwin":
        parts = folder.split(os.sep)
        bundles = [i for i, part in enumerate(parts[:-1])
                   if part.endswith(".app") and parts[i + 1] == "Contents"]
        if bundles:
            folders.append(os.sep.join(parts[:bundles[-1] + 2] + ["Frameworks"]))
    return folders


def _search_folders():
    """(the folders Module() looks in, the binding's own folder when it is
    skipped for not being a folder on disk: inside a zip on sys.path). Under
    Ren'Py the game's python-packages folder counts when it is on disk, even
    with brenlow.py kept in an .rpa archive."""
    beside = os.path.dirname(_binding_path())
    skipped = None if os.path.isdir(beside) else beside
    folders = [] if skipped else [beside]
    for folder in _program_folders():
        if folder not in folders:
            folders.append(folder)
    return tuple(folders), skipped


# Resolved once: a game may change its working folder after the import.
SEARCH_FOLDERS, SKIPPED_FOLDER = _search_folders()


def find_module():
    """The full path of the first module in SEARCH_FOLDERS."""
    tried = [os.path.join(folder, file_name()) for folder in SEARCH_FOLDERS]
    for path in tried:
        if os.path.isfile(path):
            return path
    skipped = ""
    if SKIPPED_FOLDER is not None:
        skipped = " (skipped %s: not a folder on disk)" % SKIPPED_FOLDER
    raise BrenlowError("no %s beside the binding or the program: tried %s%s; put it there or give "
                       "Module() its path" % (file_name(), ", ".join(tried) or "nothing", skipped))


def load_library(path):
    """ctypes' library for path: a bare name as the system's search finds
    it, any other path made absolute and loaded from there."""
    if not os.path.dirname(path):
        return ctypes.CDLL(path)
    path = os.path.abspath(path)
    if sys.platform == "win32":
        # Named, not left to ctypes' default, which differs between Python
        # versions. winmode is there from 3.8 on, the binding's floor on
        # Windows (before it, the module's folder was not searched at all).
        return ctypes.CDLL(path, winmode=LOAD_WITH_ALTERED_SEARCH_PATH)
    return ctypes.CDLL(path)


def windows_module_width(path):
    """The width a Windows module was built for, from its PE header: 32 or
    64; 0 when path names no readable PE file."""
    try:
        with open(path, "rb") as module:
            header = module.read(0x40)
            if len(header) < 0x40 or header[:2] != b"MZ":
                return 0
            module.seek(struct.unpack_from("<I", header, 0x3C)[0])
            signature = module.read(6)
    except OSError:
        return 0
    if len(signature) < 6 or signature[:4] != b"PE\0\0":
        return 0
    machine = struct.unpack_from("<H", signature, 4)[0]
    return {0x014C: 32, 0x8664: 64, 0xAA64: 64}.get(machine, 0)  # x86, x64, ARM64


def _text(name):
    """The name as the module takes it: 8-bit text, which cannot hold a NUL."""
    if isinstance(name, str):
        name = name.encode(ENCODING)
    elif not isinstance(name, bytes):
        raise TypeError("a name is str or bytes, not " + type(name).__name__)
    if b"\0" in name:
        raise ValueError("a name cannot hold a NUL byte")
    return name


class Module:
    """The module, loaded, with its exports bound. native holds them as they
    are; the methods are the idiomatic layer over them."""

    def __init__(self, path=None):
        if path is None:
            path = find_module()
        width, process_width = windows_module_width(path), struct.calcsize("P") * 8
        if width and width != process_width:
            raise BrenlowError(
                "%s is a %d-bit module and this process is %d-bit: Brenlow.dll is for 32-bit "
                "processes, Brenlow64.dll for 64-bit ones" % (path, width, process_width))
        # CDLL calls cdecl, as the exports are; WinDLL would call stdcall.
        self.native = load_library(path)
        for name, (result, arguments) in EXPORTS.items():
            export = getattr(self.native, name)
            export.restype, export.argtypes = result, arguments

    @contextlib.contextmanager
    def session(self):
        """Initialises the platform API for the with block and shuts it down
        after. Raises BrenlowError when Tarvik_Init answers false."""
        if not self.init():
            raise BrenlowError("Tarvik_Init answered false: the platform API did not start "
                               "(is the Steam client running, and does the game have its app id?)")
        try:
            yield self
        finally:
            self.shutdown()

    def init(self):
        return self.native.Tarvik_Init()

    def shutdown(self):
        self.native.Tarvik_Shutdown()

    def is_steam_inited(self):
        return self.native.Tarvik_IsSteamInited() != 0

    def user_data_folder_bytes(self):
        """The folder the platform reports, as the module's bytes up to the
        NUL (at most the buffer's 512); empty when it has none."""
        text = ctypes.string_at(self.native.Tarvik_GetUserDataFolder(), FOLDER_BUFFER_BYTES)
        return text.split(b"\0", 1)[0]

    def user_data_folder(self):
        """The folder decoded as UTF-8; bytes that are not UTF-8 read as U+FFFD."""
        return self.user_data_folder_bytes().decode(ENCODING, errors="replace")

    def unlock_achievement(self, name):
        """Sets the achievement and has the platform store it; True when the
        platform accepted it."""
        return self.native.Tarvik_UnlockAchievement(_text(name))

    def is_achievement_unlocked(self, name):
        """True or False; None when the platform gave no answer (an unknown
        name, no stats interface)."""
        unlocked = ctypes.c_bool(False)
        if not self.native.Tarvik_IsAchievementUnlocked(_text(name), ctypes.byref(unlocked)):
            return None
        return unlocked.value

    def is_cloud_enabled(self):
        return self.native.Tarvik_IsCloudEnabled()

    def write_file(self, name, data):
        """Writes data (bytes) as the named cloud file, replacing it; False
        when the platform refused."""
        data = bytes(data)
        return self.native.Tarvik_WriteFile(_text(name), data, len(data))

    def read_file(self, name):
        """The whole named cloud file: its size, then that many bytes read.
        Empty when it is missing or empty."""
        file = _text(name)
        size = self.native.Tarvik_GetFileSize(file)
        if size <= 0:
            return b""
        buffer = ctypes.create_string_buffer(size)
        read = self.native.Tarvik_ReadFile(file, buffer, size)
        return buffer.raw[:max(read, 0)]

    def delete_file(self, name):
        return self.native.Tarvik_DeleteFile(_text(name))

    def file_size(self, name):
        """The file's size in bytes; 0 when it is missing."""
        return self.native.Tarvik_GetFileSize(_text(name))

    def file_timestamp(self, name):
        """The file's timestamp as the platform gives it (seconds since 1970);
        0 when it is missing."""
        return self.native.Tarvik_GetFileTimestamp(_text(name))
