/* A host built as an MSVC project builds one: compiled for the MSVC ABI,
 * linked by lld-link against Brenlow.lib, load-time bound, with no C runtime
 * at all. Its entry point's result is the process's exit status: 0, or the
 * number of the first step that went wrong. */
#include "brenlow.h"

static const char save[] = "written by an MSVC-ABI host";
#define SAVE_BYTES ((int32_t)(sizeof save - 1))

int __cdecl host_main(void) {
    char back[64];
    bool unlocked = false;
    if (!Tarvik_Init())
        return 1;
    if (Tarvik_IsSteamInited() != 1)
        return 2;
    if (Tarvik_GetUserDataFolder()[0] == '\0')
        return 3;
    if (!Tarvik_UnlockAchievement("ACH_FIRST_STEPS") ||
        !Tarvik_IsAchievementUnlocked("ACH_FIRST_STEPS", &unlocked) || !unlocked)
        return 4;
    if (!Tarvik_IsCloudEnabled() || !Tarvik_WriteFile("msvc.sav", save, SAVE_BYTES))
        return 5;
    if (Tarvik_GetFileSize("msvc.sav") != SAVE_BYTES ||
        Tarvik_ReadFile("msvc.sav", back, (int32_t)sizeof back) != SAVE_BYTES)
        return 6;
    for (int32_t i = 0; i < SAVE_BYTES; ++i)
        if (back[i] != save[i])
            return 7;
    /* Seconds since 1970, so well above 2^30 and carried in both halves of
     * the 64-bit result. */
    if (Tarvik_GetFileTimestamp("msvc.sav") < 1000000000)
        return 8;
    if (!Tarvik_DeleteFile("msvc.sav") || Tarvik_GetFileSize("msvc.sav") != 0)
        return 9;
    Tarvik_Shutdown();
    if (Tarvik_IsSteamInited() != 0)
        return 10;
    return 0;
}
