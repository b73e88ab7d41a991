// The C# binding against the module built for this machine, over the local
// platform beside it, which the test scripts through its test face. Run as
//   mono BindingTest.exe libBrenlow.so MONO LoadProbe.exe BrenlowBinding.dll DECOY_MODULE DECOY_PLATFORM
// with LOCALSTEAM_HOME naming a folder the test may empty. The load rule's
// cases run LoadProbe.exe in MONO beside the decoys, which no load may take.
// Answers 0 when every check held.

using System;
using System.Collections.Generic;
using System.Diagnostics;
using System.IO;
using System.Reflection;
using System.Runtime.InteropServices;
using System.Text;
using Brenlow;

// The local platform's test face, bound from the library beside the module
// once the module is loaded: the very library the module bound, when that is
// the one beside it, as it must be.
static class LocalSteam
{
    [UnmanagedFunctionPointer(CallingConvention.Cdecl)]
    public delegate void NoArguments();
    [UnmanagedFunctionPointer(CallingConvention.Cdecl)]
    public delegate void OneInt(int value);
    [UnmanagedFunctionPointer(CallingConvention.Cdecl)]
    public delegate int Count();
    [UnmanagedFunctionPointer(CallingConvention.Cdecl)]
    public delegate int NameAndInt([MarshalAs(UnmanagedType.LPStr)] string name, int value);
    [UnmanagedFunctionPointer(CallingConvention.Cdecl)]
    public delegate int NameAndLong([MarshalAs(UnmanagedType.LPStr)] string name, long value);
    [UnmanagedFunctionPointer(CallingConvention.Cdecl)]
    public delegate int Name([MarshalAs(UnmanagedType.LPStr)] string name);
    // The text as bytes with their NUL, so that any bytes at all can be written.
    [UnmanagedFunctionPointer(CallingConvention.Cdecl)]
    public delegate void IntAndBytes(int result, byte[] text);
    [UnmanagedFunctionPointer(CallingConvention.Cdecl)]
    public delegate void TwoInts(int result, int flag);

    // Each field is bound to the export of its name, by Bind's reflection.
#pragma warning disable 649
    public static NoArguments LocalSteam_Reset;
    public static OneInt LocalSteam_SetRecording;
    public static Count LocalSteam_CallCount;
    public static NameAndInt LocalSteam_SetAccessorNull;
    public static NameAndLong LocalSteam_ForceResult;
    public static Name LocalSteam_Unforce;
    public static IntAndBytes LocalSteam_ScriptUserDataFolder;
    public static TwoInts LocalSteam_ScriptGetAchievement;
#pragma warning restore 649

    public static void Bind(string library)
    {
        IntPtr handle = ModuleLoader.Open(library);
        foreach (FieldInfo field in typeof(LocalSteam).GetFields(BindingFlags.Public | BindingFlags.Static))
        {
            IntPtr function = ModuleLoader.Find(handle, field.Name);
            if (function == IntPtr.Zero)
                throw new EntryPointNotFoundException(library + " has no " + field.Name);
            field.SetValue(null, Marshal.GetDelegateForFunctionPointer(function, field.FieldType));
        }
    }
}

static class BindingTest
{
    static int failures;
    static string group;

    static void Check(bool held, string what)
    {
        if (held)
            return;
        ++failures;
        Console.Error.WriteLine("FAILED [{0}] {1}", group, what);
    }

    static void Same<T>(T expected, T actual, string what)
    {
        Check(EqualityComparer<T>.Default.Equals(expected, actual),
              string.Format("{0}: expected {1}, got {2}", what, expected, actual));
    }

    static void SameBytes(byte[] expected, byte[] actual, string what)
    {
        Check(BitConverter.ToString(expected) == BitConverter.ToString(actual),
              string.Format("{0}: expected {1}, got {2}", what, BitConverter.ToString(expected),
                            BitConverter.ToString(actual)));
    }

    static void Throws<E>(Action action, string containing, string what) where E : Exception
    {
        try
        {
            action();
            Check(false, what + ": nothing was thrown");
        }
        catch (E thrown)
        {
            Check(thrown.Message.Contains(containing),
                  string.Format("{0}: message \"{1}\" lacks \"{2}\"", what, thrown.Message, containing));
        }
    }

    static void Run(string name, Action checks)
    {
        group = name;
        int before = failures;
        LocalSteam.LocalSteam_Reset();
        try
        {
            checks();
        }
        catch (Exception unexpected)
        {
            Check(false, "threw " + unexpected);
        }
        Console.WriteLine("{0} {1}", failures == before ? "ok    " : "FAILED", name);
    }

