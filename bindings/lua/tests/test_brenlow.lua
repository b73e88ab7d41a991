-- The LuaJIT binding against the module built for this system, over the
-- local platform, which the tests script through its test face.
--
--     luajit test_brenlow.lua MODULE HEADER [DECOY_MODULE DECOY_PLATFORM]
--
-- MODULE is libBrenlow.so (or Brenlow.dll, Brenlow64.dll) by full path, with
-- the local platform beside it; HEADER is include/brenlow.h. The decoys are
-- a module and a platform library under the real ones' names, which the
-- load rule's tests put in the working folder (the caller puts them on the
-- system's search path too); loading either fails a test. Exits 0 when every
-- test passed, 1 otherwise. Runs on Linux and, under LuaJIT for Windows, on
-- Windows.

local ffi = require("ffi")

local WINDOWS = ffi.os == "Windows"
local here = arg[0]:match("^(.*[/\\])") or "./"
package.path = here .. "../?.lua;" .. package.path
local brenlow = require("brenlow")

local LIBRARY, HEADER, DECOY_MODULE, DECOY_PLATFORM = arg[1], arg[2], arg[3], arg[4]
if not LIBRARY or not HEADER then
    io.stderr:write("usage: luajit test_brenlow.lua MODULE HEADER [DECOY_MODULE DECOY_PLATFORM]\n")
    os.exit(2)
end
local PLATFORM_FILE = not WINDOWS and "libsteam_api.so" or ffi.abi("32bit") and "steam_api.dll" or "steam_api64.dll"

-- The module first, by full path, before anything has loaded its platform
-- library: where that library comes from is the module's own search.
local module = brenlow.load(LIBRARY)

-- The local platform's test face (localsteam/include/localsteam_control.h).
ffi.cdef([[
void LocalSteam_Reset(void);
int32_t LocalSteam_SetAccessorNull(const char *accessor, int32_t answer_null);
int32_t LocalSteam_ForceResult(const char *call, int64_t result);
int32_t LocalSteam_Unforce(const char *call);
void LocalSteam_ScriptUserDataFolder(int32_t result, const char *text);
void LocalSteam_ScriptGetAchievement(int32_t result, int32_t flag);
]])
local platform = ffi.load(LIBRARY:match("^(.*[/\\])") .. PLATFORM_FILE)

