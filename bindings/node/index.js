'use strict';
// brenlow -- the Brenlow module for Node.js, NW.js and Electron, through the
// koffi FFI: no compiled add-on of its own.
//
// Which file it loads: Brenlow.dll is a 32-bit Windows module and loads only
// into a 32-bit process; a 64-bit Windows process loads the 64-bit companion
// Brenlow64.dll, macOS libBrenlow.dylib, and any other system libBrenlow.so.
// load() looks for that file by full path in a short fixed list of folders
// (moduleFolders), fixed when this file is first required, and fails naming
// every path it tried; it never hands a bare name to the system's search
// unless the caller passes one to load(name). A Windows module built for the
// other width is refused with an error that says so.
//
// Text: the module passes 8-bit text through untouched. Names given as
// strings are encoded as UTF-8; names given as a Buffer or Uint8Array go as
// their bytes. The user data folder comes back as the module's bytes, or
// decoded as UTF-8.
//
//     const steam = require('brenlow').load();
//     steam.session(() => {
//         steam.writeFile('saves/slot1.sav', 'level=3');
//         const data = steam.readFile('saves/slot1.sav');
//     });

const fs = require('fs');
const path = require('path');
const koffi = require('koffi');

const FOLDER_BUFFER_BYTES = 512;
const INT32_MAX = 0x7fffffff;

// Each export's result and arguments exactly as the module declares them,
// all cdecl (which only 32-bit Windows tells from other conventions).
// Booleans are one byte, except the 32-bit Tarvik_IsSteamInited. Counts are
// signed 32-bit, the timestamp signed 64-bit. The folder is a pointer into the
// module's own buffer, read from there: declared as a string, the FFI would
// decode it itself. The out flag is a one-byte buffer of ours.
const EXPORTS = {
    Tarvik_Init: ['bool', []],
    Tarvik_Shutdown: ['void', []],
    Tarvik_IsSteamInited: ['int32_t', []],
    Tarvik_GetUserDataFolder: ['const void *', []],
    Tarvik_UnlockAchievement: ['bool', ['const char *']],
    Tarvik_IsAchievementUnlocked: ['bool', ['const char *', 'bool *']],
    Tarvik_IsCloudEnabled: ['bool', []],
    Tarvik_WriteFile: ['bool', ['const char *', 'const void *', 'int32_t']],
    Tarvik_ReadFile: ['int32_t', ['const char *', 'void *', 'int32_t']],
    Tarvik_DeleteFile: ['bool', ['const char *']],
    Tarvik_GetFileSize: ['int32_t', ['const char *']],
    Tarvik_GetFileTimestamp: ['int64_t', ['const char *']],
};

/** The module cannot be used as asked. */
class BrenlowError extends Error {}
BrenlowError.prototype.name = 'BrenlowError';

/** The width of this process: 32 or 64. */
function processWidth() {
    return ['ia32', 'arm'].includes(process.arch) ? 32 : 64;
}

/** The file this process loads. */
function fileName() {
    if (process.platform === 'win32') {
        return processWidth() === 32 ? 'Brenlow.dll' : 'Brenlow64.dll';
    }
    return process.platform === 'darwin' ? 'libBrenlow.dylib' : 'libBrenlow.so';
}

/** The folders load() looks in, in order: the binding's own folder, unless it
 * lies inside an archive (Electron's app.asar), which Electron's fs reads but
 * the system's loader cannot; then the host program's folder, where NW.js and
 * Electron games keep their libraries; and when that is a macOS bundle's
 * Contents/MacOS, the bundle's Contents/Frameworks. */
function moduleFolders(bindingFolder, program) {
    const inArchive = bindingFolder.split(/[\\/]/).some((part) => part.toLowerCase().endsWith('.asar'));
    const programFolder = path.dirname(program);
    const folders = inArchive ? [programFolder] : [bindingFolder, programFolder];
    if (path.basename(programFolder) === 'MacOS' && path.basename(path.dirname(programFolder)) === 'Contents') {
        folders.push(path.join(path.dirname(programFolder), 'Frameworks'));
    }
    return [...new Set(folders)];
}

// Fixed now: a game may change its working folder later, and neither folder
// depends on it.
const MODULE_FOLDERS = moduleFolders(__dirname, process.execPath);

// Windows looks for what a library loaded by a full path imports (the
// module's steam_api.dll) beside the program, in the system's folders, the
// working folder and on PATH, but not beside the library, unless it is loaded
// with this flag, which is defined for absolute paths only.
const LOAD_WITH_ALTERED_SEARCH_PATH = 0x8;
let kernel32 = null;