    static byte[] Nul(string text) { return Encoding.UTF8.GetBytes(text + "\0"); }

    static int Main(string[] args)
    {
        string home = Environment.GetEnvironmentVariable("LOCALSTEAM_HOME");
        if (args.Length != 6 || string.IsNullOrEmpty(home))
        {
            Console.Error.WriteLine("usage: LOCALSTEAM_HOME=folder mono BindingTest.exe libBrenlow.so " +
                                    "MONO LoadProbe.exe BrenlowBinding.dll DECOY_MODULE DECOY_PLATFORM");
            return 2;
        }
        if (Directory.Exists(home))
            Directory.Delete(home, true);
        Directory.CreateDirectory(home);
        File.WriteAllText(Path.Combine(home, "achievements.txt"), "ACH_WIN\n");

        BrenlowModule module = BrenlowModule.Load(args[0]);
        LocalSteam.Bind(Path.Combine(Path.GetDirectoryName(module.FilePath), "libsteam_api.so"));
        Run("declarations", Declarations);
        Run("loading", () => Loading(home));
        Run("session", () => Session(module, home));
        Run("refused init", () => RefusedInit(module));
        Run("folders", Folders);
        Run("load rule", () => LoadRule(new LoadRuleFixture(args[0], args[1], args[2], args[3], args[4], args[5])));
        return failures == 0 ? 0 : 1;
    }

    // Each export's form at the boundary, typed here from the header's C
    // declarations. Mono reads only the low byte of any boolean result, so on
    // this runtime a four-byte declaration would still pass the session
    // below; this table is what catches one.
    static void Declarations()
    {
        var expected = new Dictionary<string, string> {
            {"Tarvik_Init", "bool:I1 ()"},
            {"Tarvik_Shutdown", "void ()"},
            {"Tarvik_IsSteamInited", "int ()"},
            {"Tarvik_GetUserDataFolder", "IntPtr ()"},
            {"Tarvik_UnlockAchievement", "bool:I1 (byte[])"},
            {"Tarvik_IsAchievementUnlocked", "bool:I1 (byte[], ref byte)"},
            {"Tarvik_IsCloudEnabled", "bool:I1 ()"},
            {"Tarvik_WriteFile", "bool:I1 (byte[], byte[], int)"},
            {"Tarvik_ReadFile", "int (byte[], byte[], int)"},
            {"Tarvik_DeleteFile", "bool:I1 (byte[])"},
            {"Tarvik_GetFileSize", "int (byte[])"},
            {"Tarvik_GetFileTimestamp", "long (byte[])"},
        };
        Type[] declared = typeof(NativeMethods).GetNestedTypes();
        Same(expected.Count, declared.Length, "declared exports");
        foreach (Type export in declared)
        {
            string form;
            Check(expected.TryGetValue(export.Name, out form), "no such export: " + export.Name);
            var convention = (UnmanagedFunctionPointerAttribute)Attribute.GetCustomAttribute(
                export, typeof(UnmanagedFunctionPointerAttribute));
            Check(convention != null && convention.CallingConvention == CallingConvention.Cdecl,
                  export.Name + " is not cdecl");
            MethodInfo invoke = export.GetMethod("Invoke");
            var parameters = new List<string>();
            foreach (ParameterInfo parameter in invoke.GetParameters())
                parameters.Add(Form(parameter));
            Same(form, Form(invoke.ReturnParameter) + " (" + string.Join(", ", parameters) + ")", export.Name);
        }
    }

    static string Form(ParameterInfo parameter)
    {
        Type type = parameter.ParameterType;
        string prefix = type.IsByRef ? "ref " : "";
        if (type.IsByRef)
            type = type.GetElementType();
        var names = new Dictionary<Type, string> {
            {typeof(void), "void"}, {typeof(bool), "bool"}, {typeof(byte), "byte"}, {typeof(int), "int"},
            {typeof(long), "long"}, {typeof(IntPtr), "IntPtr"}, {typeof(byte[]), "byte[]"},
        };
        string name;
        if (!names.TryGetValue(type, out name))
            name = type.FullName;
        var marshal = (MarshalAsAttribute)Attribute.GetCustomAttribute(parameter, typeof(MarshalAsAttribute));
        return prefix + name + (marshal != null ? ":" + marshal.Value : "");
    }

