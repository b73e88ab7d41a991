// Brenlow.cs -- the Brenlow module for C# hosts. Drop this one file into the
// project; it needs nothing beyond the base class library.
//
// Which file it loads: Brenlow.dll is a 32-bit Windows module and loads only
// into a 32-bit process (build the host for x86, or AnyCPU with "Prefer
// 32-bit"). A 64-bit process on Windows loads the 64-bit companion
// Brenlow64.dll instead, macOS libBrenlow.dylib, and any other system
// libBrenlow.so. Without a path the binding looks for that file by full path
// in a short fixed list of folders (BrenlowModule.Folders), fixed when the
// binding is first used, and fails naming every path it tried; a bare name
// reaches the system's search only when the caller passes one. A Windows
// module built for the other width is refused with an error that says so.
//
// Text: the module passes 8-bit text through untouched. Names given as byte
// arrays go as they are; names given as strings are encoded as UTF-8. The user
// data folder comes back as the module's bytes, or decoded as UTF-8.
//
// The exports are bound by name into delegates that spell out each boundary
// type (NativeMethods); BrenlowModule holds them, and BrenlowSession is the
// idiomatic layer: init when it starts, shutdown when it is disposed.

using System;
using System.Collections.Generic;
using System.Collections.ObjectModel;
using System.IO;
using System.Runtime.InteropServices;
using System.Text;

namespace Brenlow
{
    /// <summary>The twelve exports exactly as the module declares them: cdecl;
    /// booleans of one byte (the runtime's default would read four, and the
    /// three above the first are garbage here); Tarvik_IsSteamInited a 32-bit
    /// int; sizes and counts int; timestamps long. Names are NUL-terminated
    /// 8-bit text.</summary>
    public static class NativeMethods
    {
        [UnmanagedFunctionPointer(CallingConvention.Cdecl)]
        [return: MarshalAs(UnmanagedType.I1)]
        public delegate bool Tarvik_Init();

        [UnmanagedFunctionPointer(CallingConvention.Cdecl)]
        public delegate void Tarvik_Shutdown();

        /// <summary>The one boolean of four bytes: exactly 0 or 1.</summary>
        [UnmanagedFunctionPointer(CallingConvention.Cdecl)]
        public delegate int Tarvik_IsSteamInited();

        /// <summary>The module's own 512-byte buffer. A pointer, never a
        /// marshalled string: the runtime would free the buffer after copying
        /// it.</summary>
        [UnmanagedFunctionPointer(CallingConvention.Cdecl)]
        public delegate IntPtr Tarvik_GetUserDataFolder();

        [UnmanagedFunctionPointer(CallingConvention.Cdecl)]
        [return: MarshalAs(UnmanagedType.I1)]
        public delegate bool Tarvik_UnlockAchievement([In] byte[] name);

        /// <summary>The platform writes one byte through unlocked, and only
        /// when it answers true.</summary>
        [UnmanagedFunctionPointer(CallingConvention.Cdecl)]
        [return: MarshalAs(UnmanagedType.I1)]
        public delegate bool Tarvik_IsAchievementUnlocked([In] byte[] name, ref byte unlocked);

        [UnmanagedFunctionPointer(CallingConvention.Cdecl)]
        [return: MarshalAs(UnmanagedType.I1)]
        public delegate bool Tarvik_IsCloudEnabled();

        [UnmanagedFunctionPointer(CallingConvention.Cdecl)]
        [return: MarshalAs(UnmanagedType.I1)]
        public delegate bool Tarvik_WriteFile([In] byte[] file, [In] byte[] data, int bytes);

        [UnmanagedFunctionPointer(CallingConvention.Cdecl)]
        public delegate int Tarvik_ReadFile([In] byte[] file, [Out] byte[] buffer, int capacity);

        [UnmanagedFunctionPointer(CallingConvention.Cdecl)]
        [return: MarshalAs(UnmanagedType.I1)]
        public delegate bool Tarvik_DeleteFile([In] byte[] file);

        [UnmanagedFunctionPointer(CallingConvention.Cdecl)]
        public delegate int Tarvik_GetFileSize([In] byte[] file);

