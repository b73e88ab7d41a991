// mono LoadProbe.exe [FILE]
//     Loads the module as a host does, against the binding compiled into an
//     assembly of its own (BrenlowBinding.dll, found on MONO_PATH): FILE when
//     given, else by the load rule. Prints three lines in UTF-8, the path
//     loaded, Tarvik_Init's answer and the folder the platform reports; or
//     one, "refused: " and the error that refused the load.

using System;
using System.IO;
using System.Runtime.InteropServices;
using System.Text;
using Brenlow;

static class LoadProbe
{
    static int Main(string[] args)
    {
        using (var output = new StreamWriter(Console.OpenStandardOutput(), new UTF8Encoding(false)))
        {
            try
            {
                BrenlowModule module = BrenlowModule.Load(args.Length > 0 ? args[0] : null);
                bool init = module.Tarvik_Init();
                output.WriteLine(module.FilePath);
                output.WriteLine(init);
                output.WriteLine(Marshal.PtrToStringAnsi(module.Tarvik_GetUserDataFolder()));
                if (init)
                    module.Tarvik_Shutdown();
            }
            catch (DllNotFoundException refused)
            {
                output.WriteLine("refused: " + refused.Message);
            }
        }
        return 0;
    }
}