    static void Loading(string home)
    {
        // A Windows module of the width this process is not: its PE header,
        // which is all the binding reads before refusing it.
        int otherWidth = IntPtr.Size == 8 ? 32 : 64;
        byte[] header = new byte[0x48];
        header[0] = (byte)'M';
        header[1] = (byte)'Z';
        header[0x3C] = 0x40;
        Encoding.ASCII.GetBytes("PE\0\0").CopyTo(header, 0x40);
        BitConverter.GetBytes((ushort)(otherWidth == 32 ? 0x014C : 0x8664)).CopyTo(header, 0x44);
        string module = Path.Combine(home, "OtherWidth.dll");
        File.WriteAllBytes(module, header);
        Throws<BadImageFormatException>(() => BrenlowModule.Load(module),
                                        string.Format("is a {0}-bit module and this process is {1}-bit",
                                                      otherWidth, IntPtr.Size * 8),
                                        "a module of the other width");

        string missing = Path.Combine(home, "NoSuchModule.so");
        Throws<DllNotFoundException>(() => BrenlowModule.Load(missing), missing, "a missing module");
    }

    static void Session(BrenlowModule module, string home)
    {
        Same(0, module.Tarvik_IsSteamInited(), "inited before init");
        BrenlowSession session = module.StartSession();
        Check(session.IsSteamInited, "inited after init");
        Same(1, module.Tarvik_IsSteamInited(), "inited, all 32 bits");

        string user = Path.Combine(home, "users", "player");
        Same(Path.Combine(user, "local"), session.UserDataFolder(), "the platform's folder");
        // The module's one buffer, read twice: the binding copies it and
        // leaves it to the module (a marshalled string would free it).
        IntPtr buffer = module.Tarvik_GetUserDataFolder();
        LocalSteam.LocalSteam_ScriptUserDataFolder(1, Nul("/first/Zoë"));
        Same("/first/Zoë", session.UserDataFolder(), "first folder, decoded as UTF-8");
        LocalSteam.LocalSteam_ScriptUserDataFolder(1, Nul("/second"));
        Same("/second", session.UserDataFolder(), "second folder from the same buffer");
        Same(buffer, module.Tarvik_GetUserDataFolder(), "the buffer's address");
        byte[] latin1 = {(byte)'/', 0xE9, (byte)'t', 0xE9};
        LocalSteam.LocalSteam_ScriptUserDataFolder(1, new byte[] {(byte)'/', 0xE9, (byte)'t', 0xE9, 0});
        SameBytes(latin1, session.UserDataFolderBytes(), "bytes that are not UTF-8, as they are");
        Same("/\uFFFDt\uFFFD", session.UserDataFolder(), "bytes that are not UTF-8, decoded");
        int longest = BrenlowModule.FolderBufferBytes - 1;
        LocalSteam.LocalSteam_ScriptUserDataFolder(1, Nul(new string('a', longest)));
        Same(longest, session.UserDataFolderBytes().Length, "a folder that fills the buffer to its NUL");
        LocalSteam.LocalSteam_ScriptUserDataFolder(1, Nul(new string('a', 600)));
        Same(0, session.UserDataFolderBytes().Length, "a folder that does not fit: the module answers \"\"");
        LocalSteam.LocalSteam_Unforce("GetUserDataFolder");

        Same(false, session.IsAchievementUnlocked("ACH_WIN"), "locked achievement");
        Check(session.UnlockAchievement("ACH_WIN"), "unlock");
        Same(true, session.IsAchievementUnlocked(Encoding.ASCII.GetBytes("ACH_WIN")), "unlocked achievement");
        Check(!session.UnlockAchievement("ACH_UNKNOWN"), "unlock of an unknown name");
        Same(null, session.IsAchievementUnlocked("ACH_UNKNOWN"), "query of an unknown name");
        // One-byte answers: false right after true, in the result and in the flag.
        LocalSteam.LocalSteam_ForceResult("SetAchievement", 1);
        Check(session.UnlockAchievement("ACH_WIN"), "forced true unlock");
        LocalSteam.LocalSteam_ForceResult("SetAchievement", 0);
        Check(!session.UnlockAchievement("ACH_WIN"), "forced false unlock after a true one");
        LocalSteam.LocalSteam_Unforce("SetAchievement");
        byte flag = 1;
        LocalSteam.LocalSteam_ScriptGetAchievement(1, 0);
        Check(module.Tarvik_IsAchievementUnlocked(Nul("ACH_WIN"), ref flag), "answered query");
        Same((byte)0, flag, "flag written false over a true");
        LocalSteam.LocalSteam_Unforce("GetAchievement");
        flag = 0x5A;
        LocalSteam.LocalSteam_SetAccessorNull("SteamUserStats", 1);
        Check(!module.Tarvik_IsAchievementUnlocked(Nul("ACH_WIN"), ref flag), "query with no stats interface");
        Same((byte)0x5A, flag, "flag untouched with no stats interface");
        Same(null, session.IsAchievementUnlocked("ACH_WIN"), "no answer with no stats interface");
        LocalSteam.LocalSteam_SetAccessorNull("SteamUserStats", 0);

        Check(session.IsCloudEnabled(), "cloud enabled");
        byte[] data = new byte[300];
        for (int i = 0; i < data.Length; ++i)
            data[i] = (byte)(i * 7);
        long before = DateTimeOffset.UtcNow.ToUnixTimeSeconds();
        Check(session.WriteFile("saves/slot1.sav", data), "write");
        string remote = Path.Combine(user, "remote");
        Check(File.Exists(Path.Combine(remote, "saves", "slot1.sav")), "written file on disk");
        Same(data.Length, session.GetFileSize("saves/slot1.sav"), "size");
        SameBytes(data, session.ReadFile("saves/slot1.sav"), "read back whole");
        long stamp = session.GetFileTimestamp("saves/slot1.sav");
        Check(stamp >= before - 1 && stamp <= DateTimeOffset.UtcNow.ToUnixTimeSeconds() + 1,
              "timestamp of a file written now: " + stamp);
        // Past 2^32, with the low word's top bit set: an int would read it negative.
        LocalSteam.LocalSteam_ForceResult("GetFileTimestamp", 0x180000001L);
        Same(0x180000001L, session.GetFileTimestamp("saves/slot1.sav"), "a timestamp past 2^32");
        LocalSteam.LocalSteam_Unforce("GetFileTimestamp");
        Check(session.WriteFile("Zoë.txt", new byte[] {1}), "write under a UTF-8 name");
        Check(File.Exists(Path.Combine(remote, "Zoë.txt")), "the name reached the platform as UTF-8");
        Check(session.DeleteFile("saves/slot1.sav"), "delete");
        Same(0, session.GetFileSize("saves/slot1.sav"), "size once deleted");
        Same(0, session.ReadFile("saves/slot1.sav").Length, "read once deleted");
        Check(!session.DeleteFile("saves/slot1.sav"), "second delete");
        Throws<ArgumentException>(() => session.DeleteFile("saves\0other"), "NUL", "a name holding a NUL");

        LocalSteam.LocalSteam_SetRecording(1);
        session.Dispose();
        session.Dispose();
        Same(1, LocalSteam.LocalSteam_CallCount(), "platform calls of two disposals");
        Same(0, module.Tarvik_IsSteamInited(), "inited after shutdown");
    }

