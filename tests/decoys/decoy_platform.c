/* A platform library that is not the one beside the module: its five names,
   with an API that never starts and no interfaces, so that a module which
   bound it answers false to Tarvik_Init. */
#include <stddef.h>

#if defined(_WIN32)
#define DECOY_EXPORT __declspec(dllexport)
#else
#define DECOY_EXPORT __attribute__((visibility("default")))
#endif

DECOY_EXPORT _Bool SteamAPI_Init(void) { return 0; }
DECOY_EXPORT void SteamAPI_Shutdown(void) {}
DECOY_EXPORT void *SteamUser(void) { return NULL; }
DECOY_EXPORT void *SteamUserStats(void) { return NULL; }
DECOY_EXPORT void *SteamRemoteStorage(void) { return NULL; }
