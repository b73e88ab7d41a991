/* A module that is not the one a binding was pointed at: the twelve exports
   under their names, each answering what the real module over a working
   platform never does together, so that a test which loaded it fails. */
#include <stdint.h>

#if defined(_WIN32)
#define DECOY_EXPORT __declspec(dllexport)
#else
#define DECOY_EXPORT __attribute__((visibility("default")))
#endif

DECOY_EXPORT _Bool Tarvik_Init(void) { return 0; }
DECOY_EXPORT void Tarvik_Shutdown(void) {}
DECOY_EXPORT int32_t Tarvik_IsSteamInited(void) { return 0; }
DECOY_EXPORT const char *Tarvik_GetUserDataFolder(void) { return "decoy module"; }
DECOY_EXPORT _Bool Tarvik_UnlockAchievement(const char *name) {
    (void)name;
    return 0;
}
/* Every achievement unlocked, whatever its name. */
DECOY_EXPORT _Bool Tarvik_IsAchievementUnlocked(const char *name, _Bool *unlocked) {
    (void)name;
    *unlocked = 1;
    return 1;
}
DECOY_EXPORT _Bool Tarvik_IsCloudEnabled(void) { return 0; }
DECOY_EXPORT _Bool Tarvik_WriteFile(const char *name, const void *data, int32_t size) {
    (void)name;
    (void)data;
    (void)size;
    return 0;
}
DECOY_EXPORT int32_t Tarvik_ReadFile(const char *name, void *buffer, int32_t capacity) {
    (void)name;
    (void)buffer;
    (void)capacity;
    return -1;
}
DECOY_EXPORT _Bool Tarvik_DeleteFile(const char *name) {
    (void)name;
    return 0;
}
DECOY_EXPORT int32_t Tarvik_GetFileSize(const char *name) {
    (void)name;
    return -1;
}
DECOY_EXPORT int64_t Tarvik_GetFileTimestamp(const char *name) {
    (void)name;
    return -1;
}
