// The user data folder, handed to the host as text in the module's one buffer.
#include "brenlow.h"
#include "lifecycle/platform.h"

namespace {
// The module's only mutable state: zero at load, so it reads as "" until the
// platform writes a folder into it.
char folder[512];
}

extern "C" const char *BRENLOW_CALL Tarvik_GetUserDataFolder(void) {
    ISteamUser *user = SteamUser();
    // Without an answer the host gets "", never the folder of an earlier call
    // or whatever a refused query left half-written.
    if (user == nullptr || !user->GetUserDataFolder(folder, sizeof folder))
        folder[0] = '\0';
    return folder;
}
