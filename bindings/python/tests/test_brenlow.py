"""The Python binding against the module built for this machine, over the
local platform, which the tests script through its test face (the files
and the decoys: hosts.py)."""

import ctypes
import json
import os
import struct
import subprocess
import sys
import tempfile
import time
import unittest
import unittest.mock
import zipfile

import brenlow
import hosts

platform = ctypes.CDLL(hosts.PLATFORM)
for name, arguments in {
    "LocalSteam_Reset": (),
    "LocalSteam_SetAccessorNull": (ctypes.c_char_p, ctypes.c_int32),
    "LocalSteam_ForceResult": (ctypes.c_char_p, ctypes.c_int64),
    "LocalSteam_Unforce": (ctypes.c_char_p,),
    "LocalSteam_ScriptUserDataFolder": (ctypes.c_int32, ctypes.c_char_p),
    "LocalSteam_ScriptGetAchievement": (ctypes.c_int32, ctypes.c_int32),
}.items():
    getattr(platform, name).argtypes = arguments

# Loaded once, as a host loads it.
module = brenlow.Module(hosts.MODULE)


class Session(unittest.TestCase):
    """Each test on a reset platform with a data folder of its own, inside
    one session."""

    def setUp(self):
        self.home = tempfile.TemporaryDirectory(prefix="brenlow-python-")
        self.addCleanup(self.home.cleanup)
        os.environ["LOCALSTEAM_HOME"] = self.home.name
        self.addCleanup(os.environ.pop, "LOCALSTEAM_HOME")
        with open(os.path.join(self.home.name, "achievements.txt"), "w") as known:
            known.write("ACH_WIN\n")
        platform.LocalSteam_Reset()
        self.addCleanup(platform.LocalSteam_Reset)
        self.user = os.path.join(self.home.name, "users", "player")

    def test_lifecycle(self):
        self.assertIs(module.is_steam_inited(), False)
        with module.session() as steam:
            self.assertIs(steam, module)
            self.assertIs(module.is_steam_inited(), True)
            self.assertEqual(module.native.Tarvik_IsSteamInited(), 1)
        self.assertIs(module.is_steam_inited(), False)

    def test_one_byte_false_follows_true(self):
        # Whatever the upper bytes of the result register hold, only the low
        # one is the answer.
        for result in (1, 0, 1, 0):
            platform.LocalSteam_ForceResult(b"SteamAPI_Init", result)
            self.assertIs(module.init(), bool(result))
        platform.LocalSteam_Unforce(b"SteamAPI_Init")
        with module.session():
            for result in (1, 0):
                platform.LocalSteam_ForceResult(b"FileDelete", result)
                self.assertIs(module.delete_file("saves/slot1.sav"), bool(result))

    def test_refused_init_raises_and_shuts_nothing_down(self):
        platform.LocalSteam_ForceResult(b"SteamAPI_Init", 0)
        with self.assertRaisesRegex(brenlow.BrenlowError, "Tarvik_Init answered false"):
            with module.session():
                self.fail("the block ran without a session")

    def test_folder_is_copied_from_the_modules_buffer(self):
        with module.session():
            self.assertEqual(module.user_data_folder(), os.path.join(self.user, "local"))
            buffer = module.native.Tarvik_GetUserDataFolder()
            platform.LocalSteam_ScriptUserDataFolder(1, "/first/Zoë".encode())
            self.assertEqual(module.user_data_folder(), "/first/Zoë")
            platform.LocalSteam_ScriptUserDataFolder(1, b"/second")
            self.assertEqual(module.user_data_folder(), "/second")
            self.assertEqual(module.native.Tarvik_GetUserDataFolder(), buffer)

            platform.LocalSteam_ScriptUserDataFolder(1, b"/\xe9t\xe9")  # Latin-1, not UTF-8
            self.assertEqual(module.user_data_folder_bytes(), b"/\xe9t\xe9")
            self.assertEqual(module.user_data_folder(), "/\ufffdt\ufffd")
            longest = brenlow.FOLDER_BUFFER_BYTES - 1
            platform.LocalSteam_ScriptUserDataFolder(1, b"a" * longest)  # fills the buffer to its NUL
            self.assertEqual(module.user_data_folder_bytes(), b"a" * longest)
            platform.LocalSteam_ScriptUserDataFolder(1, b"a" * 600)  # does not fit: the module answers ""
            self.assertEqual(module.user_data_folder_bytes(), b"")

    def test_achievements(self):
        with module.session():
            self.assertIs(module.is_achievement_unlocked("ACH_WIN"), False)
            self.assertIs(module.unlock_achievement("ACH_WIN"), True)
            self.assertIs(module.is_achievement_unlocked(b"ACH_WIN"), True)
            self.assertIs(module.unlock_achievement("ACH_UNKNOWN"), False)
            self.assertIsNone(module.is_achievement_unlocked("ACH_UNKNOWN"))

            platform.LocalSteam_ScriptGetAchievement(1, 0)
            flag = ctypes.c_bool(True)
            self.assertIs(module.native.Tarvik_IsAchievementUnlocked(b"ACH_WIN", ctypes.byref(flag)), True)
            self.assertIs(flag.value, False)
            platform.LocalSteam_Unforce(b"GetAchievement")

            platform.LocalSteam_SetAccessorNull(b"SteamUserStats", 1)
            self.assertIs(module.native.Tarvik_IsAchievementUnlocked(b"ACH_WIN", ctypes.byref(flag)), False)
            self.assertIs(flag.value, False)  # untouched
            self.assertIsNone(module.is_achievement_unlocked("ACH_WIN"))

    def test_cloud_files(self):
        data = bytes(i * 7 % 256 for i in range(300))
        with module.session():
            self.assertIs(module.is_cloud_enabled(), True)
            before = int(time.time())
            self.assertIs(module.write_file("saves/slot1.sav", data), True)
            self.assertTrue(os.path.isfile(os.path.join(self.user, "remote", "saves", "slot1.sav")))
            self.assertEqual(module.file_size("saves/slot1.sav"), len(data))
            self.assertEqual(module.read_file("saves/slot1.sav"), data)
            self.assertGreaterEqual(module.file_timestamp("saves/slot1.sav"), before - 1)
            self.assertLessEqual(module.file_timestamp("saves/slot1.sav"), time.time() + 1)
            self.assertIs(module.write_file("saves/empty.sav", bytearray()), True)
            self.assertEqual(module.read_file("saves/empty.sav"), b"")

            self.assertIs(module.delete_file("saves/slot1.sav"), True)
            self.assertEqual(module.file_size("saves/slot1.sav"), 0)
            self.assertEqual(module.read_file("saves/slot1.sav"), b"")
            self.assertIs(module.delete_file("saves/slot1.sav"), False)

    def test_timestamp_past_2_to_the_32(self):
        # The low word's top bit set too: a 32-bit result would read negative.
        with module.session():
            platform.LocalSteam_ForceResult(b"GetFileTimestamp", 0x180000001)
            self.assertEqual(module.file_timestamp("saves/slot1.sav"), 0x180000001)

    def test_names(self):
        with module.session():
            self.assertIs(module.write_file("Zoë.txt", b"x"), True)
            self.assertTrue(os.path.isfile(os.path.join(self.user, "remote", "Zoë.txt")))
            with self.assertRaisesRegex(ValueError, "NUL"):
                module.delete_file("saves\0other")
            with self.assertRaises(TypeError):
                module.delete_file(7)


