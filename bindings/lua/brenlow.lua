-- brenlow.lua -- the Brenlow module for LuaJIT, through its ffi alone.
--
-- Which file it loads: Brenlow.dll is a 32-bit Windows module and loads only
-- into a 32-bit process. A 64-bit LuaJIT on Windows loads the 64-bit
-- companion Brenlow64.dll instead, macOS libBrenlow.dylib, and any other
-- system libBrenlow.so. load() looks for that file in a short fixed list of
-- folders, each by full path, and loads nothing else: beside this file, then
-- beside the host program (brenlow.SEARCH_FOLDERS, found once when this file
-- is loaded, since a game may change its working folder later). load(path)
-- loads the file named: a bare name as the system's own search finds it, any
-- other path made absolute first. A Windows module built for the other width
-- is refused with an error that says so.
--
-- Text: Lua strings are bytes, and the module passes 8-bit text through
-- untouched: names go as they are (UTF-8 when the source is), the folder comes
-- back as the module's bytes. Paths given to load() are UTF-8.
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
    system = system or ffi.os
    if system == "Windows" then
        return (width or PROCESS_WIDTH) == 32 and "Brenlow.dll" or "Brenlow64.dll"
    end
    return system == "OSX" and "libBrenlow.dylib" or "libBrenlow.so"
end

-- What the loader needs of the system, by full path and in UTF-8: read a
-- file's first bytes, the working folder, the host program's path, make a
-- path absolute, and open a library and find its exports. Each declaration
-- on its own, so that one a host has already made (the same, or with its
-- own spelling of a type) leaves the others to be made.
local function declare(declarations)
    for declaration in declarations:gmatch("[^\n]+") do
        pcall(ffi.cdef, declaration)
    end
end

local system = { separator = ffi.os == "Windows" and "\\" or "/" }

local function with_separator(folder)
    return folder:find("[/\\]$") and folder or folder .. system.separator
end