        [UnmanagedFunctionPointer(CallingConvention.Cdecl)]
        public delegate long Tarvik_GetFileTimestamp([In] byte[] file);
    }

    /// <summary>The module, loaded, with its exports bound.</summary>
    public sealed class BrenlowModule
    {
        /// <summary>How names given as strings are encoded, and the folder
        /// decoded. Bytes that are not UTF-8 decode as U+FFFD.</summary>
        public static readonly Encoding TextEncoding = new UTF8Encoding(false);

        /// <summary>The size of the module's folder buffer.</summary>
        public const int FolderBufferBytes = 512;

        public readonly NativeMethods.Tarvik_Init Tarvik_Init;
        public readonly NativeMethods.Tarvik_Shutdown Tarvik_Shutdown;
        public readonly NativeMethods.Tarvik_IsSteamInited Tarvik_IsSteamInited;
        public readonly NativeMethods.Tarvik_GetUserDataFolder Tarvik_GetUserDataFolder;
        public readonly NativeMethods.Tarvik_UnlockAchievement Tarvik_UnlockAchievement;
        public readonly NativeMethods.Tarvik_IsAchievementUnlocked Tarvik_IsAchievementUnlocked;
        public readonly NativeMethods.Tarvik_IsCloudEnabled Tarvik_IsCloudEnabled;
        public readonly NativeMethods.Tarvik_WriteFile Tarvik_WriteFile;
        public readonly NativeMethods.Tarvik_ReadFile Tarvik_ReadFile;
        public readonly NativeMethods.Tarvik_DeleteFile Tarvik_DeleteFile;
        public readonly NativeMethods.Tarvik_GetFileSize Tarvik_GetFileSize;
        public readonly NativeMethods.Tarvik_GetFileTimestamp Tarvik_GetFileTimestamp;

        /// <summary>The file this process loads: Brenlow.dll for a 32-bit
        /// process on Windows, Brenlow64.dll for a 64-bit one,
        /// libBrenlow.dylib on macOS, libBrenlow.so elsewhere.</summary>
        public static string FileName
        {
            get
            {
                if (ModuleLoader.OnWindows)
                    return IntPtr.Size == 4 ? "Brenlow.dll" : "Brenlow64.dll";
                return ModuleLoader.OnMacOS ? "libBrenlow.dylib" : "libBrenlow.so";
            }
        }

        /// <summary>The folders Load() looks in, in order: that of the
        /// assembly this binding is compiled into, the application's base
        /// folder, and a macOS bundle's Contents/Frameworks when the base
        /// folder is its Contents/MacOS. Fixed once: a game may change its
        /// working folder later, and none of them depends on it.</summary>
        public static readonly ReadOnlyCollection<string> Folders =
            ModuleFolders(typeof(BrenlowModule).Assembly.Location, AppDomain.CurrentDomain.BaseDirectory);

        /// <summary>The folders for an assembly at assembly (empty when it
        /// was loaded from bytes, and has no file) and an application whose
        /// base folder is application.</summary>
        public static ReadOnlyCollection<string> ModuleFolders(string assembly, string application)
        {
            var folders = new List<string>();
            Action<string> add = folder => {
                folder = Path.GetFullPath(folder).TrimEnd(Path.DirectorySeparatorChar, Path.AltDirectorySeparatorChar);
                if (!folders.Contains(folder))
                    folders.Add(folder);
            };
            if (!string.IsNullOrEmpty(assembly))
                add(Path.GetDirectoryName(Path.GetFullPath(assembly)));
            add(application);
            string programFolder = folders[folders.Count - 1];
            string contents = Path.GetDirectoryName(programFolder);
            bool inBundle = Path.GetFileName(programFolder) == "MacOS" && Path.GetFileName(contents) == "Contents";
            if (inBundle)
                add(Path.Combine(contents, "Frameworks"));
            return folders.AsReadOnly();
        }

        /// <summary>The file as it was loaded: a bare name as given, any
        /// other path made absolute.</summary>
        public readonly string FilePath;

