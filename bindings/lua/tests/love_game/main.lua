-- A whole session through the binding from love.load, with no path given to
-- load(): the binding finds the module beside itself, or beside the archive
-- or the executable. Quits with 0 when every step answered as it should, 1
-- (after saying why) otherwise. BRENLOW_EXPECTED_MODULE is the file load()
-- must have found.
local function session()
    local brenlow = require("brenlow")
    local steam = brenlow.load()
    local expected = os.getenv("BRENLOW_EXPECTED_MODULE")
    assert(steam.path == expected, "loaded " .. steam.path .. ", not " .. tostring(expected))
    steam:session(function()
        local folder = steam:user_data_folder()
        assert(folder == os.getenv("LOCALSTEAM_HOME") .. "/users/player/local", "the folder: " .. folder)
        assert(steam:unlock_achievement("ACH_WIN") == true, "the unlock")
        assert(steam:is_achievement_unlocked("ACH_WIN") == true, "the achievement, unlocked")
        local before = os.time()
        assert(steam:write_file("saves/slot1.sav", "level=3\0end") == true, "the write")
        assert(steam:file_size("saves/slot1.sav") == 11, "the size")
        local date = steam:file_timestamp("saves/slot1.sav")
        assert(date >= before - 1 and date <= os.time() + 1, "the date: " .. date)
        assert(steam:read_file("saves/slot1.sav") == "level=3\0end", "the file read back")
        assert(steam:delete_file("saves/slot1.sav") == true, "the delete")
        assert(steam:read_file("saves/slot1.sav") == nil, "the file, deleted")
    end)
    assert(steam:is_steam_inited() == false, "the shutdown")
    print("session ok: " .. steam.path)
end

function love.load()
    local ok, message = pcall(session)
    if not ok then
        io.stderr:write("session failed: " .. tostring(message) .. "\n")
    end
    love.event.quit(ok and 0 or 1)
end