class Loading(unittest.TestCase):
    def test_module_of_the_other_width_is_refused(self):
        process_width = struct.calcsize("P") * 8
        other_width = 32 if process_width == 64 else 64
        header = bytearray(0x48)
        header[0:2] = b"MZ"
        struct.pack_into("<I", header, 0x3C, 0x40)
        header[0x40:0x44] = b"PE\0\0"
        struct.pack_into("<H", header, 0x44, 0x014C if other_width == 32 else 0x8664)
        with tempfile.TemporaryDirectory() as folder:
            path = os.path.join(folder, "OtherWidth.dll")
            with open(path, "wb") as fake:
                fake.write(header)
            with self.assertRaisesRegex(
                    brenlow.BrenlowError,
                    "is a %d-bit module and this process is %d-bit" % (other_width, process_width)):
                brenlow.Module(path)


class LoadingElsewhere(unittest.TestCase):
    """What the load rule does on the systems these tests cannot run on, with
    the system and the width stood in for."""

    def on(self, platform, width=64):
        patches = (unittest.mock.patch.object(sys, "platform", platform),
                   unittest.mock.patch.object(brenlow.struct, "calcsize", lambda _: width // 8))
        for patch in patches:
            patch.start()
            self.addCleanup(patch.stop)

    def test_file_for_each_system_and_width(self):
        for platform, width, name in (("win32", 32, "Brenlow.dll"), ("win32", 64, "Brenlow64.dll"),
                                      ("darwin", 64, "libBrenlow.dylib"), ("linux", 64, "libBrenlow.so"),
                                      ("freebsd13", 64, "libBrenlow.so")):
            with self.subTest(platform=platform, width=width):
                self.on(platform, width)
                self.assertEqual(brenlow.file_name(), name)

    def test_bundle_frameworks_follow_the_program_on_macos(self):
        self.on("darwin")
        for program, folders in (
                ("/Games/Zoë.app/Contents/MacOS/lib/py3-mac-universal/zoe",
                 ["/Games/Zoë.app/Contents/MacOS/lib/py3-mac-universal",
                  "/Games/Zoë.app/Contents/Frameworks"]),
                ("/opt/zoe/bin/python3", ["/opt/zoe/bin"])):
            with self.subTest(program):
                with unittest.mock.patch.object(sys, "executable", program):
                    folders_found = brenlow._program_folders()  # pylint: disable=protected-access
                    self.assertEqual(folders_found, folders)

    def test_windows_loads_a_full_path_searching_the_modules_folder_first(self):
        self.on("win32")
        with unittest.mock.patch.object(brenlow.ctypes, "CDLL") as loader:
            brenlow.load_library("lib/Brenlow64.dll")
            brenlow.load_library("Brenlow64.dll")
        self.assertEqual(loader.call_args_list, [
            unittest.mock.call(os.path.abspath("lib/Brenlow64.dll"),
                               winmode=brenlow.LOAD_WITH_ALTERED_SEARCH_PATH),
            unittest.mock.call("Brenlow64.dll")])


class LoadRule(unittest.TestCase):
    """Module() with no path, in a host process started from a folder of its
    own with decoys on LD_LIBRARY_PATH and in every working folder it has,
    and imported by a relative name before the host moves to another one:
    the module beside the binding or beside the program, with that module's
    own platform library, or an error naming each path tried."""

    GAME = "Jeu de Zoë"  # also a folder name beyond ASCII

    def lay_out(self):
        """A fresh tree: the folder the host starts in, holding the game's
        folder (with the binding) and the binding in game.zip; the folder it
        moves to; the program's folder, with a link to this Python."""
        root = tempfile.TemporaryDirectory(prefix="brenlow-python-load-")
        self.addCleanup(root.cleanup)
        self.start, self.working, self.program, self.home = (
            os.path.join(root.name, name) for name in ("start", "working", "program", "home"))
        self.game = os.path.join(self.start, self.GAME)
        hosts.place(self.game, pair=False)
        with zipfile.ZipFile(os.path.join(self.start, "game.zip"), "w") as archive:
            archive.write(hosts.BINDING, "brenlow.py")
        hosts.place_decoys(self.start)
        # Where a rule that resolved the binding's relative name late would look.
        for folder in (self.working, os.path.join(self.working, self.GAME)):
            hosts.place_decoys(folder)
        os.makedirs(self.program)
        os.symlink(sys.executable, os.path.join(self.program, "python3"))  # its sys.executable
        os.makedirs(self.home)

    def host(self, binding, path=None):
        """The host's report, the binding imported as binding from start."""
        command = [os.path.join(self.program, "python3"), "-B",
                   os.path.join(os.path.dirname(os.path.abspath(__file__)), "load_host.py"),
                   binding, self.working] + ([path] if path else [])
        run = subprocess.run(command, cwd=self.start, capture_output=True, text=True, timeout=60,
                             env=hosts.decoy_environment(LOCALSTEAM_HOME=self.home))
        self.assertEqual(run.returncode, 0, run.stderr)
        return json.loads(run.stdout)

    @staticmethod
    def pair(folder):
        return [os.path.join(folder, os.path.basename(file)) for file in (hosts.MODULE, hosts.PLATFORM)]

    def test_module_found_by_full_path_or_named_paths(self):
        in_game = os.path.join(self.GAME, "brenlow.py")
        cases = [
            # (what, binding, folders holding the pair, loaded, error's text)
            ("beside the binding before the program", in_game, ("game", "program"), "game", None),
            ("beside the program, the binding inside a zip", "game.zip", ("program",), "program", None),
            ("in neither", in_game, (), None,
             "no libBrenlow.so beside the binding or the program: tried {game}/libBrenlow.so, "
             "{program}/libBrenlow.so"),
            ("in neither, the binding inside a zip", "game.zip", (), None,
             "tried {program}/libBrenlow.so (skipped {start}/game.zip: not a folder on disk)"),
        ]
        for what, binding, holders, loaded, error in cases:
            with self.subTest(what):
                self.lay_out()
                for holder in holders:
                    hosts.place(getattr(self, holder), binding=False)
                report = self.host(binding)
                self.assertFalse(os.path.isabs(report["file"]))
                if loaded:
                    self.assertEqual(report.get("loaded"), self.pair(getattr(self, loaded))[0], report)
                    self.assertEqual(report["mapped"], self.pair(getattr(self, loaded)), report)
                    self.assertTrue(report["folder"].startswith(self.home), report)
                else:
                    self.assertIn(error.format(**vars(self)), report.get("error", ""), report)
                    self.assertEqual(report["mapped"], [])

    def test_bare_name_is_left_to_the_systems_search(self):
        # Only when the caller asks: here it finds the decoy on LD_LIBRARY_PATH.
        self.lay_out()
        hosts.place(self.game, binding=False)
        report = self.host(os.path.join(self.GAME, "brenlow.py"), "libBrenlow.so")
        self.assertEqual(report["loaded"], "libBrenlow.so")
        self.assertIn(hosts.DECOYS[0], report["mapped"])
        self.assertIn("Tarvik_Init answered false", report["error"])


if __name__ == "__main__":
    unittest.main()