        /// <summary>Loads the module from path, or by default FileName from
        /// the first of Folders that holds it. A bare name is left to the
        /// system's search; any other path is made absolute against the
        /// working folder. Throws BadImageFormatException for a Windows
        /// module of the other width, DllNotFoundException when it cannot be
        /// loaded or no folder holds it (naming every path tried), and
        /// EntryPointNotFoundException when an export is missing. The module
        /// stays loaded for the life of the process.</summary>
        public static BrenlowModule Load(string path = null)
        {
            if (path == null)
            {
                var tried = new List<string>();
                foreach (string folder in Folders)
                {
                    string candidate = Path.Combine(folder, FileName);
                    if (File.Exists(candidate))
                    {
                        path = candidate;
                        break;
                    }
                    tried.Add(candidate);
                }
                if (path == null)
                    throw new DllNotFoundException(string.Format(
                        "no {0} beside the binding or the application: tried {1} (or name the file: Load(path))",
                        FileName, string.Join(", ", tried)));
            }
            else if (Path.GetFileName(path) != path)
            {
                path = Path.GetFullPath(path);
            }
            int width = ModuleLoader.WindowsModuleWidth(path);
            if (width != 0 && width != IntPtr.Size * 8)
                throw new BadImageFormatException(string.Format(
                    "{0} is a {1}-bit module and this process is {2}-bit: Brenlow.dll is for 32-bit " +
                    "processes, Brenlow64.dll for 64-bit ones", path, width, IntPtr.Size * 8));
            return new BrenlowModule(path, ModuleLoader.Open(path));
        }

        private BrenlowModule(string path, IntPtr library)
        {
            FilePath = path;
            Tarvik_Init = Bind<NativeMethods.Tarvik_Init>(library);
            Tarvik_Shutdown = Bind<NativeMethods.Tarvik_Shutdown>(library);
            Tarvik_IsSteamInited = Bind<NativeMethods.Tarvik_IsSteamInited>(library);
            Tarvik_GetUserDataFolder = Bind<NativeMethods.Tarvik_GetUserDataFolder>(library);
            Tarvik_UnlockAchievement = Bind<NativeMethods.Tarvik_UnlockAchievement>(library);
            Tarvik_IsAchievementUnlocked = Bind<NativeMethods.Tarvik_IsAchievementUnlocked>(library);
            Tarvik_IsCloudEnabled = Bind<NativeMethods.Tarvik_IsCloudEnabled>(library);
            Tarvik_WriteFile = Bind<NativeMethods.Tarvik_WriteFile>(library);
            Tarvik_ReadFile = Bind<NativeMethods.Tarvik_ReadFile>(library);
            Tarvik_DeleteFile = Bind<NativeMethods.Tarvik_DeleteFile>(library);
            Tarvik_GetFileSize = Bind<NativeMethods.Tarvik_GetFileSize>(library);
            Tarvik_GetFileTimestamp = Bind<NativeMethods.Tarvik_GetFileTimestamp>(library);
        }

        // Each delegate type is named after its export.
        private static T Bind<T>(IntPtr library) where T : class
        {
            IntPtr function = ModuleLoader.Find(library, typeof(T).Name);
            if (function == IntPtr.Zero)
                throw new EntryPointNotFoundException("the module has no export " + typeof(T).Name);
            return (T)(object)Marshal.GetDelegateForFunctionPointer(function, typeof(T));
        }

        /// <summary>Initialises the platform API and answers the session that
        /// shuts it down when disposed. Throws InvalidOperationException when
        /// Tarvik_Init answers false.</summary>
        public BrenlowSession StartSession()
        {
            if (!Tarvik_Init())
                throw new InvalidOperationException(
                    "Tarvik_Init answered false: the platform API did not start " +
                    "(is the Steam client running, and does the game have its app id?)");
            return new BrenlowSession(this);
        }
    }

    /// <summary>One session of the platform API, from a true Tarvik_Init to
    /// Tarvik_Shutdown on Dispose. Names are 8-bit text: byte arrays as they
    /// are, strings encoded as UTF-8; neither may hold a NUL.</summary>
    public sealed class BrenlowSession : IDisposable
    {
        private readonly BrenlowModule module;
        private bool open = true;

        internal BrenlowSession(BrenlowModule module) { this.module = module; }

