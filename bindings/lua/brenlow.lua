-- brenlow.lua -- the Brenlow module for LuaJIT, through its ffi alone.
--
-- Which file it loads: Brenlow.dll is a 32-bit Windows module and loads only
-- into a 32-bit process. A 64-bit LuaJIT on Windows loads the 64-bit
-- companion Brenlow64.dll instead, and any other system libBrenlow.so.
-- load() picks the file by the process's OS and pointer width and looks first
-- beside this file, then where the system looks; load(path) loads the file
-- named. A Windows module built for the other width is refused with an error
-- that says so.
--
-- Text: Lua strings are bytes, and the module passes 8-bit text through
-- untouched: names go as they are (UTF-8 when the source is), the folder comes
-- back as the module's bytes.
--
--     local brenlow = require("brenlow")
--     local steam = brenlow.load()
--     steam:session(function()
--         steam:write_file("saves/slot1.sav", "level=3")
--         local data = steam:read_file("saves/slot1.sav")
--     end)

local ffi = require("ffi")

local brenlow = {}

brenlow.FOLDER_BUFFER_BYTES = 512

-- Each export exactly as include/brenlow.h declares it: cdecl (what the
-- 32-bit Windows build needs; x86-64 and the other systems have only their
-- one convention, and LuaJIT ignores the word there), one-byte booleans except
-- the 32-bit Tarvik_IsSteamInited, signed 32-bit counts, a signed 64-bit
-- timestamp. The folder is a pointer into the module's own buffer: it is
-- copied from there, never freed.
brenlow.DECLARATIONS = [[
bool __cdecl Tarvik_Init(void);
void __cdecl Tarvik_Shutdown(void);
int32_t __cdecl Tarvik_IsSteamInited(void);
const char *__cdecl Tarvik_GetUserDataFolder(void);
bool __cdecl Tarvik_UnlockAchievement(const char *name);
bool __cdecl Tarvik_IsAchievementUnlocked(const char *name, bool *unlocked);
bool __cdecl Tarvik_IsCloudEnabled(void);
bool __cdecl Tarvik_WriteFile(const char *file, const void *data, int32_t bytes);
int32_t __cdecl Tarvik_ReadFile(const char *file, void *buffer, int32_t capacity);
bool __cdecl Tarvik_DeleteFile(const char *file);
int32_t __cdecl Tarvik_GetFileSize(const char *file);
int64_t __cdecl Tarvik_GetFileTimestamp(const char *file);
]]
ffi.cdef(brenlow.DECLARATIONS)

local INT32_MAX = 0x7FFFFFFF

local PROCESS_WIDTH = ffi.abi("32bit") and 32 or 64