/** Loads the library at the absolute path file on Windows with its own folder
 * searched first. koffi's own load tries a plain LoadLibraryW first and takes
 * no flags; once the module is in the process, that call answers it as it is. */
function loadBesideItsLibraries(file) {
    if (kernel32 === null) {
        const library = koffi.load('kernel32.dll');
        kernel32 = {
            LoadLibraryExW: library.func('__stdcall', 'LoadLibraryExW', 'void *', ['str16', 'void *', 'uint32_t']),
            GetLastError: library.func('__stdcall', 'GetLastError', 'uint32_t', []),
        };
    }
    if (!kernel32.LoadLibraryExW(file, null, LOAD_WITH_ALTERED_SEARCH_PATH)) {
        throw new BrenlowError(`cannot load ${file}: Windows error ${kernel32.GetLastError()} ` +
                               '(126: it, or a library it needs beside it, is missing)');
    }
}

/** The file as it is loaded: a bare name as it is, for the system's search
 * to find; any other path made absolute, against the working folder. */
function loadedPath(file) {
    return path.basename(file) === file ? file : path.resolve(file);
}

/** The library at file, as loadedPath gives it. */
function openLibrary(file) {
    if (process.platform === 'win32' && path.isAbsolute(file)) {
        loadBesideItsLibraries(file);
    }
    return koffi.load(file);
}

/** The width a Windows module was built for, from its PE header: 32 or 64;
 * 0 when file names no readable PE file. */
function windowsModuleWidth(file) {
    let header;
    try {
        const descriptor = fs.openSync(file, 'r');
        try {
            header = Buffer.alloc(0x40);
            if (fs.readSync(descriptor, header, 0, 0x40, 0) < 0x40 || header.toString('latin1', 0, 2) !== 'MZ') {
                return 0;
            }
            const signature = Buffer.alloc(6);
            if (fs.readSync(descriptor, signature, 0, 6, header.readUInt32LE(0x3c)) < 6 ||
                signature.toString('latin1', 0, 4) !== 'PE\0\0') {
                return 0;
            }
            header = signature;
        } finally {
            fs.closeSync(descriptor);
        }
    } catch {
        return 0;
    }
    const machine = header.readUInt16LE(4);
    return { 0x014c: 32, 0x8664: 64, 0xaa64: 64 }[machine] || 0; // x86, x64, ARM64
}

/** A string's UTF-8 bytes, or a Buffer's or Uint8Array's own; what says what
 * the value is for, in the error for any other kind of value. */
function bytesOf(value, what) {
    if (typeof value === 'string') {
        return Buffer.from(value, 'utf8');
    }
    if (value instanceof Uint8Array) {
        return value;
    }
    throw new TypeError(`${what} a string, Buffer or Uint8Array, not ${value === null ? 'null' : typeof value}`);
}

/** The name as the module takes it: 8-bit text with its NUL, which the text
 * itself cannot hold. A Buffer is copied, since the FFI would hand over its
 * bytes as they are, with no NUL after them. What native's exports take. */
function nameBytes(name) {
    const bytes = bytesOf(name, 'a name is');
    if (bytes.includes(0)) {
        throw new RangeError('a name cannot hold a NUL byte');
    }
    const terminated = Buffer.alloc(bytes.length + 1);
    terminated.set(bytes);
    return terminated;
}

/** The module, loaded, with its exports bound. native holds them as they
 * are; the methods are the idiomatic layer over them. */
class Module {
    constructor(file) {
        const width = windowsModuleWidth(file);
        if (width && width !== processWidth()) {
            throw new BrenlowError(
                `${file} is a ${width}-bit module and this process is ${processWidth()}-bit: ` +
                'Brenlow.dll is for 32-bit processes, Brenlow64.dll for 64-bit ones');
        }
        this.path = loadedPath(file);
        this.library = openLibrary(this.path);
        this.native = {};
        for (const [name, [result, argumentTypes]] of Object.entries(EXPORTS)) {
            this.native[name] = this.library.func('__cdecl', name, result, argumentTypes);
        }
    }