        /// <summary>Shuts the platform API down, once.</summary>
        public void Dispose()
        {
            if (!open)
                return;
            open = false;
            module.Tarvik_Shutdown();
        }

        public bool IsSteamInited { get { return module.Tarvik_IsSteamInited() != 0; } }

        /// <summary>The folder the platform reports, as the module's bytes up
        /// to the NUL (at most the buffer's 512); empty when it has none.</summary>
        public byte[] UserDataFolderBytes()
        {
            byte[] buffer = new byte[BrenlowModule.FolderBufferBytes];
            Marshal.Copy(module.Tarvik_GetUserDataFolder(), buffer, 0, buffer.Length);
            int end = Array.IndexOf(buffer, (byte)0);
            if (end >= 0)
                Array.Resize(ref buffer, end);
            return buffer;
        }

        /// <summary>The folder the platform reports, decoded as UTF-8.</summary>
        public string UserDataFolder() { return BrenlowModule.TextEncoding.GetString(UserDataFolderBytes()); }

        /// <summary>Sets the achievement and has the platform store it; true
        /// when the platform accepted it.</summary>
        public bool UnlockAchievement(byte[] name) { return module.Tarvik_UnlockAchievement(Text(name)); }
        public bool UnlockAchievement(string name) { return UnlockAchievement(Encode(name)); }

        /// <summary>Whether the achievement is unlocked; null when the
        /// platform gave no answer (an unknown name, no stats interface).</summary>
        public bool? IsAchievementUnlocked(byte[] name)
        {
            byte unlocked = 0;
            if (!module.Tarvik_IsAchievementUnlocked(Text(name), ref unlocked))
                return null;
            return unlocked != 0;
        }
        public bool? IsAchievementUnlocked(string name) { return IsAchievementUnlocked(Encode(name)); }

        public bool IsCloudEnabled() { return module.Tarvik_IsCloudEnabled(); }

        /// <summary>Writes data as the named cloud file, replacing it; false
        /// when the platform refused.</summary>
        public bool WriteFile(byte[] name, byte[] data)
        {
            if (data == null)
                throw new ArgumentNullException("data");
            return module.Tarvik_WriteFile(Text(name), data, data.Length);
        }
        public bool WriteFile(string name, byte[] data) { return WriteFile(Encode(name), data); }

        /// <summary>The whole named cloud file: its size, then that many
        /// bytes read. Empty when it is missing or empty.</summary>
        public byte[] ReadFile(byte[] name)
        {
            byte[] file = Text(name);
            int size = module.Tarvik_GetFileSize(file);
            if (size <= 0)
                return new byte[0];
            byte[] buffer = new byte[size];
            int read = module.Tarvik_ReadFile(file, buffer, size);
            Array.Resize(ref buffer, Math.Max(read, 0));
            return buffer;
        }
        public byte[] ReadFile(string name) { return ReadFile(Encode(name)); }

        public bool DeleteFile(byte[] name) { return module.Tarvik_DeleteFile(Text(name)); }
        public bool DeleteFile(string name) { return DeleteFile(Encode(name)); }

        /// <summary>The file's size in bytes; 0 when it is missing.</summary>
        public int GetFileSize(byte[] name) { return module.Tarvik_GetFileSize(Text(name)); }
        public int GetFileSize(string name) { return GetFileSize(Encode(name)); }

        /// <summary>The file's timestamp as the platform gives it (seconds
        /// since 1970); 0 when it is missing.</summary>
        public long GetFileTimestamp(byte[] name) { return module.Tarvik_GetFileTimestamp(Text(name)); }
        public long GetFileTimestamp(string name) { return GetFileTimestamp(Encode(name)); }

        private static byte[] Encode(string name)
        {
            if (name == null)
                throw new ArgumentNullException("name");
            return BrenlowModule.TextEncoding.GetBytes(name);
        }

        // The name with its NUL; a NUL inside would cut it short unseen.
        private static byte[] Text(byte[] name)
        {
            if (name == null)
                throw new ArgumentNullException("name");
            if (Array.IndexOf(name, (byte)0) >= 0)
                throw new ArgumentException("a name cannot hold a NUL byte", "name");
            byte[] text = new byte[name.Length + 1];
            Array.Copy(name, text, name.Length);
            return text;
        }
    }