-- What the tests do with files, folders and the environment, by UTF-8 path,
-- on either system. Lua's own io works in the ANSI code page on Windows, so
-- there the calls are the wide ones.
local files = {}
if WINDOWS then
    ffi.cdef([[
int __stdcall MultiByteToWideChar(unsigned int code_page, unsigned long flags, const char *text, int bytes, wchar_t *wide, int wide_count);
int __stdcall WideCharToMultiByte(unsigned int code_page, unsigned long flags, const wchar_t *wide, int wide_count, char *text, int bytes, const char *default_char, int *used_default);
int __stdcall CreateDirectoryW(const wchar_t *path, void *security);
int __stdcall SetCurrentDirectoryW(const wchar_t *path);
int __stdcall SetEnvironmentVariableA(const char *name, const char *value);
unsigned long __stdcall GetTempPathW(unsigned long count, wchar_t *buffer);
unsigned long __stdcall GetCurrentProcessId(void);
void *_wfopen(const wchar_t *name, const wchar_t *mode);
size_t fread(void *buffer, size_t size, size_t count, void *file);
size_t fwrite(const void *buffer, size_t size, size_t count, void *file);
int fclose(void *file);
]])
    local CP_UTF8 = 65001
    local function wide(text)
        local count = ffi.C.MultiByteToWideChar(CP_UTF8, 0, text, #text, nil, 0)
        local buffer = ffi.new("wchar_t[?]", count + 1)
        ffi.C.MultiByteToWideChar(CP_UTF8, 0, text, #text, buffer, count)
        return buffer
    end
    function files.read(path)
        local file = ffi.C._wfopen(wide(path), wide("rb"))
        if file == nil then
            return nil
        end
        local chunks, buffer = {}, ffi.new("uint8_t[65536]")
        repeat
            local read = tonumber(ffi.C.fread(buffer, 1, 65536, file))
            chunks[#chunks + 1] = ffi.string(buffer, read)
        until read < 65536
        ffi.C.fclose(file)
        return table.concat(chunks)
    end
    function files.write(path, data)
        local file = ffi.C._wfopen(wide(path), wide("wb"))
        assert(file ~= nil, "cannot write " .. path)
        assert(ffi.C.fwrite(data, 1, #data, file) == #data and ffi.C.fclose(file) == 0, "cannot write " .. path)
    end
    function files.make_folder(path)
        assert(ffi.C.CreateDirectoryW(wide(path), nil) ~= 0, "cannot make " .. path)
    end
    function files.change_folder(path)
        assert(ffi.C.SetCurrentDirectoryW(wide(path)) ~= 0, "cannot change to " .. path)
    end
    -- The local platform reads its environment with GetEnvironmentVariableW,
    -- which sees what this sets (the C runtime's putenv is a copy of its own).
    function files.set_environment(name, value)
        assert(ffi.C.SetEnvironmentVariableA(name, value) ~= 0, "cannot set " .. name)
    end
    function files.new_temporary_folder()
        local buffer = ffi.new("wchar_t[261]")
        local count = ffi.C.GetTempPathW(261, buffer)
        local bytes = ffi.new("char[1024]")
        local temp = ffi.string(bytes, ffi.C.WideCharToMultiByte(CP_UTF8, 0, buffer, count, bytes, 1024, nil, nil))
        for attempt = 1, 100 do
            local path = string.format("%sbrenlow-lua-%d-%d", temp, tonumber(ffi.C.GetCurrentProcessId()), attempt)
            if ffi.C.CreateDirectoryW(wide(path), nil) ~= 0 then
                return path
            end
        end
        error("cannot make a temporary folder in " .. temp)
    end
    function files.remove_tree(path)
        os.execute('rmdir /s /q "' .. path .. '" >nul 2>nul')
    end
else
    ffi.cdef([[
int setenv(const char *name, const char *value, int overwrite);
char *mkdtemp(char *pattern);
int mkdir(const char *path, unsigned int mode);
int chdir(const char *path);
]])
    function files.read(path)
        local file = io.open(path, "rb")
        if not file then
            return nil
        end
        local data = file:read("*a")
        file:close()
        return data
    end
    function files.write(path, data)
        local file = assert(io.open(path, "wb"))
        file:write(data)
        file:close()
    end
    function files.make_folder(path)
        assert(ffi.C.mkdir(path, tonumber("755", 8)) == 0, "cannot make " .. path)
    end
    function files.change_folder(path)
        assert(ffi.C.chdir(path) == 0, "cannot change to " .. path)
    end
    function files.set_environment(name, value)
        assert(ffi.C.setenv(name, value, 1) == 0, "cannot set " .. name)
    end
    function files.new_temporary_folder()
        local pattern = (os.getenv("TMPDIR") or "/tmp") .. "/brenlow-lua-XXXXXX"
        local buffer = ffi.new("char[?]", #pattern + 1, pattern)
        assert(ffi.C.mkdtemp(buffer) ~= nil, "mkdtemp failed")
        return ffi.string(buffer)
    end
    function files.remove_tree(path)
        os.execute("rm -rf '" .. path .. "'")
    end
end

local function copy(from, to)
    files.write(to, assert(files.read(from), "cannot read " .. from))
end

-- A path with the system's own separator, as the system answers it.
local function full(path)
    return (path:gsub("[/\\]", WINDOWS and "\\" or "/"))
end

local function show(value)
    if type(value) ~= "string" then
        return tostring(value)
    end
    local shown = value:sub(1, 80):gsub("[^ -~]", function(byte) return string.format("\\x%02X", byte:byte()) end)
    return '"' .. shown .. '"' .. (#value > 80 and string.format("... (%d bytes)", #value) or "")
end

-- The same value and the same Lua type: false is not 0, nil is not "".
local function equal(actual, expected, what)
    if actual ~= expected or type(actual) ~= type(expected) then
        error(string.format("%s: got %s (%s), expected %s (%s)", what, show(actual), type(actual),
            show(expected), type(expected)), 2)
    end
end

local function raises(pattern, fn, ...)
    local ok, message = pcall(fn, ...)
    if ok then
        error("no error, expected one matching " .. show(pattern), 2)
    end
    if type(message) ~= "string" or not message:find(pattern) then
        error("the error " .. show(message) .. " does not match " .. show(pattern), 2)
    end
    return message
end

local read_whole, write_whole = files.read, files.write

local home, user -- the platform's data folder and its user's, for the test that runs
local scratch = files.new_temporary_folder() -- every test's folders, removed at the end

local tests = {}
local function test(name, fn)
    tests[#tests + 1] = { name = name, fn = fn }
end

-- Each test on a reset platform with a data folder of its own. One that fails
-- inside a session leaves the platform to the reset after it.
local function run(case, index)
    home = scratch .. "/" .. index
    files.make_folder(home)
    user = home .. "/users/player"
    files.set_environment("LOCALSTEAM_HOME", home)
    write_whole(home .. "/achievements.txt", "ACH_WIN\n")
    platform.LocalSteam_Reset()
    local ok, message = pcall(case.fn)
    platform.LocalSteam_Reset()
    return ok, message
end

test("the lifecycle through a session", function()
    equal(module:is_steam_inited(), false, "is_steam_inited before")
    local count, first, second, third = (function(...)
        return select("#", ...), ...
    end)(module:session(function(steam, extra)
        equal(steam, module, "the session's argument")
        equal(extra, "extra", "the argument passed on")
        equal(module:is_steam_inited(), true, "is_steam_inited inside")
        equal(module.native.Tarvik_IsSteamInited(), 1, "Tarvik_IsSteamInited inside")
        return 1, nil, 3
    end, "extra"))
    equal(count, 3, "how many results the session answers")
    equal(first, 1, "the first result")
    equal(second, nil, "the second result")
    equal(third, 3, "the third result")
    equal(module:is_steam_inited(), false, "is_steam_inited after")
end)

test("a one-byte false right after a true", function()
    -- Whatever the upper bytes of the result register hold, only the low one
    -- is the answer, and it comes back as a Lua boolean.
    for _, result in ipairs({ 1, 0, 1, 0 }) do
        platform.LocalSteam_ForceResult("SteamAPI_Init", result)
        equal(module:init(), result == 1, "init forced to " .. result)
    end
    platform.LocalSteam_Unforce("SteamAPI_Init")
    module:session(function()
        for _, case in ipairs({
            { "FileDelete", function() return module:delete_file("saves/slot1.sav") end },
            { "FileWrite", function() return module:write_file("saves/slot1.sav", "x") end },
            { "SetAchievement", function() return module:unlock_achievement("ACH_WIN") end },
            { "IsCloudEnabledForApp", function() return module:is_cloud_enabled() end },
        }) do
            for _, result in ipairs({ 1, 0, 1, 0 }) do
                platform.LocalSteam_ForceResult(case[1], result)
                equal(case[2](), result == 1, case[1] .. " forced to " .. result)
            end
            platform.LocalSteam_Unforce(case[1])
        end
    end)
end)

test("the session shuts down when its function raises, and raises the same error", function()
    local raised = { "the game's own error" }
    local ok, caught = pcall(module.session, module, function()
        equal(module:is_steam_inited(), true, "is_steam_inited inside")
        error(raised)
    end)
    equal(ok, false, "the session's outcome")
    equal(caught, raised, "the error raised again")
    equal(module:is_steam_inited(), false, "is_steam_inited after the error")
    raises("^boom$", module.session, module, function() error("boom", 0) end)
    equal(module:is_steam_inited(), false, "is_steam_inited after the second error")
end)

test("a refused init raises and runs nothing", function()
    platform.LocalSteam_ForceResult("SteamAPI_Init", 0)
    local ran = false
    raises("Tarvik_Init answered false", module.session, module, function() ran = true end)
    equal(ran, false, "the session's function ran")
end)

test("the folder is copied from the module's one buffer", function()
    module:session(function()
        equal(module:user_data_folder(), full(user .. "/local"), "the platform's folder")
        local buffer = module.native.Tarvik_GetUserDataFolder()
        platform.LocalSteam_ScriptUserDataFolder(1, "/first/Zoë")
        local first = module:user_data_folder()
        equal(first, "/first/Zoë", "the first folder")
        platform.LocalSteam_ScriptUserDataFolder(1, "/second")
        equal(module:user_data_folder(), "/second", "the second folder, read from the same buffer")
        equal(first, "/first/Zoë", "the first folder, kept after the buffer changed")
        equal(ffi.cast("uintptr_t", module.native.Tarvik_GetUserDataFolder()), ffi.cast("uintptr_t", buffer),
            "the buffer's address")
        for _, case in ipairs({
            { "/\233t\233", "/\233t\233", "Latin-1 bytes, as they are" },
            { string.rep("a", brenlow.FOLDER_BUFFER_BYTES - 1), nil, "the buffer filled to its NUL" },
            { string.rep("a", 600), "", "a folder that does not fit: the module answers \"\"" },
        }) do
            platform.LocalSteam_ScriptUserDataFolder(1, case[1])
            equal(module:user_data_folder(), case[2] or case[1], case[3])
        end
    end)
end)

test("achievements: true, false and no answer", function()
    module:session(function()
        equal(module:is_achievement_unlocked("ACH_WIN"), false, "before the unlock")
        equal(module:unlock_achievement("ACH_WIN"), true, "the unlock")
        equal(module:is_achievement_unlocked("ACH_WIN"), true, "after the unlock")
        equal(module:unlock_achievement("ACH_UNKNOWN"), false, "an unknown name's unlock")
        equal(module:is_achievement_unlocked("ACH_UNKNOWN"), nil, "an unknown name")

        -- The platform writes one byte through the pointer, and nothing when
        -- it gives no answer.
        local flag = ffi.new("bool[1]", true)
        platform.LocalSteam_ScriptGetAchievement(1, 0)
        equal(module.native.Tarvik_IsAchievementUnlocked("ACH_WIN", flag), true, "the scripted answer")
        equal(flag[0], false, "the false written after a true")
        platform.LocalSteam_Unforce("GetAchievement")
        flag[0] = true
        platform.LocalSteam_SetAccessorNull("SteamUserStats", 1)
        equal(module.native.Tarvik_IsAchievementUnlocked("ACH_WIN", flag), false, "no stats interface")
        equal(flag[0], true, "the flag, untouched")
        equal(module:is_achievement_unlocked("ACH_WIN"), nil, "no stats interface's answer")
    end)
end)

test("cloud files: binary data, sizes, timestamps, none", function()
    local bytes = {}
    for i = 0, 299 do
        bytes[#bytes + 1] = string.char(i * 7 % 256)
    end
    local data = table.concat(bytes) -- starts with a NUL and holds 1 more
    module:session(function()
        equal(module:is_cloud_enabled(), true, "is_cloud_enabled")
        local before = os.time()
        equal(module:write_file("saves/slot1.sav", data), true, "the write")
        equal(read_whole(user .. "/remote/saves/slot1.sav"), data, "the file the platform wrote")
        equal(module:file_size("saves/slot1.sav"), #data, "the size")
        equal(module:read_file("saves/slot1.sav"), data, "the file read back")
        local timestamp = module:file_timestamp("saves/slot1.sav")
        assert(type(timestamp) == "number" and timestamp >= before - 1 and timestamp <= os.time() + 1,
            "the timestamp " .. show(timestamp) .. " is not the write's time")

        equal(module:write_file("saves/empty.sav", ""), true, "an empty write")
        equal(module:file_size("saves/empty.sav"), 0, "an empty file's size")
        equal(module:read_file("saves/empty.sav"), "", "an empty file")

        equal(module:delete_file("saves/slot1.sav"), true, "the delete")
        equal(module:file_size("saves/slot1.sav"), 0, "a missing file's size")
        equal(module:file_timestamp("saves/slot1.sav"), 0, "a missing file's timestamp")
        equal(module:read_file("saves/slot1.sav"), nil, "a missing file")
        equal(module:delete_file("saves/slot1.sav"), false, "a second delete")
    end)
end)

test("signed 64-bit timestamps and 32-bit counts", function()
    module:session(function()
        for _, case in ipairs({
            { "GetFileTimestamp", 0x180000001, "file_timestamp", "past 2^32, the low word's top bit set" },
            { "GetFileTimestamp", 2 ^ 53 - 1, "file_timestamp", "the largest exact number" },
            { "GetFileTimestamp", -2, "file_timestamp", "before 1970" },
            { "GetFileSize", -1, "file_size", "a negative size" },
        }) do
            platform.LocalSteam_ForceResult(case[1], case[2])
            equal(module[case[3]](module, "saves/slot1.sav"), case[2], case[4])
            platform.LocalSteam_Unforce(case[1])
        end
        platform.LocalSteam_ForceResult("GetFileSize", -1)
        equal(module:read_file("saves/slot1.sav"), nil, "a file of negative size")
    end)
end)

test("names: UTF-8 as it is, a NUL or a non-string refused", function()
    module:session(function()
        equal(module:write_file("Zoë.txt", "x"), true, "the write")
        equal(read_whole(user .. "/remote/Zoë.txt"), "x", "the file under its UTF-8 name")
        raises("NUL", module.delete_file, module, "saves\0other")
        raises("a name is a string", module.delete_file, module, 7)
        raises("the data is a string", module.write_file, module, "saves/slot1.sav", 7)
    end)
end)

test("each declaration is the header's", function()
    local function normal(text)
        return (text:gsub("%s+", " "):gsub(" ?%* ?", "*"):gsub("^ ", ""):gsub(" $", ""))
    end
    local declared = {}
    for line in brenlow.DECLARATIONS:gmatch("[^\n]+") do
        local result, name, arguments = line:match("^(.-)%s*__cdecl%s+(Tarvik_%w+)%((.*)%);$")
        assert(name, "a declaration without __cdecl: " .. line)
        declared[name] = normal(result) .. " (" .. normal(arguments) .. ")"
    end
    local count = 0
    for line in io.lines(HEADER) do
        local result, name, arguments = line:match("^BRENLOW_API%s+(.-)%s*BRENLOW_CALL%s+(Tarvik_%w+)%((.*)%);$")
        if name then
            count = count + 1
            local header = normal(result) .. " (" .. normal(arguments) .. ")"
            equal(declared[name], header, name .. "'s declaration")
            equal(tostring(ffi.typeof(module.native[name])), tostring(ffi.typeof(result .. " (__cdecl *)(void)")),
                name .. "'s result as the ffi has it")
            declared[name] = nil
        end
    end
    equal(count, 12, "exports in the header")
    equal(next(declared), nil, "a declaration the header does not have")
end)

test("a Windows module of the other width is refused", function()
    local process_width = ffi.abi("32bit") and 32 or 64
    local other_width = process_width == 64 and 32 or 64
    local function fake(name, machine)
        local path = home .. "/" .. name
        write_whole(path, "MZ" .. string.rep("\0", 0x3A) .. "\64\0\0\0" .. "PE\0\0"
            .. string.char(machine % 256, math.floor(machine / 256)))
        return path
    end
    for _, case in ipairs({
        { fake("x86.dll", 0x014C), 32 },
        { fake("x64.dll", 0x8664), 64 },
        { fake("arm64.dll", 0xAA64), 64 },
        { fake("other.dll", 0x0200), 0 },
        { LIBRARY, WINDOWS and process_width or 0 }, -- the module under test
    }) do
        equal(brenlow.windows_module_width(case[1]), case[2], case[1] .. "'s width")
    end
    local other = home .. (other_width == 32 and "/x86.dll" or "/x64.dll")
    raises("is a " .. other_width .. "%-bit module and this process is " .. process_width .. "%-bit",
        brenlow.load, other)
end)

test("the file for each system and width", function()
    for _, case in ipairs({
        { "Windows", 32, "Brenlow.dll" },
        { "Windows", 64, "Brenlow64.dll" },
        { "Linux", 64, "libBrenlow.so" },
        { "Linux", 32, "libBrenlow.so" },
        { "OSX", 64, "libBrenlow.dylib" },
        { "BSD", 64, "libBrenlow.so" },
    }) do
        equal(brenlow.file_name(case[1], case[2]), case[3], case[1] .. " " .. case[2] .. "-bit")
    end
    equal(brenlow.file_name(), brenlow.file_name(ffi.os, ffi.abi("32bit") and 32 or 64), "this process's file")
end)

-- The load rule. A game's folder, under a name that is not ASCII, holding a
-- copy of the binding, the module and the platform library, as a game ships
-- them; a working folder holding the decoys, where a loader that searches
-- would find them.
local function game_folder(name, with_module)
    local folder = home .. "/" .. name
    files.make_folder(folder)
    copy(here .. "../brenlow.lua", folder .. "/brenlow.lua")
    if with_module then
        copy(LIBRARY, folder .. "/" .. brenlow.file_name())
        copy(LIBRARY:match("^(.*[/\\])") .. PLATFORM_FILE, folder .. "/" .. PLATFORM_FILE)
    end
    return folder
end

local function decoys_folder()
    local folder = home .. "/work"
    files.make_folder(folder)
    if DECOY_MODULE then
        copy(DECOY_MODULE, folder .. "/" .. brenlow.file_name())
        copy(DECOY_PLATFORM, folder .. "/" .. PLATFORM_FILE)
    end
    return folder
end

-- The binding as a game requires it: package.path "?.lua" from the game's
-- folder, so that its chunk is named by a relative path; then the game moves
-- to another working folder.
local function required_from(folder, then_in)
    local path, loaded = package.path, package.loaded.brenlow
    files.change_folder(folder)
    package.path, package.loaded.brenlow = "?.lua", nil
    local ok, copy_of_binding = pcall(require, "brenlow")
    package.path, package.loaded.brenlow = path, loaded
    files.change_folder(then_in)
    assert(ok, copy_of_binding)
    return copy_of_binding
end

test("without a path: the module beside the binding, found by full path once, never a decoy", function()
    local game = game_folder("Zo\195\171 game", true) -- Zoë in UTF-8
    local copy_of_binding = required_from(game, decoys_folder())
    equal(full(copy_of_binding.SEARCH_FOLDERS[1]), full(game .. "/"), "the first folder looked in")
    local found = copy_of_binding.load()
    equal(full(found.path), full(game .. "/" .. brenlow.file_name()), "the file loaded")
    -- The module's session, over the platform library: a decoy module answers
    -- false to init and names itself as the folder.
    found:session(function()
        equal(found:user_data_folder(), module:user_data_folder(), "the folder, as the real module has it")
    end)
end)

test("a path named relative to the working folder: loaded by its full path, never a decoy", function()
    local game = game_folder("named", true)
    files.change_folder(decoys_folder())
    local found = brenlow.load("../named/" .. brenlow.file_name())
    equal(full(found.path), full(game .. "/" .. brenlow.file_name()), "the file loaded")
    found:session(function()
        equal(found:user_data_folder(), module:user_data_folder(), "the folder, as the real module has it")
    end)
end)

test("without a path: an error naming each path tried, never a decoy", function()
    local empty = game_folder("empty", false)
    local copy_of_binding = required_from(empty, decoys_folder())
    local message = raises("is in none of the folders", copy_of_binding.load)
    equal(#copy_of_binding.SEARCH_FOLDERS >= 2, true, "folders looked in: beside the binding and the program")
    for _, folder in ipairs(copy_of_binding.SEARCH_FOLDERS) do
        local path = folder .. brenlow.file_name()
        equal(message:find(path, 1, true) ~= nil, true, "the error names " .. path)
    end
end)

local passed, failed = 0, 0
for index, case in ipairs(tests) do
    local ok, message = run(case, index)
    if ok then
        passed = passed + 1
        print("ok   " .. case.name)
    else
        failed = failed + 1
        print("FAIL " .. case.name .. ": " .. tostring(message))
    end
end
files.remove_tree(scratch)
print(string.format("%d passed, %d failed", passed, failed))
os.exit(failed == 0 and 0 or 1)
