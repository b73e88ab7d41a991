# The binding as a Ren'Py game uses it: brenlow.py, the module and its
# platform library in game/python-packages/, the module loaded with no path,
# and one whole session, every answer checked. Debian's Ren'Py stops at its
# start after the init code (a fault of that package), so this block ends
# the process itself, with the session's status; an error is printed first,
# since an uncaught one makes Ren'Py write traceback.txt and try to open it.
init python:
    import os
    import time
    import traceback

    def brenlow_expect(what, got, wanted):
        if got != wanted:
            raise AssertionError("%s: %r, not %r" % (what, got, wanted))

    def brenlow_session():
        import brenlow

        steam = brenlow.Module()
        beside = os.path.join(renpy.config.gamedir, "python-packages", brenlow.file_name())
        brenlow_expect("the module loaded", steam.native._name, beside)
        with steam.session():
            brenlow_expect("inited", steam.is_steam_inited(), True)
            home = os.environ["LOCALSTEAM_HOME"]
            brenlow_expect("the user data folder", steam.user_data_folder(),
                           os.path.join(home, "users", "player", "local"))
            brenlow_expect("unlocking", steam.unlock_achievement("ACH_WIN"), True)
            brenlow_expect("unlocked", steam.is_achievement_unlocked("ACH_WIN"), True)
            brenlow_expect("the cloud", steam.is_cloud_enabled(), True)
            save = b"chapter=2\nname=Zo\xc3\xab\n"
            brenlow_expect("writing", steam.write_file("saves/slot1.sav", save), True)
            brenlow_expect("the size", steam.file_size("saves/slot1.sav"), len(save))
            age = time.time() - steam.file_timestamp("saves/slot1.sav")
            brenlow_expect("written within the minute", -60 < age < 60, True)
            brenlow_expect("reading", steam.read_file("saves/slot1.sav"), save)
            brenlow_expect("deleting", steam.delete_file("saves/slot1.sav"), True)
            brenlow_expect("the size once deleted", steam.file_size("saves/slot1.sav"), 0)
        brenlow_expect("inited after the session", steam.is_steam_inited(), False)

    brenlow_status = 1
    try:
        brenlow_session()
        print("brenlow: the whole session passed")
        brenlow_status = 0
    except BaseException:
        traceback.print_exc()
    finally:
        sys.stdout.flush()
        sys.stderr.flush()
        os._exit(brenlow_status)
