// The C# binding against the module built for this machine, over the local
// platform, which the test scripts through its test face. Run as
//   mono BindingTest.exe path/to/libBrenlow.so
// with LOCALSTEAM_HOME naming a folder the test may empty, and the local
// platform's folder on the library path. Answers 0 when every check held.

using System;
using System.Collections.Generic;
using System.IO;
using System.Reflection;
using System.Runtime.InteropServices;
using System.Text;
using Brenlow;

static class LocalSteam
{
    private const string Library = "steam_api";

    [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
    public static extern void LocalSteam_Reset();

    [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
    public static extern void LocalSteam_SetRecording(int on);

    [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
    public static extern int LocalSteam_CallCount();

    [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
    public static extern int LocalSteam_SetAccessorNull([MarshalAs(UnmanagedType.LPStr)] string accessor,
                                                        int answerNull);

    [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
    public static extern int LocalSteam_ForceResult([MarshalAs(UnmanagedType.LPStr)] string call, long result);

    [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
    public static extern int LocalSteam_Unforce([MarshalAs(UnmanagedType.LPStr)] string call);

    // The text as bytes with their NUL, so that any bytes at all can be written.
    [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
    public static extern void LocalSteam_ScriptUserDataFolder(int result, byte[] text);

    [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
    public static extern void LocalSteam_ScriptGetAchievement(int result, int flag);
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
        if (args.Length != 1 || string.IsNullOrEmpty(home))
        {
            Console.Error.WriteLine("usage: LOCALSTEAM_HOME=folder mono BindingTest.exe libBrenlow.so");
            return 2;
        }
        if (Directory.Exists(home))
            Directory.Delete(home, true);
        Directory.CreateDirectory(home);
        File.WriteAllText(Path.Combine(home, "achievements.txt"), "ACH_WIN\n");

        BrenlowModule module = BrenlowModule.Load(args[0]);
        Run("declarations", Declarations);
        Run("loading", () => Loading(home));
        Run("session", () => Session(module, home));
        Run("refused init", () => RefusedInit(module));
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
}
