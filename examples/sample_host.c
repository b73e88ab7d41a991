/* sample_host -- a host in C that loads Brenlow by name, binds its exports by
 * name, and runs one session against whatever platform library sits beside
 * it, printing each call and its answer. Exits 0 when the session went as a
 * working platform answers it. */
#include <inttypes.h>
#include <stdio.h>
#include <string.h>

#include "brenlow.h"

#if defined(_WIN32)
#include <windows.h>
typedef HMODULE Library;
/* A 64-bit process loads the 64-bit module, which sits beside steam_api64.dll. */
#if defined(_WIN64)
static Library open_module(void) { return LoadLibraryA("Brenlow64.dll"); }
#else
static Library open_module(void) { return LoadLibraryA("Brenlow.dll"); }
#endif
static void *find(Library library, const char *name) {
    return (void *)(uintptr_t)GetProcAddress(library, name);
}
#else
#include <dlfcn.h>
#include <limits.h>
#include <unistd.h>
typedef void *Library;
/* Beside this program, as a game finds the module it ships with. */
static Library open_module(void) {
    char path[PATH_MAX];
    ssize_t length = readlink("/proc/self/exe", path, sizeof path - 32);
    if (length <= 0)
        return NULL;
    path[length] = '\0';
    strcpy(strrchr(path, '/') + 1, "libBrenlow.so");
    return dlopen(path, RTLD_NOW);
}
static void *find(Library library, const char *name) { return dlsym(library, name); }
#endif

#define BIND(name)                                                         \
    name##Fn name = (name##Fn)find(module, #name);                         \
    if (name == NULL) {                                                    \
        fprintf(stderr, "sample_host: Brenlow has no export %s\n", #name); \
        return 2;                                                          \
    }

static int failures;

static void expect(int ok, const char *what) {
    if (!ok) {
        fprintf(stderr, "sample_host: unexpected answer from %s\n", what);
        ++failures;
    }
}

int main(void) {
    Library module = open_module();
    if (module == NULL) {
        fprintf(stderr, "sample_host: cannot load Brenlow (is steam_api beside it?)\n");
        return 2;
    }
    BIND(Tarvik_Init)
    BIND(Tarvik_Shutdown)
    BIND(Tarvik_IsSteamInited)
    BIND(Tarvik_GetUserDataFolder)
    BIND(Tarvik_UnlockAchievement)
    BIND(Tarvik_IsAchievementUnlocked)
    BIND(Tarvik_IsCloudEnabled)
    BIND(Tarvik_WriteFile)
    BIND(Tarvik_ReadFile)
    BIND(Tarvik_DeleteFile)
    BIND(Tarvik_GetFileSize)
    BIND(Tarvik_GetFileTimestamp)

    const char *achievement = "ACH_FIRST_STEPS";
    const char *file = "saves/slot1.sav";
    const char save[] = "level=3;gold=120";
    const int32_t save_bytes = (int32_t)(sizeof save - 1);

    bool ok = Tarvik_Init();
    printf("Tarvik_Init() -> %s\n", ok ? "true" : "false");
    expect(ok, "Tarvik_Init");
    if (!ok)
        return 1;

    int32_t inited = Tarvik_IsSteamInited();
    printf("Tarvik_IsSteamInited() -> %" PRId32 "\n", inited);
    expect(inited == 1, "Tarvik_IsSteamInited");

    const char *folder = Tarvik_GetUserDataFolder();
    printf("Tarvik_GetUserDataFolder() -> \"%s\"\n", folder);
    expect(folder[0] != '\0', "Tarvik_GetUserDataFolder");

    ok = Tarvik_UnlockAchievement(achievement);
    printf("Tarvik_UnlockAchievement(\"%s\") -> %s\n", achievement, ok ? "true" : "false");
    expect(ok, "Tarvik_UnlockAchievement");

    bool unlocked = false;
    ok = Tarvik_IsAchievementUnlocked(achievement, &unlocked);
    printf("Tarvik_IsAchievementUnlocked(\"%s\", &unlocked) -> %s, unlocked = %s\n", achievement,
           ok ? "true" : "false", unlocked ? "true" : "false");
    expect(ok && unlocked, "Tarvik_IsAchievementUnlocked");

    ok = Tarvik_IsCloudEnabled();
    printf("Tarvik_IsCloudEnabled() -> %s\n", ok ? "true" : "false");
    expect(ok, "Tarvik_IsCloudEnabled");

    ok = Tarvik_WriteFile(file, save, save_bytes);
    printf("Tarvik_WriteFile(\"%s\", \"%s\", %" PRId32 ") -> %s\n", file, save, save_bytes,
           ok ? "true" : "false");
    expect(ok, "Tarvik_WriteFile");

    int32_t size = Tarvik_GetFileSize(file);
    printf("Tarvik_GetFileSize(\"%s\") -> %" PRId32 "\n", file, size);
    expect(size == save_bytes, "Tarvik_GetFileSize");

    int64_t stamp = Tarvik_GetFileTimestamp(file);
    printf("Tarvik_GetFileTimestamp(\"%s\") -> %" PRId64 "\n", file, stamp);
    expect(stamp > 0, "Tarvik_GetFileTimestamp");

    char back[64] = {0};
    int32_t read = Tarvik_ReadFile(file, back, (int32_t)sizeof back - 1);
    printf("Tarvik_ReadFile(\"%s\", buffer, %d) -> %" PRId32 ", \"%s\"\n", file, (int)sizeof back - 1, read,
           back);
    expect(read == save_bytes && memcmp(back, save, (size_t)save_bytes) == 0, "Tarvik_ReadFile");

    ok = Tarvik_DeleteFile(file);
    printf("Tarvik_DeleteFile(\"%s\") -> %s\n", file, ok ? "true" : "false");
    expect(ok, "Tarvik_DeleteFile");

    Tarvik_Shutdown();
    printf("Tarvik_Shutdown()\n");
    inited = Tarvik_IsSteamInited();
    printf("Tarvik_IsSteamInited() -> %" PRId32 "\n", inited);
    expect(inited == 0, "Tarvik_IsSteamInited after shutdown");

    printf(failures == 0 ? "session complete\n" : "session had %d unexpected answers\n", failures);
    return failures == 0 ? 0 : 1;
}
