// The Brenlow module for Node.js, NW.js and Electron (index.js).

/// <reference types="node" />

/** The module cannot be used as asked: a Windows module of the other width,
 * or a session whose Tarvik_Init answered false. */
export class BrenlowError extends Error {}

/** A name as the module takes it: a string, encoded as UTF-8, or its bytes.
 * It cannot hold a NUL (RangeError). */
export type Name = string | Uint8Array;

/** A 64-bit value exactly: a number up to 2^53 either way, a bigint beyond. */
export type Int64 = number | bigint;

/** The twelve exports as the FFI binds them, with the module's own types. */
export interface NativeExports {
    Tarvik_Init(): boolean;
    Tarvik_Shutdown(): void;
    /** The one boolean of four bytes: 0 or 1. */
    Tarvik_IsSteamInited(): number;
    /** The address of the module's 512-byte folder buffer. */
    Tarvik_GetUserDataFolder(): bigint;
    Tarvik_UnlockAchievement(name: Uint8Array): boolean;
    Tarvik_IsAchievementUnlocked(name: Uint8Array, unlocked: Uint8Array): boolean;
    Tarvik_IsCloudEnabled(): boolean;
    Tarvik_WriteFile(file: Uint8Array, data: Uint8Array, bytes: number): boolean;
    Tarvik_ReadFile(file: Uint8Array, buffer: Uint8Array, capacity: number): number;
    Tarvik_DeleteFile(file: Uint8Array): boolean;
    Tarvik_GetFileSize(file: Uint8Array): number;
    Tarvik_GetFileTimestamp(file: Uint8Array): Int64;
}

export class Module {
    /** Loads the module at file; a Windows module of the other width throws
     * BrenlowError. */
    constructor(file: string);
    /** The file as it was loaded: a bare name as given, any other path absolute. */
    readonly path: string;
    /** The exports as they are; names passed here need their NUL (nameBytes). */
    readonly native: NativeExports;

    /** Calls fn(this) between init() and shutdown() and answers what fn
     * answers. Shuts down when fn throws, or when the promise fn answers
     * settles. Throws BrenlowError, without calling fn, when init() answers
     * false. */
    session<T>(fn: (module: this) => T): T;

    init(): boolean;
    shutdown(): void;
    isSteamInited(): boolean;
    /** The folder decoded as UTF-8; bytes that are not UTF-8 read as U+FFFD.
     * Empty when the platform has none. */
    userDataFolder(): string;
    /** The folder as the module's bytes, copied out of its buffer up to the NUL. */
    userDataFolderBytes(): Buffer;
    unlockAchievement(name: Name): boolean;
    /** true or false; null when the platform gives no answer (an unknown
     * name, no stats interface). */
    isAchievementUnlocked(name: Name): boolean | null;
    isCloudEnabled(): boolean;
    /** Writes data (a string is encoded as UTF-8) as the named cloud file,
     * replacing it; false when the platform refused. */
    writeFile(name: Name, data: Uint8Array | string): boolean;
    /** The whole file; null when there is none, an empty Buffer for an
     * empty file. */
    readFile(name: Name): Buffer | null;
    deleteFile(name: Name): boolean;
    /** The size in bytes, a signed 32-bit count; 0 when the file is missing. */
    fileSize(name: Name): number;
    /** The timestamp exactly as the platform gives it, all 64 bits (seconds
     * since 1970): a number up to 2^53 either way, a bigint beyond; 0 when
     * the file is missing. */
    fileTimestamp(name: Name): Int64;
}

/** The module at file (a bare name: as the system's search finds it; any
 * other path: made absolute); without one, fileName() in the first of the
 * folders moduleFolders gives for this binding and process.execPath that
 * holds it, or a BrenlowError naming every path tried. */
export function load(file?: string): Module;

/** The folders load() looks in, in order: bindingFolder unless it lies inside
 * an app.asar, the program's folder, and a macOS bundle's Contents/Frameworks
 * when the program is in its Contents/MacOS. */
export function moduleFolders(bindingFolder: string, program: string): string[];

/** The file this process loads: Brenlow.dll, Brenlow64.dll, libBrenlow.dylib or libBrenlow.so. */
export function fileName(): string;

/** The width a Windows module was built for, from its PE header: 32 or 64;
 * 0 when file names no readable PE file. */
export function windowsModuleWidth(file: string): 0 | 32 | 64;

/** A name as the module takes it, for Module.native: its UTF-8 or its own
 * bytes, copied, and a NUL. One holding a NUL throws RangeError. */
export function nameBytes(name: Name): Buffer;

/** The size of the module's folder buffer, its NUL included. */
export const FOLDER_BUFFER_BYTES: 512;