    static void RefusedInit(BrenlowModule module)
    {
        LocalSteam.LocalSteam_ForceResult("SteamAPI_Init", 1);
        Check(module.Tarvik_Init(), "forced true init");
        LocalSteam.LocalSteam_ForceResult("SteamAPI_Init", 0);
        Check(!module.Tarvik_Init(), "forced false init after a true one");
        Throws<InvalidOperationException>(() => module.StartSession(), "Tarvik_Init answered false",
                                          "a session the platform refuses");
    }

    static void Folders()
    {
        string games = Path.GetFullPath("/games");
        string bundle = Path.Combine(games, "Game.app", "Contents");
        string macOS = Path.Combine(bundle, "MacOS");
        string managed = Path.Combine(games, "Game", "Managed");
        string game = Path.Combine(games, "Game");
        foreach (var row in new[] {
            new {What = "the assembly's, then the application's", Assembly = Path.Combine(managed, "Game.dll"),
                 Application = game + "/", Expected = new[] {managed, game}},
            new {What = "one folder once", Assembly = Path.Combine(game, "Game.exe"), Application = game,
                 Expected = new[] {game}},
            new {What = "no assembly file: the application's alone", Assembly = "", Application = game,
                 Expected = new[] {game}},
            new {What = "a bundle's Frameworks after its MacOS", Assembly = Path.Combine(macOS, "Game.exe"),
                 Application = macOS, Expected = new[] {macOS, Path.Combine(bundle, "Frameworks")}},
        })
            Same(string.Join(", ", row.Expected),
                 string.Join(", ", BrenlowModule.ModuleFolders(row.Assembly, row.Application)), row.What);
    }

    // The load rule, each case in a process of its own (LoadProbe.exe) whose
    // working folder holds a decoy module and a decoy platform library, and
    // whose LD_LIBRARY_PATH holds their folders.
    sealed class LoadRuleFixture
    {
        public readonly string Module, Mono, ProbeExe, Binding, Root, Work;
        private readonly string[] decoys;

