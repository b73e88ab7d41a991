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
    // A platform whose text did not fit writes over the last byte: the answer
    // would then run past the buffer, or, cut short, name another folder. The
    // byte is cleared before every call, so that one left over from an earlier
    // overlong answer cannot turn a later short one away.
    char &last = folder[sizeof folder - 1];
    last = '\0';
    // Without a whole answer the host gets "", never the folder of an earlier
    // call or whatever a refused query left half-written.
    if (user == nullptr || !user->GetUserDataFolder(folder, sizeof folder) || last != '\0')
        folder[0] = '\0';
    return folder;
}