    /** Calls fn(this) between init and shutdown, and answers what it
     * answers. Shuts down when fn throws, and when the promise it answers
     * settles. Throws BrenlowError when Tarvik_Init answers false. */
    session(fn) {
        if (!this.init()) {
            throw new BrenlowError('Tarvik_Init answered false: the platform API did not start ' +
                                   '(is the Steam client running, and does the game have its app id?)');
        }
        let result;
        try {
            result = fn(this);
        } catch (error) {
            this.shutdown();
            throw error;
        }
        if (result !== null && typeof result === 'object' && typeof result.then === 'function') {
            return Promise.resolve(result).finally(() => this.shutdown());
        }
        this.shutdown();
        return result;
    }

    init() {
        return this.native.Tarvik_Init();
    }

    shutdown() {
        this.native.Tarvik_Shutdown();
    }

    isSteamInited() {
        return this.native.Tarvik_IsSteamInited() !== 0;
    }

    /** The folder the platform reports, as the module's bytes up to the NUL
     * (at most the buffer's 512), copied out of the module's buffer; empty
     * when it has none. */
    userDataFolderBytes() {
        const bytes = Buffer.from(koffi.decode(this.native.Tarvik_GetUserDataFolder(), 'uint8_t', FOLDER_BUFFER_BYTES));
        const end = bytes.indexOf(0);
        return end < 0 ? bytes : bytes.subarray(0, end);
    }

    /** The folder decoded as UTF-8; bytes that are not UTF-8 read as U+FFFD. */
    userDataFolder() {
        return this.userDataFolderBytes().toString('utf8');
    }

    /** Sets the achievement and has the platform store it; true when the
     * platform accepted it. */
    unlockAchievement(name) {
        return this.native.Tarvik_UnlockAchievement(nameBytes(name));
    }

    /** true or false; null when the platform gave no answer (an unknown name,
     * no stats interface). */
    isAchievementUnlocked(name) {
        const unlocked = Buffer.alloc(1);
        if (!this.native.Tarvik_IsAchievementUnlocked(nameBytes(name), unlocked)) {
            return null;
        }
        return unlocked[0] !== 0;
    }

    isCloudEnabled() {
        return this.native.Tarvik_IsCloudEnabled();
    }

    /** Writes data (a Buffer, a Uint8Array, or a string, encoded as UTF-8) as
     * the named cloud file, replacing it; false when the platform refused. */
    writeFile(name, data) {
        const bytes = bytesOf(data, 'data is');
        if (bytes.length > INT32_MAX) {
            throw new RangeError(`a cloud file holds at most ${INT32_MAX} bytes, not ${bytes.length}`);
        }
        return this.native.Tarvik_WriteFile(nameBytes(name), bytes, bytes.length);
    }

    /** The whole named cloud file as a Buffer: its size, then that many bytes
     * read. null when there is none; an empty Buffer for an empty file. */
    readFile(name) {
        const file = nameBytes(name);
        const size = this.native.Tarvik_GetFileSize(file);
        if (size <= 0) {
            // Size 0 is both a missing file and an empty one: only a file
            // that is there has a timestamp.
            return size === 0 && this.native.Tarvik_GetFileTimestamp(file) != 0 ? Buffer.alloc(0) : null;
        }
        const buffer = Buffer.alloc(size);
        const read = this.native.Tarvik_ReadFile(file, buffer, size);
        return read > 0 ? buffer.subarray(0, read) : null;
    }

    deleteFile(name) {
        return this.native.Tarvik_DeleteFile(nameBytes(name));
    }

    /** The file's size in bytes; 0 when it is missing. */
    fileSize(name) {
        return this.native.Tarvik_GetFileSize(nameBytes(name));
    }

    /** The file's timestamp exactly as the platform gives it (seconds since
     * 1970), all 64 bits: a number up to 2^53 either way, where a number
     * holds it exactly, and a bigint beyond (the FFI's own choice); 0 when
     * it is missing. */
    fileTimestamp(name) {
        return this.native.Tarvik_GetFileTimestamp(nameBytes(name));
    }
}

/** The module at file; without one, the file for this process in the first
 * of the folders moduleFolders gives that holds it. */
function load(file) {
    if (file === undefined || file === null) {
        const tried = MODULE_FOLDERS.map((folder) => path.join(folder, fileName()));
        file = tried.find((candidate) => fs.existsSync(candidate));
        if (file === undefined) {
            throw new BrenlowError(`no ${fileName()} beside the binding or the program: tried ${tried.join(', ')} ` +
                                   '(or name the file: load(path))');
        }
    }
    return new Module(file);
}

module.exports = {
    load, Module, BrenlowError, fileName, moduleFolders, windowsModuleWidth, nameBytes, FOLDER_BUFFER_BYTES,
};