        public LoadRuleFixture(string module, string mono, string probe, string binding, string decoyModule,
                               string decoyPlatform)
        {
            Module = Path.GetFullPath(module);
            Mono = mono;
            ProbeExe = Path.GetFullPath(probe);
            Binding = Path.GetFullPath(binding);
            decoys = new[] {Path.GetFullPath(decoyModule), Path.GetFullPath(decoyPlatform)};
            Root = Path.Combine(Path.GetTempPath(), "brenlow-csharp-rule-" + Guid.NewGuid().ToString("N"));
            Work = Folder("work", decoys);
        }

        public string User { get { return Path.Combine(Root, "home", "users", "player", "local"); } }

        // The module with its platform library, as a game ships them.
        public string[] Pair
        {
            get { return new[] {Module, Path.Combine(Path.GetDirectoryName(Module), "libsteam_api.so")}; }
        }

        // A folder under the root holding copies of the files given.
        public string Folder(string name, params string[] files)
        {
            string folder = Path.Combine(Root, name);
            Directory.CreateDirectory(folder);
            foreach (string file in files)
                File.Copy(file, Path.Combine(folder, Path.GetFileName(file)), true);
            return folder;
        }

        // LoadProbe.exe in application, with the binding's assembly from
        // binding, given file; its lines.
        public string[] Probe(string binding, string application, string file)
        {
            var start = new ProcessStartInfo(Mono) {
                UseShellExecute = false, RedirectStandardOutput = true, WorkingDirectory = Work,
                StandardOutputEncoding = new UTF8Encoding(false),
            };
            start.Arguments = "\"" + Path.Combine(application, Path.GetFileName(ProbeExe)) + "\"" +
                              (file != null ? " \"" + file + "\"" : "");
            start.EnvironmentVariables["MONO_PATH"] = binding;
            start.EnvironmentVariables["LOCALSTEAM_HOME"] = Path.Combine(Root, "home");
            start.EnvironmentVariables["LD_LIBRARY_PATH"] =
                Path.GetDirectoryName(decoys[0]) + ":" + Path.GetDirectoryName(decoys[1]);
            using (Process probe = Process.Start(start))
            {
                string output = probe.StandardOutput.ReadToEnd();
                probe.WaitForExit();
                return output.TrimEnd('\n').Split('\n');
            }
        }
    }

    // Each case loads the module meant, which starts over the platform
    // library beside it and answers the folder under LOCALSTEAM_HOME, or is
    // refused naming every path tried; never a decoy, which answers false.
    static void LoadRule(LoadRuleFixture rule)
    {
        try
        {
            string file = BrenlowModule.FileName;
            var binding = new List<string>(rule.Pair) {rule.Binding};
            string nonAscii = rule.Folder("Bindüng 游戏", binding.ToArray());
            string bare = rule.Folder("binding", rule.Binding);
            string application = rule.Folder("application", rule.ProbeExe);
            var hosted = new List<string>(rule.Pair) {rule.ProbeExe};
            string host = rule.Folder("host", hosted.ToArray());
            string empty = rule.Folder("empty", rule.ProbeExe);
            Func<string, string> loaded = folder => Path.Combine(folder, file) + "\nTrue\n" + rule.User;
            foreach (var row in new[] {
                new {What = "beside the binding's assembly, in a folder of non-ASCII name", Binding = nonAscii,
                     Application = application, File = (string)null, Expected = loaded(nonAscii)},
                new {What = "beside the application when not beside the assembly", Binding = bare,
                     Application = host, File = (string)null, Expected = loaded(host)},
                new {What = "a path named relative to the working folder", Binding = bare, Application = application,
                     File = Path.Combine("..", Path.GetFileName(nonAscii), file), Expected = loaded(nonAscii)},
                new {What = "a bare name named: the system's search, which finds the decoy", Binding = bare,
                     Application = application, File = file, Expected = file + "\nFalse\ndecoy module"},
            })
                Same(row.Expected, string.Join("\n", rule.Probe(row.Binding, row.Application, row.File)), row.What);

            string refusal = string.Join("\n", rule.Probe(bare, empty, null));
            Check(refusal.StartsWith("refused: "), "no folder holds the module, and it loaded: " + refusal);
            foreach (string tried in new[] {bare, empty})
                Check(refusal.Contains(Path.Combine(tried, file)), "the refusal names " + tried + ": " + refusal);
        }
        finally
        {
            Directory.Delete(rule.Root, true);
        }
    }
}
