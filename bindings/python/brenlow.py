"""brenlow -- the Brenlow module for Python, through ctypes alone.

Which file it loads: Brenlow.dll is a 32-bit Windows module and loads only
into a 32-bit Python. A 64-bit Python on Windows loads the 64-bit companion
Brenlow64.dll instead, and any other system libBrenlow.so. Module() picks the
file by the interpreter's pointer size and looks first beside this file, then
where the system looks; Module(path) loads the file named. A Windows module
built for the other width is refused with an error that says so.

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


def file_name():
    """The file this interpreter loads."""
    if sys.platform != "win32":
        return "libBrenlow.so"
    return "Brenlow.dll" if struct.calcsize("P") == 4 else "Brenlow64.dll"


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
            beside = os.path.join(os.path.dirname(os.path.abspath(__file__)), file_name())
            path = beside if os.path.exists(beside) else file_name()
        width, process_width = windows_module_width(path), struct.calcsize("P") * 8
        if width and width != process_width:
            raise BrenlowError(
                "%s is a %d-bit module and this process is %d-bit: Brenlow.dll is for 32-bit "
                "processes, Brenlow64.dll for 64-bit ones" % (path, width, process_width))
        # CDLL calls cdecl, as the exports are; WinDLL would call stdcall.
        self.native = ctypes.CDLL(path)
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
