// Unlocking and querying achievements through the platform's stats interface.
#include "brenlow.h"
#include "lifecycle/platform.h"

extern "C" {

// One call for the host: set, then store. The answer is the set's alone; the
// store's outcome is never seen by the module.
bool BRENLOW_CALL Tarvik_UnlockAchievement(const char *name) {
    ISteamUserStats *stats = SteamUserStats();
    if (stats == nullptr)
        return false;
    bool accepted = stats->SetAchievement(name);
    stats->StoreStats();
    return accepted;
}

// The result says whether the platform answered; the answer is in *unlocked,
// written by the platform alone.
bool BRENLOW_CALL Tarvik_IsAchievementUnlocked(const char *name, bool *unlocked) {
    ISteamUserStats *stats = SteamUserStats();
    if (stats == nullptr)
        return false;
    return stats->GetAchievement(name, unlocked);
}
}