if ffi.os == "Windows" then
    declare([[
int __stdcall MultiByteToWideChar(unsigned int code_page, unsigned long flags, const char *text, int bytes, wchar_t *wide, int wide_count);
int __stdcall WideCharToMultiByte(unsigned int code_page, unsigned long flags, const wchar_t *wide, int wide_count, char *text, int bytes, const char *default_char, int *used_default);
void *__stdcall LoadLibraryExW(const wchar_t *name, void *file, unsigned long flags);
void *__stdcall GetProcAddress(void *module, const char *name);
unsigned long __stdcall GetFullPathNameW(const wchar_t *name, unsigned long count, wchar_t *buffer, wchar_t **file_part);
unsigned long __stdcall GetModuleFileNameW(void *module, wchar_t *buffer, unsigned long count);
unsigned long __stdcall GetLastError(void);
void *_wfopen(const wchar_t *name, const wchar_t *mode);
size_t fread(void *buffer, size_t size, size_t count, void *file);
int fclose(void *file);
]])
    local CP_ACP, CP_UTF8 = 0, 65001
    local LOAD_WITH_ALTERED_SEARCH_PATH = 0x8
    local LONGEST_PATH = 32768

    -- text in code_page as a NUL-terminated UTF-16 string, and its length
    local function wide(text, code_page)
        local count = ffi.C.MultiByteToWideChar(code_page or CP_UTF8, 0, text, #text, nil, 0)
        local buffer = ffi.new("wchar_t[?]", count + 1)
        ffi.C.MultiByteToWideChar(code_page or CP_UTF8, 0, text, #text, buffer, count)
        return buffer, count
    end

    local function utf8(buffer, count)
        local bytes = ffi.C.WideCharToMultiByte(CP_UTF8, 0, buffer, count, nil, 0, nil, nil)
        local text = ffi.new("char[?]", bytes + 1)
        ffi.C.WideCharToMultiByte(CP_UTF8, 0, buffer, count, text, bytes, nil, nil)
        return ffi.string(text, bytes)
    end

    -- The path a call writes into a buffer of the longest path, in UTF-8;
    -- nil when it fails.
    local function path_from(call)
        local buffer = ffi.new("wchar_t[?]", LONGEST_PATH)
        local count = tonumber(call(buffer, LONGEST_PATH))
        if count == 0 or count >= LONGEST_PATH then
            return nil
        end
        return utf8(buffer, count)
    end

    function system.full_path(path)
        return path_from(function(buffer, count)
            return ffi.C.GetFullPathNameW(wide(path), count, buffer, nil)
        end)
    end
    function system.program()
        return path_from(function(buffer, count) return ffi.C.GetModuleFileNameW(nil, buffer, count) end)
    end
    -- Lua's own file functions, and so its chunk names, speak the ANSI code
    -- page.
    function system.from_lua_path(path)
        return utf8(wide(path, CP_ACP))
    end
    function system.head(path, bytes)
        local file = ffi.C._wfopen(wide(path), (wide("rb")))
        if file == nil then
            return nil
        end
        local buffer = ffi.new("uint8_t[?]", bytes)
        local read = ffi.C.fread(buffer, 1, bytes, file)
        ffi.C.fclose(file)
        return ffi.string(buffer, read)
    end
    -- A drive alone (C:name) names a file as a folder does, and the flag is
    -- defined only for the full path load() then makes of it.
    system.path_marks = "[/\\:]"
    -- A path loads with the folder it names searched first for its imports
    -- (the platform library beside the module); ffi.load would read it in the
    -- ANSI code page and search the program's folder, the working folder and
    -- PATH instead.
    function system.open(path)
        local flags = path:find(system.path_marks) and LOAD_WITH_ALTERED_SEARCH_PATH or 0
        local handle = ffi.C.LoadLibraryExW(wide(path), nil, flags)
        if handle == nil then
            error(string.format("cannot load %s: Windows error %d", path, tonumber(ffi.C.GetLastError())), 3)
        end
        return handle, function(export)
            local address = ffi.C.GetProcAddress(handle, export)
            if address == nil then
                error(string.format("%s has no export %s", path, export), 4)
            end
            return address
        end
    end
else
    declare([[
char *getcwd(char *buffer, size_t size);
ssize_t readlink(const char *path, char *buffer, size_t size);
int _NSGetExecutablePath(char *buffer, uint32_t *size);
]])
    local LONGEST_PATH = 4096
    system.path_marks = "/"

    -- "." and ".." taken out by name, as GetFullPathNameW does on Windows.
    function system.full_path(path)
        if path:sub(1, 1) ~= "/" then
            local buffer = ffi.new("char[?]", LONGEST_PATH)
            if ffi.C.getcwd(buffer, LONGEST_PATH) == nil then
                return nil
            end
            path = ffi.string(buffer) .. "/" .. path
        end
        local parts = {}
        for part in path:gmatch("[^/]+") do
            if part == ".." then
                parts[#parts] = nil
            elseif part ~= "." then
                parts[#parts + 1] = part
            end
        end
        return "/" .. table.concat(parts, "/")
    end
    function system.program()
        local buffer = ffi.new("char[?]", LONGEST_PATH)
        if ffi.os == "OSX" then
            local size = ffi.new("uint32_t[1]", LONGEST_PATH)
            local ok, answer = pcall(function() return ffi.C._NSGetExecutablePath(buffer, size) end)
            return ok and answer == 0 and ffi.string(buffer) or nil
        end
        local ok, count = pcall(function() return ffi.C.readlink("/proc/self/exe", buffer, LONGEST_PATH) end)
        if not ok or count <= 0 or count >= LONGEST_PATH then
            return nil
        end
        return ffi.string(buffer, count)
    end
    function system.from_lua_path(path)
        return path
    end
    function system.head(path, bytes)
        local file = io.open(path, "rb")
        if not file then
            return nil
        end
        local data = file:read(bytes)
        file:close()
        return data
    end
    function system.open(path)
        local library = ffi.load(path)
        return library, function(export) return ffi.cast("void *", library[export]) end
    end
end

local function folder_of(path)
    return path:match("^(.*[/\\])")
end

local function little_endian(bytes, at, count)
    local value = 0
    for i = count, 1, -1 do
        value = value * 256 + bytes:byte(at + i - 1)
    end
    return value
end

local MACHINE_WIDTHS = { [0x014C] = 32, [0x8664] = 64, [0xAA64] = 64 } -- x86, x64, ARM64
local PE_HEADER_BYTES = 4096 -- linkers put the PE signature within the first page

-- The width a Windows module was built for, from its PE header: 32 or 64;
-- 0 when path names no readable PE file.
function brenlow.windows_module_width(path)
    local head = system.head(path, PE_HEADER_BYTES)
    if not head or #head < 0x40 or head:sub(1, 2) ~= "MZ" then
        return 0
    end
    local at = little_endian(head, 0x3C + 1, 4) + 1
    if head:sub(at, at + 3) ~= "PE\0\0" or #head < at + 5 then
        return 0
    end
    return MACHINE_WIDTHS[little_endian(head, at + 4, 2)] or 0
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

-- The folder this file is in, by full path: nil when it came from no file.
-- A chunk name is the path as the host gave it: a relative one is against
-- the working folder of now, except under LOVE, which names a chunk by its
-- path inside the game. That is a real folder only when the game is one
-- (love GAMEFOLDER); a .love archive's or a fused executable's files cannot
-- be loaded by the system, which is why such a game keeps its libraries
-- beside the archive or the executable, in getSourceBaseDirectory().
local function binding_folder()
    local file = debug.getinfo(1, "S").source:match("^@(.+)$")
    if not file then
        return nil
    end
    local game = type(love) == "table" and type(love.filesystem) == "table" and love.filesystem
    if game and game.getSource and not file:find("^[/\\]") and not file:find("^%a:") then
        local inside = with_separator(game.getSource()) .. file
        if system.head(inside, 1) then
            return folder_of(inside)
        end
        return with_separator(game.getSourceBaseDirectory())
    end
    local full = system.full_path(system.from_lua_path(file))
    return full and folder_of(full)
end

-- The folders load() looks in, in order, each by full path and ending in a
-- separator.
local function search_folders()
    local folders, seen = {}, {}
    local function add(folder)
        if folder and not seen[folder] then
            folders[#folders + 1], seen[folder] = folder, true
        end
    end
    add(binding_folder())
    local program = system.program()
    local beside_program = program and folder_of(program)
    add(beside_program)
    -- An application bundle keeps its libraries in Contents/Frameworks.
    if ffi.os == "OSX" and beside_program then
        local contents = beside_program:match("^(.*/Contents/)MacOS/$")
        add(contents and contents .. "Frameworks/")
    end
    return folders
end
brenlow.SEARCH_FOLDERS = search_folders()

-- Each export's pointer type, from its declaration.
local EXPORT_TYPES = {}
for result, name, arguments in brenlow.DECLARATIONS:gmatch("([^\n]-)%s*__cdecl%s+(Tarvik_%w+)(%b());") do
    EXPORT_TYPES[name] = ffi.typeof(result .. " (__cdecl *)" .. arguments)
end

local Module = {}
Module.__index = Module

-- The module, loaded, with its exports bound: native holds them as they are,
-- the methods are the idiomatic layer over them. Without a path, the first
-- of SEARCH_FOLDERS that holds the module's file; an error naming each path
-- tried when none does. path holds the file as it was loaded: a bare name as
-- given, any other path absolute.
function brenlow.load(path)
    if path == nil then
        local tried = {}
        for _, folder in ipairs(brenlow.SEARCH_FOLDERS) do
            local candidate = folder .. brenlow.file_name()
            if system.head(candidate, 1) then
                path = candidate
                break
            end
            tried[#tried + 1] = candidate
        end
        if not path then
            error(string.format("%s is in none of the folders it is looked for in: tried %s",
                brenlow.file_name(), #tried > 0 and table.concat(tried, ", ") or "none"), 2)
        end
    elseif path:find(system.path_marks) then
        -- Against the working folder of now, as the system would read it.
        path = system.full_path(path) or path
    end
    local width = brenlow.windows_module_width(path)
    if width ~= 0 and width ~= PROCESS_WIDTH then
        error(string.format("%s is a %d-bit module and this process is %d-bit: Brenlow.dll is for "
            .. "32-bit processes, Brenlow64.dll for 64-bit ones", path, width, PROCESS_WIDTH), 2)
    end
    local library, address_of = system.open(path)
    local native = {}
    for name, pointer_type in pairs(EXPORT_TYPES) do
        native[name] = ffi.cast(pointer_type, address_of(name))
    end
    -- library keeps the module loaded for as long as its exports are used.
    return setmetatable({ native = native, path = path, library = library }, Module)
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