    // Loading a library by path and finding its exports, on Windows and on
    // systems with dlopen (from libdl.so.2 on Linux, libSystem on macOS,
    // which has no libdl.so.2).
    internal static class ModuleLoader
    {
        internal static readonly bool OnWindows = RuntimeInformation.IsOSPlatform(OSPlatform.Windows);
        internal static readonly bool OnMacOS = RuntimeInformation.IsOSPlatform(OSPlatform.OSX);

        [DllImport("kernel32", CharSet = CharSet.Unicode, SetLastError = true)]
        private static extern IntPtr LoadLibraryExW(string path, IntPtr reserved, uint flags);

        // For an absolute path, the module's own folder is searched first for
        // what it imports (steam_api.dll), wherever that folder is; for any
        // other path the flag's effect is undefined.
        private const uint LOAD_WITH_ALTERED_SEARCH_PATH = 0x8;

        [DllImport("kernel32", CharSet = CharSet.Ansi, ExactSpelling = true)]
        private static extern IntPtr GetProcAddress(IntPtr module, string name);

        private static class Libdl
        {
            [DllImport("libdl.so.2")]
            internal static extern IntPtr dlopen(string path, int flags);

            [DllImport("libdl.so.2")]
            internal static extern IntPtr dlsym(IntPtr library, string name);

            [DllImport("libdl.so.2")]
            internal static extern IntPtr dlerror();
        }

        private static class LibSystem
        {
            [DllImport("/usr/lib/libSystem.B.dylib")]
            internal static extern IntPtr dlopen(string path, int flags);

            [DllImport("/usr/lib/libSystem.B.dylib")]
            internal static extern IntPtr dlsym(IntPtr library, string name);

            [DllImport("/usr/lib/libSystem.B.dylib")]
            internal static extern IntPtr dlerror();
        }

        private const int RTLD_NOW = 2;

        // path: a bare name, for the system's search, or an absolute path.
        internal static IntPtr Open(string path)
        {
            if (OnWindows)
            {
                IntPtr module = LoadLibraryExW(path, IntPtr.Zero,
                                               Path.IsPathRooted(path) ? LOAD_WITH_ALTERED_SEARCH_PATH : 0);
                if (module == IntPtr.Zero)
                    throw new DllNotFoundException(string.Format(
                        "cannot load {0}: Windows error {1} (126: it, or a library it needs beside it, is missing)",
                        path, Marshal.GetLastWin32Error()));
                return module;
            }
            IntPtr library = OnMacOS ? LibSystem.dlopen(path, RTLD_NOW) : Libdl.dlopen(path, RTLD_NOW);
            if (library == IntPtr.Zero)
            {
                IntPtr error = OnMacOS ? LibSystem.dlerror() : Libdl.dlerror();
                throw new DllNotFoundException("cannot load " + path + ": " + Marshal.PtrToStringAnsi(error));
            }
            return library;
        }

        internal static IntPtr Find(IntPtr library, string name)
        {
            if (OnWindows)
                return GetProcAddress(library, name);
            return OnMacOS ? LibSystem.dlsym(library, name) : Libdl.dlsym(library, name);
        }

        // The width a Windows module was built for, from its PE header: 32 or
        // 64; 0 when path names no readable PE file.
        internal static int WindowsModuleWidth(string path)
        {
            try
            {
                using (var reader = new BinaryReader(File.OpenRead(path)))
                {
                    if (reader.ReadUInt16() != 0x5A4D) // "MZ"
                        return 0;
                    reader.BaseStream.Position = 0x3C;
                    reader.BaseStream.Position = reader.ReadUInt32();
                    if (reader.ReadUInt32() != 0x4550) // "PE\0\0"
                        return 0;
                    ushort machine = reader.ReadUInt16();
                    if (machine == 0x014C) // x86
                        return 32;
                    return machine == 0x8664 || machine == 0xAA64 ? 64 : 0; // x64, ARM64
                }
            }
            catch (IOException) { return 0; }
            catch (UnauthorizedAccessException) { return 0; }
        }
    }
}