-- The file a process on system (ffi.os's name for it) of the given pointer
-- width loads; without them, this process's.
function brenlow.file_name(system, width)
    if (system or ffi.os) ~= "Windows" then
        return "libBrenlow.so"
    end
    return (width or PROCESS_WIDTH) == 32 and "Brenlow.dll" or "Brenlow64.dll"
end

local function little_endian(bytes, at, count)
    local value = 0
    for i = count, 1, -1 do
        value = value * 256 + bytes:byte(at + i - 1)
    end
    return value
end

local MACHINE_WIDTHS = { [0x014C] = 32, [0x8664] = 64, [0xAA64] = 64 } -- x86, x64, ARM64

-- The width a Windows module was built for, from its PE header: 32 or 64;
-- 0 when path names no readable PE file.
function brenlow.windows_module_width(path)
    local file = io.open(path, "rb")
    if not file then
        return 0
    end
    local header = file:read(0x40)
    local signature
    if header and #header == 0x40 and header:sub(1, 2) == "MZ" then
        file:seek("set", little_endian(header, 0x3C + 1, 4))
        signature = file:read(6)
    end
    file:close()
    if not signature or #signature < 6 or signature:sub(1, 4) ~= "PE\0\0" then
        return 0
    end
    return MACHINE_WIDTHS[little_endian(signature, 5, 2)] or 0
end

-- The name as the module takes it: 8-bit text, which cannot hold a NUL (the
-- module would read only up to it).
local function text(name)
    if type(name) ~= "string" then
        error("a name is a string, not " .. type(name), 3)
    end
    if name:find("\0", 1, true) then
        error("a name cannot hold a NUL byte", 3)
    end
    return name
end

local function exists(path)
    local file = io.open(path, "rb")
    if file then
        file:close()
    end
    return file ~= nil
end

local Module = {}
Module.__index = Module

-- The module, loaded, with its exports bound: native holds them as they are,
-- the methods are the idiomatic layer over them.
function brenlow.load(path)
    if path == nil then
        local here = debug.getinfo(1, "S").source:match("^@(.*[/\\])") or ""
        local beside = here .. brenlow.file_name()
        path = exists(beside) and beside or brenlow.file_name()
    end
    local width = brenlow.windows_module_width(path)
    if width ~= 0 and width ~= PROCESS_WIDTH then
        error(string.format("%s is a %d-bit module and this process is %d-bit: Brenlow.dll is for "
            .. "32-bit processes, Brenlow64.dll for 64-bit ones", path, width, PROCESS_WIDTH), 2)
    end
    return setmetatable({ native = ffi.load(path), path = path }, Module)
end

local function finish_session(module, ok, ...)
    module:shutdown()
    if not ok then
        error((...), 0)
    end
    return ...
end

-- Calls fn(module, ...) between Tarvik_Init and Tarvik_Shutdown and answers
-- what fn answers. When fn raises, shuts down and raises the same error
-- again. Raises without calling fn when Tarvik_Init answers false.
function Module:session(fn, ...)
    if not self:init() then
        error("Tarvik_Init answered false: the platform API did not start "
            .. "(is the Steam client running, and does the game have its app id?)", 2)
    end
    return finish_session(self, pcall(fn, self, ...))
end

function Module:init()
    return self.native.Tarvik_Init()
end

function Module:shutdown()
    self.native.Tarvik_Shutdown()
end

function Module:is_steam_inited()
    return self.native.Tarvik_IsSteamInited() ~= 0
end

-- The folder the platform reports: the module's bytes up to the NUL (at most
-- the buffer's 512), copied; "" when it has none.
function Module:user_data_folder()
    local folder = ffi.string(self.native.Tarvik_GetUserDataFolder(), brenlow.FOLDER_BUFFER_BYTES)
    return folder:sub(1, (folder:find("\0", 1, true) or #folder + 1) - 1)
end

-- Sets the achievement and has the platform store it; true when the platform
-- accepted it.
function Module:unlock_achievement(name)
    return self.native.Tarvik_UnlockAchievement(text(name))
end

-- true or false; nil when the platform gave no answer (an unknown name, no
-- stats interface).
function Module:is_achievement_unlocked(name)
    local unlocked = ffi.new("bool[1]")
    if not self.native.Tarvik_IsAchievementUnlocked(text(name), unlocked) then
        return nil
    end
    return unlocked[0]
end

function Module:is_cloud_enabled()
    return self.native.Tarvik_IsCloudEnabled()
end

-- Writes data (a string, any bytes) as the named cloud file, replacing it;
-- false when the platform refused.
function Module:write_file(name, data)
    name = text(name)
    if type(data) ~= "string" then
        error("the data is a string, not " .. type(data), 2)
    end
    if #data > INT32_MAX then
        error("the module writes at most 2^31-1 bytes at once", 2)
    end
    return self.native.Tarvik_WriteFile(name, data, #data)
end

-- The whole named cloud file as a string: its size, then that many bytes
-- read. "" for an empty file; nil when there is none or it could not be read
-- (the module answers size 0 for a missing file and an empty one alike: only
-- a file that is there has a timestamp).
function Module:read_file(name)
    name = text(name)
    local size = self.native.Tarvik_GetFileSize(name)
    if size <= 0 then
        -- Size 0 is both a missing file and an empty one: only a file that
        -- is there has a timestamp.
        if size == 0 and self.native.Tarvik_GetFileTimestamp(name) ~= 0 then
            return ""
        end
        return nil
    end
    local buffer = ffi.new("uint8_t[?]", size)
    local read = self.native.Tarvik_ReadFile(name, buffer, size)
    if read <= 0 then
        return nil
    end
    return ffi.string(buffer, math.min(read, size))
end

function Module:delete_file(name)
    return self.native.Tarvik_DeleteFile(text(name))
end

-- The file's size in bytes; 0 when it is missing.
function Module:file_size(name)
    return self.native.Tarvik_GetFileSize(text(name))
end

-- The file's timestamp as the platform gives it (seconds since 1970), as a
-- number: exact below 2^53, which every date is. 0 when it is missing.
function Module:file_timestamp(name)
    return tonumber(self.native.Tarvik_GetFileTimestamp(text(name)))
end

return brenlow
